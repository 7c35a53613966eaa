#pragma once

#include "MountPoint.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A small volume mounted over `where` for the life of the object, to fill a disk for real: a
// tmpfs, or a filesystem made in an image file of its own (removed with the object), of each kind
// a user's folder is likely to be on. The kernel's own filesystems need root and loop devices;
// exFAT, FAT and NTFS go through their FUSE programs, which need /dev/fuse (and root for NTFS).
// isMounted() says whether it worked and reason() why not. It goes with the object whatever holds
// it (MountPoint), its loop device with it, and the test fails with whatever could not go.
class ScratchVolume
{
public:
    enum Kind {
        Tmpfs,
        Ext4,        // data=ordered, ext4's default
        Ext4Journal, // data=journal: file data goes through the journal too
        Xfs,
        Btrfs,
        BtrfsZstd,   // compress-force=zstd: what a file takes on the medium is not its size
        Exfat,       // exfat-fuse
        Vfat,        // fusefat
        Ntfs,        // ntfs-3g
        NtfsOwners,  // ntfs-3g keeping each file's owner and permissions (-o permissions), as on Windows
    };

    // The volume holds `bytes`, or the least its kind can be made with (xfs and btrfs have a floor).
    ScratchVolume(Kind kind, const QString &where, qint64 bytes);
    ~ScratchVolume();
    ScratchVolume(const ScratchVolume &) = delete;
    ScratchVolume &operator=(const ScratchVolume &) = delete;

    bool isMounted() const { return m_reason.isEmpty(); }
    QString reason() const { return m_reason; }
    // The image file that holds the volume, to reach its medium past the filesystem; empty for a tmpfs.
    QString imagePath() const { return m_image; }
    // As after a power cut, now: what the medium holds at this moment, mounted in the volume's place,
    // with nothing the volume still had in memory. Returns why it could not be done, or nothing.
    QString remountAsAfterAPowerCut();
    // The least size a volume of this kind can be made with.
    static qint64 smallestBytes(Kind kind);
    // tmpfs, ext4, ext4_journal, xfs, btrfs, btrfs_zstd, exfat, vfat, ntfs, ntfs_owners.
    static std::string name(Kind kind);

private:
    // Each returns why it failed, or nothing.
    QString mountTmpfs(qint64 bytes);
    QString mountImage(Kind kind, qint64 bytes);
    QString mountExisting(); // the image in m_image
    QString unmount(); // what was left

    Kind m_kind;
    QString m_where;
    MountPoint m_place;
    QString m_loopDevice; // the one attached to m_image here, if any
    std::unique_ptr<QTemporaryDir> m_imageFolder;
    QString m_image;
    QString m_reason;
};

// How GoogleTest shows a kind.
inline std::string scratchVolumeName(const testing::TestParamInfo<ScratchVolume::Kind> &info)
{
    return ScratchVolume::name(info.param);
}

// The kernel's two everyday kinds, for a test that must hold on a memory and a disk volume.
inline const auto kEachScratchVolume = testing::Values(ScratchVolume::Tmpfs, ScratchVolume::Ext4);
// Every kind, for a behaviour that touches free space, allocation, durability or reading.
inline const auto kEveryScratchVolume = testing::Values(
    ScratchVolume::Ext4, ScratchVolume::Ext4Journal, ScratchVolume::Xfs, ScratchVolume::Btrfs, ScratchVolume::BtrfsZstd,
    ScratchVolume::Tmpfs, ScratchVolume::Exfat, ScratchVolume::Vfat, ScratchVolume::Ntfs);
