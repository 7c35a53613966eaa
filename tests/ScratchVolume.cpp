#include "ScratchVolume.h"

#include "TestDeadline.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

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
    bool fuse; // mounted by a FUSE program rather than by the kernel
    const char *type; // mount(8)'s -t, for the kernel's own and for a FUSE program mount(8) knows
    const char *options;
};

const KindRecipe &recipe(ScratchVolume::Kind kind)
{
    static const KindRecipe recipes[] = {
        {"tmpfs", nullptr, {}, nullptr, 0, false, "tmpfs", ""},
        {"ext4", "mkfs.ext4", {"-q", "-F"}, "e2fsprogs", 0, false, "ext4", ""},
        {"ext4_journal", "mkfs.ext4", {"-q", "-F"}, "e2fsprogs", 0, false, "ext4", "data=journal"},
        // mkfs.xfs refuses less than 300 MB, mkfs.btrfs less than about 109 MiB.
        {"xfs", "mkfs.xfs", {"-q", "-f"}, "xfsprogs", 300 * kMiB, false, "xfs", ""},
        {"btrfs", "mkfs.btrfs", {"-q", "-f"}, "btrfs-progs", 110 * kMiB, false, "btrfs", ""},
        {"btrfs_zstd", "mkfs.btrfs", {"-q", "-f"}, "btrfs-progs", 110 * kMiB, false, "btrfs", "compress-force=zstd"},
        {"exfat", "mkfs.exfat", {}, "exfatprogs", 0, true, "exfat-fuse", ""},
        {"vfat", "mkfs.vfat", {}, "dosfstools", 0, true, nullptr, ""},
        {"ntfs", "mkntfs", {"-q", "-F", "-f"}, "ntfs-3g", 0, true, nullptr, ""},
    };
    return recipes[kind];
}

// A program by name, also where a user's PATH does not look (mkfs.* live in /usr/sbin).
QString program(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

// Runs a program found by program(); empty when it succeeded, else what it said.
QString failureOf(const QString &name, const QStringList &arguments, QByteArray *output = nullptr)
{
    const QString path = program(name);
    if (path.isEmpty())
        return name + QStringLiteral(" is not installed");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    if (!process.waitForFinished(TestDeadline::millisecondsLeft()))
        return name + QStringLiteral(": ") + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return name + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()).trimmed();
    if (output)
        *output = process.readAll();
    return {};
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

QString ScratchVolume::failureOfProgram(const QString &name, const QStringList &arguments, QByteArray *output)
{
    return failureOf(name, arguments, output);
}

qint64 ScratchVolume::smallestBytes(Kind kind)
{
    return recipe(kind).smallest;
}

ScratchVolume::ScratchVolume(Kind kind, const QString &where, qint64 bytes)
    : m_kind(kind)
    , m_where(where)
{
    bytes = std::max(bytes, smallestBytes(kind));
    m_reason = kind == Tmpfs ? mountTmpfs(bytes) : mountImage(kind, bytes);
}

ScratchVolume::~ScratchVolume()
{
    unmount();
}

void ScratchVolume::unmount()
{
    if (!isMounted())
        return;
    m_reason = QStringLiteral("unmounted");
    const QByteArray where = QFile::encodeName(m_where);
    // A loop device that mount(8) set up goes with the last unmount; a FUSE program ends with its unmount.
    if (isRoot()) {
        if (::umount2(where.constData(), 0) != 0)
            ::umount2(where.constData(), MNT_DETACH);
    } else if (!failureOf(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_where}).isEmpty()) {
        failureOf(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_where});
    }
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
    if (program(QString::fromLatin1(how.mkfs)).isEmpty())
        return cannot(QStringLiteral("%1 is not installed (scripts/prepare tests installs %2)")
                          .arg(QString::fromLatin1(how.mkfs), QString::fromLatin1(how.package)));

    m_imageFolder = std::make_unique<QTemporaryDir>();
    const QString image = m_imageFolder->filePath(QStringLiteral("volume.") + name);
    m_image = image;
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
        return cannot(QStringLiteral("cannot make an image file: ") + file.errorString());
    file.close();
    const QString failure = failureOf(QString::fromLatin1(how.mkfs), QStringList(how.mkfsOptions) << image);
    return failure.isEmpty() ? mountExisting() : cannot(failure);
}

QString ScratchVolume::mountExisting()
{
    const KindRecipe &how = recipe(m_kind);
    QString failure;
    if (m_kind == Vfat) {
        // fusefat writes only when told it may.
        failure = failureOf(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), m_image, m_where});
    } else if (m_kind == Exfat && !isRoot()) {
        // As root exfat-fuse asks for a block device, which mount(8) sets up; a user gives it the file.
        failure = failureOf(QStringLiteral("mount.exfat-fuse"), {m_image, m_where});
    } else if (m_kind == Ntfs) {
        failure = failureOf(QStringLiteral("ntfs-3g"), {m_image, m_where});
    } else {
        QString options = QStringLiteral("loop");
        if (*how.options)
            options += QLatin1Char(',') + QString::fromLatin1(how.options);
        failure = failureOf(QStringLiteral("mount"),
                            {QStringLiteral("-t"), QString::fromLatin1(how.type), QStringLiteral("-o"), options, m_image, m_where});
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
    unmount();
    m_image = medium;
    m_reason = mountExisting();
    return m_reason;
}
