#pragma once

#include "Folder.h"
#include "PieceSize.h"

#include <QByteArray>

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

    // pixels: height rows of width 0x00RRGGBB words, the top row first.
    BmpFile(const std::uint32_t *pixels, int width, int height);

    void update(const std::uint32_t *pixels, const Area &area);
    // Creates or replaces name in folder, handing the kernel at most piece bytes a write (see
    // PieceSize). False when an interruption cut it short. Throws BatchError with the path and the
    // system's reason; what was written before a failure stays on disk.
    bool save(const Folder &folder, const QByteArray &name, std::size_t piece = PieceSize::kPiece) const;

    std::span<const unsigned char> bytes() const { return {m_bytes.get(), m_size}; }

private:
    int m_width;
    int m_height;
    std::size_t m_size;
    Pages m_bytes;
};
