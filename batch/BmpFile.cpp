#include "BmpFile.h"

#include "Folder.h"

#include <QImage>
#include <QtEndian>

namespace {

constexpr int kBytesPerPixel = 4;

struct Field
{
    int offset;
    int size; // bytes, little-endian
    quint32 value;
};

void putLittleEndian(unsigned char *at, int size, quint32 value)
{
    for (int i = 0; i < size; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

BmpFile::BmpFile(const QImage &picture)
    : m_width(picture.width()),
      m_height(picture.height()),
      m_size(kHeaderSize + std::size_t(m_width) * kBytesPerPixel * std::size_t(m_height)),
      m_bytes(allocatePages(m_size))
{
    const quint32 fileSize = quint32(m_size);
    const quint32 pixelBytes = fileSize - kHeaderSize;

    // Rows are 4 bytes a pixel, so never need filler; heights are positive: bottom row first.
    const Field header[] = {
        {0, 1, 'B'},
        {1, 1, 'M'},
        {2, 4, fileSize},
        {6, 2, 0},            // reserved
        {8, 2, 0},            // reserved
        {10, 4, kHeaderSize}, // offset of the pixel data
        {14, 4, 40},          // information header size
        {18, 4, quint32(m_width)},
        {22, 4, quint32(m_height)},
        {26, 2, 1},  // planes
        {28, 2, 32}, // bits per pixel
        {30, 4, 0},  // uncompressed
        {34, 4, pixelBytes},
        {38, 4, 0}, // horizontal pixels per metre
        {42, 4, 0}, // vertical pixels per metre
        {46, 4, 0}, // colours used
        {50, 4, 0}, // important colours
    };
    for (const Field &field : header)
        putLittleEndian(m_bytes.get() + field.offset, field.size, field.value);

    update(picture, picture.rect());
}

void BmpFile::update(const QImage &picture, const QRect &area)
{
    Q_ASSERT(picture.format() == QImage::Format_RGB32 && picture.size() == QSize(m_width, m_height));
    const QRect rows = area.intersected(picture.rect());
    const qsizetype rowBytes = qsizetype(m_width) * kBytesPerPixel;
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        const auto *from = reinterpret_cast<const quint32 *>(picture.constScanLine(y)) + rows.left();
        unsigned char *to = m_bytes.get() + kHeaderSize + (m_height - 1 - y) * rowBytes + rows.left() * kBytesPerPixel;
        for (int x = 0; x < rows.width(); ++x, to += kBytesPerPixel)
            // RGB32 keeps 0xFF in the top byte; the file's fourth byte is 0.
            qToLittleEndian<quint32>(from[x] & 0x00FFFFFFu, to);
    }
}

bool BmpFile::save(const Folder &folder, const QByteArray &name, std::size_t piece) const
{
    return folder.writeFile(name, m_bytes.get(), m_size, piece);
}
