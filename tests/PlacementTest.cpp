#include "Placement.h"

#include "Folder.h"
#include "LyingDrive.h"
#include "QtPrinters.h"
#include "ScratchVolume.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Each 8 bytes hold their own offset: bytes from anywhere else never pass for them.
QByteArray numbered(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += 8)
        std::memcpy(bytes.data() + at, &at, std::size_t(std::min<qint64>(sizeof at, size - at)));
    return bytes;
}

// Writes a file into the volume mounted at `folder`, and holds where the filesystem says it lies
// against `medium`, the file that is its device: every byte placed is there, and the whole file is
// placed; or, where the filesystem is not to say, that it says nothing.
void expectPlacedOn(const QString &folder, const QString &medium, bool says)
{
    constexpr qint64 kSize = 3 * (1 << 20) + 1234;
    const QByteArray bytes = numbered(kSize);
    {
        QFile file(folder + QStringLiteral("/file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        ASSERT_EQ(file.write(bytes), kSize);
        ASSERT_TRUE(file.flush());
        ASSERT_EQ(::fsync(file.handle()), 0);
    }
    const std::optional<std::vector<Extent>> placement = placementOf(Folder::open(QFile::encodeName(folder).toStdString()), "file");
    ASSERT_EQ(placement.has_value(), says);
    if (!says)
        return;
    QFile device(medium);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly)) << device.errorString().toStdString();
    qint64 placed = 0;
    for (const Extent &extent : *placement) {
        ASSERT_TRUE(device.seek(qint64(extent.physical)));
        const qint64 length = std::min<qint64>(qint64(extent.length), kSize - qint64(extent.logical));
        EXPECT_EQ(device.read(length), bytes.mid(qint64(extent.logical), length)) << "the extent from " << extent.logical;
        EXPECT_EQ(physicalOf(*placement, extent.logical + 5), std::optional<std::uint64_t>(extent.physical + 5));
        placed += length;
    }
    EXPECT_EQ(placed, kSize) << "some of the file lies nowhere";
    EXPECT_FALSE(physicalOf(*placement, std::uint64_t(kSize) + (1 << 20)).has_value());
}

class PlacementOnTheKernels : public testing::TestWithParam<ScratchVolume::Kind>
{
};

// ext4 and xfs say where a file lies on their device; tmpfs has no device, and btrfs answers with
// addresses of its own.
TEST_P(PlacementOnTheKernels, IsWhereTheDeviceHoldsTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScratchVolume volume(GetParam(), dir.path(), 64 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    expectPlacedOn(dir.path(), volume.imagePath(), GetParam() == ScratchVolume::Ext4 || GetParam() == ScratchVolume::Xfs);
}

INSTANTIATE_TEST_SUITE_P(Volumes, PlacementOnTheKernels,
                         testing::Values(ScratchVolume::Tmpfs, ScratchVolume::Ext4, ScratchVolume::Xfs, ScratchVolume::Btrfs, ScratchVolume::BtrfsZstd),
                         scratchVolumeName);

class PlacementOnADrive : public testing::TestWithParam<LyingDrive::Filesystem>
{
};

// On a drive as sticks are read, ntfs-3g says where a file lies (to root), as the kernel's ext4
// does; exfat-fuse and fusefat keep it to themselves.
TEST_P(PlacementOnADrive, IsWhereTheDeviceHoldsTheFile)
{
    constexpr qint64 kDrive = 96 << 20;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LyingDrive drive(LyingDrive::Honest, GetParam(), dir.path(), kDrive, kDrive);
    if (!drive.isMounted())
        GTEST_SKIP() << drive.reason().toStdString();
    expectPlacedOn(dir.path(), drive.medium(), GetParam() == LyingDrive::Ntfs || GetParam() == LyingDrive::Ext4);
}

INSTANTIATE_TEST_SUITE_P(Filesystems, PlacementOnADrive, testing::Values(LyingDrive::Exfat, LyingDrive::Vfat, LyingDrive::Ntfs, LyingDrive::Ext4),
                         [](const testing::TestParamInfo<LyingDrive::Filesystem> &tested) { return LyingDrive::name(tested.param); });

} // namespace
