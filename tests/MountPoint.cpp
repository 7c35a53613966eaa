#include "MountPoint.h"

#include "TestDeadline.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// Long enough for an unmount or for a program to end after its volume has gone; short enough
// that a volume whose program has hung still goes before ctest stops the test.
constexpr int kGoing = 5000;

// A path as /proc/self/mountinfo writes it: a space, tab, newline or backslash as a backslash and
// three octal digits.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray path;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            path += char(field.mid(i + 1, 3).toInt(nullptr, 8));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

} // namespace

QString systemProgram(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

QString failureOf(const QString &name, const QStringList &arguments, int milliseconds, QByteArray *output)
{
    const QString path = systemProgram(name);
    if (path.isEmpty())
        return name + QStringLiteral(" is not installed");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    if (!process.waitForFinished(milliseconds)) {
        const QString failure = name + QStringLiteral(": ") + process.errorString();
        process.kill();
        process.waitForFinished();
        return failure;
    }
    const QByteArray said = process.readAll();
    if (output)
        *output = said;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return name + QStringLiteral(": ") + QString::fromLocal8Bit(said).trimmed();
    return {};
}

MountPoint::MountPoint(const QString &where)
    : m_where(where)
{
    // Taken before anything is mounted there: looking at the place then could wait on a hung volume.
    const QString canonical = QFileInfo(where).canonicalFilePath();
    m_canonical = QFile::encodeName(canonical.isEmpty() ? where : canonical);
}

QByteArray MountPoint::mountedHere() const
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return {};
    // ID, parent ID, device, root, mount point, ...
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && unescaped(fields[4]) == m_canonical)
            return line;
    }
    return {};
}

QString MountPoint::startFuse(const QString &program, const QStringList &arguments)
{
    const QString name = QFileInfo(program).fileName();
    const QString path = systemProgram(program);
    if (path.isEmpty())
        return name + QStringLiteral(" is not installed");
    if (!m_said.isOpen() && !m_said.open())
        return QStringLiteral("%1: cannot make a file for what it says: %2").arg(name, m_said.errorString());
    // To a file, since a pipe that nobody reads would stall a program that says something for
    // every write (fusefat, exfat-fuse -d).
    m_fuse.setProcessChannelMode(QProcess::MergedChannels);
    m_fuse.setStandardOutputFile(m_said.fileName(), QIODevice::Truncate);
    // Ended with the test, however the test ends: a test killed at its time limit (or by hand) runs
    // none of its own clean-up, and a FUSE program ends on SIGTERM by taking its volume away.
    m_fuse.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_fuse.start(path, arguments);
    while (!TestDeadline::passed()) {
        if (isMounted())
            return {};
        if (m_fuse.state() == QProcess::NotRunning || m_fuse.waitForFinished(10)) {
            m_said.seek(0);
            const QByteArray said = m_said.readAll().trimmed();
            return name + QStringLiteral(": ") + (said.isEmpty() ? m_fuse.errorString() : QString::fromLocal8Bit(said));
        }
    }
    m_fuse.kill();
    m_fuse.waitForFinished();
    const QString reason = name + QStringLiteral(" did not mount within the test's time");
    ADD_FAILURE() << reason.toStdString();
    return reason;
}

QString MountPoint::unmount()
{
    const QByteArray where = QFile::encodeName(m_where);
    const bool root = ::geteuid() == 0;
    QStringList tried; // what each way that failed said
    const auto attempt = [&](const QString &name, const QStringList &arguments) {
        if (const QString failure = failureOf(name, arguments, kGoing); !failure.isEmpty())
            tried << failure;
    };
    bool plain = true;
    if (isMounted()) {
        // A user may unmount only through fusermount3, which will not without /etc/mtab, or
        // through umount(8), which lets a user take away a FUSE mount of the user's own.
        if (!root)
            attempt(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_where});
        else if (::umount2(where.constData(), 0) != 0)
            tried << QStringLiteral("umount: ") + QString::fromLocal8Bit(std::strerror(errno));
        plain = !isMounted();
    }
    if (!plain && !root) {
        attempt(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), m_where});
        if (isMounted())
            attempt(QStringLiteral("umount"), {QStringLiteral("-l"), m_where});
    } else if (!plain && ::umount2(where.constData(), MNT_DETACH) != 0) {
        tried << QStringLiteral("umount -l: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    // A FUSE program ends once its volume has gone; one whose volume went lazily, and so may still
    // be open somewhere, or that does not end, is ended, so that nothing is left serving it.
    if (m_fuse.state() != QProcess::NotRunning && (!plain || !m_fuse.waitForFinished(kGoing))) {
        m_fuse.terminate();
        if (!m_fuse.waitForFinished(kGoing)) {
            m_fuse.kill();
            m_fuse.waitForFinished(kGoing);
        }
    }

    QStringList left;
    if (const QByteArray line = mountedHere(); !line.isEmpty())
        left << QStringLiteral("a volume still mounted at %1 (%2)").arg(m_where, QString::fromLocal8Bit(line));
    if (m_fuse.state() != QProcess::NotRunning)
        left << QStringLiteral("%1 (pid %2) still running").arg(QFileInfo(m_fuse.program()).fileName()).arg(m_fuse.processId());
    QString said = left.join(QStringLiteral("; "));
    if (!said.isEmpty() && !tried.isEmpty())
        said += QStringLiteral(", after ") + tried.join(QStringLiteral("; "));
    return said;
}
