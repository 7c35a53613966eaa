#pragma once

#include "FileWriting.h"
#include "Folder.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Writing out to the medium, one verb for each level: a file, a folder's entries, a whole volume.

// Returns once the bytes of the file `made` that writeFile created as name are on the medium, also
// when a signal breaks the wait. A medium that fails says so for this very file, also on FUSE and
// network volumes, whose own flush a sync of the whole volume never asks for; so does a name that
// no longer holds that file alone (see rewriteFile), which is not waited on. Throws BatchError
// naming the file and the reason.
void writeOutFile(const Folder &folder, const std::string &name, const FileIdentity &made);
// The same for `size` bytes from `offset` of that file alone: what is there already, as what a
// write past the cache put there, costs nothing. Only the bytes: not the file's size or place,
// which a read back of the range finds where memory keeps them. Where the system has no such call
// (Windows), its own read past the cache of the range writes it out first (see readRange).
void writeOutRange(const Folder &folder, const std::string &name, const FileIdentity &made, std::uint64_t offset, std::size_t size);
// Has the folder's own entries (the names of what it holds) written to the medium. Throws
// BatchError naming the folder and the reason.
void writeOutFolder(const Folder &folder);
// Has the system write out whatever is pending on the folder's volume, and returns whether that
// took every file and name on it to the medium, as it does where the volume's write-out commits its
// journal and flushes the device's cache (ext4, xfs, btrfs); elsewhere each file and folder is
// written out on its own for that. Throws BatchError naming the folder: for a folder a run made, on
// any failure to write on the volume since it was made, also one told to another program first.
bool writeOutVolume(const Folder &folder);
