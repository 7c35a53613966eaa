#pragma once

#include "TestImage.h"

#include <string>
#include <vector>

class Folder;

// What a check of a folder written by a run found.
struct VerifyReport
{
    std::vector<std::string> faults; // one line a faulty entry, in the order of their names
    int checked = 0;    // NNNN.bmp files read
    int whole = 0;
    int missing = 0;    // serials absent below the highest one present, or up to the run's count
    int strangers = 0;  // anything a run does not write
    int highest = 0;    // the highest serial present
    RunId run;          // the run most of the files name in their headers ({}: plain files)
    // Whether the files were read from the medium; false where a program's volume had to be read
    // through the cache of its device (see dropDeviceCache), which proves nothing of the medium.
    bool fromTheMedium = true;

    bool allWhole() const { return checked > 0 && faults.empty(); }
    std::string summary() const;
};

// Checks that folder holds a run's files and nothing else: NNNN.bmp from 0001 on without gaps, up
// to `count` when it is not 0, else up to the count a unique run's files carry (see RunMark), each
// one exactly the bytes of its serial (see FileCheck), as read from the medium once what is pending
// there is written out. Files are read by `readers` threads at once. Throws BatchError when the
// folder itself cannot be read, or memory or threads run short.
VerifyReport verifyFolder(const Folder &folder, int readers, int count = 0);

// What a check of a volume's folder, one holding kuzuNNN folders, found.
struct VolumeReport
{
    // In the order of the folders: each one's faulty entries ("kuzu001/0003.bmp: ..."), then its
    // summary ("kuzu001: 400 files checked: ..."), or why it could not be read; then each gap in
    // the runs of a fill.
    std::vector<std::string> lines;
    int folders = 0;
    int whole = 0;
    int faulty = 0;
    int unreadable = 0;
    int runsMissing = 0;  // runs of a fill that its other runs' marks say should be here
    int outOfPlace = 0;   // runs found again, or after a later run of their fill
    int throughCache = 0; // folders read through the cache of their volume's device (see VerifyReport)

    bool allWhole() const { return folders > 0 && whole == folders && runsMissing == 0 && outOfPlace == 0; }
    std::string summary() const;
};

// Whether folder is a volume's rather than a run's: it holds kuzuNNN folders and no NNNN.bmp.
bool holdsRuns(const Folder &folder);

// Checks every kuzuNNN folder in volume as verifyFolder() does, and that the unique runs among
// them are whole fills: each fill's runs, by their marks, in the order of the folders' numbers from
// its first to the one that says no run follows it, none missing. Throws BatchError when the
// volume's folder cannot be read.
VolumeReport verifyVolume(const Folder &volume, int readers);
