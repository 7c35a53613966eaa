#pragma once

#include "BatchError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A directory held open by a handle: its names, the folders made in it, and what it holds. Writing
// files into it, writing them out, reading them past the cache and its volume's free space each
// have a header of their own, taking a Folder. Paths are bytes as the system holds them, never
// decoded: a folder whose name is not UTF-8 is still the folder the user meant. A run opens the
// program's folder once and works relative to the handle, so a rename or a link planted between
// its steps cannot move where it writes.
class Folder
{
public:
    struct Entry
    {
        enum Kind { Unknown, Folder, Link, Pipe, Device, Socket };
        std::string name;
        bool isFile; // a plain file, not a folder, a link or anything else
        Kind kind = Unknown; // what it is instead, where the system says
    };

    // Any path a folder can be made at, also one longer than the system takes in one call.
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
    // A descriptor, or a Windows handle: what the OS unit's other files work through.
    std::intptr_t handle() const { return m_handle; }

    // Creates name, refusing any name that exists (a file, a link of any kind, a folder), and opens
    // it without following a link, making sure it is the folder just made. Throws BatchError
    // naming the folder and the reason.
    Folder makeFolder(const std::string &name) const;
    // The same, but nothing when name has come into existence meanwhile.
    std::optional<Folder> makeFolderIfFree(const std::string &name) const;
    // Opens the folder name in this one, from the handle, so that whatever can be opened can be
    // walked, however long the paths below it grow; a link at name is not followed. Throws
    // BatchError naming the folder and the reason.
    Folder openFolder(const std::string &name) const;
    // Removes the folder name if it is empty; leaves it, and anything else, as it is otherwise.
    void removeEmptyFolder(const std::string &name) const;

    // From now on each file written here (FileWriting.h) goes on its way to the medium as it is
    // written, past the cache where the volume allows, without waiting for it there; writeOutVolume
    // and writeOutFile (Durability.h) wait.
    void startWritingOut() { m_startWritingOut = true; }
    bool writesOutAsItGoes() const { return m_startWritingOut; }

    // Everything in the folder but "." and "..", in no particular order. Throws BatchError.
    std::vector<Entry> entries() const;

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
