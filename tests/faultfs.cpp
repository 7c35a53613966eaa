// A FUSE filesystem that passes everything through to a backing folder, except the faults it
// is told to make, so that tests see how a run meets a disk that fails midway:
//
//   faultfs BACKING MOUNTPOINT [--fail-write NAME@OFFSET]... [--fail-read NAME@OFFSET]...
//           [--fail-close NAME] [--fail-last NAME] [--stall NAME@GATE] [--stall-fsync NAME@GATE]
//           [--fail-fsync NAME] [--lose-after BYTES] [--vanish NAME]
//           [--fail-fsyncdir NAME] [--taken NAME] [--no-direct] [--hold-writes]
//           [--lie blocks|block-size|space] [--allocate-twice BYTES] [--source NAME]
//
// --fail-write: a write to a file called NAME that reaches past OFFSET fails with EIO; as often
//               as it is given, for as many files.
// --hold-writes: every write to a file that --fail-write does not name waits until one of those
//               has failed, so that the failure comes before any other file is written.
// --fail-read:  reading a file called NAME gives its bytes up to OFFSET, and a read from OFFSET on
//               fails with EIO, as a disk with a sector it cannot read; as often as it is given.
// --fail-close: closing a file called NAME fails with EIO (its data is all there).
// --fail-fsync: writing a file called NAME through to the medium (fsync, fdatasync) fails with EIO.
// --fail-fsyncdir: writing the names in a folder called NAME through to the medium fails with EIO.
// --taken NAME: a name another program takes between a look and a creation: a look finds nothing
//               there, and creating a folder there fails with EEXIST.
// --no-direct: opening a file for direct reads (O_DIRECT) fails with EINVAL, as on a filesystem
//               that has no such reads; what was written stays in the page cache across opens, as
//               on a disk, so only dropping the pages makes a read reach the volume.
// --lose-after BYTES: a volume that is smaller than it says: once BYTES have been written to it,
//               later writes succeed but keep nothing, and reading their bytes back gives what the
//               first file written holds at the same offset, as a fake flash drive that wraps its
//               writes onto cells already used.
// --fail-last NAME: the write that --fail-write fails in a file called NAME waits until a write to
//               another file in its folder has failed, so that both fail, that one first, however the machine's
//               load schedules the writers; a waiting write its caller gives up on fails with EINTR.
// --stall NAME@GATE: from the first write to a file called NAME on, every write waits while the
//               file GATE (a path outside the mount) exists, as a disk that has gone to sleep; a
//               waiting write that its caller gives up on (a signal) fails with EINTR. When the
//               stall begins, faultfs creates GATE-reached.
// --stall-fsync NAME@GATE: writing a file called NAME through to the medium waits while GATE
//               exists, as --stall does for writes, and fails with EINTR when its caller gives up.
// --vanish NAME: a file called NAME is removed as soon as the folder holding it has been listed,
//               as by another program between a listing and a look at the file.
// --lie blocks: every plain file reports one 512-byte block allocated, as a filesystem that places
//               a new file's data late (or compresses it) may. --lie block-size: the volume reports
//               a block size of 0, and its free space in bytes. --lie space: the volume says it
//               has a tebibyte free, whatever it holds, as a thin-provisioned or fake drive does.
// --source NAME: the volume names NAME as its source in the mount table (fsname=), as any FUSE
//               program may, whatever it serves.
// --allocate-twice BYTES: a volume of BYTES on which every plain file takes twice its size in
//               whole 4 KiB blocks, as a filesystem keeping two copies of each block would: a file
//               reports that as allocated, and the free space is BYTES less what every file and
//               folder takes. Writes are never refused for want of room.
// It stays in the foreground until it is unmounted, or until the program that started it ends, and
// the volume goes with it however it ends.
#include "fuseprogram.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string backing;
std::map<std::string, off_t> failWrites; // file name: the offset past which writes fail
std::map<std::string, off_t> failReads;  // file name: the offset from which reads fail
std::string failCloseName;
std::string failFsyncName;
std::string failFsyncdirName;
std::string takenName;
bool noDirect = false;
bool holdWrites = false;
std::atomic<bool> writeFailed{false};
std::string failLastName;
std::mutex failing;
std::map<std::string, int> failedIn; // folder (the path up to its last slash): writes failed there
std::string lie; // what --lie names
long long twiceOn = 0; // --allocate-twice's BYTES
std::string source;    // --source's NAME
std::string stallName;
std::string stallGate;
std::atomic<bool> stalling{false};
std::string stallFsyncName;
std::string stallFsyncGate;
std::string vanishName;
long long loseAfter = -1;
std::mutex losing;
long long taken = 0;                      // bytes written to the volume
std::string firstFile;                    // the backing path of the first file written
std::map<std::string, off_t> lostFrom;    // backing path: the offset from which its bytes were dropped

std::string real(const char *path)
{
    return backing + path;
}

std::string baseName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int result(int returned)
{
    return returned < 0 ? -errno : returned;
}

constexpr long long kTwiceBlock = 4096;

// What a plain file of `size` bytes takes on a volume of --allocate-twice.
long long twiceTaken(off_t size)
{
    return 2 * ((size + kTwiceBlock - 1) / kTwiceBlock * kTwiceBlock);
}

// What everything under the backing path `path` takes on a volume of --allocate-twice.
long long takenUnder(const std::string &path)
{
    long long under = kTwiceBlock; // the folder's own block
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return under;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat status {};
        if (name == "." || name == ".." || ::lstat((path + "/" + name).c_str(), &status) != 0)
            continue;
        under += S_ISDIR(status.st_mode) ? takenUnder(path + "/" + name) : S_ISREG(status.st_mode) ? twiceTaken(status.st_size) : kTwiceBlock;
    }
    ::closedir(dir);
    return under;
}

int on_getattr(const char *path, struct stat *status, fuse_file_info *)
{
    if (!takenName.empty() && baseName(path) == takenName)
        return -ENOENT;
    const int returned = result(::lstat(real(path).c_str(), status));
    if (returned == 0 && lie == "blocks" && S_ISREG(status->st_mode))
        status->st_blocks = 1;
    if (returned == 0 && twiceOn > 0 && S_ISREG(status->st_mode))
        status->st_blocks = blkcnt_t(twiceTaken(status->st_size) / 512);
    return returned;
}

int on_readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags)
{
    DIR *dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    while (dirent *entry = ::readdir(dir))
        fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0));
    ::closedir(dir);
    if (!vanishName.empty())
        (void)::unlink((real(path) + "/" + vanishName).c_str());
    return 0;
}

int on_mkdir(const char *path, mode_t mode)
{
    if (baseName(path) == takenName)
        return -EEXIST;
    return result(::mkdir(real(path).c_str(), mode));
}

int on_rmdir(const char *path)
{
    return result(::rmdir(real(path).c_str()));
}

int on_unlink(const char *path)
{
    return result(::unlink(real(path).c_str()));
}

int on_create(const char *path, mode_t mode, fuse_file_info *file)
{
    if (noDirect && (file->flags & O_DIRECT))
        return -EINVAL;
    file->keep_cache = noDirect;
    const int fd = ::open(real(path).c_str(), file->flags, mode);
    if (fd < 0)
        return -errno;
    file->fh = std::uint64_t(fd);
    return 0;
}

int on_open(const char *path, fuse_file_info *file)
{
    return on_create(path, 0, file);
}

int on_read(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *file)
{
    if (const auto fault = failReads.find(baseName(path)); fault != failReads.end() && offset + off_t(size) > fault->second) {
        if (offset >= fault->second)
            return -EIO;
        size = size_t(fault->second - offset);
    }
    if (loseAfter >= 0) {
        std::lock_guard lock(losing);
        const auto lost = lostFrom.find(real(path));
        if (lost != lostFrom.end() && offset + off_t(size) > lost->second) {
            // What the volume really has there: the cells of the first file.
            const int first = ::open(firstFile.c_str(), O_RDONLY);
            const int got = int(::pread(first, buffer, size, offset));
            ::close(first);
            return got < 0 ? -EIO : got;
        }
    }
    return result(int(::pread(int(file->fh), buffer, size, offset)));
}

// Whether this write is one the volume drops; if so, the file still grows as if it were kept.
bool dropped(const char *path, size_t size, off_t offset, int descriptor)
{
    std::lock_guard lock(losing);
    if (firstFile.empty())
        firstFile = real(path);
    const bool lose = taken >= loseAfter && real(path) != firstFile;
    taken += static_cast<long long>(size);
    if (!lose)
        return false;
    auto &from = lostFrom.emplace(real(path), offset).first->second;
    from = std::min(from, offset);
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && status.st_size < offset + off_t(size))
        (void)!::ftruncate(descriptor, offset + off_t(size));
    return true;
}

// Waits while the gate stands; false when the caller was interrupted meanwhile (the kernel marks
// the request when a signal reaches the process waiting for it).
bool waitAtTheGate(const std::string &gate = stallGate)
{
    while (::access(gate.c_str(), F_OK) == 0) {
        if (fuse_interrupted())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int failuresIn(const std::string &folder)
{
    const std::lock_guard lock(failing);
    const auto found = failedIn.find(folder);
    return found == failedIn.end() ? 0 : found->second;
}

int on_write(const char *path, const char *buffer, size_t size, off_t offset, fuse_file_info *file)
{
    if (baseName(path) == stallName && !stalling.exchange(true))
        ::close(::creat((stallGate + "-reached").c_str(), 0666));
    if (stalling && !waitAtTheGate())
        return -EINTR;
    const auto fault = failWrites.find(baseName(path));
    if (fault != failWrites.end() && offset + off_t(size) > fault->second) {
        const std::string folder(path, std::strrchr(path, '/')); // FUSE's paths all start at its root
        while (baseName(path) == failLastName && failuresIn(folder) == 0) {
            if (fuse_interrupted())
                return -EINTR;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        {
            const std::lock_guard lock(failing);
            ++failedIn[folder];
        }
        writeFailed = true;
        return -EIO;
    }
    while (holdWrites && fault == failWrites.end() && !writeFailed) {
        if (fuse_interrupted())
            return -EINTR;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (loseAfter >= 0 && dropped(path, size, offset, int(file->fh)))
        return int(size);
    return result(int(::pwrite(int(file->fh), buffer, size, offset)));
}

int on_truncate(const char *path, off_t size, fuse_file_info *file)
{
    return result(file ? ::ftruncate(int(file->fh), size) : ::truncate(real(path).c_str(), size));
}

int on_fallocate(const char *, int mode, off_t offset, off_t length, fuse_file_info *file)
{
    return result(::fallocate(int(file->fh), mode, offset, length));
}

int on_flush(const char *path, fuse_file_info *)
{
    return baseName(path) == failCloseName ? -EIO : 0;
}

int on_fsync(const char *path, int dataOnly, fuse_file_info *file)
{
    if (baseName(path) == failFsyncName)
        return -EIO;
    if (baseName(path) == stallFsyncName) {
        ::close(::creat((stallFsyncGate + "-reached").c_str(), 0666));
        if (!waitAtTheGate(stallFsyncGate))
            return -EINTR;
    }
    return result(dataOnly ? ::fdatasync(int(file->fh)) : ::fsync(int(file->fh)));
}

int on_fsyncdir(const char *path, int dataOnly, fuse_file_info *)
{
    if (!failFsyncdirName.empty() && baseName(path) == failFsyncdirName)
        return -EIO;
    const int folder = ::open(real(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return -errno;
    const int synced = result(dataOnly ? ::fdatasync(folder) : ::fsync(folder));
    ::close(folder);
    return synced;
}

int on_release(const char *, fuse_file_info *file)
{
    ::close(int(file->fh));
    return 0;
}

int on_statfs(const char *, struct statvfs *volume)
{
    const int returned = result(::statvfs(backing.c_str(), volume));
    if (returned == 0 && lie == "block-size") {
        volume->f_bavail *= volume->f_frsize;
        volume->f_bfree *= volume->f_frsize;
        volume->f_blocks *= volume->f_frsize;
        volume->f_bsize = volume->f_frsize = 0;
    } else if (returned == 0 && lie == "space") {
        volume->f_bavail = volume->f_bfree = volume->f_blocks = (std::uint64_t(1) << 40) / volume->f_frsize;
    } else if (returned == 0 && twiceOn > 0) {
        volume->f_bsize = volume->f_frsize = kTwiceBlock;
        volume->f_blocks = fsblkcnt_t(twiceOn / kTwiceBlock);
        volume->f_bavail = volume->f_bfree = fsblkcnt_t(std::max(twiceOn - takenUnder(backing), 0LL) / kTwiceBlock);
    }
    return returned;
}

void *on_init(fuse_conn_info *connection, fuse_config *)
{
    // Pages are kept when the file changes on the volume, as a disk's cache keeps them.
    if (noDirect)
        connection->want &= ~unsigned(FUSE_CAP_AUTO_INVAL_DATA);
    return nullptr;
}

void usage()
{
    std::fprintf(stderr, "usage: faultfs BACKING MOUNTPOINT [--fail-write NAME@OFFSET]... [--fail-read NAME@OFFSET]... "
                         "[--fail-close NAME] [--fail-last NAME] [--stall NAME@GATE] [--stall-fsync NAME@GATE] [--fail-fsync NAME] "
                         "[--lose-after BYTES] [--vanish NAME] [--fail-fsyncdir NAME] [--taken NAME] [--no-direct] [--hold-writes] "
                         "[--lie blocks|block-size|space] [--allocate-twice BYTES] [--source NAME]\n");
    std::exit(64);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        usage();
    backing = argv[1];
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--no-direct" || option == "--hold-writes") {
            (option == "--no-direct" ? noDirect : holdWrites) = true;
            continue;
        }
        if (i + 1 >= argc)
            usage();
        const std::string value = argv[++i];
        if ((option == "--fail-write" || option == "--fail-read") && value.find('@') != std::string::npos) {
            (option == "--fail-write" ? failWrites : failReads)[value.substr(0, value.find('@'))] = std::atoll(value.c_str() + value.find('@') + 1);
        } else if (option == "--fail-close") {
            failCloseName = value;
        } else if (option == "--fail-fsync") {
            failFsyncName = value;
        } else if (option == "--fail-fsyncdir") {
            failFsyncdirName = value;
        } else if (option == "--taken") {
            takenName = value;
        } else if (option == "--lose-after") {
            loseAfter = std::atoll(value.c_str());
        } else if (option == "--lie" && (value == "blocks" || value == "block-size" || value == "space")) {
            lie = value;
        } else if (option == "--allocate-twice" && std::atoll(value.c_str()) > 0) {
            twiceOn = std::atoll(value.c_str());
        } else if (option == "--fail-last") {
            failLastName = value;
        } else if (option == "--stall" && value.find('@') != std::string::npos) {
            stallName = value.substr(0, value.find('@'));
            stallGate = value.substr(value.find('@') + 1);
        } else if (option == "--stall-fsync" && value.find('@') != std::string::npos) {
            stallFsyncName = value.substr(0, value.find('@'));
            stallFsyncGate = value.substr(value.find('@') + 1);
        } else if (option == "--vanish") {
            vanishName = value;
        } else if (option == "--source" && value.find_first_of(",\\") == std::string::npos) {
            source = value;
        } else {
            usage();
        }
    }

    fuse_operations operations{};
    operations.getattr = on_getattr;
    operations.readdir = on_readdir;
    operations.mkdir = on_mkdir;
    operations.rmdir = on_rmdir;
    operations.unlink = on_unlink;
    operations.create = on_create;
    operations.open = on_open;
    operations.read = on_read;
    operations.write = on_write;
    operations.truncate = on_truncate;
    operations.fallocate = on_fallocate;
    operations.flush = on_flush;
    operations.release = on_release;
    operations.fsync = on_fsync;
    operations.statfs = on_statfs;
    operations.fsyncdir = on_fsyncdir;
    operations.init = on_init;

    return serveUntilUnmounted(argv[0], argv[2], operations, source.empty() ? std::string() : "fsname=" + source);
}
