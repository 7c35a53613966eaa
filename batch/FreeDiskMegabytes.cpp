/*
 * Asks the volume holding a folder for its available space and turns the bytes into whole
 * megabytes.
 */
#include "FreeDiskMegabytes.h"

#include "BatchError.h"

#include <QFile>

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

qint32 megabytesFromBytes(quint64 bytes)
{
    constexpr quint64 kMegabyte = 1 << 20;
    constexpr quint64 kHalf = kMegabyte / 2;
    quint64 megabytes = bytes / kMegabyte;
    const quint64 rest = bytes % kMegabyte;
    // 1.5 megabytes has the odd quotient 1 and goes up to 2; 2.5 has the even quotient 2 and stays
    // there.
    if (rest > kHalf || (rest == kHalf && megabytes % 2 == 1))
        ++megabytes;
    constexpr quint64 kMost = std::numeric_limits<qint32>::max();
    return static_cast<qint32>(megabytes < kMost ? megabytes : kMost);
}

qint32 FreeDiskMegabytes(const QString &folder)
{
    // statvfs rather than QStorageInfo: it says why a volume cannot be read.
    struct statvfs volume {};
    if (statvfs(QFile::encodeName(folder).constData(), &volume) != 0)
        throw BatchError(describeFailure("Cannot read the free space of", folder, errno));
    // f_bavail counts units of f_frsize bytes; widening both first keeps the product from wrapping
    // in a narrower type.
    return megabytesFromBytes(quint64(volume.f_bavail) * quint64(volume.f_frsize));
}
