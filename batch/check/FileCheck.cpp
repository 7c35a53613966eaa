#include "FileCheck.h"

#include "GlyphTable.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBytesPerPixel = 4;

QString hexByte(unsigned char value)
{
    return QStringLiteral("0x") + QString::number(value, 16).rightJustified(2, QLatin1Char('0'));
}

QString hexSeed(std::uint32_t seed)
{
    return QStringLiteral("0x") + QString::number(seed, 16).rightJustified(8, QLatin1Char('0'));
}

} // namespace

QString FileCheck::where(std::size_t offset) const
{
    if (offset < std::size_t(BmpFile::kHeaderSize))
        return QStringLiteral("header");
    const std::size_t pixel = (offset - BmpFile::kHeaderSize) / kBytesPerPixel;
    const int x = int(pixel % Picture::kWidth);
    const int y = Picture::kHeight - 1 - int(pixel / Picture::kWidth);
    return QStringLiteral("pixel %1, %2%3").arg(x).arg(y).arg(TestImage::stampReach().contains(x, y) ? QStringLiteral(", in the stamp")
                                                                                                     : QString());
}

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
        while (digit < 10 && !shows(digit))
            ++digit;
        if (digit == 10)
            return 0;
        serial = serial * 10 + digit;
    }
    return serial;
}

TestImage &FileCheck::imageOf(std::uint32_t seed)
{
    if (m_image.seed() == seed)
        return m_image;
    if (!m_other || m_other->seed() != seed)
        m_other.emplace(seed);
    return *m_other;
}

bool FileCheck::holds(const unsigned char *bytes, int serial, std::uint32_t seed)
{
    TestImage &image = imageOf(seed);
    image.stamp(serial);
    return std::memcmp(bytes, image.file().bytes().data(), fileSize()) == 0;
}

QString FileCheck::check(int serial, std::uint32_t seed, const unsigned char *bytes, unsigned long long size)
{
    if (m_image.seed() != seed)
        m_image = TestImage(seed); // drawn again only when the run changes: most files of a folder are of one
    m_image.stamp(serial);
    const unsigned char *expected = m_image.file().bytes().data();
    const std::size_t whole = fileSize();
    const std::size_t present = std::size_t(std::min<unsigned long long>(size, whole));

    // The whole file is compared at memory speed; only a mismatch is looked into.
    if (std::memcmp(bytes, expected, present) != 0) {
        const std::size_t at = std::size_t(std::mismatch(bytes, bytes + present, expected).first - bytes);
        QString fault = QStringLiteral("offset %1: expected %2, found %3 (%4)")
                            .arg(at)
                            .arg(hexByte(expected[at]), hexByte(bytes[at]), where(at));
        if (size != whole)
            return fault;
        // A file of another run, whole: the seed in its header is not the run's.
        const std::uint32_t own = BmpFile::reservedOf(bytes);
        if (own != seed && holds(bytes, serial, own))
            return QStringLiteral("from another run: its seed is %1, the others' %2").arg(hexSeed(own), hexSeed(seed));
        // A swapped, copied or renumbered file: the bytes of another serial, whole.
        const int other = stampedSerial(bytes);
        if (other >= 1 && other != serial && holds(bytes, other, seed))
            fault += QStringLiteral("; it holds the bytes of ") + QString::fromLatin1(TestImage::fileName(other));
        return fault;
    }
    if (size < whole)
        return QStringLiteral("offset %1: expected %2 bytes, found %1 (cut short)").arg(size).arg(whole);
    if (size > whole)
        return QStringLiteral("offset %1: expected the end of the file, found %2 more bytes").arg(whole).arg(size - whole);
    return {};
}
