/*
 * Checks the free space reported for a folder against a tmpfs volume of known size, both when
 * empty and after a file is written to it. The tests are skipped where the volume cannot be
 * mounted.
 */
#include "FreeDiskMegabytes.h"

#include "Folder.h"
#include "ScratchVolume.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

constexpr quint64 kMB = 1 << 20;

TEST(FreeDiskMegabytes, ReportsWhatTheVolumeHasFree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after the directory it is mounted over, so it is destroyed first.
    ScratchVolume volume(ScratchVolume::Tmpfs, dir.path(), 64 * kMB);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    EXPECT_EQ(FreeDiskMegabytes(Folder::open(dir.path().toStdString())), 64);
}

TEST(FreeDiskMegabytes, AsksAfreshEachTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScratchVolume volume(ScratchVolume::Tmpfs, dir.path(), 64 * kMB);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    QFile file(dir.filePath(QStringLiteral("ten")));
    ASSERT_EQ(FreeDiskMegabytes(Folder::open(dir.path().toStdString())), 64);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(10 * kMB, 'x')), qint64(10 * kMB));
    // Closing writes out what QFile still buffers, so all 10 MB count: 64 - 10 = 54. A figure
    // remembered from the first call would still be 64.
    file.close();
    EXPECT_EQ(FreeDiskMegabytes(Folder::open(dir.path().toStdString())), 54);
}

} // namespace
