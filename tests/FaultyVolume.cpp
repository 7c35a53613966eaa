/*
 * Mounts FUSE test volumes and holds the gate that keeps a stalled one asleep. A volume that
 * cannot be mounted records a reason, while one that cannot be unmounted fails the test. The gate
 * is a file that the test removes to end the stall; a watchdog thread removes it at the deadline
 * if the test has not.
 */
#include "FaultyVolume.h"

#include "TestDeadline.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

FaultyVolume::FaultyVolume(const QString &where, const QStringList &faults)
    : FaultyVolume(QStringLiteral(FAULTFS_PROGRAM), where, faults)
{
}

FaultyVolume::FaultyVolume(const QString &program, const QString &where, const QStringList &arguments)
    : m_place(where)
{
    if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
        m_reason = QStringLiteral("no /dev/fuse on this machine");
        return;
    }
    if (const QString failure = m_place.startFuse(program, QStringList{m_backing.path(), where} + arguments); !failure.isEmpty())
        m_reason = QStringLiteral("cannot mount %1 (needs FUSE, and fusermount3 for a user): %2").arg(QFileInfo(program).fileName(), failure);
}

FaultyVolume::~FaultyVolume()
{
    // Done in the body because the backing folder, a member, is destroyed right after it.
    if (const QString left = m_place.unmount(); !left.isEmpty())
        ADD_FAILURE() << "taking a FUSE test volume away left " << left.toStdString();
}

StallGate::StallGate()
    : m_gate(m_folder.filePath(QStringLiteral("gate")))
{
    QFile gate(m_gate);
    (void)gate.open(QIODevice::WriteOnly);
    m_watchdog = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        // The predicate is never true, so spurious wake-ups go back to waiting: only the deadline
        // or a stop request ends this.
        if (m_woken.wait_until(lock, stop, TestDeadline::wakeUp(), [] { return false; }) || stop.stop_requested())
            return;
        // Looked at before the removal, so a gate the test has already opened does not count as
        // forced.
        m_forced = QFile::exists(m_gate);
        QFile::remove(m_gate);
    });
}

StallGate::~StallGate()
{
    // The watchdog has to end before m_forced is read, or it could still change it.
    m_watchdog.request_stop();
    m_watchdog.join();
    EXPECT_FALSE(m_forced) << "the disk was still asleep at half the test's time, so the gate was opened by force: "
                              "what the test waited for while it slept never came";
}

QStringList StallGate::option(const QString &name, const QString &stall) const
{
    // For 0003.bmp this gives two arguments: --stall, and 0003.bmp@ followed by the gate's path.
    return {stall, name + QLatin1Char('@') + m_gate};
}

bool StallGate::reached() const
{
    return QFile::exists(m_gate + QStringLiteral("-reached"));
}

bool StallGate::awaitReached() const
{
    while (!reached()) {
        if (TestDeadline::Clock::now() >= TestDeadline::wakeUp())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void StallGate::open()
{
    QFile::remove(m_gate);
}
