#pragma once

#include "BatchError.h"
#include "DriveMap.h"
#include "FileWriting.h"
#include "Pages.h"
#include "TestImage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

class Folder;

// A drive that gave back other data than it was given, as a counterfeit stick does once it is
// written past what it really holds; the message says after how much, and what it holds.
struct DriveLies : BatchError
{
    using BatchError::BatchError;
};

// Reads back from the medium, while a run writes, some of what it wrote: the folder's first file
// (the first a drive that wraps its writes onto its start writes over), a file chosen at random
// among those written, and the last one written. A reading is due whenever what is written has
// grown by a twentieth since the last one (and by a few files at least), so that a drive that
// stops keeping what it is given is caught within about 5 % of what it holds.
// Where the filesystem says where its files lie on the device (ext4, NTFS as root), a drive found
// lying is not named at once: those filesystems spread files over the whole drive, so the first lie
// may show far past what it holds. Each reading from then on maps what it reads onto the device, and
// the fill goes on until the map names what the drive holds, or ends.
// The writers tell it of each file they finish, and start none while a reading is due; the readings
// run on the thread that waits for them.
class ReadBack
{
public:
    // claimed: the volume's size as it says it. Throws std::bad_alloc.
    explicit ReadBack(std::uint64_t claimed);

    // A folder of `count` files of `run` starts, numbered from 1 (a fill's next run, or a run's only one).
    void nextFolder(const RunId &run, int count);
    // The file of serial, made as `made`, is finished; from any writer.
    void finished(int serial, const FileIdentity &made);
    bool due() const;
    // Reads back as said above, in folder; throws DriveLies saying what was written so far and
    // what the drive holds when a file is not what was written or cannot be read. Also after a
    // run has failed: where the drive lied, that is what the failure was.
    // afterFailure: the run failed, and every file done since the last reading is read too.
    void check(const Folder &folder, bool afterFailure = false);
    // The last reading of a run, once its writers are done, or after it failed: as check(), and a
    // drive found lying before is named now, with what its map shows.
    void finish(const Folder &folder, bool afterFailure);

    std::uint64_t written() const;

private:
    // Whether serial's file holds what was written, as the medium gives it back. A file someone
    // put in its place meanwhile is not the drive's doing: it is taken as held; a name gone is not.
    // mapping: where it lies on the device, each stretch read is put on the map.
    bool holds(const Folder &folder, int serial, bool mapping);
    bool isDone(int serial) const { return m_done[std::size_t(serial - 1)].load(std::memory_order_acquire); }
    // Puts what was read of serial's file on the map, stretch by stretch against what was written; false
    // where the filesystem does not say where the file lies.
    bool map(const Folder &folder, int serial, std::uint64_t size);
    // What a drive that wraps holds, from how many files from the first it has written over.
    std::uint64_t wrappedOver(const Folder &folder, int last, std::uint64_t written);
    [[noreturn]] void lies(std::uint64_t holds) const;

    TestImage m_image;
    Pages m_buffer;
    const std::uint64_t m_claimed;
    std::uint64_t m_before = 0;   // bytes of the run's earlier folders
    std::vector<FileIdentity> m_made; // by serial from 1, as the writers finish them
    std::unique_ptr<std::atomic<bool>[]> m_done; // by serial from 1: whether m_made holds it yet
    std::atomic<int> m_files{0};  // finished in this folder
    std::atomic<int> m_last{0};   // the highest serial finished in this folder
    std::uint64_t m_checkedAt = 0; // what was written at the last reading that held
    std::atomic<std::uint64_t> m_dueAt;
    int m_readUpTo = 0; // the last serial finished at the last reading
    std::minstd_rand m_random;
    std::optional<std::uint64_t> m_lieAt; // what was written when the drive was first found lying
    bool m_mapped = false;                // a file read back since had a place the system would say
    bool m_unmapped = false;              // and one had none
    DriveMap m_map;
};
