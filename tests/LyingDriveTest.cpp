#include "LyingDrive.h"

#include "FaultyVolume.h"
#include "QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

constexpr qint64 kMiB = 1 << 20;

std::string modeName(LyingDrive::Mode mode)
{
    std::string name = LyingDrive::name(mode);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Each 8 bytes hold their own offset, so that bytes read back from anywhere else, or from
// nowhere, never pass for them.
QByteArray numbered(qint64 offset, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += 8) {
        const qint64 number = offset + at;
        std::memcpy(bytes.data() + at, &number, sizeof number);
    }
    return bytes;
}

// Writes `size` numbered bytes at the start of the file, a mebibyte at a time, and through to the
// medium; empty, or why it could not.
QString writeNumbered(QFile &file, qint64 size)
{
    for (qint64 offset = 0; offset < size; offset += kMiB)
        if (file.write(numbered(offset, std::min(kMiB, size - offset))) < 0)
            return file.errorString();
    if (!file.flush() || ::fsync(file.handle()) != 0)
        return QStringLiteral("cannot write it through to the medium");
    return {};
}

// The offset of the first byte that was read otherwise than expected (where the shorter one ends,
// when only their sizes differ); -1 when it is all as expected.
qint64 firstDifference(const QByteArray &read, const QByteArray &expected)
{
    const auto differ = std::mismatch(read.begin(), read.end(), expected.begin(), expected.end());
    return differ.first == read.end() && differ.second == expected.end() ? -1 : differ.first - read.begin();
}

// The drive alone, without a loop device, so that anyone with FUSE can look at it: not a multiple
// of its real size, which is not a multiple of the mebibyte its writes come in.
constexpr qint64 kBareReal = 3 * kMiB + kMiB / 2;
constexpr qint64 kBareAdvertised = 8 * kMiB;
// What the newest mode keeps of what lies past the real size: less than lies there.
constexpr qint64 kBareCache = kMiB;

// What the drive holds once it has been written from end to end with numbered bytes.
QByteArray heldAfterAWholeWrite(LyingDrive::Mode mode)
{
    QByteArray held = numbered(0, kBareReal);
    switch (mode) {
    case LyingDrive::Honest:
        return numbered(0, kBareAdvertised);
    case LyingDrive::DropZeros:
    case LyingDrive::DropFf:
        return held + QByteArray(kBareAdvertised - kBareReal, mode == LyingDrive::DropZeros ? '\0' : '\xff');
    case LyingDrive::Newest:
        // Written from start to end, the newest writes are the drive's last bytes.
        return held + QByteArray(kBareAdvertised - kBareReal - kBareCache, '\0') + numbered(kBareAdvertised - kBareCache, kBareCache);
    case LyingDrive::Wrap:
        // Each turn round the real size writes over the last; a read anywhere gives what is there.
        for (qint64 turn = kBareReal; turn < kBareAdvertised; turn += kBareReal)
            held.replace(0, std::min(kBareReal, kBareAdvertised - turn), numbered(turn, std::min(kBareReal, kBareAdvertised - turn)));
        QByteArray drive;
        while (drive.size() < kBareAdvertised)
            drive += held.left(kBareAdvertised - drive.size());
        return drive;
    }
    return {};
}

class BareDrive : public testing::TestWithParam<LyingDrive::Mode>
{
};

// The drive is the size it advertises, takes every write up to its end and none past it, and
// gives back what its mode keeps.
TEST_P(BareDrive, GivesBackWhatItsModeKeeps)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FaultyVolume volume(QStringLiteral(LYINGDRIVE_PROGRAM), dir.path(),
                        {QStringLiteral("--mode"), QString::fromStdString(LyingDrive::name(GetParam())), QStringLiteral("--advertised"),
                         QString::number(kBareAdvertised), QStringLiteral("--real"), QString::number(kBareReal),
                         QStringLiteral("--cache"), QString::number(kBareCache)});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    QFile drive(dir.filePath(QStringLiteral("drive")));
    ASSERT_TRUE(drive.open(QIODevice::ReadWrite)) << drive.errorString().toStdString();
    EXPECT_EQ(drive.size(), kBareAdvertised);

    ASSERT_EQ(writeNumbered(drive, kBareAdvertised), QString());
    EXPECT_EQ(::pwrite(drive.handle(), "x", 1, kBareAdvertised), -1) << "a write past the end of the drive was taken";
    ASSERT_TRUE(drive.seek(0));
    EXPECT_EQ(firstDifference(drive.readAll(), heldAfterAWholeWrite(GetParam())), -1);
    struct stat store {};
    ASSERT_EQ(::stat(QFile::encodeName(volume.backingPath() + QStringLiteral("/store")).constData(), &store), 0);
    EXPECT_EQ(store.st_size, GetParam() == LyingDrive::Honest ? kBareAdvertised : kBareReal);
}

INSTANTIATE_TEST_SUITE_P(Modes, BareDrive,
                         testing::Values(LyingDrive::Wrap, LyingDrive::DropZeros, LyingDrive::DropFf, LyingDrive::Newest, LyingDrive::Honest),
                         [](const testing::TestParamInfo<LyingDrive::Mode> &tested) { return modeName(tested.param); });

// Over half of what it advertises, so that NTFS and ext4 keep the structures they place in the
// middle of the drive (LyingDrive.h).
constexpr qint64 kReal = 64 * kMiB;
constexpr qint64 kAdvertised = 96 * kMiB;
// More than the drive keeps, so that some of it lies past the real size wherever the filesystem
// places it.
constexpr qint64 kPastTheRealSize = kReal + 8 * kMiB;

class Counterfeit : public testing::TestWithParam<std::tuple<LyingDrive::Mode, LyingDrive::Filesystem>>
{
};

// The filesystem takes the drive at its word, and only what is read back once the system has
// forgotten what it wrote tells a lying drive from an honest one.
TEST_P(Counterfeit, ShowsItsAdvertisedSizeAndLosesWhatLiesPastItsRealOne)
{
    const auto [mode, filesystem] = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LyingDrive drive(mode, filesystem, dir.path(), kReal, kAdvertised);
    if (!drive.isMounted())
        GTEST_SKIP() << drive.reason().toStdString();

    struct statvfs space {};
    ASSERT_EQ(::statvfs(QFile::encodeName(dir.path()).constData(), &space), 0);
    const qint64 size = qint64(space.f_blocks) * qint64(space.f_frsize);
    EXPECT_GE(size, kAdvertised * 8 / 10) << "the filesystem does not show the size the drive advertises";
    EXPECT_LE(size, kAdvertised);

    QFile file(dir.filePath(QStringLiteral("past-the-real-size")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    ASSERT_EQ(writeNumbered(file, kPastTheRealSize), QString());
    file.close();
    // A drive that wraps may well have written over what the filesystem needs to mount: that, too,
    // is the file not coming back.
    const QString remounted = drive.remount();
    const qint64 differs = remounted.isEmpty() && file.open(QIODevice::ReadOnly) ? firstDifference(file.readAll(), numbered(0, kPastTheRealSize)) : 0;
    if (mode == LyingDrive::Honest) {
        ASSERT_EQ(remounted, QString());
        EXPECT_EQ(differs, -1) << "an honest drive did not give back what was written";
    } else {
        EXPECT_NE(differs, -1) << "the whole file came back from a drive that keeps " << kReal << " of " << kAdvertised << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(ModesAndFilesystems, Counterfeit,
                         testing::Combine(testing::Values(LyingDrive::Wrap, LyingDrive::DropZeros, LyingDrive::DropFf, LyingDrive::Honest),
                                          testing::Values(LyingDrive::Exfat, LyingDrive::Vfat, LyingDrive::Ntfs, LyingDrive::Ext4)),
                         [](const testing::TestParamInfo<Counterfeit::ParamType> &tested) {
                             return modeName(std::get<0>(tested.param)) + '_' + LyingDrive::name(std::get<1>(tested.param));
                         });

// A file a test leaves open keeps the filesystem from unmounting as it should; it still goes,
// FUSE program and all, and takes the loop device and the drive with it (the drive fails the test
// should anything stay behind). fusefat holds the device itself; exfat-fuse and ntfs-3g, mounted
// by root, have the kernel hold it for them, as long as any file on them is open, and the drive
// would rightly fail the test there.
TEST(LyingDriveLeftOpen, KeepsNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile open(dir.filePath(QStringLiteral("open")));
    {
        LyingDrive drive(LyingDrive::Honest, LyingDrive::Vfat, dir.path(), kReal, kAdvertised);
        if (!drive.isMounted())
            GTEST_SKIP() << drive.reason().toStdString();
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
        ASSERT_EQ(open.write("x"), 1);
        ASSERT_TRUE(open.flush());
    }
    EXPECT_FALSE(QFile::exists(open.fileName())) << "the drive is still mounted";
}

} // namespace
