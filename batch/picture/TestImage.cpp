/*
 * Keeps a picture and its BMP bytes in step: stamping draws the serial, encodes its box again and,
 * with a seed set, swaps the noise's key for the new serial's. m_keyed remembers whose key to take
 * off next. originOf() goes the other way, from bytes to serial and offset.
 */
#include "TestImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

std::uint32_t RunMark::field() const
{
    // Count 300, place 2, followed gives 0x8002012C.
    return std::uint32_t(count) | std::uint32_t(place) << 16 | (followed ? 1u << 31 : 0u);
}

RunMark RunMark::of(std::uint32_t field)
{
    return {int(field & 0xFFFF), int(field >> 16 & 0x7FFF), (field >> 31) != 0};
}

RunId RunId::of(const unsigned char *file)
{
    return {BmpFile::reservedOf(file), BmpFile::importantColoursOf(file)};
}

TestImage::TestImage(RunId run)
    : m_run(run),
      m_file(m_picture.row(0), Picture::kWidth, Picture::kHeight)
{
    if (run.seed == 0)
        return;
    m_noise.emplace(run.seed);
    m_file.setReserved(run.seed);
    m_file.setImportantColours(run.mark);
    // Covers the stamp's box too; stamping writes that again without noise.
    m_noise->fill(m_file.bytes().data(), BmpFile::kHeaderSize, kFileSize);
}

void TestImage::rekey(std::size_t from, std::size_t to, int keyed, int serial)
{
    unsigned char *bytes = m_file.bytes().data();
    from = std::max<std::size_t>(from, BmpFile::kHeaderSize);
    m_noise->rekey(bytes, from, to, keyed, serial);
    // The stamp's bytes take no key: keyed twice, they are as they were.
    const Area box = stampReach();
    for (int y = box.top; y < box.top + box.height; ++y) {
        const std::size_t left = m_file.offsetOf(box.left, y);
        const std::size_t right = left + std::size_t(box.width) * BmpFile::kBytesPerPixel;
        // Each row is clipped to the piece, so that the second pass touches only bytes the first
        // one keyed.
        if (left < to && right > from)
            m_noise->rekey(bytes, std::max(left, from), std::min(right, to), keyed, serial);
    }
}

void TestImage::stamp(int serial)
{
    m_file.update(m_picture.row(0), SerialStamp::draw(m_picture, serial));
    // Serial 0 has no key, so the first stamp only lays one on.
    if (m_noise)
        rekey(0, kFileSize, std::exchange(m_keyed, serial), serial);
}

std::function<void(std::size_t from, std::size_t to)> TestImage::stampPieceByPiece(int serial)
{
    m_file.update(m_picture.row(0), SerialStamp::draw(m_picture, serial));
    if (!m_noise)
        return {};
    // m_keyed changes at once but the bytes piece by piece, so the old serial is kept here. A
    // second call for the same piece would undo the first.
    return [this, keyed = std::exchange(m_keyed, serial), serial](std::size_t from, std::size_t to) { rekey(from, to, keyed, serial); };
}

std::optional<TestImage::Origin> TestImage::originOf(const unsigned char *bytes, std::size_t length) const
{
    if (!m_noise)
        return std::nullopt;
    // Three lanes from a few places, in case one falls on the stamp, which takes no key, or the header.
    constexpr std::size_t kLanes = 3 * sizeof(std::uint64_t);
    // For 4096 bytes these are 64, 2048 and 4048.
    for (const std::size_t at : {std::size_t(64), length / 2 / 8 * 8, length >= 2 * kLanes ? (length - 2 * kLanes) / 8 * 8 : 0}) {
        if (at + kLanes > length)
            continue;
        std::uint64_t lanes[3];
        std::memcpy(lanes, bytes + at, kLanes);
        // Lanes of file offset 4800 found at 64 put the first byte at 4736; a start before the
        // file's own is refused.
        if (const std::optional<Noise::Origin> found = m_noise->origin(lanes, kFileSize, kMostSerial); found && found->lane * 8 >= at)
            return Origin{found->serial, found->lane * 8 - at};
    }
    return std::nullopt;
}

std::string TestImage::fileName(int serial)
{
    const std::string digits = std::to_string(serial);
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits + ".bmp";
}

int TestImage::serialOf(const std::string &name)
{
    if (name.size() != 8 || !name.ends_with(".bmp"))
        return 0;
    int serial = 0;
    for (int i = 0; i < 4; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        serial = serial * 10 + (name[i] - '0');
    }
    // "0000.bmp" gives 0 as well, like a name that does not fit.
    return serial;
}
