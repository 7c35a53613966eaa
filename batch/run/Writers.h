#pragma once

#include "FileWriting.h"
#include "TestImage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Folder;
class ReadBack;
class Reserve;

// How many writers a run uses: one per core, up to the most that still helped when measured
// (docs/design-notes.md, "One writer for each core").
int defaultWriterCount();

// What the thread that starts the writers does while it waits for them, on that thread.
struct WriteProgress
{
    std::function<void()> fileDone; // once for each finished file
    std::function<void()> frame;    // at least once each frame, after that frame's fileDone calls
};

struct WriteResult
{
    int whole = 0;        // files finished
    std::vector<int> cut; // serials an interruption cut short, lowest first
    bool full = false;    // the next file would have eaten into the reserve
    // What each serial from the first was made as, for the files finished: what the run may open
    // again by name (see rewriteFile).
    std::vector<FileIdentity> made;
};

// "/x/kuzu000/0149.bmp", "/x/kuzu000/0149.bmp and /x/kuzu000/0150.bmp", "a, b and c": the files
// of serials in folder (as the system names it), as a user reads them.
std::string namesOfFiles(const std::string &folder, const std::vector<int> &serials);

// Writes the files of serials first to last into folder with `writers` threads, each stamping
// and writing its own copy of the test image. Serials are handed out in order. The calling thread
// only waits, a frame at a time however long a disk stalls, and reports through progress; the
// writers never wait for it.
//
// On the first failure no new file starts; files already started finish or fail. Then the
// failure of the lowest serial that failed is thrown, as BatchError, once every writer has stopped,
// naming every other file the failures left cut short.
// On an interruption (see Interruption) no new file starts and the files under way are cut short.
// run: {} for the picture, a seed and a mark for a unique run's files (see TestImage).
// reserve, when given, is asked before each file whether it may start (files start in serial
// order); the first it refuses ends the run once the files under way are done, as full. The run's
// first file, once done, is measured for it.
// readBack, when given, is told of each finished file and reads back beside the writers (see
// ReadingBeside) whenever it is due, and once more at the end, after a failure too, while the
// calling thread goes on with its frames; where the drive did not keep what it was given, the
// writers stop at their next file, and DriveLies is thrown in place of all else.
WriteResult writeNumberedFiles(const Folder &folder, int first, int last, int writers, const RunId &run,
                               const WriteProgress &progress, Reserve *reserve = nullptr, ReadBack *readBack = nullptr);
