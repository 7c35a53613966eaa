#pragma once

#include "Pages.h"

#include <array>
#include <cstdint>
#include <span>

struct Area;

// The bytes of an uncompressed 32-bit BMP file of one picture, kept whole so that
// writing a file is a single pass over memory. After the first encoding only the
// areas that changed are encoded again.
class BmpFile
{
public:
    static constexpr int kHeaderSize = 14 + 40;
    static constexpr int kBytesPerPixel = 4;
    // The bytes of the file of a picture of that size: the header and the rows, which at 4 bytes
    // a pixel never need filler.
    static constexpr std::size_t fileSize(int width, int height)
    {
        return kHeaderSize + std::size_t(width) * kBytesPerPixel * std::size_t(height);
    }

    // pixels: height rows of width 0x00RRGGBB words, the top row first.
    BmpFile(const std::uint32_t *pixels, int width, int height);

    void update(const std::uint32_t *pixels, const Area &area);

    // Where pixel (x, y) starts in the file: rows are stored bottom first.
    std::size_t offsetOf(int x, int y) const
    {
        return kHeaderSize + (std::size_t(m_height - 1 - y) * std::size_t(m_width) + std::size_t(x)) * kBytesPerPixel;
    }

    std::span<const unsigned char> bytes() const { return {m_bytes.get(), m_size}; }
    std::span<unsigned char> bytes() { return {m_bytes.get(), m_size}; }

    // The header's two reserved fields, read as one little-endian number: 0 in a plain file, the
    // seed in a file of a unique run.
    void setReserved(std::uint32_t value);
    static std::uint32_t reservedOf(const unsigned char *file);
    // The header's count of important colours, which readers of a 32-bit picture, having no
    // palette, pass over: 0 in a plain file, the run's mark (see RunMark) in a file of a unique run.
    void setImportantColours(std::uint32_t value);
    static std::uint32_t importantColoursOf(const unsigned char *file);
    // Where that field is in a file, and the bytes a value takes there, to change it in place.
    static constexpr std::size_t kImportantColoursAt = 50;
    static std::array<unsigned char, 4> littleEndian(std::uint32_t value);

private:
    int m_width;
    int m_height;
    std::size_t m_size;
    Pages m_bytes;
};
