#pragma once

#include "BatchError.h"
#include "FileWriting.h"
#include "Pages.h"
#include "TestImage.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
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
// back zeros first). A reading is due whenever what is written has grown by a twentieth since the
// last one (and by a few files at least), so that a drive that stops keeping what it is given is
// caught within about 5 % of what it holds. The writers tell it of each file they finish and never
// wait for it: the readings run beside them on a thread of their own (ReadingBeside), on files
// already finished.
class ReadBack
{
public:
    // A range of a file a reading reads.
    struct Place
    {
        std::uint64_t offset;
        std::size_t size;
    };

    // claimed: the volume's size as it says it.
    explicit ReadBack(std::uint64_t claimed);

    // A folder of `count` files of `run` starts, numbered from 1 (a fill's next run, or a run's
    // only one); while no reading is under way.
    void nextFolder(const RunId &run, int count);
    // The file of serial, made as `made`, is finished; from any writer.
    void finished(int serial, const FileIdentity &made);

    std::uint64_t written() const;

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
    // what the drive holds when a file is not what was written or cannot be read. Also after a
    // run has failed: where the drive lied, that is what the failure was. From one thread at a time.
    void check(const Folder &folder);
    // Whether the file holds what was written at the places read, as the medium gives it back. A
    // file someone put in its place meanwhile is not the drive's doing: it is taken as held; a name
    // gone is not.
    bool holds(const Folder &folder, const Finished &file);

    // The reading's own: from one thread at a time. The run's image is drawn on the reading's
    // thread as it starts, beside the writers, not before they start.
    std::optional<TestImage> m_image;
    std::array<Place, 3> m_places{};
    Pages m_buffer; // for the largest place
    const std::uint64_t m_claimed;
    std::uint64_t m_checkedAt = 0; // what was written at the last reading that held
    std::minstd_rand m_random;

    // Shared with the writers, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    RunId m_run;                      // the folder's
    std::uint64_t m_before = 0;       // bytes of the run's earlier folders
    std::vector<FileIdentity> m_made; // by serial from 1, as the writers finish them
    int m_files = 0;                  // finished in this folder
    int m_last = 0;                   // the highest serial finished in this folder
    std::uint64_t m_dueAt;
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
    void writersDone(bool readOnceMore);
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
    bool m_over = false;      // under m_readBack.m_mutex
    std::exception_ptr m_failure; // set before m_over
    std::jthread m_thread;    // last: started once the rest is ready, stopped (waking its wait) and joined first
};
