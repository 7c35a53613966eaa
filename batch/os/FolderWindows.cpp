#include "Folder.h"

#include "BatchError.h"
#include "Interruption.h"
#include "Pages.h"
#include "SessionEnd.h"
#include "WindowsPath.h"
#include "WindowsText.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <new>
#include <thread>
#include <utility>

const char kPathSeparator = '\\';

namespace {

std::string withSeparator(std::string path)
{
    if (!path.ends_with('\\'))
        path += '\\';
    return path;
}

// "Cannot create file "C:\x\kuzu000\0001.bmp". Access is denied.": the action, name in folder (or
// the folder), and the reason: `error`, or the last error when none is given, read before anything
// else here can change it. A file another program holds open without sharing it is neither the
// medium's fault nor the user's path: it is said as what it is, and which program is left to the user.
BatchError failure(const char *action, const std::string &folder, const std::string &name = {}, DWORD error = ERROR_SUCCESS)
{
    const DWORD reason = error != ERROR_SUCCESS ? error : ::GetLastError();
    const bool shared = reason == ERROR_SHARING_VIOLATION || reason == ERROR_LOCK_VIOLATION;
    return BatchError(describeFailure(action, displayPath(folder, name), (shared ? "Another program has it open: " : "") + systemReason(reason)));
}

HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// Closes a handle on every path.
class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (valid())
            ::CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE get() const { return m_handle; }
    HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
    bool close() { return ::CloseHandle(release()) != 0; }

private:
    HANDLE m_handle;
};

// A folder held open so that nobody can rename or remove it while a run writes into it: the
// system's way to keep "the folder the run made" and "the folder its files go to" the same one.
HANDLE openFolder(const std::wstring &path)
{
    return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Files being written at this moment, in this process: what a session that ends waits for.
std::atomic<int> g_writing{0};

class Writing
{
public:
    Writing() { ++g_writing; }
    ~Writing() { --g_writing; }
    Writing(const Writing &) = delete;
    Writing &operator=(const Writing &) = delete;
};

} // namespace

bool waitForFilesUnderWay(std::chrono::milliseconds most)
{
    // None seen twice, some frames apart: a writer that took its serial just before the note
    // opens its file at once, sees the note and cuts it.
    constexpr auto kApart = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + most;
    for (int quiet = 0; quiet < 2; quiet = g_writing == 0 ? quiet + 1 : 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kApart);
    }
    return true;
}

Folder Folder::open(const std::string &given)
{
    // Named as Windows names it, in messages too: "D:/scratch" is D:\scratch, and "D:" the
    // current folder of drive D. Names inside are then added to this one full path as they stand.
    const std::string path = fullPath(given);
    if (path.empty())
        throw failure("Cannot open folder", given);
    const HANDLE handle = openFolder(systemPath(path));
    if (handle == INVALID_HANDLE_VALUE)
        throw failure("Cannot open folder", path);
    return Folder(reinterpret_cast<std::intptr_t>(handle), withSeparator(path));
}

Folder::~Folder()
{
    if (m_handle != kNoHandle)
        ::CloseHandle(handleOf(m_handle));
}

Folder Folder::makeFolder(const std::string &name) const
{
    std::optional<Folder> made = makeFolderIfFree(name);
    if (!made)
        throw failure("Cannot create folder", m_path, name, ERROR_ALREADY_EXISTS);
    return std::move(*made);
}

std::optional<Folder> Folder::makeFolderIfFree(const std::string &name) const
{
    const std::wstring path = systemPath(m_path + name);
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS)
            return std::nullopt;
        throw failure("Cannot create folder", m_path, name, error);
    }
    const HANDLE handle = openFolder(path);
    if (handle == INVALID_HANDLE_VALUE)
        throw failure("Cannot open folder", m_path, name);
    return Folder(reinterpret_cast<std::intptr_t>(handle), withSeparator(m_path + name));
}

void Folder::removeEmptyFolder(const std::string &name) const
{
    (void)::RemoveDirectoryW(systemPath(m_path + name).c_str());
}

void Folder::writeOutFile(const std::string &) const
{
    // A durable run's files were flushed through the writer's own handle before it closed (see
    // writeFile): opening each again afterwards would fail whenever a viewer, an indexer or an
    // antivirus holds it without sharing the right to write.
}

void Folder::writeOutFolder() const
{
    // Windows has no call for one folder's entries: NTFS keeps them in its journal, which the
    // FlushFileBuffers of each file commits with them.
}

bool Folder::writeFile(const std::string &name, const unsigned char *bytes, std::size_t size, std::size_t piece,
                       const std::function<void(std::size_t from, std::size_t to)> &beforeEach) const
{
    const Writing writing;
    Handle file(::CreateFileW(systemPath(m_path + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throw NotCreated(failure("Cannot create file", m_path, name).what());

    // Reserving the whole file at once spares the volume allocating piece by piece; where the
    // system refuses (Wine does), the writes allocate as they go and report any shortage.
    FILE_ALLOCATION_INFO reserve {};
    reserve.AllocationSize.QuadPart = LONGLONG(size);
    (void)::SetFileInformationByHandle(file.get(), FileAllocationInfo, &reserve, sizeof reserve);

    // Hands back anything reserved past the bytes that made it.
    const auto handBack = [&](std::size_t written) {
        LARGE_INTEGER end {};
        end.QuadPart = LONGLONG(written);
        if (::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN))
            (void)::SetEndOfFile(file.get());
    };

    std::size_t done = 0;
    std::size_t ready = 0;
    while (done < size) {
        if (Interruption::caught()) {
            handBack(done);
            return false;
        }
        // One call takes at most 4 GiB less a byte; a piece is far less.
        const std::size_t asked = std::min({piece, size - done, std::size_t(1) << 30});
        if (beforeEach && done + asked > ready)
            beforeEach(ready, done + asked), ready = done + asked;
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes + done, DWORD(asked), &written, nullptr) || written == 0) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_OPERATION_ABORTED && Interruption::caught())
                continue; // woken out of a stalled write: cut at the top
            handBack(done);
            throw failure("Cannot write file", m_path, name, written == 0 && error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error);
        }
        done += written;
    }
    if (m_startWritingOut && !::FlushFileBuffers(file.get()))
        throw failure("Cannot write to the medium", m_path, name);
    if (!file.close())
        throw failure("Cannot write file", m_path, name);
    return true;
}

void Folder::rewrite(const std::string &name, std::uint64_t offset, const unsigned char *bytes, std::size_t size) const
{
    const Handle file(::CreateFileW(systemPath(m_path + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        throw failure("Cannot write file", m_path, name);
    OVERLAPPED at {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes, DWORD(size), &written, &at) || written != size)
        throw failure("Cannot write file", m_path, name, written != size && ::GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : ERROR_SUCCESS);
    if (m_startWritingOut && !::FlushFileBuffers(file.get()))
        throw failure("Cannot write to the medium", m_path, name);
}

std::uint64_t Folder::allocatedBytes(const std::string &name) const
{
    const Handle file(::CreateFileW(systemPath(m_path + name).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FILE_STANDARD_INFO standard {};
    if (!file.valid() || !::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard))
        throw failure("Cannot read the size of", m_path, name);
    return std::uint64_t(standard.AllocationSize.QuadPart);
}

Folder::Space Folder::freeSpace() const
{
    const std::wstring path = systemPath(m_path);
    ULARGE_INTEGER available {};
    if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
        throw failure("Cannot read the free space of", m_path);
    // In the volume's clusters, the unit it gives files room in, where the volume tells them.
    wchar_t root[MAX_PATH + 8];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (::GetVolumePathNameW(path.c_str(), root, DWORD(std::size(root))) &&
        ::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) && sectorsPerCluster > 0 &&
        bytesPerSector > 0) {
        const std::uint64_t cluster = std::uint64_t(sectorsPerCluster) * bytesPerSector;
        return {available.QuadPart / cluster, cluster};
    }
    return {available.QuadPart, 1};
}

std::vector<Folder::Entry> Folder::entries() const
{
    WIN32_FIND_DATAW found {};
    const HANDLE search = ::FindFirstFileExW((systemPath(m_path) + L"*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        throw failure("Cannot read folder", m_path);
    std::vector<Entry> listed;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const DWORD attributes = found.dwFileAttributes;
        const Entry::Kind kind = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? Entry::Link
                                 : attributes & FILE_ATTRIBUTE_DIRECTORY   ? Entry::Folder
                                 : attributes & FILE_ATTRIBUTE_DEVICE      ? Entry::Device
                                                                           : Entry::Unknown;
        const bool isFile = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
        listed.push_back({utf8FromWide(name), isFile, kind});
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        throw failure("Cannot read folder", m_path, {}, error);
    return listed;
}

void Folder::writeOutVolume() const
{
    // Each file is read past the cache (see readFile), and the system writes a file's pending
    // pages before such a read; there is nothing to ask for the whole volume without the right
    // to open it.
}

namespace {

// The unit a read past the cache must come in: its size and its place in the file whole sectors of
// the volume, its buffer starting on one. Sector sizes are powers of two; where the volume will not
// say, 4096, the largest in use, is a multiple of the smaller ones.
std::size_t sectorSize(HANDLE file, const std::wstring &path)
{
    FILE_STORAGE_INFO storage {};
    if (::GetFileInformationByHandleEx(file, FileStorageInfo, &storage, sizeof storage) && storage.LogicalBytesPerSector > 0)
        return std::max<std::size_t>(storage.LogicalBytesPerSector, storage.PhysicalBytesPerSectorForAtomicity);
    wchar_t root[MAX_PATH + 8];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (::GetVolumePathNameW(path.c_str(), root, DWORD(std::size(root))) &&
        ::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) && bytesPerSector > 0)
        return std::max<std::size_t>(bytesPerSector, 512);
    return 4096;
}

} // namespace

std::uint64_t Folder::readFile(const std::string &name, unsigned char *into, std::size_t capacity) const
{
    const std::wstring path = systemPath(m_path + name);
    // Straight from the device, past what memory keeps. Windows then takes only whole sectors, from
    // a place in the file and into memory that start on one; a read that ends at the file's end
    // comes back short, and the next would start off a sector: the read stops there.
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        throw failure("Cannot read file", m_path, name);
    LARGE_INTEGER size {};
    if (!::GetFileSizeEx(file.get(), &size))
        throw failure("Cannot read file", m_path, name);
    const std::uint64_t total = std::uint64_t(size.QuadPart);
    const std::size_t sector = sectorSize(file.get(), path);
    const std::size_t wanted = std::size_t(std::min<std::uint64_t>(capacity, total));
    const auto read = [&](unsigned char *to, std::size_t asked) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), to, DWORD(asked), &got, nullptr))
            throw failure("Cannot read file", m_path, name);
        return std::size_t(got);
    };
    // Whole sectors straight into `into` as far as its capacity holds them (all of it, unless the
    // volume's sectors are larger than the alignment promised to callers)...
    const std::size_t direct = std::min(capacity / sector * sector, (wanted + sector - 1) / sector * sector);
    std::size_t done = 0;
    while (done < direct) {
        const std::size_t asked = std::min<std::size_t>(direct - done, std::size_t(1) << 30);
        const std::size_t got = read(into + done, asked);
        done += got;
        if (got < asked)
            break;
    }
    // ...and the rest of the capacity through one sector of memory of its own.
    if (done == direct && done < wanted) {
        const Pages tail = allocatePages(sector);
        const std::size_t got = std::min(read(tail.get(), sector), capacity - done);
        std::copy_n(tail.get(), got, into + done);
        done += got;
    }
    // The end came early only when the file was shortened while it was read.
    return done < wanted ? done : total;
}
