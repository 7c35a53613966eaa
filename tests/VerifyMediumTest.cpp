#include "QtPrinters.h"
#include "VerifyFixture.h"

#include "LyingDrive.h"
#include "ScratchVolume.h"
#include "TestDeadline.h"
#include "TestImage.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace {

constexpr std::uint64_t kFileSize = 2116854;

class Medium : public VerifyTest, public testing::WithParamInterface<ScratchVolume::Kind>
{
};

// Right after a run most of its bytes are still in memory: the check must read them from the
// device (ext4 takes direct reads), and where a filesystem refuses those (tmpfs) it still checks.
TEST_P(Medium, IsWhatTheCheckReads)
{
    // Past the 500 MB a run keeps free.
    ScratchVolume volume(GetParam(), QString::fromStdString(program.path()), 640 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const auto readFromStorage = [] {
        QFile io(QStringLiteral("/proc/self/io"));
        EXPECT_TRUE(io.open(QIODevice::ReadOnly));
        for (const QByteArray &line : io.readAll().split('\n'))
            if (line.startsWith("read_bytes: "))
                return line.mid(12).toLongLong();
        return -1LL;
    };
    write(10);
    const long long before = readFromStorage();
    const VerifyReport report = verify();
    EXPECT_TRUE(report.allWhole()) << (report.faults.empty() ? "" : report.faults.front());
    if (GetParam() == ScratchVolume::Ext4) {
        EXPECT_GE(std::uint64_t(readFromStorage() - before), 10 * kFileSize) << "the check read memory, not the device";
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, Medium, kEachScratchVolume, scratchVolumeName);

// Empty when the program ran and ended with 0; else what it said.
std::string failureOf(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(TestDeadline::millisecondsLeft()) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return (program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")).toStdString() +
               process.readAllStandardError().toStdString() + process.errorString().toStdString();
    if (output)
        *output = process.readAllStandardOutput();
    return {};
}

// Where the file's first byte lies on the filesystem's device (for btrfs, in its own address
// space, which btrfs-map-logical turns into the device's).
std::optional<std::uint64_t> firstExtentOf(const std::string &path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    std::vector<unsigned char> buffer(sizeof(fiemap) + sizeof(fiemap_extent));
    auto *map = reinterpret_cast<fiemap *>(buffer.data());
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    const bool mapped = ::ioctl(file, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1;
    ::close(file);
    return mapped ? std::optional(map->fm_extents[0].fe_physical) : std::nullopt;
}

class WarmMedium : public VerifyTest, public testing::WithParamInterface<ScratchVolume::Kind>
{
};

// A copy of a run's files, as a backup lands: written afresh, with no blocks reserved first, so
// that a compressing filesystem compresses them, and shared with nothing.
void copyOver(const std::filesystem::path &path)
{
    std::filesystem::path copy = path;
    copy += ".copy";
    {
        std::ifstream from(path, std::ios::binary);
        std::ofstream to(copy, std::ios::binary);
        to << from.rdbuf();
        ASSERT_TRUE(to.flush()) << copy;
    }
    std::filesystem::rename(copy, path);
}

// A copy's files read into memory, then a byte of each changed on the medium itself, in the
// volume's image file under the filesystem: the check must name every one. A filesystem that
// serves a direct read from memory (btrfs for compressed extents, ext4 with data=journal) must
// not hide it.
TEST_P(WarmMedium, DamageUnderACachedFileIsFound)
{
    constexpr int kFiles = 8;
    const QString mount = QString::fromStdString(program.path());
    // Past the 500 MB a run keeps free.
    ScratchVolume volume(GetParam(), mount, 640 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    write(kFiles);
    for (int serial = 1; serial <= kFiles; ++serial)
        copyOver(path(TestImage::fileName(serial)));
    // Every file's blocks in their place on the medium, the journal's included.
    ASSERT_EQ(failureOf(QStringLiteral("fsfreeze"), {QStringLiteral("-f"), mount}), "");
    ASSERT_EQ(failureOf(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), mount}), "");

    const bool btrfs = GetParam() == ScratchVolume::Btrfs || GetParam() == ScratchVolume::BtrfsZstd;
    const int image = ::open(QFile::encodeName(volume.imagePath()).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(image, 0);
    std::vector<std::string> expected;
    for (int serial = 1; serial <= kFiles; ++serial) {
        const std::string name = TestImage::fileName(serial);
        // Warm: every byte of the file in memory.
        std::vector<char> bytes(kFileSize);
        const int file = ::open(path(name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::read(file, bytes.data(), bytes.size()), ssize_t(kFileSize)) << name;
        ::close(file);

        std::optional<std::uint64_t> at = firstExtentOf(path(name));
        ASSERT_TRUE(at) << name;
        if (btrfs) {
            QByteArray said;
            ASSERT_EQ(failureOf(QStringLiteral("btrfs-map-logical"), {QStringLiteral("-l"), QString::number(*at), volume.imagePath()}, &said), "");
            const QRegularExpressionMatch physical = QRegularExpression(QStringLiteral("physical (\\d+)")).match(QString::fromUtf8(said));
            ASSERT_TRUE(physical.hasMatch()) << said.toStdString();
            at = physical.captured(1).toULongLong();
        }
        // A byte of the header, inside whatever a compressing filesystem made of the first block.
        *at += 10;
        char byte = 0;
        ASSERT_EQ(::pread(image, &byte, 1, off_t(*at)), 1);
        byte = char(~byte);
        ASSERT_EQ(::pwrite(image, &byte, 1, off_t(*at)), 1);
        expected.push_back(name);
    }
    ASSERT_EQ(::fsync(image), 0);
    ::close(image);

    const VerifyReport report = verify();
    std::vector<std::string> named;
    for (const std::string &fault : report.faults)
        named.push_back(fault.substr(0, fault.find(':')));
    EXPECT_EQ(named, expected) << testing::PrintToString(report.faults);
    EXPECT_EQ(report.whole, 0) << report.summary();
}

INSTANTIATE_TEST_SUITE_P(Volumes, WarmMedium,
                         testing::Values(ScratchVolume::Ext4, ScratchVolume::Ext4Journal, ScratchVolume::Xfs, ScratchVolume::Btrfs,
                                         ScratchVolume::BtrfsZstd),
                         scratchVolumeName);

class WarmDevice : public VerifyTest, public testing::WithParamInterface<LyingDrive::Filesystem>
{
};

// The same on a drive whose filesystem is a program reading it through the system's cache of the
// device (exfat-fuse, fusefat, ntfs-3g over a stick): every file read, so that its blocks are in
// that cache, then a byte of each changed on the drive itself. The check must name every one.
TEST_P(WarmDevice, DamageUnderACachedDeviceIsFound)
{
    constexpr int kFiles = 8;
    constexpr qint64 kDrive = 640 << 20; // past the 500 MB a run keeps free
    LyingDrive drive(LyingDrive::Honest, GetParam(), QString::fromStdString(program.path()), kDrive, kDrive);
    if (!drive.isMounted())
        GTEST_SKIP() << drive.reason().toStdString();
    write(kFiles, 0x5EED0001);
    ::sync(); // the files on the drive, and still in the device's cache

    QFile medium(drive.medium());
    ASSERT_TRUE(medium.open(QIODevice::ReadWrite)) << drive.medium().toStdString();
    uchar *const mapped = medium.map(0, medium.size());
    ASSERT_NE(mapped, nullptr);
    std::vector<std::string> expected;
    for (int serial = 1; serial <= kFiles; ++serial) {
        const std::string name = TestImage::fileName(serial);
        QFile file(QString::fromStdString(path(name).string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll(); // warm
        ASSERT_EQ(bytes.size(), qint64(kFileSize));
        // Where on the drive a stretch of the file's noise is, no two files alike.
        const QByteArray stretch = bytes.mid(8192, 64);
        const void *found = ::memmem(mapped, std::size_t(medium.size()), stretch.constData(), std::size_t(stretch.size()));
        ASSERT_NE(found, nullptr) << name << " is not on the drive";
        uchar *const at = static_cast<uchar *>(const_cast<void *>(found));
        *at = uchar(~*at);
        expected.push_back(name);
    }
    ASSERT_TRUE(medium.unmap(mapped));
    medium.close();

    const VerifyReport report = verify();
    std::vector<std::string> named;
    for (const std::string &fault : report.faults)
        named.push_back(fault.substr(0, fault.find(':')));
    EXPECT_EQ(named, expected) << report.summary();
    EXPECT_TRUE(report.fromTheMedium);
}

INSTANTIATE_TEST_SUITE_P(Drives, WarmDevice, testing::Values(LyingDrive::Exfat, LyingDrive::Vfat, LyingDrive::Ntfs),
                         [](const testing::TestParamInfo<LyingDrive::Filesystem> &tested) { return LyingDrive::name(tested.param); });

} // namespace
