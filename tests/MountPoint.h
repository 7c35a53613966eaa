#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

// The place a test volume is mounted over, and the FUSE program that serves it where there is
// one, run in the foreground so that the volume's owner holds its process. unmount() takes the
// volume away on every path: a plain unmount, else a lazy one (a file still open on the volume,
// or fusermount3 refusing a user for want of /etc/mtab), and the program ended by its process
// either way. What it could not take away it says, for the test that owned the volume to fail with.
class MountPoint
{
public:
    explicit MountPoint(const QString &where);
    MountPoint(const MountPoint &) = delete;
    MountPoint &operator=(const MountPoint &) = delete;

    // Whether anything is mounted at the place, as /proc/self/mountinfo says: it never touches the
    // volume, whose program may have hung or gone.
    bool isMounted() const { return !mountedHere().isEmpty(); }
    // Starts `program` with `arguments`, which make it mount over the place and stay in the
    // foreground, and waits until it has mounted; why it did not, or nothing. A program that
    // neither mounts nor ends within the test's time is killed, and fails the test. The program
    // ends with the test's process, should that be killed.
    QString startFuse(const QString &program, const QStringList &arguments);
    // Unmounts whatever is at the place and ends the FUSE program; what is left, or nothing.
    QString unmount();

private:
    QByteArray mountedHere() const; // the line of /proc/self/mountinfo for the place, if any

    QString m_where;
    QByteArray m_canonical; // as /proc/self/mountinfo spells the place
    QProcess m_fuse;
    QTemporaryFile m_said; // what the program says, for why it did not mount
};

// A program by name, also where a user's PATH does not look (mkfs.* and losetup live in /usr/sbin).
QString systemProgram(const QString &name);
// Runs a program found by systemProgram(), for at most `milliseconds`; empty when it succeeded,
// else what it said. What it wrote goes to `output` when one is given.
QString failureOf(const QString &name, const QStringList &arguments, int milliseconds, QByteArray *output = nullptr);
