#include "ReadingPastCache.h"

#include "BatchError.h"
#include "Pages.h"
#include "WindowsCalls.h"
#include "WindowsPath.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

namespace {

// The unit a read past the cache comes in: its size and its place in the file whole units, its
// buffer starting on one. Windows asks for whole sectors of the volume, and what a volume says of its
// sectors does not always hold: a drive with 4096-byte sectors may call them 512 (its emulation, or a
// USB bridge passing the old size on), and where the storage query fails (Wine answers none) the
// disk's own answer is the logical 512. So the unit is never less than 4096, the largest sector in
// use, a multiple of every smaller one, and what callers promise of `into` and `capacity`; only a
// volume that says its sectors are larger makes it larger. Sector sizes are powers of two.
std::size_t readUnit(HANDLE file, const std::wstring &path)
{
    FILE_STORAGE_INFO storage {};
    if (::GetFileInformationByHandleEx(file, FileStorageInfo, &storage, sizeof storage) && storage.LogicalBytesPerSector > 0)
        return std::max<std::size_t>({kReadAlignment, storage.LogicalBytesPerSector, storage.PhysicalBytesPerSectorForAtomicity});
    wchar_t root[MAX_PATH + 8];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (::GetVolumePathNameW(path.c_str(), root, DWORD(std::size(root))) &&
        ::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return std::max<std::size_t>(kReadAlignment, bytesPerSector);
    return kReadAlignment;
}

// The file at path opened to be read straight from the device, past what memory keeps. Windows then
// takes only whole sectors, from a place in the file and into memory that start on one (whole units
// of readUnit here); a read that ends at the file's end comes back short. The system's own
// filesystems write out what the cache holds pending of a range before such a read of it.
// Given `made`, a link at the name is opened itself, and must be that file.
Handle openToRead(const Folder &folder, const std::string &name, const std::wstring &path, DWORD access, const FileIdentity *made)
{
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_NO_BUFFERING | access | (made ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        if (made && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
            throw TakenAway(describeFailure("Cannot read file", displayPath(folder.path(), name), "Another program removed it"), true);
        const BatchError said = failure("Cannot read file", folder.path(), name, error);
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED)
            throw OpenRefused(said.what());
        throw said;
    }
    FileIdentity found;
    DWORD links = 0;
    if (made && identityOf(file.get(), found, links) && (found != *made || links == 0))
        throw TakenAway(describeFailure("Cannot read file", displayPath(folder.path(), name), "Another file took its place"), false);
    return file;
}

} // namespace

std::uint64_t readFile(const Folder &folder, const std::string &name, unsigned char *into, std::size_t capacity, const FileIdentity *made)
{
    const std::wstring path = systemPath(folder.path() + name);
    // The read stops where a short one leaves the next off a sector.
    const Handle file = openToRead(folder, name, path, FILE_FLAG_SEQUENTIAL_SCAN, made);
    LARGE_INTEGER size {};
    if (!::GetFileSizeEx(file.get(), &size))
        throw failure("Cannot read file", folder.path(), name);
    const std::uint64_t total = std::uint64_t(size.QuadPart);
    const std::size_t unit = readUnit(file.get(), path);
    const std::size_t wanted = std::size_t(std::min<std::uint64_t>(capacity, total));
    const auto read = [&](unsigned char *to, std::size_t asked) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), to, DWORD(asked), &got, nullptr))
            throw failure("Cannot read file", folder.path(), name);
        return std::size_t(got);
    };
    // Whole units straight into `into` as far as its capacity holds them (all of it, unless the
    // volume's unit is larger than the alignment promised to callers)...
    const std::size_t direct = std::min(capacity / unit * unit, (wanted + unit - 1) / unit * unit);
    std::size_t done = 0;
    while (done < direct) {
        const std::size_t asked = std::min<std::size_t>(direct - done, std::size_t(1) << 30);
        const std::size_t got = read(into + done, asked);
        done += got;
        if (got < asked)
            break;
    }
    // ...and the rest of the capacity through one unit of memory of its own.
    if (done == direct && done < wanted) {
        const Pages tail = allocatePages(unit);
        const std::size_t got = std::min(read(tail.get(), unit), capacity - done);
        std::copy_n(tail.get(), got, into + done);
        done += got;
    }
    // The end came early only when the file was shortened while it was read.
    return done < wanted ? done : total;
}

std::size_t readRange(const Folder &folder, const std::string &name, std::uint64_t offset, unsigned char *into, std::size_t size,
                      const FileIdentity *made)
{
    const std::wstring path = systemPath(folder.path() + name);
    const Handle file = openToRead(folder, name, path, FILE_FLAG_RANDOM_ACCESS, made);
    // Whole units around the range, through memory of their own where the volume's unit is larger
    // than the alignment promised to callers.
    const std::size_t unit = readUnit(file.get(), path);
    const std::uint64_t from = offset / unit * unit;
    const std::size_t span = std::size_t((offset + size + unit - 1) / unit * unit - from);
    const Pages own = unit > kReadAlignment ? allocatePages(span) : Pages();
    unsigned char *const to = own ? own.get() : into;
    OVERLAPPED at {};
    at.Offset = DWORD(from & 0xFFFFFFFF);
    at.OffsetHigh = DWORD(from >> 32);
    DWORD got = 0;
    if (!::ReadFile(file.get(), to, DWORD(span), &got, &at) && ::GetLastError() != ERROR_HANDLE_EOF)
        throw ReadFailure(failure("Cannot read file", folder.path(), name).what(), offset);
    const std::size_t skipped = std::size_t(offset - from);
    const std::size_t read = std::min<std::size_t>(size, got > skipped ? got - skipped : 0);
    if (own)
        std::copy_n(own.get() + skipped, read, into);
    return read;
}

bool dropDeviceCache(const Folder &)
{
    // Windows' filesystems are the system's own: a read past the cache (see readFile) reaches the medium.
    return true;
}

bool appearedSinceWritten(const Folder &, const std::vector<std::string> &)
{
    // Never asked: dropDeviceCache() always can.
    return false;
}

std::optional<std::size_t> readDeviceStart(const Folder &, unsigned char *, std::size_t)
{
    // The system's own filesystems say where their files lie (see placementOf).
    return std::nullopt;
}
