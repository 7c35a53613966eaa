/*
 * Makes an ext4 file system inside a regular file and mounts it for as long as the object lives.
 * The constructor sizes the image, formats it, then mounts it, stopping at the first step that
 * fails and keeping that step's message as the reason. The destructor unmounts only what was
 * mounted.
 */
#include "Ext4Volume.h"

#include <QFile>
#include <QProcess>

#include <sys/mount.h>

namespace {

// Runs a command; empty when it succeeded, else what it said.
QString failureOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started at all; errorString() tells that from a
    // timeout.
    if (!process.waitForFinished(60000))
        return program + QStringLiteral(": ") + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()).trimmed();
    return {};
}

} // namespace

Ext4Volume::Ext4Volume(const QString &where, qint64 bytes)
    : m_where(where)
{
    const QString image = m_imageFolder.filePath(QStringLiteral("volume.ext4"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
        m_reason = QStringLiteral("cannot make an image file: %1").arg(file.errorString());
        return;
    }
    file.close();
    m_reason = failureOf(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image});
    if (m_reason.isEmpty())
        m_reason = failureOf(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, where});
    m_mounted = m_reason.isEmpty();
    if (!m_mounted)
        m_reason = QStringLiteral("cannot mount a small ext4 volume (needs root and loop devices): %1").arg(m_reason);
}

// The unmount is lazy, so files still open do not hold it up, and it comes before the image's
// folder is removed with the members.
Ext4Volume::~Ext4Volume()
{
    // The loop device mount(8) set up goes with the last unmount.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
}
