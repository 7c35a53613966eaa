#pragma once

#include "BatchError.h"
#include "Folder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// A file being written into a folder: created new, its blocks reserved, written in pieces, cut
// where an interruption stops it, and what was reserved past its bytes handed back.

// A file that could not be created: nothing of it stands, and whatever stood at its name is not
// the run's.
struct FileNotCreated : BatchError
{
    using BatchError::BatchError;
};

// Creates name new in folder, refusing a name that exists (a link included), and writes size bytes
// into it in pieces of at most piece bytes, its blocks reserved first; in a folder written out as
// it goes (Folder::startWritingOut), past the cache in one write up to its last whole block where
// the volume allows that, the rest through the cache. Returns false when an
// interruption (see Interruption) cut it short between two writes or broke its creation. Throws
// BatchError with the file's path and the reason. Either way what was written stays, and nothing
// stays reserved past it.
// beforeEach(from, to), when given, runs just before bytes from..to are handed over, so that they
// can be made ready while the next write is about to read them.
bool writeFile(const Folder &folder, const std::string &name, const unsigned char *bytes, std::size_t size, std::size_t piece,
               const std::function<void(std::size_t from, std::size_t to)> &beforeEach = {});
// Writes size bytes at offset into the plain file name that a run made in folder, in place, and, in
// a folder written out as it goes (Folder::startWritingOut), through to the medium. Throws
// BatchError with the file's path and the reason.
void rewriteFile(const Folder &folder, const std::string &name, std::uint64_t offset, const unsigned char *bytes, std::size_t size);
// The bytes the volume has given the plain file name, which may be more than it holds.
std::uint64_t allocatedBytes(const Folder &folder, const std::string &name);
