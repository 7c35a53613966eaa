#include "ProgramFolder.h"

#include "BatchError.h"
#include "WindowsPath.h"
#include "WindowsText.h"

#include <windows.h>

std::string programFolderPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            throw BatchError(describeFailure("Cannot read the program's own path from", displayPath("GetModuleFileNameW", {}),
                                             systemReason(::GetLastError())));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    path.resize(path.find_last_of(L"\\/") + 1);
    return userPath(path);
}
