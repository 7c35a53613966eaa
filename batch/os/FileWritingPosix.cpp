#include "FileWriting.h"

#include "BatchError.h"
#include "Interruption.h"
#include "PosixCalls.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// The page: a multiple of the block of every common medium, which writes past the cache must keep to.
constexpr std::size_t kBlock = 4096;

// Has the file's writes skip the cache and returns how many of size bytes from `bytes` go that way:
// all of its whole blocks, or none where the memory is not aligned to a block or the volume cannot.
std::size_t skipCache(int file, const unsigned char *bytes, std::size_t size)
{
    const std::size_t whole = size / kBlock * kBlock;
    if (whole == 0 || reinterpret_cast<std::uintptr_t>(bytes) % kBlock != 0)
        return 0;
    const int flags = ::fcntl(file, F_GETFL);
    return flags >= 0 && ::fcntl(file, F_SETFL, flags | O_DIRECT) == 0 ? whole : 0;
}

// The identity of a file just made (held open as `file`); see FileIdentity for FUSE volumes.
FileIdentity identityOf(int file, const struct stat &status)
{
    struct statfs volume {};
    const bool numbersLast = ::fstatfs(file, &volume) != 0 || volume.f_type != FUSE_SUPER_MAGIC;
    return {std::uint64_t(status.st_dev), numbersLast ? std::uint64_t(status.st_ino) : 0, std::uint64_t(status.st_uid)};
}

void throughCache(int file)
{
    const int flags = ::fcntl(file, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(file, F_SETFL, flags & ~O_DIRECT);
}

} // namespace

std::optional<FileIdentity> writeFile(const Folder &folder, const std::string &name, const unsigned char *bytes, std::size_t size,
                                      std::size_t piece, const std::function<void(std::size_t from, std::size_t to)> &beforeEach)
{
    // Always a new file: a name already there, a link planted by someone else included, is a
    // failure, never written through.
    int opened;
    do // a signal may break an open on a FUSE or network volume; the run's own cuts the file
        opened = ::openat(descriptor(folder.handle()), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (opened < 0 && errno == EINTR && !Interruption::caught());
    Descriptor file(opened);
    if (file.get() < 0 && errno == EINTR)
        return std::nullopt; // the volume may or may not have made it: it counts as cut, at no bytes
    if (file.get() < 0)
        throw FileNotCreated(describeFailure("Cannot create file", displayPath(folder.path(), name), errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw BatchError(describeFailure("Cannot write file", displayPath(folder.path(), name), errno));
    const FileIdentity made = identityOf(file.get(), status);

    // A file of a folder written out as it goes skips the cache up to its last whole block: the
    // bytes go from memory to the medium once, with no copy for the system to write back later
    // (docs/design-notes.md, "--sync: past the cache, then the volume written out once"). The few
    // bytes after it go through the cache, as the medium takes only whole blocks.
    std::size_t pastCache = folder.writesOutAsItGoes() ? skipCache(file.get(), bytes, size) : 0;
    bool skipping = pastCache != 0;
#ifdef FALLOC_FL_KEEP_SIZE
    // Reserving the whole file at once spares the filesystem allocating block by block inside
    // every write (docs/design-notes.md, "Each file's blocks are reserved before it is written").
    // Where it cannot be done the writes allocate as they go and report any shortage themselves;
    // the size stays that of the bytes written, so a failed file still ends where its data does.
    // Not for writes past the cache: those allocate the blocks they fill, where a reservation
    // leaves each write to convert.
    if (pastCache == 0)
        (void)::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(size));
#endif

    // Hands back anything reserved past the bytes that made it: on a full disk the writes
    // have used up the reservation, but other failures and interruptions leave some behind.
    const auto handBack = [&](std::size_t written) { (void)::ftruncate(file.get(), off_t(written)); };

    // A full disk first shows as a short count, and only the next call fails with ENOSPC.
    std::size_t done = 0;
    std::size_t ready = 0; // bytes made ready once only, whatever the kernel takes of them at a time
    while (done < size) {
        if (Interruption::caught()) {
            handBack(done);
            return std::nullopt;
        }
        if (skipping && done >= pastCache) {
            throughCache(file.get());
            skipping = false;
        }
        // Past the cache in one write: the system cuts it as the medium wants.
        const std::size_t asked = skipping ? pastCache - done : std::min(piece, size - done);
        if (beforeEach && done + asked > ready)
            beforeEach(ready, done + asked), ready = done + asked;
        const ssize_t written = ::write(file.get(), bytes + done, asked);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EINVAL && skipping) {
            pastCache = done; // a medium of larger blocks, say: the rest goes through the cache
            continue;
        }
        if (written <= 0) {
            const int reason = written < 0 ? errno : EIO;
            handBack(done);
            throw BatchError(describeFailure("Cannot write file", displayPath(folder.path(), name), reason));
        }
        done += std::size_t(written);
    }
    // Started now, waited for at the end: the disk gets many files at once, and the journal
    // commits them together (docs/design-notes.md, "--sync: past the cache, ...").
    if (folder.writesOutAsItGoes())
        (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    // A network or FUSE volume may report a failed write only here. Every byte was written by
    // then, so the reservation is used up and nothing is left to hand back. A flush broken by a
    // signal has still had every byte handed over.
    if (file.close() != 0 && errno != EINTR)
        throw BatchError(describeFailure("Cannot write file", displayPath(folder.path(), name), errno));
    return made;
}

bool isTheFileMade(const struct stat &status, const FileIdentity &made)
{
    return S_ISREG(status.st_mode) && std::uint64_t(status.st_dev) == made.volume && (made.file == 0 || std::uint64_t(status.st_ino) == made.file) &&
           std::uint64_t(status.st_uid) == made.owner;
}

Descriptor openMadeFile(const Folder &folder, const std::string &name, const FileIdentity &made, int flags, const char *action)
{
    // O_NONBLOCK: a pipe put at the name opens at once, or fails, instead of waiting for a reader or
    // a writer that may never come; on a plain file it changes nothing.
    Descriptor file(retried([&] { return ::openat(descriptor(folder.handle()), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    const std::string path = displayPath(folder.path(), name);
    if (file.get() < 0)
        throw BatchError(describeFailure(action, path, errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw BatchError(describeFailure(action, path, errno));
    if (!isTheFileMade(status, made))
        throw BatchError(describeFailure(action, path, "Another file took its place"));
    // A second name would let whoever made it read or change what is written through the first.
    if (status.st_nlink != 1)
        throw BatchError(describeFailure(action, path, "It has another name now"));
    return file;
}

void rewriteFile(const Folder &folder, const std::string &name, const FileIdentity &made, std::uint64_t offset,
                 const unsigned char *bytes, std::size_t size)
{
    const Descriptor file = openMadeFile(folder, name, made, O_WRONLY, "Cannot write file");
    const ssize_t written = retried([&] { return int(::pwrite(file.get(), bytes, size, off_t(offset))); });
    if (written < 0 || std::size_t(written) != size)
        throw BatchError(describeFailure("Cannot write file", displayPath(folder.path(), name), written < 0 ? errno : EIO));
    if (folder.writesOutAsItGoes() && retried([&] { return ::fdatasync(file.get()); }) != 0)
        throw BatchError(describeFailure("Cannot write to the medium", displayPath(folder.path(), name), errno));
}

std::uint64_t allocatedBytes(const Folder &folder, const std::string &name)
{
    struct stat status {};
    if (::fstatat(descriptor(folder.handle()), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw BatchError(describeFailure("Cannot read the size of", displayPath(folder.path(), name), errno));
    return std::uint64_t(status.st_blocks) * 512; // st_blocks counts 512-byte units on every Linux filesystem
}
