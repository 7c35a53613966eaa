/*
 * Compares a file's bytes with those its serial should have and words the first difference. check
 * stamps the serial into m_image and compares in bulk, turning to the helpers only on a mismatch:
 * where translates an offset into a pixel, and stampedSerial reads the digits in the stamp box to
 * find a file of another serial. Since each check restamps m_image, one object can't serve two
 * threads at once.
 */
#include "FileCheck.h"

#include "GlyphTable.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBytesPerPixel = 4;
constexpr std::size_t kRowBytes = std::size_t(Picture::kWidth) * kBytesPerPixel;

QString hexByte(unsigned char value)
{
    return QStringLiteral("0x") + QString::number(value, 16).rightJustified(2, QLatin1Char('0'));
}

// Where pixel (x, y) starts in a file: rows are stored bottom first.
std::size_t offsetOf(int x, int y)
{
    return BmpFile::kHeaderSize + std::size_t(Picture::kHeight - 1 - y) * kRowBytes + std::size_t(x) * kBytesPerPixel;
}

} // namespace

QString FileCheck::where(std::size_t offset) const
{
    if (offset < std::size_t(BmpFile::kHeaderSize))
        return QStringLiteral("header");
    // The first four bytes after the header all divide to pixel 0, which gives x 0 and y kHeight -
    // 1: the bottom left corner.
    const std::size_t pixel = (offset - BmpFile::kHeaderSize) / kBytesPerPixel;
    const int x = int(pixel % Picture::kWidth);
    const int y = Picture::kHeight - 1 - int(pixel / Picture::kWidth);
    return QStringLiteral("pixel %1, %2%3").arg(x).arg(y).arg(TestImage::stampReach().contains(x, y) ? QStringLiteral(", in the stamp")
                                                                                                     : QString());
}

// Matches each place exactly against the ten glyphs; 0 means that some place shows no digit. It
// reads the full stamp box, so bytes must hold a whole file.
int FileCheck::stampedSerial(const unsigned char *bytes) const
{
    int serial = 0;
    for (int place = 0; place < SerialStamp::kDigits; ++place) {
        const int left = SerialStamp::kBox.left + place * kGlyphWidth;
        const auto shows = [&](int digit) {
            for (int y = 0; y < kGlyphHeight; ++y) {
                const unsigned char *pixel = bytes + offsetOf(left, SerialStamp::kBox.top + y);
                // Bytes lie as blue, green, red, zero, so the glyph's strength is compared with
                // the third.
                for (int x = 0; x < kGlyphWidth; ++x, pixel += kBytesPerPixel)
                    if (pixel[0] != 0 || pixel[1] != 0 || pixel[2] != kDigitGlyphs[digit][y][x] || pixel[3] != 0)
                        return false;
            }
            return true;
        };
        int digit = 0;
        while (digit < 10 && !shows(digit))
            ++digit;
        if (digit == 10)
            return 0;
        // Digits 0, 0, 1, 2 build up 0, 0, 1, 12.
        serial = serial * 10 + digit;
    }
    return serial;
}

QString FileCheck::check(int serial, const unsigned char *bytes, unsigned long long size)
{
    m_image.stamp(serial);
    const unsigned char *expected = m_image.file().bytes().data();
    const std::size_t whole = fileSize();
    // Keeps the comparison inside both buffers. An empty file compares nothing and ends as cut
    // short at offset 0.
    const std::size_t present = std::size_t(std::min<unsigned long long>(size, whole));

    // The whole file is compared at memory speed; only a mismatch is looked into.
    if (std::memcmp(bytes, expected, present) != 0) {
        const std::size_t at = std::size_t(std::mismatch(bytes, bytes + present, expected).first - bytes);
        QString fault = QStringLiteral("offset %1: expected %2, found %3 (%4)")
                            .arg(at)
                            .arg(hexByte(expected[at]), hexByte(bytes[at]), where(at));
        // A swapped, copied or renumbered file: the bytes of another serial, whole.
        const int other = size == whole ? stampedSerial(bytes) : 0;
        if (other >= 1 && other != serial) {
            // This overwrites the bytes that expected points to, so fault has to be worded before
            // it. Matching digits alone prove little; the full comparison decides.
            m_image.stamp(other);
            if (std::memcmp(bytes, m_image.file().bytes().data(), whole) == 0)
                fault += QStringLiteral("; it holds the bytes of ") + QString::fromLatin1(TestImage::fileName(other));
        }
        return fault;
    }
    if (size < whole)
        return QStringLiteral("offset %1: expected %2 bytes, found %1 (cut short)").arg(size).arg(whole);
    if (size > whole)
        return QStringLiteral("offset %1: expected the end of the file, found %2 more bytes").arg(whole).arg(size - whole);
    return {};
}
