#include "ReadingPastCache.h"

#include "BatchError.h"
#include "PosixCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

std::uint64_t readFile(const Folder &folder, const std::string &name, unsigned char *into, std::size_t capacity)
{
    const std::string path = displayPath(folder.path(), name);
    // Non-blocking: a pipe put in a file's place meanwhile must not hold the check up.
    const Descriptor file(::openat(descriptor(folder.handle()), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
