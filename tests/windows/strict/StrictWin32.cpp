/*
 * Passes file calls on to Windows, but remembers which handles were opened with
 * FILE_FLAG_NO_BUFFERING and turns down unaligned reads and writes on them before the system sees
 * them. Opening puts such a handle in a shared set, reads and writes look it up there, and closing
 * takes it out. A test sets the sector size, runs its code, then collects the recorded sizes and
 * the refusal count.
 */
#include "StrictWin32.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

std::atomic<std::size_t> g_sector{4096};
std::atomic<std::size_t> g_reported{4096};
std::atomic<int> g_refusals{0};
// Guards g_unbuffered and g_transfers; the atomics above are used without it.
std::mutex g_lock;
std::set<HANDLE> g_unbuffered; // handles opened past the cache
std::vector<std::size_t> g_transfers; // the sizes asked of them, in order

bool unbuffered(HANDLE file)
{
    const std::lock_guard lock(g_lock);
    return g_unbuffered.count(file) > 0;
}

// Whole sectors, from a sector's start in the file, at a sector's start in memory.
bool sectorAligned(HANDLE file, const void *buffer, DWORD size, LPOVERLAPPED overlapped)
{
    const std::size_t sector = g_sector;
    std::uint64_t at = 0;
    if (overlapped) {
        at = (std::uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset;
    } else {
        // Without an OVERLAPPED the transfer starts at the handle's file pointer; a move of zero
        // from FILE_CURRENT reads it and leaves it where it is.
        LARGE_INTEGER position {};
        if (!::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT))
            return false;
        at = std::uint64_t(position.QuadPart);
    }
    // With 4096-byte sectors, a read that ended at byte 5000 leaves 5000 % 4096 = 904, so the next
    // one fails here even if its size and buffer are aligned.
    return size % sector == 0 && at % sector == 0 && reinterpret_cast<std::uintptr_t>(buffer) % sector == 0;
}

// Kept for the test to see, then held to the rules.
bool allowedPastTheCache(HANDLE file, const void *buffer, DWORD size, LPOVERLAPPED overlapped)
{
    {
        // The size is recorded before the check, so refused transfers are listed too.
        const std::lock_guard lock(g_lock);
        g_transfers.push_back(size);
    }
    return sectorAligned(file, buffer, size, overlapped);
}

BOOL refuse()
{
    ++g_refusals;
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

} // namespace

HANDLE WINAPI strictCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                DWORD flags, HANDLE templateFile)
{
    const HANDLE file = ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE && (flags & FILE_FLAG_NO_BUFFERING)) {
        const std::lock_guard lock(g_lock);
        g_unbuffered.insert(file);
    }
    return file;
}

BOOL WINAPI strictReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped)
{
    if (unbuffered(file) && !allowedPastTheCache(file, buffer, size, overlapped))
        return refuse();
    return ::ReadFile(file, buffer, size, done, overlapped);
}

BOOL WINAPI strictWriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped)
{
    if (unbuffered(file) && !allowedPastTheCache(file, buffer, size, overlapped))
        return refuse();
    return ::WriteFile(file, buffer, size, done, overlapped);
}

BOOL WINAPI strictCloseHandle(HANDLE handle)
{
    {
        const std::lock_guard lock(g_lock);
        // Erased before the real close, since Windows may reuse the value at once for another
        // open, whose entry a later erase would remove. Erasing a handle that isn't in the set
        // does nothing.
        g_unbuffered.erase(handle);
    }
    return ::CloseHandle(handle);
}

BOOL WINAPI strictGetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID into, DWORD size)
{
    // Past this test the caller's buffer is known to hold a whole FILE_STORAGE_INFO.
    if (kind != FileStorageInfo || size < sizeof(FILE_STORAGE_INFO))
        return ::GetFileInformationByHandleEx(file, kind, into, size);
    // The volume as set here, whatever the one under Wine says; or no answer, as Wine gives.
    const std::size_t reported = g_reported;
    if (reported == 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto &storage = *static_cast<FILE_STORAGE_INFO *>(into);
    storage = {};
    storage.LogicalBytesPerSector = ULONG(reported);
    storage.PhysicalBytesPerSectorForAtomicity = ULONG(reported);
    storage.PhysicalBytesPerSectorForPerformance = ULONG(reported);
    storage.FileSystemEffectivePhysicalBytesPerSectorForAtomicity = ULONG(reported);
    return TRUE;
}

// bytes must not be 0, as sectorAligned divides by it; reported may be.
void setStrictSectorSize(std::size_t bytes, std::size_t reported)
{
    g_sector = bytes;
    g_reported = reported;
}

void setStrictSectorSize(std::size_t bytes)
{
    setStrictSectorSize(bytes, bytes);
}

std::vector<std::size_t> takeStrictTransfers()
{
    const std::lock_guard lock(g_lock);
    return std::exchange(g_transfers, {});
}

int strictRefusals()
{
    return g_refusals;
}
