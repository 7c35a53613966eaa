/*
 * Compares a file with the exact bytes of its serial in its run and explains the first difference.
 * check keeps m_image drawn for the run asked about and restamps it for each serial; on a mismatch
 * in a file of full size it tries two explanations, first another run, then another serial. holds
 * tests each by building the candidate file and comparing all of it, with m_other keeping the
 * foreign run's image apart from m_image.
 */
#include "FileCheck.h"

#include "GlyphTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kBytesPerPixel = 4;

std::string hexByte(unsigned char value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string hexSeed(std::uint32_t seed)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(seed));
    return text;
}

// "run 2 of 9999 files, another run follows"
std::string describe(const RunMark &mark)
{
    // place counts from zero, the message from one.
    return "run " + std::to_string(mark.place + 1) + " of " + std::to_string(mark.count) + " files, " +
           (mark.followed ? "another run follows" : "the last of its fill");
}

} // namespace

std::string FileCheck::where(std::size_t offset) const
{
    if (offset < std::size_t(BmpFile::kHeaderSize))
        return "header";
    // With a 54-byte header, offset 58 gives pixel 1: x 1 in the bottom row, since rows are stored
    // bottom first.
    const std::size_t pixel = (offset - BmpFile::kHeaderSize) / kBytesPerPixel;
    const int x = int(pixel % Picture::kWidth);
    const int y = Picture::kHeight - 1 - int(pixel / Picture::kWidth);
    return "pixel " + std::to_string(x) + ", " + std::to_string(y) + (TestImage::stampReach().contains(x, y) ? ", in the stamp" : "");
}

// Needs a whole file, since it reads the full stamp box. One place that matches no glyph exactly
// makes the result 0.
int FileCheck::stampedSerial(const unsigned char *bytes) const
{
    int serial = 0;
    for (int place = 0; place < SerialStamp::kDigits; ++place) {
        const int left = SerialStamp::kBox.left + place * kGlyphWidth;
        const auto shows = [&](int digit) {
            for (int y = 0; y < kGlyphHeight; ++y) {
                const unsigned char *pixel = bytes + m_image.file().offsetOf(left, SerialStamp::kBox.top + y);
                for (int x = 0; x < kGlyphWidth; ++x, pixel += kBytesPerPixel)
                    if (pixel[0] != 0 || pixel[1] != 0 || pixel[2] != kDigitGlyphs[digit][y][x] || pixel[3] != 0)
                        return false;
            }
            return true;
        };
        int digit = 0;
        // Stops at the first glyph that fits; reaching 10 means none did.
        while (digit < 10 && !shows(digit))
            ++digit;
        if (digit == 10)
            return 0;
        serial = serial * 10 + digit;
    }
    return serial;
}

// Returns the image already drawn for run when there is one. Otherwise m_other is replaced, which
// ends any reference to the image it held before.
TestImage &FileCheck::imageOf(const RunId &run)
{
    if (m_image.run() == run)
        return m_image;
    if (!m_other || m_other->run() != run)
        m_other.emplace(run);
    return *m_other;
}

bool FileCheck::holds(const unsigned char *bytes, int serial, const RunId &run)
{
    TestImage &image = imageOf(run);
    // When run is m_image's own, this changes the bytes that check's expected points to, so check
    // must be done with them before calling.
    image.stamp(serial);
    return std::memcmp(bytes, image.file().bytes().data(), fileSize()) == 0;
}

std::string FileCheck::check(int serial, const RunId &run, const unsigned char *bytes, unsigned long long size)
{
    // From here on imageOf(run) finds m_image, and m_other is used only for foreign runs.
    if (m_image.run() != run)
        m_image = TestImage(run); // drawn again only when the run changes: most files of a folder are of one
    m_image.stamp(serial);
    const unsigned char *expected = m_image.file().bytes().data();
    const std::size_t whole = fileSize();
    const std::size_t present = std::size_t(std::min<unsigned long long>(size, whole));

    // The whole file is compared at memory speed; only a mismatch is looked into.
    if (std::memcmp(bytes, expected, present) != 0) {
        // A difference is certain within present bytes, so at is a valid index into both buffers.
        const std::size_t at = std::size_t(std::mismatch(bytes, bytes + present, expected).first - bytes);
        std::string fault = "offset " + std::to_string(at) + ": expected " + hexByte(expected[at]) + ", found " + hexByte(bytes[at]) +
                            " (" + where(at) + ")";
        // The steps below read the header and the stamp box and compare fileSize() bytes, which a
        // short file doesn't have. A longer file can't be another file whole either.
        if (size != whole)
            return fault;
        // A file of another run, whole: the seed or the mark in its header is not the run's.
        const RunId own = RunId::of(bytes);
        // The header's claim counts only if the rest of the file bears it out: the same serial
        // drawn for own must match byte for byte. A damaged header alone fails this and keeps the
        // offset message.
        if (own != run && holds(bytes, serial, own)) {
            // The seed is named first, even when the marks differ too; the marks are described
            // only for equal seeds.
            if (own.seed != run.seed)
                return "from another run: its seed is " + hexSeed(own.seed) + ", the others' " + hexSeed(run.seed);
            return "from another run: its header says " + describe(RunMark::of(own.mark)) + ", the others' " + describe(RunMark::of(run.mark));
        }
        // A swapped, copied or renumbered file: the bytes of another serial, whole.
        const int other = stampedSerial(bytes);
        // Stamp digits may be right in a damaged file, so the other serial is named only after a
        // full match. For 0003's bytes under serial 7, other is 3 and the note is added to the
        // offset message.
        if (other >= 1 && other != serial && holds(bytes, other, run))
            fault += "; it holds the bytes of " + TestImage::fileName(other);
        return fault;
    }
    // Reached only when all present bytes match, so the length is the one thing left to differ.
    if (size < whole)
        return "offset " + std::to_string(size) + ": expected " + std::to_string(whole) + " bytes, found " + std::to_string(size) + " (cut short)";
    if (size > whole)
        return "offset " + std::to_string(whole) + ": expected the end of the file, found " + std::to_string(size - whole) + " more bytes";
    return {};
}
