#include "FreeDiskMegabytes.h"

#include "Folder.h"
#include "ScratchVolume.h"

#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

constexpr quint64 kMB = 1 << 20;

struct RoundingCase
{
    quint64 bytes;
    qint32 megabytes;
};

class MegabytesFromBytes : public testing::TestWithParam<RoundingCase>
{
};

TEST_P(MegabytesFromBytes, RoundsHalfToEvenAndSaturates)
{
    EXPECT_EQ(megabytesFromBytes(GetParam().bytes), GetParam().megabytes);
}

constexpr qint32 kMost = std::numeric_limits<qint32>::max();

INSTANTIATE_TEST_SUITE_P(
    Table, MegabytesFromBytes,
    testing::Values(RoundingCase{0, 0}, RoundingCase{kMB - 1, 1}, RoundingCase{kMB / 2, 0},
                    RoundingCase{kMB / 2 + 1, 1}, RoundingCase{1300 * kMB, 1300},
                    RoundingCase{1300 * kMB + kMB / 2, 1300},     // even n: half stays
                    RoundingCase{1301 * kMB + kMB / 2, 1302},     // odd n: half goes up
                    RoundingCase{1300 * kMB + kMB / 2 + 1, 1301}, // past half: up either way
                    RoundingCase{1301 * kMB + kMB / 2 + 1, 1302},
                    RoundingCase{quint64(kMost) * kMB, kMost},
                    RoundingCase{(quint64(kMost) + 1) * kMB, kMost}, // would wrap negative in 32 bits
                    RoundingCase{std::numeric_limits<quint64>::max(), kMost}));

TEST(FreeDiskMegabytes, ReportsWhatTheVolumeHasFree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScratchVolume volume(ScratchVolume::Tmpfs, dir.path(), 64 * kMB);
    if (volume.isMounted()) {
        EXPECT_EQ(FreeDiskMegabytes(Folder::open(QFile::encodeName(dir.path()))), 64);
        return;
    }
    const qint64 expected = QStorageInfo(dir.path()).bytesAvailable() / qint64(kMB);
    EXPECT_NEAR(FreeDiskMegabytes(Folder::open(QFile::encodeName(dir.path()))), expected, 2);
}

TEST(FreeDiskMegabytes, AsksAfreshEachTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScratchVolume volume(ScratchVolume::Tmpfs, dir.path(), 64 * kMB);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    QFile file(dir.filePath(QStringLiteral("ten")));
    ASSERT_EQ(FreeDiskMegabytes(Folder::open(QFile::encodeName(dir.path()))), 64);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(10 * kMB, 'x')), qint64(10 * kMB));
    file.close();
    EXPECT_EQ(FreeDiskMegabytes(Folder::open(QFile::encodeName(dir.path()))), 54);
}

struct BlocksCase
{
    quint64 blocks;
    quint64 blockSize;
    quint64 bytes;
};

class BytesFromBlocks : public testing::TestWithParam<BlocksCase>
{
};

TEST_P(BytesFromBlocks, SaturatesInsteadOfWrapping)
{
    EXPECT_EQ(bytesFromBlocks(GetParam().blocks, GetParam().blockSize), GetParam().bytes);
}

constexpr quint64 kAll = std::numeric_limits<quint64>::max();

INSTANTIATE_TEST_SUITE_P(
    Table, BytesFromBlocks,
    testing::Values(BlocksCase{0, 4096, 0}, BlocksCase{1300 * 256, 4096, 1300 * kMB},
                    BlocksCase{kAll / 4096, 4096, kAll / 4096 * 4096},
                    BlocksCase{kAll / 4096 + 1, 4096, kAll}, // 16 EiB and more, as a FUSE volume may say
                    BlocksCase{kAll, kAll, kAll}));

TEST(FreeDiskMegabytes, OfAVolumeReportingMoreThanSixtyFourBitsIsPlenty)
{
    EXPECT_EQ(megabytesFromBytes(bytesFromBlocks(quint64(1) << 62, 1 << 20)), kMost);
}

} // namespace
