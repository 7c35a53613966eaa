#pragma once

#include "ImageCount.h"
#include "TestImage.h"
#include "Writers.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Folder;

// What a run needs from the window that starts it. A run reports only through these
// operations, so it can be driven from tests and benchmarks without a window. Texts are UTF-8.
class BatchHost
{
public:
    virtual ~BatchHost() = default;

    // The count display's text (Label0's caption). A run asks for it as it starts and again as its
    // progress bar starts, and takes the number from the first answer.
    virtual std::string readImageCount() const = 0;
    virtual void busyOn() = 0;
    virtual void busyOff() = 0;
    // Minimum 0, then the maximum, then position 0, then visible.
    virtual void progressStart(int maximum) = 0;
    virtual void progressStep() = 0;
    // At least once each frame while files are being written, however long the disk takes: a
    // window paints here and keeps answering its desktop.
    virtual void progressFrame() {}
    virtual void progressHide() = 0;
    // Modal, OK button only, no icon; returns when the user has closed it.
    virtual void showMessage(const std::string &text, const std::string &caption) = 0;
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

// How a run ended, for a host that says more than the messages do (the command line's exit code).
struct BatchOutcome
{
    enum Kind { Written, NoFolderFree, NotEnoughRoom, Interrupted };
    Kind kind;
    std::string folder{}; // the batch folder, as the system names it; empty when none was made or kept
    int count = 0;     // the files it was to write
    int whole = 0;     // the files it finished
    std::vector<int> cut{}; // serials an interruption cut short
    int signal = 0;       // the signal that interrupted it
    int folders = 0;      // --fill: the folders written
    std::uint64_t freeBytes = 0; // --fill: what the volume had free at the end
};

// "interrupted after 148 of 1000 files; /x/kuzu000/0149.bmp is cut short"
std::string describeInterruption(const BatchOutcome &outcome);

// One click on "execute": picks the next free kuzuNNN folder beside the program,
// applies the space rule and writes the numbered bitmap files into it. Before each file the
// volume is looked at again: a file that would eat into the 500 MB reserve (another program may
// have taken the room meanwhile) is not started, and the run ends NotEnoughRoom with the refusal's
// box, keeping the files it wrote (count and whole say how many). Failures
// are thrown as BatchError after the busy cursor and progress bar are restored.
// SIGINT, SIGTERM and SIGHUP during the run end it as Interrupted, with no message shown.
BatchOutcome runBatch(BatchHost &host, const BatchEnvironment &environment);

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
// if any, the files and folders written and the free space left), NoFolderFree (with the message
// shown) or Interrupted; failures are thrown as BatchError.
BatchOutcome fillVolume(BatchHost &host, const BatchEnvironment &environment, std::int64_t leaveMegabytes,
                        const std::function<void(const std::string &folder)> &folderWritten);
