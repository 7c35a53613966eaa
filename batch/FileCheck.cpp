#include "FileCheck.h"

#include "TestImage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBytesPerPixel = 4;

QString hexByte(unsigned char value)
{
    return QStringLiteral("0x") + QString::number(value, 16).rightJustified(2, QLatin1Char('0'));
}

} // namespace

FileCheck::FileCheck()
{
    const TestImage image;
    m_expected.assign(image.file().bytes().begin(), image.file().bytes().end());
    m_width = image.picture().width();
    m_height = image.picture().height();
    m_stamp = image.stampReach().intersected(image.picture().rect());
}

QString FileCheck::where(std::size_t offset) const
{
    if (offset < std::size_t(BmpFile::kHeaderSize))
        return QStringLiteral("header");
    const std::size_t pixel = (offset - BmpFile::kHeaderSize) / kBytesPerPixel;
    const int x = int(pixel % std::size_t(m_width));
    const int y = m_height - 1 - int(pixel / std::size_t(m_width));
    return QStringLiteral("pixel %1, %2%3").arg(x).arg(y).arg(m_stamp.contains(x, y) ? QStringLiteral(", in the stamp")
                                                                                     : QString());
}

QString FileCheck::checkPicture(const unsigned char *bytes, std::size_t from, std::size_t to) const
{
    // Whole runs of bytes are compared at memory speed; only a mismatch is looked into.
    if (from >= to || std::memcmp(bytes + from, m_expected.data() + from, to - from) == 0)
        return {};
    std::size_t at = from;
    while (bytes[at] == m_expected[at])
        ++at;
    return QStringLiteral("offset %1: expected %2, found %3 (%4)")
        .arg(at)
        .arg(hexByte(m_expected[at]), hexByte(bytes[at]), where(at));
}

QString FileCheck::checkStamp(const unsigned char *bytes, std::size_t from, std::size_t to) const
{
    // Blue, green, red, and a fourth byte: only red may be anything.
    for (std::size_t at = from; at < to; ++at)
        if ((at - BmpFile::kHeaderSize) % kBytesPerPixel != 2 && bytes[at] != 0)
            return QStringLiteral("offset %1: expected 0x00, found %2 (%3)").arg(at).arg(hexByte(bytes[at]), where(at));
    return {};
}

QString FileCheck::check(const unsigned char *bytes, unsigned long long size) const
{
    const std::size_t expected = m_expected.size();
    const std::size_t present = std::size_t(std::min<unsigned long long>(size, expected));
    const std::size_t rowBytes = std::size_t(m_width) * kBytesPerPixel;
    const auto rowStart = [&](int y) { return BmpFile::kHeaderSize + std::size_t(m_height - 1 - y) * rowBytes; };
    const auto upTo = [&](std::size_t offset) { return std::min(offset, present); };

    // In file order: the header and the rows below the stamp, the stamp's rows piece by piece,
    // then the rows above it. Rows are stored bottom first.
    QString fault = checkPicture(bytes, 0, upTo(rowStart(m_stamp.bottom())));
    for (int y = m_stamp.bottom(); fault.isEmpty() && y >= m_stamp.top(); --y) {
        const std::size_t left = rowStart(y) + std::size_t(m_stamp.left()) * kBytesPerPixel;
        const std::size_t right = left + std::size_t(m_stamp.width()) * kBytesPerPixel;
        fault = checkPicture(bytes, upTo(rowStart(y)), upTo(left));
        if (fault.isEmpty())
            fault = checkStamp(bytes, upTo(left), upTo(right));
        if (fault.isEmpty())
            fault = checkPicture(bytes, upTo(right), upTo(rowStart(y) + rowBytes));
    }
    if (fault.isEmpty())
        fault = checkPicture(bytes, upTo(rowStart(m_stamp.top() - 1)), present);
    if (!fault.isEmpty())
        return fault;
    if (size < expected)
        return QStringLiteral("offset %1: expected %2 bytes, found %1 (cut short)").arg(size).arg(expected);
    if (size > expected)
        return QStringLiteral("offset %1: expected the end of the file, found %2 more bytes").arg(expected).arg(size - expected);
    return {};
}
