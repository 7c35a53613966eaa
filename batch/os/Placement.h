#pragma once

#include "Folder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a file's bytes lie on the device under its volume: what tells a drive that keeps less than
// it says where it stops keeping, on filesystems that spread files over the whole drive (ext4's
// block groups, NTFS's zone for its file table), where the order of writing does not.

// A run of the file's bytes, from `logical` in the file, lying from `physical` on the device.
struct Extent
{
    std::uint64_t logical = 0;
    std::uint64_t physical = 0;
    std::uint64_t length = 0;
};

// The plain file name in folder as it lies on the device, in the file's order, once it is written
// out. Nothing where the system does not say (a filesystem with no blocks of its own, such as
// tmpfs, or a FUSE program that keeps its map, such as exfat-fuse and fusefat), where asking takes
// rights the run has not (a FUSE volume's map takes root's), or where the file is not at hand.
std::optional<std::vector<Extent>> placementOf(const Folder &folder, const std::string &name);

// The device offset of byte `logical` of a file so placed, or nothing where no extent holds it.
std::optional<std::uint64_t> physicalOf(const std::vector<Extent> &placement, std::uint64_t logical);
