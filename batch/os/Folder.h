#pragma once

#include "BatchError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A directory held open by a handle, and every call the batch code makes to the operating
// system. Paths are bytes as the system holds them, never decoded: a folder whose name is not
// UTF-8 is still the folder the user meant. A run opens the program's folder once and works
// relative to the handle, so a rename or a link planted between its steps cannot move where
// it writes. Porting the batch code to another system means writing this file again.
class Folder
{
public:
    struct Space
    {
        std::uint64_t blocks; // available to this user
        std::uint64_t blockSize;
        bool late = false; // the volume counts data only once it is written out (btrfs, ZFS)
    };
    struct Entry
    {
        enum Kind { Unknown, Folder, Link, Pipe, Device, Socket };
        std::string name;
        bool isFile; // a plain file, not a folder, a link or anything else
        Kind kind = Unknown; // what it is instead, where the system says
    };
    // A file that could not be created: nothing of it stands, and whatever stood at its name is
    // not the run's.
    struct NotCreated : BatchError
    {
        using BatchError::BatchError;
    };
    // A file that was opened but could not be read to its end: where reading stopped, and why.
    struct ReadFailure : BatchError
    {
        ReadFailure(const std::string &message, std::uint64_t at) : BatchError(message), offset(at) {}
        std::uint64_t offset;
    };

    // Throws BatchError naming the folder and the system's reason.
    static Folder open(const std::string &path);

    Folder(Folder &&other) noexcept
        : m_handle(std::exchange(other.m_handle, kNoHandle)),
          m_path(std::move(other.m_path)),
          m_startWritingOut(other.m_startWritingOut)
    {
    }
    Folder &operator=(Folder &&other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        std::swap(m_path, other.m_path);
        std::swap(m_startWritingOut, other.m_startWritingOut);
        return *this;
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder();

    // As the user would name it: with a separator at the end.
    const std::string &path() const { return m_path; }

    // Creates name, refusing any name that exists (a file, a link of any kind, a folder), and opens
    // it without following a link, making sure it is the folder just made. Throws BatchError
    // naming the folder and the reason.
    Folder makeFolder(const std::string &name) const;
    // The same, but nothing when name has come into existence meanwhile.
    std::optional<Folder> makeFolderIfFree(const std::string &name) const;
    // Removes the folder name if it is empty; leaves it, and anything else, as it is otherwise.
    void removeEmptyFolder(const std::string &name) const;

    // From now on each file written here starts on its way to the medium as soon as it is written,
    // without waiting for it there; writeOutFile() waits.
    void startWritingOut() { m_startWritingOut = true; }
    // Returns once the file name's bytes are on the medium, also when a signal breaks the wait. A
    // medium that fails says so for this very file, also on FUSE and network volumes, whose own
    // flush a sync of the whole volume never asks for. Throws BatchError naming the file and the
    // reason.
    void writeOutFile(const std::string &name) const;
    // Has the folder's own entries (the names of what it holds) written to the medium. Throws
    // BatchError naming the folder and the reason.
    void writeOutFolder() const;

    // Creates name new, refusing a name that exists (a link included), and writes size bytes into
    // it in pieces of at most piece bytes, its blocks reserved first. Returns false when an
    // interruption (see Interruption) cut it short between two writes or broke its creation.
    // Throws BatchError with the file's path and the reason. Either way what was written stays,
    // and nothing stays reserved past it.
    // beforeEach(from, to), when given, runs just before bytes from..to are handed over, so that
    // they can be made ready while the next write is about to read them.
    bool writeFile(const std::string &name, const unsigned char *bytes, std::size_t size, std::size_t piece,
                   const std::function<void(std::size_t from, std::size_t to)> &beforeEach = {}) const;
    // Writes size bytes at offset into the plain file name that a run made here, in place, and, in a
    // folder written out as it goes (startWritingOut), through to the medium. Throws BatchError
    // with the file's path and the reason.
    void rewrite(const std::string &name, std::uint64_t offset, const unsigned char *bytes, std::size_t size) const;
    // The bytes the volume has given the plain file name, which may be more than it holds.
    std::uint64_t allocatedBytes(const std::string &name) const;

    // Throws BatchError naming the folder and the reason.
    Space freeSpace() const;

    // Everything in the folder but "." and "..", in no particular order. Throws BatchError.
    std::vector<Entry> entries() const;
    // Has the system write out whatever is pending on the folder's volume. Throws BatchError.
    void writeOutVolume() const;
    // Reads the plain file name from the medium, not from what memory keeps of it, into `into`,
    // up to `capacity` bytes, and returns how many bytes the file holds (more than capacity when
    // it is longer): what memory holds of the file is dropped first (it is clean once writeOutVolume()
    // is done), and the read goes past memory where the filesystem allows it. `into` and
    // `capacity` must be multiples of kReadAlignment. Throws BatchError with the reason when the
    // file cannot be opened, ReadFailure when it cannot be read.
    std::uint64_t readFile(const std::string &name, unsigned char *into, std::size_t capacity) const;
    static constexpr std::size_t kReadAlignment = 4096;

private:
    Folder(std::intptr_t handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}

    // What a moved-from Folder holds: a closed descriptor, and Windows' INVALID_HANDLE_VALUE alike.
    static constexpr std::intptr_t kNoHandle = -1;

    std::intptr_t m_handle; // a descriptor, or a Windows handle
    std::string m_path;
    bool m_startWritingOut = false;
};

// The character between a folder and the names in it, as this system writes paths.
extern const char kPathSeparator;
