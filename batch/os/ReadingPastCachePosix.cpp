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
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What a run acts on as root must come from the kernel, never from a name another user can write:
// a command line, the source a FUSE program gives its mount (fsname=), a path that may be swapped
// for a pipe or a link between a look and an open.

// The kernel's own number for a device, as /proc's fdinfo gives a FUSE connection's.
std::uint64_t kernelNumber(dev_t device)
{
    return (std::uint64_t(major(device)) << 20) | minor(device);
}

// The whole of a small file under a folder held open (a process's, in /proc); empty where it cannot be read.
std::string contentsOf(int folder, const char *name)
{
    const Descriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::string contents;
    char piece[4096];
    for (ssize_t got; file.get() >= 0 && (got = retried([&] { return int(::read(file.get(), piece, sizeof piece)); })) > 0;)
        contents.append(piece, std::size_t(got));
    return contents;
}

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

// The names in a folder held open, but "." and ".."; none where it cannot be listed.
std::vector<std::string> namesIn(int folder)
{
    Descriptor reading(::dup(folder));
    DIR *listing = reading.get() < 0 ? nullptr : ::fdopendir(reading.get());
    if (!listing)
        return {};
    reading.release(); // the listing owns it now
    std::vector<std::string> names;
    for (const dirent *entry; (entry = ::readdir(listing)) != nullptr;)
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

// Whether the process runs as root in every one of its user ids (real, effective, saved, filesystem).
bool runsAsRoot(int process)
{
    std::istringstream status(contentsOf(process, "status"));
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Uid:"))
            continue;
        std::istringstream ids(line.substr(4));
        int count = 0;
        for (long id; ids >> id; ++count)
            if (id != 0)
                return false;
        return count == 4;
    }
    return false;
}

// What the processes serving a FUSE connection hold open, as the kernel lists their descriptors.
struct Servers
{
    bool found = false;
    bool allRoot = true;
    std::vector<dev_t> blockDevices;
};

// Adds what the process holds to `servers` where it serves the connection numbered `connection`.
void addIfServing(int process, std::uint64_t connection, Servers &servers)
{
    const Descriptor listed(::openat(process, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Descriptor info(::openat(process, "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listed.get() < 0 || info.get() < 0)
        return;
    const std::string serving = "fuse_connection:\t" + std::to_string(connection) + "\n";
    bool serves = false;
    std::vector<dev_t> devices;
    for (const std::string &held : namesIn(listed.get())) {
        struct stat status {};
        if (::fstatat(listed.get(), held.c_str(), &status, 0) != 0)
            continue;
        if (S_ISBLK(status.st_mode))
            devices.push_back(status.st_rdev);
        else if (S_ISCHR(status.st_mode) && contentsOf(info.get(), held.c_str()).find(serving) != std::string::npos)
            serves = true;
    }
    if (!serves)
        return;
    servers.found = true;
    servers.allRoot = servers.allRoot && runsAsRoot(process);
    servers.blockDevices.insert(servers.blockDevices.end(), devices.begin(), devices.end());
}

// Whether the mount table names a block device as the source of the volume numbered `volume`.
bool sourceIsABlockDevice(dev_t volume)
{
    const std::string numbers = " " + std::to_string(major(volume)) + ":" + std::to_string(minor(volume)) + " ";
    std::istringstream mounts(contentsOf(AT_FDCWD, "/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
        if (line.find(numbers) == std::string::npos)
            continue;
        const std::size_t fields = line.find(" - ");
        std::istringstream after(fields == std::string::npos ? std::string() : line.substr(fields + 3));
        std::string type, source;
        after >> type >> source;
        struct stat status {};
        return ::stat(unescaped(source).c_str(), &status) != 0 || S_ISBLK(status.st_mode);
    }
    return true;
}

// What a FUSE volume's program reads: no block device (a file, the network), one, or one the run
// may not rely on.
struct Underneath
{
    enum Kind { NoDevice, Device, Unknown } kind;
    dev_t device = 0;
};

// What the FUSE volume numbered `volume` reads, as the kernel knows it. A volume the kernel mounted
// over a block device (fuseblk: exfat-fuse and ntfs-3g as root) is numbered as that device. Any
// other is a connection of its own, served by the processes holding it open: the one block device
// they hold, where every one of them runs as root, since a program another user runs may hold any
// device it may open; none where they hold none. Unknown where they hold several, or a device and
// run as another user; where a normal user cannot see them (another user's, or a program that
// keeps its descriptors from its own user, as ntfs-3g does), unknown unless the mount table's
// source is no block device: that source is the program's to name, and only ever spares the run
// opening one.
Underneath underneath(dev_t volume)
{
    if (major(volume) != 0)
        return {Underneath::Device, volume};
    const Descriptor processes(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Servers servers;
    for (const std::string &number : namesIn(processes.get())) {
        if (number[0] < '1' || number[0] > '9')
            continue;
        // Held open, so that everything read of it is of that one process, gone or not.
        const Descriptor process(::openat(processes.get(), number.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (process.get() >= 0)
            addIfServing(process.get(), kernelNumber(volume), servers);
    }
    std::sort(servers.blockDevices.begin(), servers.blockDevices.end());
    servers.blockDevices.erase(std::unique(servers.blockDevices.begin(), servers.blockDevices.end()), servers.blockDevices.end());
    // Root sees every process: one it does not see serving is not there to be trusted, and the
    // source another user named is never looked up for it.
    if (servers.found ? servers.blockDevices.empty() : ::geteuid() != 0 && !sourceIsABlockDevice(volume))
        return {Underneath::NoDevice};
    if (!servers.found || !servers.allRoot || servers.blockDevices.size() != 1)
        return {Underneath::Unknown};
    return {Underneath::Device, servers.blockDevices.front()};
}

// The steps, in seconds, in which the filesystems of drives keep their files' times, at most.
constexpr time_t kFileTimeStep = 2;

// The node in /dev of the block device numbered `device`, as /dev holds it, with its status.
struct DeviceNode
{
    Descriptor nodes; // /dev
    std::string name;
    struct stat status;
};
std::optional<DeviceNode> deviceNode(dev_t device)
{
    DeviceNode found{Descriptor(::open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), {}, {}};
    for (const std::string &name : namesIn(found.nodes.get()))
        if (::fstatat(found.nodes.get(), name.c_str(), &found.status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISBLK(found.status.st_mode) &&
            found.status.st_rdev == device) {
            found.name = name;
            return found;
        }
    return std::nullopt;
}

// The block device numbered `device`, opened with `flags` from its node in /dev (root's own):
// without following a link, without waiting on what may stand there, and only where what was
// opened is that very device. -1 where there is none, or it may not be opened.
Descriptor openDevice(dev_t device, int flags)
{
    const std::optional<DeviceNode> node = deviceNode(device);
    if (!node)
        return Descriptor(-1);
    const Descriptor &nodes = node->nodes;
    const std::string &name = node->name;
    Descriptor opened(retried([&] { return ::openat(nodes.get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    struct stat status {};
    if (opened.get() >= 0 && (::fstat(opened.get(), &status) != 0 || !S_ISBLK(status.st_mode) || status.st_rdev != device))
        return Descriptor(-1);
    return opened;
}

// The plain file name in folder, opened for reading as readFile() says.
Descriptor openToRead(const Folder &folder, const std::string &name, const std::string &path, const FileIdentity *made)
{
    // Non-blocking: a pipe put in a file's place meanwhile must not hold the check up.
    Descriptor file(retried([&] { return ::openat(descriptor(folder.handle()), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (file.get() < 0 && made && errno == ENOENT)
        throw TakenAway(describeFailure("Cannot read file", path, "Another program removed it"), true);
    if (file.get() < 0 && made && errno == ELOOP)
        throw TakenAway(describeFailure("Cannot read file", path, "Another file took its place"), false);
    if (file.get() < 0 && (errno == EACCES || errno == EPERM))
        throw OpenRefused(describeFailure("Cannot open file", path, errno));
    if (file.get() < 0)
        throw BatchError(describeFailure("Cannot open file", path, errno));
    struct stat status {};
    if (made && ::fstat(file.get(), &status) == 0 && !isTheFileMade(status, *made))
        throw TakenAway(describeFailure("Cannot read file", path, "Another file took its place"), false);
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

std::uint64_t readFile(const Folder &folder, const std::string &name, unsigned char *into, std::size_t capacity, const FileIdentity *made)
{
    const std::string path = displayPath(folder.path(), name);
    const Descriptor file = openToRead(folder, name, path, made);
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

std::size_t readRange(const Folder &folder, const std::string &name, std::uint64_t offset, unsigned char *into, std::size_t size,
                      const FileIdentity *made)
{
    const std::string path = displayPath(folder.path(), name);
    const Descriptor file = openToRead(folder, name, path, made);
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

// The block device under folder's volume where its filesystem is a program reading one, opened
// with `flags`, -1 where it cannot be (see underneath); nothing for any other volume, or a program
// over no block device.
std::optional<Descriptor> programsDevice(const Folder &folder, int flags)
{
    const int held = descriptor(folder.handle());
    struct statfs volume {};
    struct stat status {};
    if (::fstatfs(held, &volume) != 0 || volume.f_type != FUSE_SUPER_MAGIC || ::fstat(held, &status) != 0)
        return std::nullopt;
    const Underneath beneath = underneath(status.st_dev);
    if (beneath.kind == Underneath::NoDevice)
        return std::nullopt;
    if (beneath.kind == Underneath::Unknown)
        return Descriptor(-1);
    return openDevice(beneath.device, flags);
}

} // namespace

bool appearedSinceWritten(const Folder &folder, const std::vector<std::string> &names)
{
    const int held = descriptor(folder.handle());
    struct statfs volume {};
    struct stat status {};
    if (::fstatfs(held, &volume) != 0 || volume.f_type != FUSE_SUPER_MAGIC || ::fstat(held, &status) != 0)
        return false;
    const Underneath beneath = underneath(status.st_dev);
    const std::optional<DeviceNode> node = beneath.kind == Underneath::Device ? deviceNode(beneath.device) : std::nullopt;
    if (!node)
        return false;
    // The node's change time: set as the system makes the node, and by nothing a reader does. FAT
    // keeps its files' times to two seconds, rounded down: a file written a second after the drive
    // appeared may say it was written before; one that says it was two seconds and more before
    // was.
    const time_t appeared = node->status.st_ctim.tv_sec;
    const auto before = [&](const timespec &written) { return written.tv_sec + kFileTimeStep < appeared; };
    if (!before(status.st_mtim))
        return false;
    return std::all_of(names.begin(), names.end(), [&](const std::string &name) {
        struct stat file {};
        return ::fstatat(held, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 && before(file.st_mtim);
    });
}

bool dropDeviceCache(const Folder &folder)
{
    const std::optional<Descriptor> device = programsDevice(folder, O_RDONLY);
    if (!device)
        return true;
    if (device->get() < 0)
        return false;
    // Written out first, then dropped, the buffers of the filesystem program's block reads with
    // them: what the right to ask it needs (root's). Dropping the device's pages as a reader may
    // (fsync, then POSIX_FADV_DONTNEED) leaves those buffers' pages behind: on fusefat a byte
    // changed on the medium was still read as it had been, so that proves nothing.
    return ::ioctl(device->get(), BLKFLSBUF, 0) == 0;
}

std::optional<std::size_t> readDeviceStart(const Folder &folder, unsigned char *into, std::size_t size)
{
    const std::optional<Descriptor> device = programsDevice(folder, O_RDONLY | O_DIRECT);
    if (!device || device->get() < 0)
        return std::nullopt;
    bool direct = true;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = readPast(device->get(), direct, into + done, size - done, done);
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    return done;
}
