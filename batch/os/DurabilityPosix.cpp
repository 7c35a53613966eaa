#include "Durability.h"

#include "BatchError.h"
#include "PosixCalls.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Volumes whose write-out commits the journal with every file's blocks and names in it, then
// flushes the device's cache: after it, nothing of theirs is left to write out file by file.
bool commitsAsAWhole(decltype(statfs::f_type) type)
{
    return type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC;
}

} // namespace

void writeOutFile(const Folder &folder, const std::string &name, const FileIdentity &made)
{
    // A descriptor of its own: a write-out that failed is told to the first to ask after it. A
    // file a run reports whole must reach the medium also when the run is interrupted, so a call
    // broken by the signal goes on; a second signal ends the program instead (see Interruption).
    const Descriptor file = openMadeFile(folder, name, made, O_RDONLY, "Cannot write to the medium");
    if (retried([&] { return ::fdatasync(file.get()); }) != 0)
        throw BatchError(describeFailure("Cannot write to the medium", displayPath(folder.path(), name), errno));
}

void writeOutRange(const Folder &folder, const std::string &name, const FileIdentity &made, std::uint64_t offset, std::size_t size)
{
    const Descriptor file = openMadeFile(folder, name, made, O_RDONLY, "Cannot write to the medium");
    if (retried([&] {
            return ::sync_file_range(file.get(), off_t(offset), off_t(size),
                                     SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }) != 0)
        throw BatchError(describeFailure("Cannot write to the medium", displayPath(folder.path(), name), errno));
}

void writeOutFolder(const Folder &folder)
{
    const Descriptor reading(retried([&] { return openForReading(folder.handle()); }));
    if (reading.get() < 0 || retried([&] { return ::fsync(reading.get()); }) != 0)
        throw BatchError(describeFailure("Cannot write to the medium", displayPath(folder.path(), {}), errno));
}

bool writeOutVolume(const Folder &folder)
{
    // Through the folder's own descriptor where it reads the folder, as that of a folder a run made
    // does: opened before the run's first file, it is told of every failure to write on the volume
    // since, also one that another program's write-out was told of first. A handle that only
    // reaches its folder cannot be written out through.
    const int held = descriptor(folder.handle());
    const int flags = ::fcntl(held, F_GETFL);
    const bool reads = flags >= 0 && (flags & O_PATH) == 0;
    const Descriptor opened(reads ? -1 : openForReading(folder.handle()));
    const int through = reads ? held : opened.get();
    if (through < 0 || ::syncfs(through) != 0)
        throw BatchError(describeFailure("Cannot write out what is pending on the volume of", displayPath(folder.path(), {}), errno));
    struct statfs volume {};
    return ::fstatfs(through, &volume) == 0 && commitsAsAWhole(volume.f_type);
}
