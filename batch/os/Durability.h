#pragma once

#include "Folder.h"

#include <string>

// Writing out to the medium, one verb for each level: a file, a folder's entries, a whole volume.

// Returns once the file name's bytes are on the medium, also when a signal breaks the wait. A
// medium that fails says so for this very file, also on FUSE and network volumes, whose own flush
// a sync of the whole volume never asks for. Throws BatchError naming the file and the reason.
void writeOutFile(const Folder &folder, const std::string &name);
// Has the folder's own entries (the names of what it holds) written to the medium. Throws
// BatchError naming the folder and the reason.
void writeOutFolder(const Folder &folder);
// Has the system write out whatever is pending on the folder's volume. Throws BatchError.
void writeOutVolume(const Folder &folder);
