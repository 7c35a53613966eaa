/*
 * Turns the volume's free blocks into bytes and then whole megabytes, each step stopping at the
 * largest value its type holds.
 */
#include "FreeDiskMegabytes.h"

#include "Folder.h"
#include "FreeSpace.h"

#include <limits>

std::int32_t megabytesFromBytes(std::uint64_t bytes)
{
    constexpr std::uint64_t kMegabyte = 1 << 20;
    constexpr std::uint64_t kHalf = kMegabyte / 2;
    std::uint64_t megabytes = bytes / kMegabyte;
    const std::uint64_t rest = bytes % kMegabyte;
    // A tie goes to the even neighbour: 1.5 MB and 2.5 MB both give 2.
    if (rest > kHalf || (rest == kHalf && megabytes % 2 == 1))
        ++megabytes;
    constexpr std::uint64_t kMost = std::numeric_limits<std::int32_t>::max();
    // The comparison is made in 64 bits, before the cast, so 2^31 megabytes or more give
    // 2,147,483,647.
    return static_cast<std::int32_t>(megabytes < kMost ? megabytes : kMost);
}

std::uint64_t bytesFromBlocks(std::uint64_t blocks, std::uint64_t blockSize)
{
    std::uint64_t bytes = 0;
    if (blockSize == 0) // a volume that reports no block size counts in bytes
        return blocks;
    if (__builtin_mul_overflow(blocks, blockSize, &bytes))
        return std::numeric_limits<std::uint64_t>::max();
    return bytes;
}

std::int32_t FreeDiskMegabytes(const Folder &folder)
{
    const VolumeSpace space = freeSpace(folder);
    return megabytesFromBytes(bytesFromBlocks(space.blocks, space.blockSize));
}
