#include "FaultyVolume.h"

#include "TestDeadline.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

constexpr long kFuseMagic = 0x65735546;

bool isFuse(const QString &where)
{
    struct statfs volume {};
    return ::statfs(QFile::encodeName(where).constData(), &volume) == 0 && volume.f_type == kFuseMagic;
}

} // namespace

FaultyVolume::FaultyVolume(const QString &where, const QStringList &faults)
    : FaultyVolume(QStringLiteral(FAULTFS_PROGRAM), where, faults)
{
}

FaultyVolume::FaultyVolume(const QString &program, const QString &where, const QStringList &arguments)
    : m_where(where)
{
    if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
        m_reason = QStringLiteral("no /dev/fuse on this machine");
        return;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, QStringList{m_backing.path(), where} + arguments);
    // Mounting takes a moment; the process says why when it cannot.
    while (TestDeadline::Clock::now() < TestDeadline::wakeUp()) {
        if (isFuse(where))
            return;
        if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(10)) {
            m_reason = QStringLiteral("cannot mount %1 (needs FUSE, and fusermount3 for a user): ").arg(QFileInfo(program).fileName()) +
                       QString::fromLocal8Bit(m_process.readAll()).trimmed();
            return;
        }
    }
    m_process.kill();
    m_process.waitForFinished();
    m_reason = QStringLiteral("%1 did not mount within half the test's time").arg(QFileInfo(program).fileName());
    ADD_FAILURE() << m_reason.toStdString();
}

FaultyVolume::~FaultyVolume()
{
    // faultfs ends once its volume is unmounted; a user may unmount only through fusermount3.
    if (isMounted() && QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), m_where}) != 0 &&
        ::geteuid() == 0)
        ::umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished();
}

StallGate::StallGate()
    : m_gate(m_folder.filePath(QStringLiteral("gate")))
{
    QFile gate(m_gate);
    (void)gate.open(QIODevice::WriteOnly);
    m_watchdog = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        if (m_woken.wait_until(lock, stop, TestDeadline::wakeUp(), [] { return false; }) || stop.stop_requested())
            return;
        m_forced = QFile::exists(m_gate);
        QFile::remove(m_gate);
    });
}

StallGate::~StallGate()
{
    m_watchdog.request_stop();
    m_watchdog.join();
    EXPECT_FALSE(m_forced) << "the disk was still asleep at half the test's time, so the gate was opened by force: "
                              "what the test waited for while it slept never came";
}

QStringList StallGate::option(const QString &name, const QString &stall) const
{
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
