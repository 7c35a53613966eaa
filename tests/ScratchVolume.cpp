#include "ScratchVolume.h"

#include "TestDeadline.h"

#include <QFile>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr qint64 kMiB = 1 << 20;

// How a kind is made and mounted.
struct KindRecipe {
    const char *name;
    const char *mkfs; // the program that makes it in an image file, and its options before the image
    QStringList mkfsOptions;
    const char *package; // the Debian package that brings the programs
    qint64 smallest;
    const char *type; // mount(8)'s -t, for the kernel's own
    const char *options;
    const char *fuse; // the FUSE program that serves it instead of the kernel
    QStringList fuseOptions; // its options before the image and the place, which keep it in the foreground
};

const KindRecipe &recipe(ScratchVolume::Kind kind)
{
    static const KindRecipe recipes[] = {
        {"tmpfs", nullptr, {}, nullptr, 0, "tmpfs", "", nullptr, {}},
        {"ext4", "mkfs.ext4", {"-q", "-F"}, "e2fsprogs", 0, "ext4", "", nullptr, {}},
        {"ext4_journal", "mkfs.ext4", {"-q", "-F"}, "e2fsprogs", 0, "ext4", "data=journal", nullptr, {}},
        // mkfs.xfs refuses less than 300 MB, mkfs.btrfs less than about 109 MiB.
        {"xfs", "mkfs.xfs", {"-q", "-f"}, "xfsprogs", 300 * kMiB, "xfs", "", nullptr, {}},
        {"btrfs", "mkfs.btrfs", {"-q", "-f"}, "btrfs-progs", 110 * kMiB, "btrfs", "", nullptr, {}},
        {"btrfs_zstd", "mkfs.btrfs", {"-q", "-f"}, "btrfs-progs", 110 * kMiB, "btrfs", "compress-force=zstd", nullptr, {}},
        // exfat-fuse stays in the foreground only with its debug log; fusefat writes only when told it may.
        {"exfat", "mkfs.exfat", {}, "exfatprogs", 0, nullptr, "", "mount.exfat-fuse", {"-d"}},
        {"vfat", "mkfs.vfat", {}, "dosfstools", 0, nullptr, "", "fusefat", {"-f", "-o", "rw+"}},
        {"ntfs", "mkntfs", {"-q", "-F", "-f"}, "ntfs-3g", 0, nullptr, "", "ntfs-3g", {"-o", "no_detach"}},
        {"ntfs_owners", "mkntfs", {"-q", "-F", "-f"}, "ntfs-3g", 0, nullptr, "", "ntfs-3g", {"-o", "no_detach,permissions"}},
    };
    return recipes[kind];
}

QString cannotMount(const KindRecipe &how, const QString &why)
{
    return QStringLiteral("cannot mount a small %1 volume: %2").arg(QString::fromLatin1(how.name), why);
}

bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

std::string ScratchVolume::name(Kind kind)
{
    return recipe(kind).name;
}

qint64 ScratchVolume::smallestBytes(Kind kind)
{
    return recipe(kind).smallest;
}

ScratchVolume::ScratchVolume(Kind kind, const QString &where, qint64 bytes)
    : m_kind(kind)
    , m_where(where)
    , m_place(where)
{
    bytes = std::max(bytes, smallestBytes(kind));
    m_reason = kind == Tmpfs ? mountTmpfs(bytes) : mountImage(kind, bytes);
}

ScratchVolume::~ScratchVolume()
{
    if (const QString left = unmount(); !left.isEmpty())
        ADD_FAILURE() << "taking the " << name(m_kind) << " test volume away left " << left.toStdString();
}

QString ScratchVolume::unmount()
{
    m_reason = QStringLiteral("unmounted");
    QStringList left;
    if (const QString place = m_place.unmount(); !place.isEmpty())
        left << place;
    // Still open (a file on a volume that went lazily), the device goes as its last user lets go of it.
    if (!m_loopDevice.isEmpty()) {
        const int device = ::open(QFile::encodeName(m_loopDevice).constData(), O_RDONLY | O_CLOEXEC);
        if (device < 0 || ::ioctl(device, LOOP_CLR_FD, 0) != 0)
            left << QStringLiteral("%1 still attached to %2 (detaching: %3)").arg(m_loopDevice, m_image, QString::fromLocal8Bit(std::strerror(errno)));
        if (device >= 0)
            ::close(device);
        m_loopDevice.clear();
    }
    return left.join(QStringLiteral("; "));
}

QString ScratchVolume::mountTmpfs(qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(m_where).constData(), "tmpfs", 0, options.constData()) == 0)
        return {};
    return QStringLiteral("cannot mount a tmpfs (needs root): %1").arg(QString::fromUtf8(std::strerror(errno)));
}

QString ScratchVolume::mountImage(Kind kind, qint64 bytes)
{
    const KindRecipe &how = recipe(kind);
    const QString name = QString::fromLatin1(how.name);
    const auto cannot = [&](const QString &why) { return cannotMount(how, why); };
    if (!how.fuse && !isRoot())
        return cannot(QStringLiteral("mounting an image needs root and loop devices"));
    if (!how.fuse && !QFile::exists(QStringLiteral("/dev/loop-control")))
        return cannot(QStringLiteral("this system has no loop devices"));
    if (how.fuse && ::access("/dev/fuse", R_OK | W_OK) != 0)
        return cannot(QStringLiteral("/dev/fuse: ") + QString::fromUtf8(std::strerror(errno)));
    if (systemProgram(QString::fromLatin1(how.mkfs)).isEmpty())
        return cannot(QStringLiteral("%1 is not installed (scripts/prepare tests installs %2)")
                          .arg(QString::fromLatin1(how.mkfs), QString::fromLatin1(how.package)));

    m_imageFolder = std::make_unique<QTemporaryDir>();
    const QString image = m_imageFolder->filePath(QStringLiteral("volume.") + name);
    m_image = image;
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
        return cannot(QStringLiteral("cannot make an image file: ") + file.errorString());
    file.close();
    const QString failure = failureOf(QString::fromLatin1(how.mkfs), QStringList(how.mkfsOptions) << image, TestDeadline::millisecondsLeft());
    return failure.isEmpty() ? mountExisting() : cannot(failure);
}

QString ScratchVolume::mountExisting()
{
    const KindRecipe &how = recipe(m_kind);
    // A loop device attached here rather than by mount(8), to be sure to detach it; exfat-fuse asks
    // for one as root.
    QString medium = m_image;
    if (isRoot() && (!how.fuse || m_kind == Exfat)) {
        QByteArray device;
        const QString failure = failureOf(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), m_image},
                                          TestDeadline::millisecondsLeft(), &device);
        if (!failure.isEmpty())
            return cannotMount(how, failure);
        medium = m_loopDevice = QString::fromLocal8Bit(device.trimmed());
    }
    QString failure;
    if (how.fuse) {
        failure = m_place.startFuse(QString::fromLatin1(how.fuse), QStringList(how.fuseOptions) << medium << m_where);
    } else {
        QStringList arguments{QStringLiteral("-t"), QString::fromLatin1(how.type)};
        if (*how.options)
            arguments << QStringLiteral("-o") << QString::fromLatin1(how.options);
        failure = failureOf(QStringLiteral("mount"), arguments << medium << m_where, TestDeadline::millisecondsLeft());
    }
    return failure.isEmpty() ? QString() : cannotMount(how, failure);
}

QString ScratchVolume::remountAsAfterAPowerCut()
{
    if (m_image.isEmpty())
        return QStringLiteral("a tmpfs has no medium");
    // What the device holds is what the loop device or the FUSE program has written into the
    // image, read back through the memory they wrote it into; whatever the volume still had to
    // write goes into the old image as it is unmounted, never into the copy.
    const QString medium = m_image + QStringLiteral(".cut");
    if (!QFile::copy(m_image, medium))
        return QStringLiteral("cannot copy %1").arg(m_image);
    if (const QString left = unmount(); !left.isEmpty())
        return m_reason = left;
    m_image = medium;
    m_reason = mountExisting();
    return m_reason;
}
