#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

class Folder;
struct FileIdentity;

// What every POSIX file of the OS unit does alike: a descriptor closed on every path, calls made
// again when a signal breaks them, and a folder's handle as the descriptor it is. Built on POSIX only.

// Closes a descriptor on every path; a caller that must know whether the close worked calls close().
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(other.release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    int close() { return ::close(release()); }

private:
    int m_fd;
};

inline int descriptor(std::intptr_t handle)
{
    return int(handle);
}

// A handle that may read the folder, which the one held, made to reach it only, may not.
inline int openForReading(std::intptr_t folder)
{
    return ::openat(descriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A call a signal broke, made again: what the call does is owed whether or not the run goes on,
// and the run itself looks at the interruption next. On a volume that stalls, the call waits
// again, until a second signal ends the program (see Interruption).
template <typename Call>
inline int retried(const Call &call)
{
    int result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// Whether what a descriptor or a name's status shows is the plain file `made`, as a run created it.
bool isTheFileMade(const struct stat &status, const FileIdentity &made);

// Opens name in folder again with `flags`, as the file `made` that a run created there: without
// following a link, without waiting for a pipe's other end, and only where it is that very plain
// file with no other name, so that nothing done through it reaches a file someone else put in its
// place or links to. Throws BatchError saying `action` on the file, and why, otherwise.
Descriptor openMadeFile(const Folder &folder, const std::string &name, const FileIdentity &made, int flags, const char *action);
