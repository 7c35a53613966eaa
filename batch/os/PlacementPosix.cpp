#include "Placement.h"

#include "PosixCalls.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr unsigned kExtentsACall = 64;

// From the kernel's own map of the file: ext4, xfs, btrfs and the other kernel filesystems. Nothing
// where the filesystem keeps none (FUSE).
std::optional<std::vector<Extent>> fromExtentMap(int file)
{
    const std::size_t size = sizeof(fiemap) + kExtentsACall * sizeof(fiemap_extent);
    const std::unique_ptr<fiemap, decltype(&std::free)> map(static_cast<fiemap *>(std::calloc(1, size)), &std::free);
    if (!map)
        return std::nullopt;
    std::vector<Extent> placement;
    for (std::uint64_t from = 0;;) {
        *map = fiemap{};
        map->fm_start = from;
        map->fm_length = FIEMAP_MAX_OFFSET - from;
        map->fm_flags = FIEMAP_FLAG_SYNC; // blocks still to be allocated have no place yet
        map->fm_extent_count = kExtentsACall;
        if (::ioctl(file, FS_IOC_FIEMAP, map.get()) != 0)
            return std::nullopt;
        if (map->fm_mapped_extents == 0)
            return placement;
        for (unsigned index = 0; index < map->fm_mapped_extents; ++index) {
            const fiemap_extent &extent = map->fm_extents[index];
            // Data kept inside the filesystem's own structures, or not yet placed, lies nowhere of its own.
            if (!(extent.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_NOT_ALIGNED | FIEMAP_EXTENT_ENCODED)))
                placement.push_back({extent.fe_logical, extent.fe_physical, extent.fe_length});
            from = extent.fe_logical + extent.fe_length;
            if (extent.fe_flags & FIEMAP_EXTENT_LAST)
                return placement;
        }
    }
}

// A block at a time, from a filesystem that answers only that (a FUSE program over a device that
// says where its blocks are, such as ntfs-3g). It takes root's rights (CAP_SYS_RAWIO); a block it
// names as 0 is one it does not say.
std::optional<std::vector<Extent>> fromBlockMap(int file)
{
    int blockSize = 0;
    struct stat status {};
    if (::ioctl(file, FIGETBSZ, &blockSize) != 0 || blockSize <= 0 || ::fstat(file, &status) != 0)
        return std::nullopt;
    const std::uint64_t block = std::uint64_t(blockSize);
    std::vector<Extent> placement;
    for (std::uint64_t index = 0; index * block < std::uint64_t(status.st_size); ++index) {
        int at = int(index);
        if (::ioctl(file, FIBMAP, &at) != 0 || at <= 0)
            return std::nullopt;
        const std::uint64_t physical = std::uint64_t(at) * block;
        if (!placement.empty() && placement.back().physical + placement.back().length == physical)
            placement.back().length += block;
        else
            placement.push_back({index * block, physical, block});
    }
    return placement;
}

} // namespace

std::optional<std::vector<Extent>> placementOf(const Folder &folder, const std::string &name)
{
    const Descriptor file(::openat(descriptor(folder.handle()), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct statfs volume {};
    // btrfs answers with addresses of its own, which its chunks map onto its devices.
    if (file.get() < 0 || ::fstatfs(file.get(), &volume) != 0 || volume.f_type == BTRFS_SUPER_MAGIC)
        return std::nullopt;
    if (std::optional<std::vector<Extent>> placement = fromExtentMap(file.get()))
        return placement;
    return fromBlockMap(file.get());
}
