#pragma once

#include <string>
#include <vector>

class Folder;

// What a check of a folder written by a run found.
struct VerifyReport
{
    std::vector<std::string> faults; // one line a faulty entry, in the order of their names
    int checked = 0;    // NNNN.bmp files read
    int whole = 0;
    int missing = 0;    // serials absent below the highest one present, or up to the count asked for
    int strangers = 0;  // anything a run does not write
    int highest = 0;    // the highest serial present

    bool allWhole() const { return checked > 0 && faults.empty(); }
    std::string summary() const;
};

// Checks that folder holds a run's files and nothing else: NNNN.bmp from 0001 on without gaps, up
// to `count` when it is not 0, each one exactly the bytes of its serial (see FileCheck), as read
// from the medium once what is pending there is written out. Files are read by `readers` threads
// at once. Throws BatchError when the folder itself cannot be read, or memory or threads run short.
VerifyReport verifyFolder(const Folder &folder, int readers, int count = 0);
