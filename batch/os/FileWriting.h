#pragma once

#include "BatchError.h"
#include "Folder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// A file being written into a folder: created new, its blocks reserved, written in pieces, cut
// where an interruption stops it, and what was reserved past its bytes handed back.

// A file that could not be created: nothing of it stands, and whatever stood at its name is not
// the run's.
struct FileNotCreated : BatchError
{
    using BatchError::BatchError;
};

// A file a run made that is not there any more, or not as the run made it: another program removed
// it, or put another file in its place. That is never the medium's doing, and says nothing of it.
struct TakenAway : BatchError
{
    TakenAway(const std::string &message, bool gone) : BatchError(message), nameGone(gone) {}
    bool nameGone; // nothing stands at its name, rather than another file
};

// What a file is on its volume, whatever name it goes by. A name looked up again later holds the
// file a run made only where it has the same identity: in a folder others may write to, anything
// can be put at a name between two of a run's steps.
struct FileIdentity
{
    std::uint64_t volume = 0;
    // 0 on a volume whose numbers do not last: a FUSE program (exfat-fuse, fusefat) numbers a
    // file afresh once the kernel has let go of it, under memory pressure or a drop of the caches,
    // so there only the volume, the kind of file and its one name can be held against it.
    std::uint64_t file = 0;
    // The user it belongs to, where the volume keeps owners: a file another user put at a name
    // belongs to them, whatever number the volume gives it (ntfs-3g may give a file made anew the
    // number of the one removed). Where it keeps none (exFAT, FAT) every file has the volume's.
    std::uint64_t owner = 0;
    bool operator==(const FileIdentity &) const = default;
};

// Creates name new in folder, refusing a name that exists (a link included), and writes size bytes
// into it in pieces of at most piece bytes, its blocks reserved first; in a folder written out as
// it goes (Folder::startWritingOut), past the cache in one write up to its last whole block where
// the volume allows that, the rest through the cache. Returns the file's identity once it is
// written, nothing when an interruption (see Interruption) cut it short between two writes or
// broke its creation. Throws
// BatchError with the file's path and the reason. Either way what was written stays, and nothing
// stays reserved past it.
// beforeEach(from, to), when given, runs just before bytes from..to are handed over, so that they
// can be made ready while the next write is about to read them.
std::optional<FileIdentity> writeFile(const Folder &folder, const std::string &name, const unsigned char *bytes, std::size_t size,
                                      std::size_t piece, const std::function<void(std::size_t from, std::size_t to)> &beforeEach = {});
// Writes size bytes at offset into the file `made` that writeFile created in folder as name, in
// place, and, in a folder written out as it goes (Folder::startWritingOut), through to the medium.
// The name is opened again without following a link and without waiting on a pipe, and written
// only while it still holds that very file and no other name does: whatever else stands there,
// whoever put it there, is left as it is. Throws BatchError with the file's path and the reason.
void rewriteFile(const Folder &folder, const std::string &name, const FileIdentity &made, std::uint64_t offset,
                 const unsigned char *bytes, std::size_t size);
// The bytes the volume has given the plain file name, which may be more than it holds.
std::uint64_t allocatedBytes(const Folder &folder, const std::string &name);
