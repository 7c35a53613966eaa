#include "Folder.h"

#include "BatchError.h"
#include "Interruption.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <utility>

const char kPathSeparator = '/';

namespace {

// Closes a descriptor on every path; a caller that must know whether the close worked calls close().
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    int close() { return ::close(release()); }

private:
    int m_fd;
};

std::string withSeparator(std::string path)
{
    if (!path.ends_with('/'))
        path += '/';
    return path;
}

int descriptor(std::intptr_t handle)
{
    return int(handle);
}

// A handle that may read the folder, which the one held, made to reach it only, may not.
int openForReading(std::intptr_t folder)
{
    return ::openat(descriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A call a signal broke, made again: what the call does is owed whether or not the run goes on,
// and the run itself looks at the interruption next. On a volume that stalls, the call waits
// again, until a second signal ends the program (see Interruption).
template <typename Call>
int retried(const Call &call)
{
    int result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

Folder::Entry::Kind kindOf(mode_t mode)
{
    return S_ISDIR(mode)                     ? Folder::Entry::Folder
           : S_ISLNK(mode)                   ? Folder::Entry::Link
           : S_ISFIFO(mode)                  ? Folder::Entry::Pipe
           : S_ISCHR(mode) || S_ISBLK(mode)  ? Folder::Entry::Device
           : S_ISSOCK(mode)                  ? Folder::Entry::Socket
                                             : Folder::Entry::Unknown;
}

} // namespace

Folder Folder::open(const std::string &path)
{
    // O_PATH needs no read right on the folder, only the right to reach it, as mkdir would.
    const int handle = retried([&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (handle < 0)
        throw BatchError(describeFailure("Cannot open folder", displayPath(path, {}), errno));
    return Folder(handle, withSeparator(path));
}

void Folder::writeOutFile(const std::string &name) const
{
    // A descriptor of its own: a write-out that failed is told to the first to ask after it. A
    // file a run reports whole must reach the medium also when the run is interrupted, so a call
    // broken by the signal goes on; a second signal ends the program instead (see Interruption).
    const Descriptor file(retried([&] { return ::openat(descriptor(m_handle), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
    if (file.get() < 0 || retried([&] { return ::fdatasync(file.get()); }) != 0)
        throw BatchError(describeFailure("Cannot write to the medium", displayPath(m_path, name), errno));
}

void Folder::writeOutFolder() const
{
    const Descriptor reading(retried([&] { return openForReading(m_handle); }));
    if (reading.get() < 0 || retried([&] { return ::fsync(reading.get()); }) != 0)
        throw BatchError(describeFailure("Cannot write to the medium", displayPath(m_path, {}), errno));
}

Folder::~Folder()
{
    if (m_handle != kNoHandle)
        ::close(descriptor(m_handle));
}

Folder Folder::makeFolder(const std::string &name) const
{
    std::optional<Folder> made = makeFolderIfFree(name);
    if (!made)
        throw BatchError(describeFailure("Cannot create folder", displayPath(m_path, name), EEXIST));
    return std::move(*made);
}

std::optional<Folder> Folder::makeFolderIfFree(const std::string &name) const
{
    // Anything at name, a link to nowhere or to itself included, makes it exist: nothing there is
    // followed or opened.
    if (retried([&] { return ::mkdirat(descriptor(m_handle), name.c_str(), 0777); }) != 0) {
        if (errno == EEXIST)
            return std::nullopt;
        throw BatchError(describeFailure("Cannot create folder", displayPath(m_path, name), errno));
    }
    // The folder worked in must be the one just made: in a folder others may write to, a folder
    // of theirs could be put in its place before it is opened.
    struct stat made {};
    const bool seen = retried([&] { return ::fstatat(descriptor(m_handle), name.c_str(), &made, AT_SYMLINK_NOFOLLOW); }) == 0;
    Descriptor handle(retried([&] { return ::openat(descriptor(m_handle), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (handle.get() < 0)
        throw BatchError(describeFailure("Cannot open folder", displayPath(m_path, name), errno));
    struct stat opened {};
    if (!seen || ::fstat(handle.get(), &opened) != 0 || opened.st_dev != made.st_dev || opened.st_ino != made.st_ino)
        throw BatchError(describeFailure("Cannot open folder", displayPath(m_path, name), "Another folder took its place"));
    return Folder(handle.release(), withSeparator(m_path + name));
}

void Folder::removeEmptyFolder(const std::string &name) const
{
    (void)::unlinkat(descriptor(m_handle), name.c_str(), AT_REMOVEDIR);
}

bool Folder::writeFile(const std::string &name, const unsigned char *bytes, std::size_t size, std::size_t piece,
                       const std::function<void(std::size_t from, std::size_t to)> &beforeEach) const
{
    // Always a new file: a name already there, a link planted by someone else included, is a
    // failure, never written through.
    int opened;
    do // a signal may break an open on a FUSE or network volume; the run's own cuts the file
        opened = ::openat(descriptor(m_handle), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (opened < 0 && errno == EINTR && !Interruption::caught());
    Descriptor file(opened);
    if (file.get() < 0 && errno == EINTR)
        return false; // the volume may or may not have made it: it counts as cut, at no bytes
    if (file.get() < 0)
        throw NotCreated(describeFailure("Cannot create file", displayPath(m_path, name), errno));

#ifdef FALLOC_FL_KEEP_SIZE
    // Reserving the whole file at once spares the filesystem allocating block by block inside
    // every write (on ext4 that made the run up to a fifth faster; see the README). Where it
    // cannot be done the writes allocate as they go and report any shortage themselves; the
    // size stays that of the bytes written, so a failed file still ends where its data does.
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
            return false;
        }
        const std::size_t asked = std::min(piece, size - done);
        if (beforeEach && done + asked > ready)
            beforeEach(ready, done + asked), ready = done + asked;
        const ssize_t written = ::write(file.get(), bytes + done, asked);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int reason = written < 0 ? errno : EIO;
            handBack(done);
            throw BatchError(describeFailure("Cannot write file", displayPath(m_path, name), reason));
        }
        done += std::size_t(written);
    }
    // Waiting for each file as it is written took a third longer than waiting for them all at
    // the end: the disk gets many files at once, and the journal commits them together.
    if (m_startWritingOut)
        (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    // A network or FUSE volume may report a failed write only here. Every byte was written by
    // then, so the reservation is used up and nothing is left to hand back. A flush broken by a
    // signal has still had every byte handed over.
    if (file.close() != 0 && errno != EINTR)
        throw BatchError(describeFailure("Cannot write file", displayPath(m_path, name), errno));
    return true;
}

void Folder::rewrite(const std::string &name, std::uint64_t offset, const unsigned char *bytes, std::size_t size) const
{
    const Descriptor file(retried([&] { return ::openat(descriptor(m_handle), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC); }));
    if (file.get() < 0)
        throw BatchError(describeFailure("Cannot write file", displayPath(m_path, name), errno));
    const ssize_t written = retried([&] { return int(::pwrite(file.get(), bytes, size, off_t(offset))); });
    if (written < 0 || std::size_t(written) != size)
        throw BatchError(describeFailure("Cannot write file", displayPath(m_path, name), written < 0 ? errno : EIO));
    if (m_startWritingOut && retried([&] { return ::fdatasync(file.get()); }) != 0)
        throw BatchError(describeFailure("Cannot write to the medium", displayPath(m_path, name), errno));
}

std::uint64_t Folder::allocatedBytes(const std::string &name) const
{
    struct stat status {};
    if (::fstatat(descriptor(m_handle), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw BatchError(describeFailure("Cannot read the size of", displayPath(m_path, name), errno));
    return std::uint64_t(status.st_blocks) * 512; // st_blocks counts 512-byte units on every Linux filesystem
}

Folder::Space Folder::freeSpace() const
{
    // statfs rather than statvfs: the same one call, and it names the filesystem.
    struct statfs volume {};
    if (::fstatfs(descriptor(m_handle), &volume) != 0)
        throw BatchError(describeFailure("Cannot read the free space of", displayPath(m_path, {}), errno));
    constexpr unsigned long kBtrfs = 0x9123683e, kZfs = 0x2fc12fc1;
    const bool late = (unsigned long)volume.f_type == kBtrfs || (unsigned long)volume.f_type == kZfs;
    return {std::uint64_t(volume.f_bavail), std::uint64_t(volume.f_frsize ? volume.f_frsize : volume.f_bsize), late};
}

std::vector<Folder::Entry> Folder::entries() const
{
    Descriptor reading(openForReading(m_handle));
    DIR *listing = reading.get() < 0 ? nullptr : ::fdopendir(reading.get());
    if (!listing)
        throw BatchError(describeFailure("Cannot read folder", displayPath(m_path, {}), errno));
    reading.release(); // the listing owns it now
    std::vector<Entry> found;
    // errno afresh for each entry: only the listing's own failure is the folder's.
    for (const dirent *entry; (errno = 0, entry = ::readdir(listing)) != nullptr;) {
        const std::string name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // A file removed since the listing read its name is still taken as the file it was, so
        // that it is named as that entry's fault when it is read.
        struct stat status {};
        const bool known = ::fstatat(descriptor(m_handle), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        const bool isFile = known ? S_ISREG(status.st_mode) : entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN;
        found.push_back({name, isFile, known ? kindOf(status.st_mode) : Entry::Unknown});
    }
    const int reason = errno;
    ::closedir(listing);
    if (reason != 0)
        throw BatchError(describeFailure("Cannot read folder", displayPath(m_path, {}), reason));
    return found;
}

void Folder::writeOutVolume() const
{
    const Descriptor reading(openForReading(m_handle));
    if (reading.get() < 0 || ::syncfs(reading.get()) != 0)
        throw BatchError(describeFailure("Cannot write out what is pending on the volume of", displayPath(m_path, {}), errno));
}

std::uint64_t Folder::readFile(const std::string &name, unsigned char *into, std::size_t capacity) const
{
    const std::string path = displayPath(m_path, name);
    // Non-blocking: a pipe put in a file's place meanwhile must not hold the check up.
    const Descriptor file(::openat(descriptor(m_handle), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        throw BatchError(describeFailure("Cannot open file", path, errno));
    const auto failed = [&](int reason, std::size_t at) { return ReadFailure(describeFailure("Cannot read file", path, reason), at); };
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw failed(errno, 0);
    // What memory holds of the file goes first. Once the volume is written out its pages are
    // clean, so they go, and even a filesystem that serves a direct read from memory (btrfs for
    // compressed extents, ext4 with data=journal) then reads the medium. A tmpfs keeps them:
    // memory is its medium.
    (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
    // Then past memory where the filesystem allows it, so that nothing is kept of it either.
    bool direct = ::fcntl(file.get(), F_SETFL, O_DIRECT) == 0;
    const std::size_t wanted = std::min(capacity, std::size_t(status.st_size));
    std::size_t done = 0;
    std::size_t most = capacity; // a read at a time
    while (done < wanted) {
        // Direct reads go in whole blocks, the last one past the end of the file.
        const std::size_t asked = std::min(most, direct ? std::min(capacity, (wanted + kReadAlignment - 1) / kReadAlignment * kReadAlignment) - done
                                                        : wanted - done);
        const ssize_t got = ::pread(file.get(), into + done, asked, off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EINVAL && direct) {
            // A filesystem that takes O_DIRECT but not these reads: the pages are dropped already.
            direct = ::fcntl(file.get(), F_SETFL, 0) != 0;
            if (!direct)
                continue;
        }
        if (got < 0 && most > kReadAlignment) {
            // A failed read of many blocks says nothing of where: read again a block at a time.
            most = kReadAlignment;
            continue;
        }
        if (got < 0)
            throw failed(errno, done);
        if (got == 0)
            return done; // shortened while it was read
        // A read cut short by a failing medium says so only when asked again from where it stopped.
        done += std::size_t(got);
    }
    return std::uint64_t(status.st_size);
}
