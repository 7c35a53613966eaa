#pragma once

#include "ImageCount.h"
#include "TestImage.h"
#include "Writers.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Folder;

// What a run needs from the host that starts it: a window's busy cursor and progress bar, a
// terminal's progress line, or nothing. A run reports only through these operations and its
// outcome, so it can be driven from tests and benchmarks without a window.
class BatchHost
{
public:
    virtual ~BatchHost() = default;

    virtual void busyOn() {}
    virtual void busyOff() {}
    // Minimum 0, then the maximum, then position 0, then visible.
    virtual void progressStart(int /*maximum*/) {}
    virtual void progressStep() {}
    // At least once each frame while files are being written, however long the disk takes: a
    // window paints here and keeps answering its desktop.
    virtual void progressFrame() {}
    virtual void progressHide() {}
    // Before the first file: what the run reads back comes through the cache of the volume's
    // device (a FUSE volume over a device the user may not read past its cache), so it cannot see
    // a drive that keeps less than it says.
    virtual void readingThroughCache() {}
};

// Where a run writes, what time it is and how much room there is. The real
// program uses forThisProgram() with its host's clock; tests put a run beside a temporary "program".
struct BatchEnvironment
{
    std::string programFolder; // as the system names it, ending with a separator
    std::function<std::string()> timeOfDay;
    std::function<std::int32_t(const Folder &programFolder)> freeDiskMegabytes;
    int writers = defaultWriterCount();
    // The window keeps the empty folder of a refused run, as it always has; a script has no use for it.
    bool keepRefusedFolder = true;
    // Done means on the medium: every file and the folder's entry, before the end time is taken.
    bool durable = false;
    // 0: the picture, as the window writes; any other: a unique run drawn from this seed. The runs
    // of a fill take seed, seed + 1, ... one each, so it must leave room below 2^32 for 1000.
    std::uint32_t seed = 0;

    static BatchEnvironment forThisProgram(std::function<std::string()> timeOfDay);
};

// How a run ended, with the figures a host needs to say it in its own words.
struct BatchOutcome
{
    enum Kind {
        Written,       // every file written; a fill: the volume full to its reserve (folders 0: it was already)
        NoFolderFree,  // kuzu000 to kuzu999 are all taken: nothing written
        NotEnoughRoom, // refused by the space rule before its first file
        StoppedByReserve, // the next file would have eaten into the reserve: what it wrote stays, whole
        Interrupted,   // by a signal or the session's end (signal), cut short where it was (cut)
        Failed,        // reason: what failed, with the path and the system's reason
        DriveLies,     // a run read back other data than it wrote; reason: after how much, and what the drive holds
    };
    Kind kind = Written;
    std::string folder{}; // the batch folder (a fill: the last written), as the system names it; empty when none was made or kept
    int count = 0;      // the files it was to write (a fill: the last run's)
    int whole = 0;      // the files it finished (a fill: in all its runs)
    std::vector<int> cut{}; // serials an interruption cut short
    int signal = 0;
    int folders = 0;              // a fill: the folders written
    std::int32_t freeMegabytes = 0; // NotEnoughRoom, StoppedByReserve: the room there was as the run was refused or stopped
    std::uint64_t freeBytes = 0;  // a fill: what the volume had free at the end
    std::string started{};        // Written: the times of day the run started and ended, by the host's clock
    std::string ended{};
    std::string reason{};         // Failed, DriveLies
    std::uint64_t bytesWritten = 0; // of the files finished
    double seconds = 0;           // from the run's start to its end
    bool throughCache = false;    // what it read back came through the device's cache: the drive is not checked
};

// "interrupted after 148 of 1000 files; /x/kuzu000/0149.bmp is cut short"
std::string describeInterruption(const BatchOutcome &outcome);

// One click on "execute": picks the next free kuzuNNN folder beside the program, applies the space
// rule to `count` files and writes the numbered bitmap files into it. Before each file the volume
// is looked at again: a file that would eat into the reserve (another program may have taken the
// room meanwhile) is not started, and the run ends StoppedByReserve, keeping the files it wrote
// (count and whole say how many). What it writes is read back as it goes, as a fill's is: a drive
// that does not give back what it was given ends it as DriveLies. Every outcome, a failure too,
// comes back once the busy cursor and progress bar are restored; SIGINT, SIGTERM and SIGHUP during
// the run end it as Interrupted.
BatchOutcome runBatch(BatchHost &host, const BatchEnvironment &environment, int count);

// The next run of a fill at `place` where `fit` more files fit: all of them when one run holds
// them (the last run); a full run when two full runs fit; else half, so that the last run has
// thousands of files' room to spare, whatever the filesystem spends on names and maps beyond the
// estimate, and a run that says another follows it is never the last.
RunMark nextRunOfFill(std::uint64_t fit, int place);

// Runs into the program folder of environment, one after another and each of up to 9999 files,
// until one more file would leave less than `leaveMegabytes` free, looked at before each file (see
// Reserve). Where fewer than two full runs fit, the room is shared between two, so that the last
// never finds the volume full before it: a unique run's mark says whether another follows, and a
// fill of unique runs ends with the one that says none does (should the volume still have room
// after it, the runs that take it make a fill of their own). A unique run the reserve ends early
// has its files' marks written again to say where it ended. folderWritten hears of each folder as
// its run ends. Returns Written once the volume is full to its reserve (the last folder written,
// if any, the files and folders written and the free space left), NoFolderFree, Interrupted,
// DriveLies (what it read back was not what it wrote) or Failed.
BatchOutcome fillVolume(BatchHost &host, const BatchEnvironment &environment, std::int64_t leaveMegabytes,
                        const std::function<void(const std::string &folder)> &folderWritten);
