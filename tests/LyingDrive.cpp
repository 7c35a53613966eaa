#include "LyingDrive.h"

#include "FaultyVolume.h"
#include "MountPoint.h"
#include "TestDeadline.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

namespace {

// How a filesystem is made on the drive's loop device and mounted from it.
struct FilesystemRecipe {
    const char *name;
    const char *mkfs;
    QStringList mkfsOptions; // before the device
    const char *mount;       // the program that mounts the device
    QStringList mountOptions; // before the device and the folder
};

const FilesystemRecipe &recipe(LyingDrive::Filesystem filesystem)
{
    static const FilesystemRecipe recipes[] = {
        {"exfat", "mkfs.exfat", {}, "mount", {"-t", "exfat-fuse"}},
        // FAT32 with 4 KiB clusters whatever the size, as sticks of a few GiB ship: for a small
        // drive mkfs.vfat would choose FAT16, or FAT32 with 512-byte clusters, which fusefat shows
        // as a volume of no blocks. Below 256 MiB that makes fewer clusters than FAT32 should
        // have, which mkfs.vfat warns of and fusefat does not mind.
        {"vfat", "mkfs.vfat", {"-F", "32", "-s", "8"}, "fusefat", {"-o", "rw+"}},
        {"ntfs", "mkntfs", {"-Q", "-q", "-F"}, "ntfs-3g", {}},
        {"ext4", "mkfs.ext4", {"-q", "-F"}, "mount", {"-t", "ext4"}},
    };
    return recipes[filesystem];
}

// A killed program is gone at once, unless the kernel holds it in a request.
constexpr int kMillisecondsToDie = 1000;

// Whether the process behind a pidfd ends within the time given.
bool endsWithin(int program, int milliseconds)
{
    pollfd ended{program, POLLIN, 0};
    return ::poll(&ended, 1, milliseconds) == 1;
}

// The programs that hold both `device` and /dev/fuse open: those serving a FUSE filesystem on the
// device. Held by pidfd, so that a number used again by another process is never the one waited
// for or killed.
std::vector<int> fuseProgramsOn(const QString &device)
{
    struct stat held {};
    struct stat fuse {};
    if (::stat(QFile::encodeName(device).constData(), &held) != 0 || ::stat("/dev/fuse", &fuse) != 0)
        return {};
    std::vector<int> programs;
    const QDir processes(QStringLiteral("/proc"));
    for (const QString &pid : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool holdsDevice = false;
        bool holdsFuse = false;
        const QDir files(processes.filePath(pid + QStringLiteral("/fd")));
        for (const QString &file : files.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat opened {};
            if (::stat(QFile::encodeName(files.filePath(file)).constData(), &opened) != 0)
                continue;
            holdsDevice |= S_ISBLK(opened.st_mode) && opened.st_rdev == held.st_rdev;
            holdsFuse |= S_ISCHR(opened.st_mode) && opened.st_rdev == fuse.st_rdev;
        }
        const int program = holdsDevice && holdsFuse ? int(::syscall(SYS_pidfd_open, pid.toInt(), 0)) : -1;
        if (program >= 0)
            programs.push_back(program);
    }
    return programs;
}

// Whether something is mounted over a folder; a FUSE filesystem whose program is gone cannot even
// be looked at.
bool isMountPoint(const QString &folder)
{
    struct stat inside {};
    struct stat parent {};
    return ::stat(QFile::encodeName(folder).constData(), &inside) != 0 ||
           ::stat(QFile::encodeName(folder + QStringLiteral("/..")).constData(), &parent) != 0 || inside.st_dev != parent.st_dev;
}

} // namespace

std::string LyingDrive::name(Mode mode)
{
    static const char *const names[] = {"wrap", "drop-zeros", "drop-ff", "newest", "honest"};
    return names[mode];
}

std::string LyingDrive::name(Filesystem filesystem)
{
    return recipe(filesystem).name;
}

LyingDrive::LyingDrive(Mode mode, Filesystem filesystem, const QString &where, qint64 realBytes, qint64 advertisedBytes,
                       const QStringList &mountOptions)
    : m_filesystem(filesystem)
    , m_mountOptions(mountOptions)
    , m_where(where)
{
    const auto cannot = [&](const QString &why) {
        return QStringLiteral("cannot make a lying drive with %1 on it: %2").arg(QString::fromStdString(name(filesystem)), why);
    };
    if (::geteuid() != 0) {
        m_reason = cannot(QStringLiteral("its loop device needs root"));
        return;
    }
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) {
        m_reason = cannot(QStringLiteral("this system has no loop devices"));
        return;
    }
    m_drive = std::make_unique<FaultyVolume>(
        QStringLiteral(LYINGDRIVE_PROGRAM), m_driveFolder.path(),
        QStringList{QStringLiteral("--mode"), QString::fromStdString(name(mode)), QStringLiteral("--advertised"),
                    QString::number(advertisedBytes), QStringLiteral("--real"), QString::number(realBytes)});
    if (!m_drive->isMounted()) {
        m_reason = cannot(m_drive->reason());
        return;
    }
    m_store = m_drive->backingPath() + QStringLiteral("/store");
    QString failure = attach();
    if (failure.isEmpty())
        failure = failureOf(QString::fromLatin1(recipe(filesystem).mkfs), QStringList(recipe(filesystem).mkfsOptions) << m_device,
                            TestDeadline::millisecondsLeft());
    if (failure.isEmpty())
        failure = mount();
    m_reason = failure.isEmpty() ? QString() : cannot(failure);
}

LyingDrive::~LyingDrive()
{
    unmount();
    detach();
    QStringList left = leftOnTheDrive();
    for (const int program : m_fusePrograms)
        ::close(program);
    // lyingdrive ends with its unmount, and its store goes with the folder that held it.
    m_drive.reset();
    if (isMountPoint(m_driveFolder.path()))
        left << QStringLiteral("lyingdrive mounted over %1").arg(m_driveFolder.path());
    if (!m_store.isEmpty() && QFile::exists(m_store))
        left << QStringLiteral("its store %1").arg(m_store);
    EXPECT_TRUE(left.isEmpty()) << "the lying drive left behind: " << left.join(QStringLiteral("; ")).toStdString();
}

QString LyingDrive::attach()
{
    // Direct I/O works through FUSE: the loop device keeps no pages of the drive, and lyingdrive has
    // the kernel keep none either, so every read of the device is answered by the drive.
    QByteArray shown;
    const QString failure = failureOf(
        QStringLiteral("losetup"),
        {QStringLiteral("--find"), QStringLiteral("--show"), QStringLiteral("--direct-io=on"), m_driveFolder.filePath(QStringLiteral("drive"))},
        TestDeadline::millisecondsLeft(), &shown);
    if (failure.isEmpty())
        m_device = QString::fromLocal8Bit(shown).trimmed().section(QLatin1Char('\n'), -1);
    return failure;
}

QString LyingDrive::mount()
{
    const FilesystemRecipe &how = recipe(m_filesystem);
    const QString failure =
        failureOf(QString::fromLatin1(how.mount), QStringList(how.mountOptions) << m_mountOptions << m_device << m_where, TestDeadline::millisecondsLeft());
    if (failure.isEmpty())
        m_fusePrograms = fuseProgramsOn(m_device);
    return failure;
}

QString LyingDrive::remount()
{
    if (!isMounted())
        return m_reason;
    unmount();
    // The device's cache goes too: the filesystem's program was its last user only if nothing
    // else (udev probing the device once it is let go) opened it meanwhile, and what it holds
    // then is what was written, not what the drive kept.
    const int device = ::open(QFile::encodeName(m_device).constData(), O_RDONLY | O_CLOEXEC);
    if (device >= 0) {
        (void)::ioctl(device, BLKFLSBUF, 0);
        ::close(device);
    }
    m_reason = mount();
    return m_reason;
}

void LyingDrive::unmount()
{
    if (!isMounted())
        return;
    m_reason = QStringLiteral("unmounted");
    const QByteArray where = QFile::encodeName(m_where);
    const bool busy = ::umount2(where.constData(), 0) != 0;
    if (busy)
        ::umount2(where.constData(), MNT_DETACH);
    // A FUSE program writes out what it still holds after its filesystem is unmounted: the
    // filesystem is whole on the device, and the device free, only once the program has ended.
    std::erase_if(m_fusePrograms, [&](int program) {
        if (busy || !endsWithin(program, TestDeadline::millisecondsLeft())) {
            ::syscall(SYS_pidfd_send_signal, program, SIGKILL, nullptr, 0);
            if (!endsWithin(program, kMillisecondsToDie))
                return false;
        }
        ::close(program);
        return true;
    });
}

void LyingDrive::detach()
{
    if (m_device.isEmpty())
        return;
    failureOf(QStringLiteral("losetup"), {QStringLiteral("--detach"), m_device}, TestDeadline::millisecondsLeft());
    // A loop device still open (the kernel letting go of a filesystem unmounted lazily, a probe of
    // the device's change) is only marked to go when it is closed: it is waited for.
    const QDeadlineTimer deadline(TestDeadline::millisecondsLeft());
    while (loopHoldsTheDrive() && !deadline.hasExpired())
        QThread::msleep(10);
}

bool LyingDrive::loopHoldsTheDrive() const
{
    // Looked at while the drive is still there to be named: a loop device another test has taken
    // since is on a file of its own.
    QFile backing(QStringLiteral("/sys/block/%1/loop/backing_file").arg(m_device.section(QLatin1Char('/'), -1)));
    return !m_device.isEmpty() && backing.open(QIODevice::ReadOnly) &&
           backing.readAll().trimmed() == QFile::encodeName(m_driveFolder.filePath(QStringLiteral("drive")));
}

QStringList LyingDrive::leftOnTheDrive() const
{
    QStringList left;
    if (isMountPoint(m_where))
        left << QStringLiteral("a filesystem mounted over %1").arg(m_where);
    if (!m_fusePrograms.empty())
        left << QStringLiteral("%1 FUSE programs that served it, killed and still there").arg(m_fusePrograms.size());
    if (loopHoldsTheDrive())
        left << QStringLiteral("the loop device %1").arg(m_device);
    return left;
}
