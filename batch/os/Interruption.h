#pragma once

#include <thread>

// While one lives, SIGINT, SIGTERM and SIGHUP no longer end the process on the spot: the first
// one is noted, so that a run starts no new file, cuts the files under way where they are and
// ends with its own report; on Linux a second one ends the process at once, as the first would
// have. When the last guard ends, the handlers there were before come back and the note is
// cleared; once a signal was noted, they stay until end() instead, and any signal meanwhile ends
// the process as the first would have. A signal ignored at start stays ignored. Guards nest: a
// --fill holds one across its runs, each run another.
//
// The other half of the operating system's part, beside Folder: a port writes this file too.
class Interruption
{
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    // The first signal caught while a guard lives, or 0.
    static int caught();

    // Breaks thread out of a wait for a disk that has stalled (a FUSE or network volume), so that
    // it can cut its file; a local disk finishes the write under way instead. Only once caught().
    static void wake(std::jthread &thread);

    // Once the host has said what an interrupted run left: ends the process as signal would have
    // had nobody caught it, so that a shell, xargs or Python sees a death by it. Where the system
    // has no such death (Windows), or the signal cannot end it, returns the exit code that says
    // it instead: 128 + signal.
    static int end(int signal);
};
