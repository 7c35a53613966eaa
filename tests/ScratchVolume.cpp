#include "ScratchVolume.h"

#include "TestDeadline.h"

#include <QFile>
#include <QProcess>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

// Runs a command; empty when it succeeded, else what it said.
QString failureOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(TestDeadline::millisecondsLeft()))
        return program + QStringLiteral(": ") + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()).trimmed();
    return {};
}

} // namespace

ScratchVolume::ScratchVolume(Kind kind, const QString &where, qint64 bytes)
    : m_where(where)
{
    m_reason = kind == Tmpfs ? mountTmpfs(bytes) : mountExt4(bytes);
}

ScratchVolume::~ScratchVolume()
{
    // A loop device that mount(8) set up goes with the last unmount.
    if (isMounted())
        ::umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
}

QString ScratchVolume::mountTmpfs(qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(m_where).constData(), "tmpfs", 0, options.constData()) == 0)
        return {};
    return QStringLiteral("cannot mount a tmpfs (needs root): %1").arg(QString::fromUtf8(std::strerror(errno)));
}

QString ScratchVolume::mountExt4(qint64 bytes)
{
    m_imageFolder = std::make_unique<QTemporaryDir>();
    const QString image = m_imageFolder->filePath(QStringLiteral("volume.ext4"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
        return QStringLiteral("cannot make an image file: %1").arg(file.errorString());
    file.close();
    QString failure = failureOf(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image});
    if (failure.isEmpty())
        failure = failureOf(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, m_where});
    if (failure.isEmpty())
        return {};
    return QStringLiteral("cannot mount a small ext4 volume (needs root and loop devices): %1").arg(failure);
}
