#include "FaultyVolume.h"

#include <QFile>

#include <sys/mount.h>
#include <sys/vfs.h>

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
    : m_where(where)
{
    if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
        m_reason = QStringLiteral("no /dev/fuse on this machine");
        return;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(FAULTFS_PROGRAM), QStringList{m_backing.path(), where} + faults);
    // Mounting takes a moment; the process says why when it cannot.
    for (int tries = 0; tries < 500; ++tries) {
        if (isFuse(where))
            return;
        if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(10)) {
            m_reason = QStringLiteral("cannot mount faultfs (needs root and FUSE): ") +
                       QString::fromLocal8Bit(m_process.readAll()).trimmed();
            return;
        }
    }
    m_process.kill();
    m_process.waitForFinished();
    m_reason = QStringLiteral("faultfs did not mount within five seconds");
}

FaultyVolume::~FaultyVolume()
{
    if (isMounted())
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
}

QStringList StallGate::option(const QString &name, const QString &stall) const
{
    return {stall, name + QLatin1Char('@') + m_gate};
}

bool StallGate::reached(int seconds) const
{
    for (int tries = 0; tries <= seconds * 100; ++tries) {
        if (QFile::exists(m_gate + QStringLiteral("-reached")))
            return true;
        if (seconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void StallGate::open()
{
    QFile::remove(m_gate);
}
