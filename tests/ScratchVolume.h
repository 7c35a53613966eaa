#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

// Both kinds of volume, for a test that must hold on each, named as GoogleTest shows them.
inline const auto kEachScratchVolume = testing::Values(ScratchVolume::Tmpfs, ScratchVolume::Ext4);
inline std::string scratchVolumeName(const testing::TestParamInfo<ScratchVolume::Kind> &info)
{
    return info.param == ScratchVolume::Tmpfs ? "tmpfs" : "ext4";
}
