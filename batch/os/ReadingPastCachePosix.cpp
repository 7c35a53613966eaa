#include "ReadingPastCache.h"

#include "BatchError.h"
#include "PosixCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A mount table's field as the path it stands for: blanks and backslashes come as \NNN there.
std::string unescaped(const std::string &field)
{
    std::string path;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size()) {
            path += char((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0'));
            at += 3;
        } else {
            path += field[at];
        }
    }
    return path;
}

bool isBlockDevice(const std::string &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
}

// The block device among the arguments of the program serving the FUSE volume at `mountPoint`,
// for a program that does not name it as the volume's source (fusefat): its command line names
// both.
std::optional<std::string> deviceOfProgramAt(const std::string &mountPoint)
{
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return std::nullopt;
    std::optional<std::string> found;
    for (const dirent *entry; !found && (entry = ::readdir(processes)) != nullptr;) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        std::ifstream line(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
        std::vector<std::string> arguments;
        for (std::string argument; std::getline(line, argument, '\0');)
            arguments.push_back(argument);
        if (std::find(arguments.begin(), arguments.end(), mountPoint) == arguments.end())
            continue;
        for (const std::string &argument : arguments)
            if (argument.starts_with('/') && isBlockDevice(argument))
                found = argument;
    }
    ::closedir(processes);
    return found;
}

// The block device a FUSE volume's program reads, from the mount table's line for the volume with
// the folder's numbers: its source where that is a block device (exfat-fuse, ntfs-3g), else the
// one its program's command line names; nothing where it reads none (a file, the network).
std::optional<std::string> deviceUnder(dev_t volume)
{
    const std::string numbers = std::to_string(major(volume)) + ":" + std::to_string(minor(volume));
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, mountNumbers, root, mountPoint, field;
        fields >> id >> parent >> mountNumbers >> root >> mountPoint;
        if (mountNumbers != numbers)
            continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        if (isBlockDevice(unescaped(source)))
            return unescaped(source);
        return deviceOfProgramAt(unescaped(mountPoint));
    }
    return std::nullopt;
}

// The plain file name in folder, opened for reading as readFile() says.
Descriptor openToRead(const Folder &folder, const std::string &name, const std::string &path)
{
    // Non-blocking: a pipe put in a file's place meanwhile must not hold the check up.
    Descriptor file(::openat(descriptor(folder.handle()), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 && (errno == EACCES || errno == EPERM))
        throw OpenRefused(describeFailure("Cannot open file", path, errno));
    if (file.get() < 0)
        throw BatchError(describeFailure("Cannot open file", path, errno));
    return file;
}

// One pread, made again when a signal breaks it, and without O_DIRECT (`direct` turned off) where
// the filesystem takes O_DIRECT but not this read: the pages are dropped already.
ssize_t readPast(int file, bool &direct, unsigned char *into, std::size_t size, std::uint64_t offset)
{
    for (;;) {
        const ssize_t got = ::pread(file, into, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EINVAL && direct && ::fcntl(file, F_SETFL, 0) == 0) {
            direct = false;
            continue;
        }
        return got;
    }
}

} // namespace

std::uint64_t readFile(const Folder &folder, const std::string &name, unsigned char *into, std::size_t capacity)
{
    const std::string path = displayPath(folder.path(), name);
    const Descriptor file = openToRead(folder, name, path);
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
        const ssize_t got = readPast(file.get(), direct, into + done, asked, done);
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

std::size_t readRange(const Folder &folder, const std::string &name, std::uint64_t offset, unsigned char *into, std::size_t size)
{
    const std::string path = displayPath(folder.path(), name);
    const Descriptor file = openToRead(folder, name, path);
    // As readFile(): the range's pages dropped (clean once written out), then past memory.
    (void)::posix_fadvise(file.get(), off_t(offset), off_t(size), POSIX_FADV_DONTNEED);
    bool direct = ::fcntl(file.get(), F_SETFL, O_DIRECT) == 0;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = readPast(file.get(), direct, into + done, size - done, offset + done);
        if (got < 0)
            throw ReadFailure(describeFailure("Cannot read file", path, errno), offset + done);
        if (got == 0)
            break; // the file's end
        done += std::size_t(got);
    }
    return done;
}

namespace {

// The block device a FUSE volume's program reads, for the folder; nothing for any other volume, or
// a program over anything but a block device (a file, the network).
std::optional<std::string> programsDevice(const Folder &folder)
{
    const int held = descriptor(folder.handle());
    struct statfs volume {};
    struct stat status {};
    if (::fstatfs(held, &volume) != 0 || volume.f_type != FUSE_SUPER_MAGIC || ::fstat(held, &status) != 0)
        return std::nullopt;
    return deviceUnder(status.st_dev);
}

} // namespace

bool dropDeviceCache(const Folder &folder)
{
    const std::optional<std::string> source = programsDevice(folder);
    if (!source)
        return true;
    const Descriptor device(::open(source->c_str(), O_RDONLY | O_CLOEXEC));
    if (device.get() < 0)
        return false;
    // Written out first, then dropped, the buffers of the filesystem program's block reads with
    // them: what the right to ask it needs (root's). Dropping the device's pages as a reader may
    // (fsync, then POSIX_FADV_DONTNEED) leaves those buffers' pages behind: on fusefat a byte
    // changed on the medium was still read as it had been, so that proves nothing.
    return ::ioctl(device.get(), BLKFLSBUF, 0) == 0;
}

std::optional<std::size_t> readDeviceStart(const Folder &folder, unsigned char *into, std::size_t size)
{
    const std::optional<std::string> source = programsDevice(folder);
    if (!source)
        return std::nullopt;
    const Descriptor device(::open(source->c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
    if (device.get() < 0)
        return std::nullopt;
    bool direct = true;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = readPast(device.get(), direct, into + done, size - done, done);
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    return done;
}
