#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A folder that fails as a disk can: a FUSE filesystem (faultfs, built with the tests) mounted
// over `where`, passing everything through to a backing folder except the faults named in
// `faults` (faultfs's options, such as --fail-write 0003.bmp@1048576). Mounting needs /dev/fuse
// and root; isMounted() says whether it worked and reason() why not.
class FaultyVolume
{
public:
    FaultyVolume(const QString &where, const QStringList &faults);
    ~FaultyVolume();
    FaultyVolume(const FaultyVolume &) = delete;
    FaultyVolume &operator=(const FaultyVolume &) = delete;

    bool isMounted() const { return m_reason.isEmpty(); }
    QString reason() const { return m_reason; }
    // Where the files really are, to look at them past the faults.
    QString backingPath() const { return m_backing.path(); }

private:
    QString m_where;
    QTemporaryDir m_backing;
    QProcess m_process;
    QString m_reason;
};

// The gate of faultfs's --stall: from the first write to the named file on, every write on the
// volume waits while the gate stands, as on a disk gone to sleep.
class StallGate
{
public:
    StallGate();

    // faultfs's options for a stall that starts at the first write to `name` (or, with
    // --stall-fsync, at the first time it is written through to the medium).
    QStringList option(const QString &name, const QString &stall = QStringLiteral("--stall")) const;
    // Whether the stall has begun, waiting up to `seconds` for it.
    bool reached(int seconds = 0) const;
    // The disk wakes up.
    void open();

private:
    QTemporaryDir m_folder;
    QString m_gate;
};
