#include "ScratchVolume.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

class EveryVolume : public testing::TestWithParam<ScratchVolume::Kind>
{
};

// Each kind is a volume of its own while it lives, holds what is written, and is gone after.
TEST_P(EveryVolume, MountsHoldsAFileAndGoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray where = QFile::encodeName(dir.path());
    struct stat outside {};
    ASSERT_EQ(::stat(where.constData(), &outside), 0);
    {
        ScratchVolume volume(GetParam(), dir.path(), 64 << 20);
        if (!volume.isMounted())
            GTEST_SKIP() << volume.reason().toStdString();
        struct stat inside {};
        ASSERT_EQ(::stat(where.constData(), &inside), 0);
        EXPECT_NE(inside.st_dev, outside.st_dev) << "nothing is mounted there";
        struct statvfs space {};
        ASSERT_EQ(::statvfs(where.constData(), &space), 0);
        const qint64 size = qint64(space.f_blocks) * qint64(space.f_frsize);
        EXPECT_GE(size, std::max<qint64>(32 << 20, ScratchVolume::smallestBytes(GetParam()) / 2));
        EXPECT_LE(size, std::max<qint64>(64 << 20, ScratchVolume::smallestBytes(GetParam())));

        QFile file(dir.filePath(QStringLiteral("file")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(1 << 20, 'x')), 1 << 20);
        ASSERT_TRUE(file.flush());
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(1 << 20, 'x'));
    }
    struct stat after {};
    ASSERT_EQ(::stat(where.constData(), &after), 0);
    EXPECT_EQ(after.st_dev, outside.st_dev) << "the volume is still mounted";
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("file"))));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryVolume, kEveryScratchVolume, scratchVolumeName);

} // namespace
