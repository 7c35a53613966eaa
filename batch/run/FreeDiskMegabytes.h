#pragma once

#include <cstdint>

class Folder;

// The room rule of a run of the window or of --count: it starts only if 2 MB an image leaves
// 500 MB free, and each of its files only if the volume keeps the 500 MB (Reserve); --fill keeps
// the same unless given another reserve.
constexpr std::int64_t kMegabytesPerImage = 2;
constexpr std::int64_t kReservedMegabytes = 500;

// Bytes to megabytes of 1,048,576 bytes, rounded half to even. A volume too large
// for 32 bits saturates instead of wrapping to a negative amount.
std::int32_t megabytesFromBytes(std::uint64_t bytes);

// Free blocks times their size, saturating: a network or FUSE volume may report more than
// 64 bits can hold, which must read as plenty, not as a wrapped small amount. A block size of 0
// (a FUSE volume may say so) is taken as 1.
std::uint64_t bytesFromBlocks(std::uint64_t blocks, std::uint64_t blockSize);

// The megabytes available to this user on the volume holding folder, read afresh.
// Throws BatchError naming the folder and the reason when the volume cannot be asked.
std::int32_t FreeDiskMegabytes(const Folder &folder);
