#pragma once

#include "BatchError.h"
#include "FileWriting.h"
#include "Folder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading a file as the medium holds it, not as memory keeps it: what a check needs to call a file
// whole.

// A file that was opened but could not be read to its end: where reading stopped, and why.
struct ReadFailure : BatchError
{
    ReadFailure(const std::string &message, std::uint64_t at) : BatchError(message), offset(at) {}
    std::uint64_t offset;
};

// A file that is there but may not be opened for reading: no permission, or another program holds
// it and shares it with no reader. Nothing is known of its bytes, good or bad.
struct OpenRefused : BatchError
{
    using BatchError::BatchError;
};

// What readFile's buffer and capacity must be multiples of.
inline constexpr std::size_t kReadAlignment = 4096;
// The capacity that reads a file of `size` bytes whole and shows a byte more where it has one, in
// the whole blocks that reads past memory take.
constexpr std::size_t readCapacityFor(std::size_t size)
{
    return (size + kReadAlignment) / kReadAlignment * kReadAlignment;
}

// Reads the plain file name in folder from the medium, not from what memory keeps of it, into
// `into`, up to `capacity` bytes, and returns how many bytes the file holds (more than capacity
// when it is longer): what memory holds of the file is dropped first (it is clean once
// writeOutVolume() is done), and the read goes past memory where the filesystem allows it. `into`
// and `capacity` must be multiples of kReadAlignment. Throws OpenRefused when the file may not be
// opened, BatchError with the reason when it cannot be opened otherwise, ReadFailure when it cannot
// be read. Given `made`, only that file a run made there is read (see FileIdentity), without
// following a link; TakenAway where it is gone or another stands at its name.
std::uint64_t readFile(const Folder &folder, const std::string &name, unsigned char *into, std::size_t capacity,
                       const FileIdentity *made = nullptr);

// Reads `size` bytes of the plain file name in folder from `offset` as the medium holds them, as
// readFile() reads a whole file (the range written out first: writeOutRange()). `into`, `offset`
// and `size` must be multiples of kReadAlignment. Returns the bytes read, fewer where the file ends
// first. Throws as readFile().
std::size_t readRange(const Folder &folder, const std::string &name, std::uint64_t offset, unsigned char *into, std::size_t size,
                      const FileIdentity *made = nullptr);

// Drops what memory keeps of the block device under folder's volume where the volume's filesystem is
// a program reading that device (FUSE over a block device, as exfat-fuse, ntfs-3g and fusefat mount
// a stick), once what is pending there is written out: the program's reads of the files then reach
// the medium too, not the device's cache. Returns false where that was needed but could not be done
// (it takes root's rights): the files are then read through the device's cache. Where nothing of
// the kind is needed it does nothing, and returns true.
bool dropDeviceCache(const Folder &folder);

// Whether that device appeared (its node made, as when the drive is put in) after the folder and
// the files `names` in it were last written: none of what they hold is then in the device's cache,
// whoever reads them, as long as the drive stayed in. False where that cannot be told, or where
// there is no such device.
bool appearedSinceWritten(const Folder &folder, const std::vector<std::string> &names);

// Reads `size` bytes from the start of the block device that dropDeviceCache() drops, as the
// medium holds them, into `into` (a multiple of kReadAlignment, as `size`): where a filesystem
// program keeps to itself where its files lie, a drive that wraps its writes shows there what was
// written past where it stops keeping. Returns the bytes read; nothing where the volume reads no
// such device, or the run may not read it (it takes root's rights, or a disk group's).
std::optional<std::size_t> readDeviceStart(const Folder &folder, unsigned char *into, std::size_t size);
