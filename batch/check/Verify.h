#pragma once

#include "TestImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Folder;

// What a check found, in the bytes a drive tester counts, in the order they were written: a run's
// files by serial, a fill's runs by their folders' numbers.
struct DataTally
{
    enum Found { Whole, Damaged, Missing, Unread };

    std::uint64_t whole = 0;
    std::uint64_t damaged = 0;
    std::uint64_t missing = 0;
    std::uint64_t unread = 0; // in files that could not be opened: neither whole nor damaged
    // The bytes written before the first damaged or missing file; nothing while none is.
    std::optional<std::uint64_t> firstLoss;
    bool lossesInOrder = true; // nothing whole after the first loss: the drive lost its end
    std::uint64_t bytesRead = 0;
    double readSeconds = 0;

    std::uint64_t total() const { return whole + damaged + missing + unread; }
    // The next file in the order of writing, of `bytes`.
    void add(Found found, std::uint64_t bytes);
    // What the next part of the writing (a fill's next folder) found.
    void append(const DataTally &later);
    // "data: 1.00 GB of 3.00 GB whole, 2.00 GB damaged, 0.0 MB missing; read at 245.3 MB/s; the
    // losses start at 1.00 GB written", in MB of 1,048,576 bytes and GB of 1,024 MB; one line, its
    // words the same whatever was found, for a script.
    std::string verdict() const;
};

// What a check of a folder written by a run found.
struct VerifyReport
{
    std::vector<std::string> faults; // one line a faulty or unreadable entry, in the order of their names
    int checked = 0;    // NNNN.bmp files of the run looked at: whole, faulty or unreadable
    int whole = 0;
    int unreadable = 0; // files that could not be opened to be read (see OpenRefused)
    int missing = 0;    // serials absent below the highest one present, or up to the run's count
    int strangers = 0;  // anything a run does not write
    int highest = 0;    // the highest serial present
    RunId run;          // the run most of the files name in their headers ({}: plain files)
    // Whether the files were read from the medium; false where a program's volume had to be read
    // through the cache of its device (see dropDeviceCache), which proves nothing of the medium.
    bool fromTheMedium = true;
    DataTally data;

    bool allWhole() const { return checked > 0 && faults.empty(); }
    // Whether anything found is wrong, rather than only not read: faulty files, missing ones,
    // entries a run does not write.
    bool anyDamage() const { return checked - whole - unreadable > 0 || missing > 0 || strangers > 0; }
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
    int unreadable = 0;   // folders that could not be read, or whose files could not, with nothing wrong found
    int empty = 0;        // folders with nothing in them: a run refused or stopped before its first file
    int runsMissing = 0;  // runs of a fill that its other runs' marks say should be here
    int outOfPlace = 0;   // runs found again, or after a later run of their fill
    int throughCache = 0; // folders read through the cache of their volume's device (see VerifyReport)

    DataTally data;

    bool allWhole() const { return whole > 0 && whole + empty == folders && runsMissing == 0 && outOfPlace == 0; }
    bool anyDamage() const { return faulty > 0 || runsMissing > 0 || outOfPlace > 0; }
    std::string summary() const;
};

// Whether folder is a volume's rather than a run's: it holds kuzuNNN folders and no NNNN.bmp.
bool holdsRuns(const Folder &folder);

// Checks every kuzuNNN folder in volume as verifyFolder() does, and that the unique runs among
// them are whole fills: each fill's runs, by their marks, in the order of the folders' numbers from
// its first to the one that says no run follows it, none missing. Throws BatchError when the
// volume's folder cannot be read.
VolumeReport verifyVolume(const Folder &volume, int readers);
