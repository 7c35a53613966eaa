#include "BmpFile.h"

#include "BatchError.h"

#include <QFile>
#include <QImage>
#include <QtEndian>

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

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

// Closes the descriptor on every path; save() checks the close itself when it succeeds.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { if (m_fd >= 0) ::close(m_fd); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

} // namespace

BmpFile::BmpFile(const QImage &picture)
    : m_width(picture.width()),
      m_height(picture.height())
{
    const quint32 pixelBytes = quint32(m_width) * kBytesPerPixel * quint32(m_height);
    const quint32 fileSize = kHeaderSize + pixelBytes;
    m_bytes.assign(fileSize, 0);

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
        putLittleEndian(m_bytes.data() + field.offset, field.size, field.value);

    update(picture, picture.rect());
}

void BmpFile::update(const QImage &picture, const QRect &area)
{
    Q_ASSERT(picture.format() == QImage::Format_RGB32 && picture.size() == QSize(m_width, m_height));
    const QRect rows = area.intersected(picture.rect());
    const qsizetype rowBytes = qsizetype(m_width) * kBytesPerPixel;
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        const auto *from = reinterpret_cast<const quint32 *>(picture.constScanLine(y)) + rows.left();
        unsigned char *to = m_bytes.data() + kHeaderSize + (m_height - 1 - y) * rowBytes + rows.left() * kBytesPerPixel;
        for (int x = 0; x < rows.width(); ++x, to += kBytesPerPixel)
            // RGB32 keeps 0xFF in the top byte; the file's fourth byte is 0.
            qToLittleEndian<quint32>(from[x] & 0x00FFFFFFu, to);
    }
}

void BmpFile::save(const QString &path) const
{
    const QByteArray name = QFile::encodeName(path);
    FileDescriptor file(::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw BatchError(describeFailure("Cannot create file", path, errno));

    // Reserving the whole file at once spares the filesystem allocating block by block inside
    // every write (on ext4 that made the run up to a fifth faster; see the README). Where it
    // cannot be done the writes allocate as they go and report any shortage themselves; the
    // size stays that of the bytes written, so a failed file still ends where its data does.
    (void)::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(m_bytes.size()));

    // A full disk first shows as a short count, and only the next call fails with ENOSPC.
    const unsigned char *next = m_bytes.data();
    const unsigned char *const end = next + m_bytes.size();
    while (next < end) {
        const ssize_t written = ::write(file.get(), next, std::min<qsizetype>(kWriteSize, end - next));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int reason = written < 0 ? errno : EIO;
            // Hands back anything reserved past the bytes that made it: on a full disk the
            // writes have used up the reservation, but other failures leave some behind.
            (void)::ftruncate(file.get(), next - m_bytes.data());
            throw BatchError(describeFailure("Cannot write file", path, reason));
        }
        next += written;
    }
    if (file.close() != 0)
        throw BatchError(describeFailure("Cannot write file", path, errno));
}
