#pragma once

#include "MountPoint.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A folder that fails as a disk can: a FUSE filesystem (faultfs, built with the tests) mounted
// over `where`, passing everything through to a backing folder except the faults named in
// `faults` (faultfs's options, such as --fail-write 0003.bmp@1048576). Mounting needs /dev/fuse
// that the user may open (and fusermount3, for a user other than root); isMounted() says whether
// it worked and reason() why not. The volume goes with the object whatever holds it (MountPoint),
// the test failing with whatever could not go, or with the test's process should that be killed.
class FaultyVolume
{
public:
    FaultyVolume(const QString &where, const QStringList &faults);
    // Another of the tests' FUSE programs, which takes its arguments as faultfs does (lyingdrive, a
    // drive that keeps less than it says): PROGRAM BACKING WHERE ARGUMENTS..., BACKING being
    // backingPath().
    FaultyVolume(const QString &program, const QString &where, const QStringList &arguments);
    ~FaultyVolume();
    FaultyVolume(const FaultyVolume &) = delete;
    FaultyVolume &operator=(const FaultyVolume &) = delete;

    bool isMounted() const { return m_reason.isEmpty(); }
    QString reason() const { return m_reason; }
    // Where the files really are, to look at them past the faults.
    QString backingPath() const { return m_backing.path(); }

private:
    MountPoint m_place;
    QTemporaryDir m_backing;
    QString m_reason;
};

// The gate of faultfs's --stall: from the first write to the named file on, every write on the
// volume waits while the gate stands, as on a disk gone to sleep. Should the test never open it,
// it opens by itself at TestDeadline::wakeUp(), so that a run waiting on the disk ends within the
// test's time, and the test fails saying so.
class StallGate
{
public:
    StallGate();
    ~StallGate();
    StallGate(const StallGate &) = delete;
    StallGate &operator=(const StallGate &) = delete;

    // faultfs's options for a stall that starts at the first write to `name` (or, with
    // --stall-fsync, at the first time it is written through to the medium).
    QStringList option(const QString &name, const QString &stall = QStringLiteral("--stall")) const;
    // Whether the stall has begun.
    bool reached() const;
    // Waits for the stall to begin, until the gate would open by itself; whether it began.
    bool awaitReached() const;
    // The disk wakes up.
    void open();

private:
    QTemporaryDir m_folder;
    QString m_gate;
    std::atomic<bool> m_forced{false};
    std::mutex m_mutex;
    std::condition_variable_any m_woken;
    std::jthread m_watchdog;
};
