#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

class FaultyVolume;

// A counterfeit drive, as USB sticks and SD cards are sold: it says it holds `advertisedBytes` and
// keeps only `realBytes` (lyingdrive, built with the tests, is the drive), attached to a loop
// device, formatted as such a stick ships or as a user formats it, and mounted over `where` for
// the life of the object. Loop devices need root; isMounted() says whether it worked and reason()
// why not. Everything it made goes with it, however the test went, and the test fails if anything
// stays behind: a mount, the loop device, a FUSE program, the drive's store.
// NTFS keeps a copy of the start of its file table in the middle of the drive, and ext4 its
// journal: on a drive that keeps less than half of what it advertises, they are lost as the
// filesystem is made, or written over on one that wraps, and ntfs-3g or the kernel refuse to mount
// it, as on a real counterfeit.
class LyingDrive
{
public:
    // What the drive does with what lies past its real size.
    enum Mode {
        Wrap,      // writes land over the start of the drive, at their offset modulo the real size
        DropZeros, // writes are lost, and reads give zeros
        DropFf,    // writes are lost, and reads give 0xFF, as erased flash does
        Newest,    // only the newest 16 MiB written past it are kept; older ones read as zeros
        Honest,    // nothing lies past it: the drive keeps all it advertises
    };
    enum Filesystem {
        Exfat, // exfat-fuse, as larger cards ship
        Vfat,  // FAT32 through fusefat, as most sticks ship
        Ntfs,  // ntfs-3g, as a Windows user may format one
        Ext4,  // the kernel's, as a Linux user may
    };

    // mountOptions: added to how the filesystem is mounted, as a desktop mounts a stick for its
    // user ("-o", "uid=1000,gid=1000").
    LyingDrive(Mode mode, Filesystem filesystem, const QString &where, qint64 realBytes, qint64 advertisedBytes,
               const QStringList &mountOptions = {});
    ~LyingDrive();
    LyingDrive(const LyingDrive &) = delete;
    LyingDrive &operator=(const LyingDrive &) = delete;

    bool isMounted() const { return m_reason.isEmpty(); }
    QString reason() const { return m_reason; }
    // The loop device the filesystem is on.
    QString device() const { return m_device; }
    // The file that holds what the drive keeps, at the drive's own offsets: to change its medium
    // under every cache the system keeps of it.
    QString medium() const { return m_store; }
    // Unmounts the filesystem and mounts it again, so that what is read next comes from the drive,
    // not from what the system kept in memory. Returns why it could not mount it again (a drive
    // that wraps may have written over what the filesystem keeps at its start), or nothing.
    QString remount();

    // As lyingdrive's --mode takes it: wrap, drop-zeros, drop-ff, newest, honest.
    static std::string name(Mode mode);
    // exfat, vfat, ntfs, ext4.
    static std::string name(Filesystem filesystem);

private:
    // Each returns why it failed, or nothing.
    QString attach();
    QString mount();
    void unmount();
    void detach();
    // Whether the loop device is still attached to the drive.
    bool loopHoldsTheDrive() const;
    // What stays on the drive once the filesystem is unmounted and the drive detached, one line each.
    QStringList leftOnTheDrive() const;

    Filesystem m_filesystem;
    QStringList m_mountOptions;
    QString m_where;
    QTemporaryDir m_driveFolder;
    std::unique_ptr<FaultyVolume> m_drive;
    QString m_store;
    QString m_device;
    std::vector<int> m_fusePrograms; // pidfds of the programs serving a FUSE filesystem on the device
    QString m_reason;
};
