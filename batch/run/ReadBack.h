#pragma once

#include "BatchError.h"
#include "DriveMap.h"
#include "FileWriting.h"
#include "Pages.h"
#include "TestImage.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

class Folder;

// A drive that gave back other data than it was given, as a counterfeit stick does once it is
// written past what it really holds; the message says after how much, and what it holds.
struct DriveLies : BatchError
{
    using BatchError::BatchError;
};

// Reads back from the medium, while a run writes, some of what it wrote: the first block, the
// blocks of the serial's stamp and the last whole block of the folder's first file (the first a
// drive that wraps its writes onto its start writes over, from its start), of a file chosen at
// random among those finished (where a filesystem spreads its files over the drive), and of the
// last one finished (the newest bytes, where a drive that drops what lies past its real size gives
// back zeros first), and of the file whose finishing made the reading due (a reading beside the
// writers may start late, when the last file is far from where the run stood then). A reading is due whenever what is written has grown by a twentieth since the
// last one (and by a few files at least), so that a drive that stops keeping what it is given is
// caught within about 5 % of what it holds. The writers tell it of each file they finish and never
// wait for it: the readings run beside them on a thread of their own (ReadingBeside), on files
// already finished.
// Where the filesystem says where its files lie on the device (ext4, NTFS as root), a drive found
// lying is not named at once: those filesystems spread files over the whole drive, so the first lie
// may show far past what it holds. Each reading from then on reads its files whole and maps them
// onto the device, with every file finished since the last reading, and the run goes on until the
// map names what the drive holds, or ends.
class ReadBack
{
public:
    // A range of a file a reading reads.
    struct Place
    {
        std::uint64_t offset;
        std::size_t size;
    };

    // claimed: the volume's size as it says it; writers: how many files are written at once.
    ReadBack(std::uint64_t claimed, int writers);

    // A folder of `count` files of `run` starts, numbered from 1 (a fill's next run, or a run's
    // only one); while no reading is under way.
    void nextFolder(const RunId &run, int count);
    // The file of serial, made as `made`, is finished; from any writer.
    void finished(int serial, const FileIdentity &made);

    std::uint64_t written() const;
    // Whether a reading found a file lost and is making sure, while which no file should start.
    bool holding() const { return m_holding.load(); }
    // Whether a reading could not pass the cache of the volume's device (see dropDeviceCache): what
    // it read proves nothing of the drive, which may lie unseen.
    bool throughCache() const { return m_throughCache.load(); }
    // The run failed once its writers and their readings were done: every file of the folder is
    // read back, as the failure may be the drive's, and DriveLies thrown where it lied.
    void afterFailure(const Folder &folder);

private:
    friend class ReadingBeside;

    // A file as a reading finds it finished.
    struct Finished
    {
        int serial;
        FileIdentity made;
    };

    // With m_mutex held.
    bool due() const;
    std::uint64_t writtenSoFar() const;
    // Draws the folder's image, where the reading has not yet, and what it reads into.
    void prepare();
    // Reads back as said above, in folder; throws DriveLies saying what was written so far and
    // what the drive holds when a file is not what was written or cannot be read, once it can
    // name what the drive holds. From one thread at a time. afterFailure: the run failed, and every
    // file of the folder is read too, as the failure may be the drive's.
    // everyFile: the spread of files it reads takes every file of the folder.
    void check(const Folder &folder, bool afterFailure = false, bool everyFile = false);
    // The last reading of a run, once its writers are done: as check(), and a drive found lying
    // before is named now, with what its map shows.
    void finish(const Folder &folder, bool afterFailure);
    // Whether the file holds what was written at the places read, as the medium gives it back; or
    // whether another program removed it or put another file in its place, which is not the drive's
    // doing (m_takenAwayHow says which). whole: the whole file is read, and put on the map where it
    // lies on the device.
    // m_heldFor says then how much of it held from its start where all after that was lost, else 0.
    enum class Found { Held, Lost, TakenAway };
    // How much of a file a reading reads: the places, its first block alone (lost only where the
    // drive gives back nothing there, see placesFor), or all of it.
    enum class Look { Places, Start, Whole };
    Found holds(const Folder &folder, const Finished &file, Look look);
    std::span<const Place> placesFor(Look look) const;
    // Whether the folder still lists a file of the run's besides serial's. A name gone alone was
    // taken away; a folder whose names went with it, or that can no longer be read, lost them to
    // the drive: a wrap takes the names of a filesystem that keeps its folders near the drive's
    // start (fusefat then finds no folder at all), and writes over the drive's first block before
    // that block is read, where fusefat writes its own back.
    bool othersListed(const Folder &folder, int serial) const;
    // Puts what was read of the file, `size` bytes in m_whole, on the map, stretch by stretch
    // against what was written; false where the filesystem does not say where the file lies.
    bool map(const Folder &folder, int serial, std::uint64_t size);
    // What a drive that wraps holds, from how many files from the first (`fromTheFirst`, in order,
    // from serial 2 on) it has written over.
    std::uint64_t wrappedOver(const Folder &folder, const std::vector<Finished> &fromTheFirst, std::uint64_t written);
    // The same from the device's start, where the volume is a program over a device the run may
    // read: bytes of the run found there were written as far past what the drive holds.
    std::optional<std::uint64_t> wrappedAt(const Folder &folder);
    [[noreturn]] void lies(std::uint64_t holds, std::uint64_t written) const;

    // The reading's own: from one thread at a time. The run's image is drawn on the reading's
    // thread as it starts, beside the writers, not before they start.
    std::optional<TestImage> m_image;
    std::array<Place, 3> m_places{};
    Pages m_buffer; // for the largest place
    const std::uint64_t m_claimed;
    const int m_writers;
    std::uint64_t m_checkedAt = 0; // what was written at the last reading that held
    std::minstd_rand m_random;
    Pages m_whole;                        // for a whole file, once the drive is found lying
    std::uint64_t m_heldFor = 0;          // of the last file holds() found lost
    bool m_emptied = false;               // and whether the drive gave back nothing past that (see LostFile)
    std::optional<TestImage> m_wholeImage; // and what it must hold
    std::optional<std::uint64_t> m_lieAt; // what was written when the drive was first found lying
    bool m_mapped = false;                // a file read whole since had a place the system would say
    bool m_unmapped = false;              // and one had none
    std::string m_takenAwayHow;             // the last file holds() found taken away, said
    std::optional<std::string> m_takenAway; // by this reading: the first file another program took away, said
    // The file read last across the drive's end may come back whole from a cache of its newest writes.
    DriveMap m_map{TestImage::kFileSize};
    int m_readings = 0; // so far: where the spread of files read starts
    int m_readUpTo = 0; // in this folder, the serial up to which every file was read back, or under way then

    // Shared with the writers, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    RunId m_run;                      // the folder's
    std::uint64_t m_before = 0;       // bytes of the run's earlier folders
    std::vector<FileIdentity> m_made; // by serial from 1, as the writers finish them
    int m_files = 0;                  // finished in this folder
    int m_last = 0;                   // the highest serial finished in this folder
    int m_dueWith = 0;                // the serial whose finishing made the next reading due, or 0
    std::uint64_t m_dueAt;
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_throughCache{false};
};

// Reads back, as ReadBack says, beside the writers of one folder, on a thread of its own for the
// life of the object: a reading as each is due, and one more once the writers are done. A lie
// found (or a failure of the reading itself) calls `found` on that thread, to stop the writers,
// and is what rethrow() throws. The thread is stopped and joined on every way out.
class ReadingBeside
{
public:
    // Throws BatchError when no thread can be started.
    ReadingBeside(ReadBack &readBack, const Folder &folder, std::function<void()> found);
    ReadingBeside(const ReadingBeside &) = delete;
    ReadingBeside &operator=(const ReadingBeside &) = delete;

    // The writers are done: one more reading, unless readOnceMore is false (an interruption), then
    // the thread ends.
    // failed: the writers failed, and the last reading reads every file since the one before.
    void writersDone(bool readOnceMore, bool failed);
    // Waits up to a frame for the readings to be over; returns whether they are.
    bool waitAFrame(std::chrono::milliseconds frame);
    // Once they are: what they found, thrown.
    void rethrow() const;

private:
    enum class End { NotYet, ReadingOnceMore, Now };

    void read(std::stop_token stop, const Folder &folder);

    ReadBack &m_readBack;
    const std::function<void()> m_found;
    End m_end = End::NotYet;  // under m_readBack.m_mutex
    bool m_failed = false;    // under m_readBack.m_mutex
    bool m_over = false;      // under m_readBack.m_mutex
    std::exception_ptr m_failure; // set before m_over
    std::jthread m_thread;    // last: started once the rest is ready, stopped (waking its wait) and joined first
};
