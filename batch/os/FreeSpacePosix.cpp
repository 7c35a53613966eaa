#include "FreeSpace.h"

#include "BatchError.h"
#include "PosixCalls.h"

#include <sys/vfs.h>

VolumeSpace freeSpace(const Folder &folder)
{
    // statfs rather than statvfs: the same one call, and it names the filesystem.
    struct statfs volume {};
    if (::fstatfs(descriptor(folder.handle()), &volume) != 0)
        throw BatchError(describeFailure("Cannot read the free space of", displayPath(folder.path(), {}), errno));
    constexpr unsigned long kBtrfs = 0x9123683e, kZfs = 0x2fc12fc1;
    const bool late = (unsigned long)volume.f_type == kBtrfs || (unsigned long)volume.f_type == kZfs;
    const std::uint64_t block = std::uint64_t(volume.f_frsize ? volume.f_frsize : volume.f_bsize);
    return {std::uint64_t(volume.f_bavail), block, late, std::uint64_t(volume.f_blocks) * block};
}
