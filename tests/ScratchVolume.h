#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A small volume mounted for the life of the object, to fill a disk for real: a tmpfs, or an
// ext4 file system made in an image file, the kind of volume a user's program folder is likely
// to be on. Mounting needs root (and loop devices for ext4); isMounted() says whether it
// worked and reason() why not.
class ScratchVolume
{
public:
    enum Kind { Tmpfs, Ext4 };

    ScratchVolume(Kind kind, const QString &where, qint64 bytes);
    ~ScratchVolume();
    ScratchVolume(const ScratchVolume &) = delete;
    ScratchVolume &operator=(const ScratchVolume &) = delete;

    bool isMounted() const { return m_reason.isEmpty(); }
    QString reason() const { return m_reason; }

private:
    // Each returns why it failed, or nothing.
    QString mountTmpfs(qint64 bytes);
    QString mountExt4(qint64 bytes);

    QString m_where;
    std::unique_ptr<QTemporaryDir> m_imageFolder;
    QString m_reason;
};
