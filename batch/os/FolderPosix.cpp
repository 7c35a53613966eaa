#include "Folder.h"

#include "BatchError.h"
#include "PosixCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <utility>

const char kPathSeparator = '/';

namespace {

std::string withSeparator(std::string path)
{
    if (!path.ends_with('/'))
        path += '/';
    return path;
}

Folder::Entry::Kind kindOf(mode_t mode)
{
    return S_ISDIR(mode)                     ? Folder::Entry::Folder
           : S_ISLNK(mode)                   ? Folder::Entry::Link
           : S_ISFIFO(mode)                  ? Folder::Entry::Pipe
           : S_ISCHR(mode) || S_ISBLK(mode)  ? Folder::Entry::Device
           : S_ISSOCK(mode)                  ? Folder::Entry::Socket
                                             : Folder::Entry::Unknown;
}

// O_PATH needs no read right on the folder, only the right to reach it, as mkdir would.
constexpr int kReach = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A path longer than the system takes in one call (PATH_MAX), opened a name at a time, each
// relative to the folder before it: a run may have made its folder there, and what the system
// would have done with the whole path, links and ".." included, is what each step does. -1 with
// errno as the step that failed left it.
int openNameByName(const std::string &path)
{
    Descriptor reached(retried([&] { return ::open(path.starts_with('/') ? "/" : ".", kReach); }));
    for (std::size_t start = 0; reached.get() >= 0 && start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        if (!name.empty())
            reached = Descriptor(retried([&] { return ::openat(reached.get(), name.c_str(), kReach); }));
        start = end + 1;
    }
    return reached.release();
}

} // namespace

Folder Folder::open(const std::string &path)
{
    int handle = retried([&] { return ::open(path.c_str(), kReach); });
    if (handle < 0 && errno == ENAMETOOLONG)
        handle = openNameByName(path);
    if (handle < 0)
        throw BatchError(describeFailure("Cannot open folder", displayPath(path, {}), errno));
    return Folder(handle, withSeparator(path));
}

Folder::~Folder()
{
    if (m_handle != kNoHandle)
        ::close(descriptor(m_handle));
}

Folder Folder::makeFolder(const std::string &name) const
{
    std::optional<Folder> made = makeFolderIfFree(name);
    if (!made)
        throw BatchError(describeFailure("Cannot create folder", displayPath(m_path, name), EEXIST));
    return std::move(*made);
}

std::optional<Folder> Folder::makeFolderIfFree(const std::string &name) const
{
    // Anything at name, a link to nowhere or to itself included, makes it exist: nothing there is
    // followed or opened.
    if (retried([&] { return ::mkdirat(descriptor(m_handle), name.c_str(), 0777); }) != 0) {
        if (errno == EEXIST)
            return std::nullopt;
        throw BatchError(describeFailure("Cannot create folder", displayPath(m_path, name), errno));
    }
    // The folder worked in must be the one just made: in a folder others may write to, a folder
    // of theirs could be put in its place before it is opened.
    struct stat made {};
    const bool seen = retried([&] { return ::fstatat(descriptor(m_handle), name.c_str(), &made, AT_SYMLINK_NOFOLLOW); }) == 0;
    Descriptor handle(retried([&] { return ::openat(descriptor(m_handle), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (handle.get() < 0)
        throw BatchError(describeFailure("Cannot open folder", displayPath(m_path, name), errno));
    struct stat opened {};
    if (!seen || ::fstat(handle.get(), &opened) != 0 || opened.st_dev != made.st_dev || opened.st_ino != made.st_ino)
        throw BatchError(describeFailure("Cannot open folder", displayPath(m_path, name), "Another folder took its place"));
    return Folder(handle.release(), withSeparator(m_path + name));
}

Folder Folder::openFolder(const std::string &name) const
{
    // The folder listed, never where a link put in its place meanwhile leads.
    const int handle = retried([&] { return ::openat(descriptor(m_handle), name.c_str(), kReach | O_NOFOLLOW); });
    if (handle < 0)
        throw BatchError(describeFailure("Cannot open folder", displayPath(m_path, name), errno));
    return Folder(handle, withSeparator(m_path + name));
}

void Folder::removeEmptyFolder(const std::string &name) const
{
    (void)::unlinkat(descriptor(m_handle), name.c_str(), AT_REMOVEDIR);
}

std::vector<Folder::Entry> Folder::entries() const
{
    Descriptor reading(openForReading(m_handle));
    DIR *listing = reading.get() < 0 ? nullptr : ::fdopendir(reading.get());
    if (!listing)
        throw BatchError(describeFailure("Cannot read folder", displayPath(m_path, {}), errno));
    reading.release(); // the listing owns it now
    std::vector<Entry> found;
    // errno afresh for each entry: only the listing's own failure is the folder's.
    for (const dirent *entry; (errno = 0, entry = ::readdir(listing)) != nullptr;) {
        const std::string name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // A file removed since the listing read its name is still taken as the file it was, so
        // that it is named as that entry's fault when it is read.
        struct stat status {};
        const bool known = ::fstatat(descriptor(m_handle), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        const bool isFile = known ? S_ISREG(status.st_mode) : entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN;
        found.push_back({name, isFile, known ? kindOf(status.st_mode) : Entry::Unknown});
    }
    const int reason = errno;
    ::closedir(listing);
    if (reason != 0)
        throw BatchError(describeFailure("Cannot read folder", displayPath(m_path, {}), reason));
    return found;
}

