// A drive that says it holds more than it does, as counterfeit USB sticks and SD cards do: a FUSE
// filesystem with one file, MOUNTPOINT/drive, of the advertised size, whose bytes are kept in the
// file BACKING/store, which holds only the real size (it is made sparse, and grows as the drive is
// written). Tests attach the drive to a loop device and make a filesystem on it.
//
//   lyingdrive BACKING MOUNTPOINT --mode wrap|drop-zeros|drop-ff|newest|honest --advertised BYTES [--real BYTES]
//              [--cache BYTES]
//
// wrap:       past the real size, a write lands at its offset modulo the real size, over what the
//             start of the drive holds, and a read there gives what is stored at that offset, as
//             a controller that maps every address onto the flash it has.
// drop-zeros: past the real size, writes succeed and keep nothing, and reads give zeros.
// drop-ff:    the same, but reads give 0xFF, as erased flash does.
// newest:     past the real size, the drive keeps only its newest writes, --cache bytes of them
//             (16 MiB unless said), by 512-byte sector; older ones read as zeros, as fakes that keep
//             what lies past their flash in a cache of their own.
// honest:     the drive holds all it advertises (--real is not needed, and is not looked at).
// Reads and writes past the advertised size fail with ENOSPC (writes) or give nothing (reads), as
// at the end of a real device. It stays in the foreground until it is unmounted, or until the
// program that started it ends, and the mount goes with it however it ends.
#include "fuseprogram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <list>
#include <mutex>
#include <unordered_map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Mode { Wrap, DropZeros, DropFf, Newest, Honest };

constexpr const char *kDrive = "/drive";

Mode mode = Mode::Honest;
off_t advertised = -1;
off_t realSize = -1;
int store = -1;

// The newest mode's cache: sectors in the order written, each sector's newest copy alone kept,
// the oldest dropped first. FUSE serves requests on several threads.
constexpr off_t kSector = 512;
struct NewestWrites
{
    using Sector = std::array<char, size_t(kSector)>;
    std::mutex mutex;
    size_t capacity = 0; // in sectors
    std::list<std::pair<off_t, Sector>> written; // oldest first
    std::unordered_map<off_t, std::list<std::pair<off_t, Sector>>::iterator> at;

    // The sector's bytes as the drive gives them back: zeros once they are out of the cache.
    void read(off_t sector, char *into) const
    {
        const auto kept = at.find(sector);
        if (kept == at.end())
            std::memset(into, 0, size_t(kSector));
        else
            std::memcpy(into, kept->second->second.data(), size_t(kSector));
    }
    void write(off_t sector, const char *from)
    {
        if (const auto old = at.find(sector); old != at.end()) {
            written.erase(old->second);
            at.erase(old);
        }
        written.emplace_back(sector, Sector{});
        std::memcpy(written.back().second.data(), from, size_t(kSector));
        at[sector] = std::prev(written.end());
        if (written.size() > capacity) {
            at.erase(written.front().first);
            written.pop_front();
        }
    }
} newest;

// Reads or writes [offset, offset + size) of the drive past its real size in the newest mode's
// cache, a sector at a time, a sector written in part keeping the rest of what it gave back.
void throughNewest(char *read, const char *written, size_t size, off_t offset)
{
    const std::lock_guard lock(newest.mutex);
    char sector[kSector];
    for (size_t done = 0; done < size;) {
        const off_t at = offset + off_t(done);
        const off_t first = at / kSector * kSector;
        const size_t inside = size_t(at - first);
        const size_t piece = std::min(size - done, size_t(kSector) - inside);
        newest.read(first / kSector, sector);
        if (read) {
            std::memcpy(read + done, sector + inside, piece);
        } else {
            std::memcpy(sector + inside, written + done, piece);
            newest.write(first / kSector, sector);
        }
        done += piece;
    }
}

// Where a byte of the drive really is: its offset in the store, or -1 where the drive keeps nothing.
off_t stored(off_t offset)
{
    if (offset < realSize)
        return offset;
    return mode == Mode::Wrap ? offset % realSize : -1;
}

// Runs `transfer` (a pread or pwrite on the store) over [offset, offset + size) of the drive, a
// piece at a time, each piece lying wholly on one side of a multiple of the real size; `lost` takes
// the pieces the drive keeps nothing of. Returns the bytes done, or -errno.
template <typename Transfer, typename Lost>
int overPieces(size_t size, off_t offset, Transfer transfer, Lost lost)
{
    if (offset >= advertised)
        return 0;
    size = size_t(std::min<off_t>(off_t(size), advertised - offset));
    size_t done = 0;
    while (done < size) {
        const off_t at = offset + off_t(done);
        const size_t piece = size_t(std::min<off_t>(off_t(size - done), realSize - at % realSize));
        const off_t where = stored(at);
        if (where < 0) {
            lost(done, piece);
        } else {
            const ssize_t moved = transfer(done, piece, where);
            if (moved < 0)
                return -errno;
            if (moved == 0)
                break;
            done += size_t(moved);
            continue;
        }
        done += piece;
    }
    return int(done);
}

int on_getattr(const char *path, struct stat *status, fuse_file_info *)
{
    *status = {};
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kDrive) != 0)
        return -ENOENT;
    status->st_mode = S_IFREG | 0600;
    status->st_nlink = 1;
    status->st_size = advertised;
    status->st_blocks = advertised / 512;
    return 0;
}

int on_readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOTDIR;
    for (const char *name : {".", "..", kDrive + 1})
        fill(buffer, name, nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int on_open(const char *path, fuse_file_info *file)
{
    if (std::strcmp(path, kDrive) != 0)
        return -ENOENT;
    // The kernel keeps none of the drive's pages: what a read gives is what the drive holds.
    file->direct_io = 1;
    return 0;
}

int on_read(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *)
{
    const char erased = mode == Mode::DropFf ? char(0xFF) : 0;
    return overPieces(
        size, offset, [&](size_t done, size_t piece, off_t where) { return ::pread(store, buffer + done, piece, where); },
        [&](size_t done, size_t piece) {
            if (mode == Mode::Newest)
                throughNewest(buffer + done, nullptr, piece, offset + off_t(done));
            else
                std::memset(buffer + done, erased, piece);
        });
}

int on_write(const char *, const char *buffer, size_t size, off_t offset, fuse_file_info *)
{
    if (offset >= advertised && size > 0)
        return -ENOSPC;
    return overPieces(
        size, offset, [&](size_t done, size_t piece, off_t where) { return ::pwrite(store, buffer + done, piece, where); },
        [&](size_t done, size_t piece) {
            if (mode == Mode::Newest)
                throughNewest(nullptr, buffer + done, piece, offset + off_t(done));
        });
}

// The drive's size is fixed; a request for the size it has is all there is to grant.
int on_truncate(const char *, off_t size, fuse_file_info *)
{
    return size == advertised ? 0 : -EPERM;
}

int on_fsync(const char *, int dataOnly, fuse_file_info *)
{
    return (dataOnly ? ::fdatasync(store) : ::fsync(store)) == 0 ? 0 : -errno;
}

void *on_init(fuse_conn_info *connection, fuse_config *)
{
    // A loop device sends requests of up to a mebibyte; taken whole, a fill goes at the speed of the store.
    connection->max_write = 1 << 20;
    connection->max_read = 1 << 20;
    return nullptr;
}

void usage()
{
    std::fprintf(stderr, "usage: lyingdrive BACKING MOUNTPOINT --mode wrap|drop-zeros|drop-ff|newest|honest --advertised BYTES "
                         "[--real BYTES] [--cache BYTES]\n");
    std::exit(64);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc % 2 == 0)
        usage();
    std::string modeName;
    off_t cache = 16 << 20;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--mode")
            modeName = argv[i + 1];
        else if (option == "--advertised" || option == "--real")
            (option == "--real" ? realSize : advertised) = std::atoll(argv[i + 1]);
        else if (option == "--cache")
            cache = std::atoll(argv[i + 1]);
        else
            usage();
    }
    const std::vector<std::pair<std::string, Mode>> modes{
        {"wrap", Mode::Wrap}, {"drop-zeros", Mode::DropZeros}, {"drop-ff", Mode::DropFf}, {"newest", Mode::Newest}, {"honest", Mode::Honest}};
    const auto named = std::find_if(modes.begin(), modes.end(), [&](const auto &known) { return known.first == modeName; });
    if (named == modes.end() || advertised <= 0)
        usage();
    mode = named->second;
    if (mode == Mode::Honest)
        realSize = advertised;
    if (realSize <= 0 || realSize > advertised || cache <= 0)
        usage();
    newest.capacity = size_t(std::max<off_t>(cache / kSector, 1));
    const std::string storePath = std::string(argv[1]) + "/store";
    store = ::open(storePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (store < 0 || ::ftruncate(store, realSize) != 0) {
        std::perror(storePath.c_str());
        return 1;
    }

    // Every operation not named is none. GCC 12 warns of each one a designated initializer leaves
    // out, which is what it is for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    const fuse_operations operations{.getattr = on_getattr,
                                     .truncate = on_truncate,
                                     .open = on_open,
                                     .read = on_read,
                                     .write = on_write,
                                     .fsync = on_fsync,
                                     .readdir = on_readdir,
                                     .init = on_init};
#pragma GCC diagnostic pop

    // Reads as large as the writes (on_init), which the kernel takes from the mount options.
    return serveUntilUnmounted(argv[0], argv[2], operations, "max_read=1048576");
}
