#pragma once

#include "Folder.h"

#include <cstdint>

// The room left on a folder's volume.
struct VolumeSpace
{
    std::uint64_t blocks; // available to this user
    std::uint64_t blockSize;
    bool late = false; // the volume counts data only once it is written out (btrfs, ZFS)
    std::uint64_t size = 0; // in bytes, as the volume says it: what a drive that lies claims
};

// Throws BatchError naming the folder and the reason.
VolumeSpace freeSpace(const Folder &folder);
