#include "Folder.h"

#include "BatchError.h"
#include "WindowsCalls.h"
#include "WindowsPath.h"
#include "WindowsText.h"

#include <windows.h>

#include <utility>

const char kPathSeparator = '\\';

namespace {

std::string withSeparator(std::string path)
{
    if (!path.ends_with('\\'))
        path += '\\';
    return path;
}

// A folder held open so that nobody can rename or remove it while a run writes into it: the
// system's way to keep "the folder the run made" and "the folder its files go to" the same one.
HANDLE folderHandle(const std::wstring &path)
{
    return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

Folder Folder::open(const std::string &given)
{
    // Named as Windows names it, in messages too: "D:/scratch" is D:\scratch, and "D:" the
    // current folder of drive D. Names inside are then added to this one full path as they stand.
    const std::string path = fullPath(given);
    if (path.empty())
        throw failure("Cannot open folder", given);
    const HANDLE handle = folderHandle(systemPath(path));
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
    if (!::CreateDirectoryW(systemPath(m_path + name).c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS)
            return std::nullopt;
        throw failure("Cannot create folder", m_path, name, error);
    }
    return openFolder(name);
}

Folder Folder::openFolder(const std::string &name) const
{
    // By the full path, in the long form that takes any length a folder's path can have: the
    // folder held here cannot be renamed meanwhile (see folderHandle), so it names the one in it.
    const HANDLE handle = folderHandle(systemPath(m_path + name));
    if (handle == INVALID_HANDLE_VALUE)
        throw failure("Cannot open folder", m_path, name);
    return Folder(reinterpret_cast<std::intptr_t>(handle), withSeparator(m_path + name));
}

void Folder::removeEmptyFolder(const std::string &name) const
{
    (void)::RemoveDirectoryW(systemPath(m_path + name).c_str());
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
