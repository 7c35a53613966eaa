#include "ReadingPastCache.h"

#include "BatchError.h"
#include "PosixCalls.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

// The device node of block device `device`: by its numbers where udev keeps them, else by the
// name the kernel gives it.
int openBlockDevice(dev_t device)
{
    const std::string numbers = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    const int opened = ::open(("/dev/block/" + numbers).c_str(), O_RDONLY | O_CLOEXEC);
    if (opened >= 0)
        return opened;
    std::ifstream event("/sys/dev/block/" + numbers + "/uevent");
    for (std::string line; std::getline(event, line);)
        if (line.starts_with("DEVNAME="))
            return ::open(("/dev/" + line.substr(8)).c_str(), O_RDONLY | O_CLOEXEC);
    return -1;
}

} // namespace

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

bool dropDeviceCache(const Folder &folder)
{
    const int held = descriptor(folder.handle());
    struct statfs volume {};
    struct stat status {};
    // A FUSE volume of a program over a block device has that device's numbers; one over anything
    // else (a file, the network) has numbers of no device (major 0), and nothing here to drop.
    if (::fstatfs(held, &volume) != 0 || volume.f_type != FUSE_SUPER_MAGIC || ::fstat(held, &status) != 0 || major(status.st_dev) == 0)
        return true;
    const Descriptor device(openBlockDevice(status.st_dev));
    if (device.get() < 0)
        return false;
    // What the program wrote and the device has not yet taken stays in memory until it is written;
    // only clean pages can go.
    return retried([&] { return ::fsync(device.get()); }) == 0 && ::posix_fadvise(device.get(), 0, 0, POSIX_FADV_DONTNEED) == 0;
}
