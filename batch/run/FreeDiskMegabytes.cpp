#include "FreeDiskMegabytes.h"

#include "Folder.h"

#include <limits>

qint32 megabytesFromBytes(quint64 bytes)
{
    constexpr quint64 kMegabyte = 1 << 20;
    constexpr quint64 kHalf = kMegabyte / 2;
    quint64 megabytes = bytes / kMegabyte;
    const quint64 rest = bytes % kMegabyte;
    if (rest > kHalf || (rest == kHalf && megabytes % 2 == 1))
        ++megabytes;
    constexpr quint64 kMost = std::numeric_limits<qint32>::max();
    return static_cast<qint32>(megabytes < kMost ? megabytes : kMost);
}

quint64 bytesFromBlocks(quint64 blocks, quint64 blockSize)
{
    quint64 bytes = 0;
    if (qMulOverflow(blocks, blockSize, &bytes))
        return std::numeric_limits<quint64>::max();
    return bytes;
}

qint32 FreeDiskMegabytes(const Folder &folder)
{
    const Folder::Space space = folder.freeSpace();
    return megabytesFromBytes(bytesFromBlocks(space.blocks, space.blockSize));
}
