#include "BmpFile.h"

#include "Picture.h"

namespace {

struct Field
{
    int offset;
    int size; // bytes, little-endian
    std::uint32_t value;
};

void putLittleEndian(unsigned char *at, int size, std::uint32_t value)
{
    for (int i = 0; i < size; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

BmpFile::BmpFile(const std::uint32_t *pixels, int width, int height)
    : m_width(width),
      m_height(height),
      m_size(fileSize(width, height)),
      m_bytes(allocatePages(m_size))
{
    const auto fileSize = std::uint32_t(m_size);
    const std::uint32_t pixelBytes = fileSize - kHeaderSize;

    // Heights are positive: the bottom row comes first.
    const Field header[] = {
        {0, 1, 'B'},
        {1, 1, 'M'},
        {2, 4, fileSize},
        {6, 2, 0},            // reserved; see setReserved()
        {8, 2, 0},            // reserved
        {10, 4, kHeaderSize}, // offset of the pixel data
        {14, 4, 40},          // information header size
        {18, 4, std::uint32_t(m_width)},
        {22, 4, std::uint32_t(m_height)},
        {26, 2, 1},  // planes
        {28, 2, 32}, // bits per pixel
        {30, 4, 0},  // uncompressed
        {34, 4, pixelBytes},
        {38, 4, 0}, // horizontal pixels per metre
        {42, 4, 0}, // vertical pixels per metre
        {46, 4, 0}, // colours used
        {int(kImportantColoursAt), 4, 0}, // important colours; see setImportantColours()
    };
    for (const Field &field : header)
        putLittleEndian(m_bytes.get() + field.offset, field.size, field.value);

    update(pixels, Area{0, 0, width, height});
}

void BmpFile::update(const std::uint32_t *pixels, const Area &area)
{
    const std::size_t rowBytes = std::size_t(m_width) * kBytesPerPixel;
    for (int y = area.top; y < area.top + area.height; ++y) {
        const std::uint32_t *from = pixels + std::size_t(y) * m_width + area.left;
        unsigned char *to = m_bytes.get() + kHeaderSize + std::size_t(m_height - 1 - y) * rowBytes +
                            std::size_t(area.left) * kBytesPerPixel;
        // Blue, green, red, and a fourth byte of 0: the word's bytes from the lowest up.
        for (int x = 0; x < area.width; ++x, to += kBytesPerPixel)
            putLittleEndian(to, kBytesPerPixel, from[x] & 0x00FFFFFFu);
    }
}

void BmpFile::setReserved(std::uint32_t value)
{
    putLittleEndian(m_bytes.get() + 6, 4, value);
}

namespace {

std::uint32_t littleEndianAt(const unsigned char *at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

} // namespace

std::uint32_t BmpFile::reservedOf(const unsigned char *file)
{
    return littleEndianAt(file + 6);
}

void BmpFile::setImportantColours(std::uint32_t value)
{
    putLittleEndian(m_bytes.get() + kImportantColoursAt, 4, value);
}

std::uint32_t BmpFile::importantColoursOf(const unsigned char *file)
{
    return littleEndianAt(file + kImportantColoursAt);
}

std::array<unsigned char, 4> BmpFile::littleEndian(std::uint32_t value)
{
    std::array<unsigned char, 4> bytes;
    putLittleEndian(bytes.data(), 4, value);
    return bytes;
}
