#pragma once

#include "BatchError.h"
#include "WindowsText.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

// What every Windows file of the OS unit does alike: a handle closed on every path, a folder's
// handle as the HANDLE it is, and a failure said with the system's reason. Built on Windows only.

// "Cannot create file "C:\x\kuzu000\0001.bmp". Access is denied.": the action, name in folder (or
// the folder), and the reason: `error`, or the last error when none is given, read before anything
// else here can change it. A file another program holds open without sharing it is neither the
// medium's fault nor the user's path: it is said as what it is, and which program is left to the user.
inline BatchError failure(const char *action, const std::string &folder, const std::string &name = {}, DWORD error = ERROR_SUCCESS)
{
    const DWORD reason = error != ERROR_SUCCESS ? error : ::GetLastError();
    const bool shared = reason == ERROR_SHARING_VIOLATION || reason == ERROR_LOCK_VIOLATION;
    return BatchError(describeFailure(action, displayPath(folder, name), (shared ? "Another program has it open: " : "") + systemReason(reason)));
}

inline HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// Closes a handle on every path.
class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    Handle(Handle &&other) noexcept : m_handle(other.release()) {}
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

struct FileIdentity;

// What the open file is on its volume (FileIdentity), and how many names it has (0 for a folder or
// a link, which are not files a run made); false where the system cannot say.
bool identityOf(HANDLE file, FileIdentity &identity, DWORD &links);
