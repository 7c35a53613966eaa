#include "FileWriting.h"

#include "BatchError.h"
#include "Interruption.h"
#include "SessionEnd.h"
#include "WindowsCalls.h"
#include "WindowsPath.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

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

bool identityOf(HANDLE file, FileIdentity &identity, DWORD &links)
{
    BY_HANDLE_FILE_INFORMATION information {};
    if (!::GetFileInformationByHandle(file, &information))
        return false;
    // Owners are left to the system's access checks: the file's number already tells another file.
    identity = {information.dwVolumeSerialNumber, std::uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow, 0};
    links = (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ? 0 : information.nNumberOfLinks;
    return true;
}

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

std::optional<FileIdentity> writeFile(const Folder &folder, const std::string &name, const unsigned char *bytes, std::size_t size,
                                      std::size_t piece, const std::function<void(std::size_t from, std::size_t to)> &beforeEach)
{
    const Writing writing;
    Handle file(::CreateFileW(systemPath(folder.path() + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throw FileNotCreated(failure("Cannot create file", folder.path(), name).what());
    FileIdentity made;
    DWORD links = 0;
    if (!identityOf(file.get(), made, links))
        throw failure("Cannot write file", folder.path(), name);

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
            return std::nullopt;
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
            throw failure("Cannot write file", folder.path(), name, written == 0 && error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error);
        }
        done += written;
    }
    if (folder.writesOutAsItGoes() && !::FlushFileBuffers(file.get()))
        throw failure("Cannot write to the medium", folder.path(), name);
    if (!file.close())
        throw failure("Cannot write file", folder.path(), name);
    return made;
}

void rewriteFile(const Folder &folder, const std::string &name, const FileIdentity &made, std::uint64_t offset,
                 const unsigned char *bytes, std::size_t size)
{
    // The link itself where one stands at the name, never what it points to; and, as on every
    // system, only the very file made there, with no other name (a hard link) to reach it by.
    const Handle file(::CreateFileW(systemPath(folder.path() + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        throw failure("Cannot write file", folder.path(), name);
    FileIdentity found;
    DWORD links = 0;
    if (!identityOf(file.get(), found, links))
        throw failure("Cannot write file", folder.path(), name);
    if (found != made || links == 0)
        throw BatchError(describeFailure("Cannot write file", displayPath(folder.path(), name), "Another file took its place"));
    if (links != 1)
        throw BatchError(describeFailure("Cannot write file", displayPath(folder.path(), name), "It has another name now"));
    OVERLAPPED at {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes, DWORD(size), &written, &at) || written != size)
        throw failure("Cannot write file", folder.path(), name, written != size && ::GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : ERROR_SUCCESS);
    if (folder.writesOutAsItGoes() && !::FlushFileBuffers(file.get()))
        throw failure("Cannot write to the medium", folder.path(), name);
}

std::uint64_t allocatedBytes(const Folder &folder, const std::string &name)
{
    const Handle file(::CreateFileW(systemPath(folder.path() + name).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FILE_STANDARD_INFO standard {};
    if (!file.valid() || !::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard))
        throw failure("Cannot read the size of", folder.path(), name);
    return std::uint64_t(standard.AllocationSize.QuadPart);
}
