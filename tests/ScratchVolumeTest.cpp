#include "QtPrinters.h"

#include "FaultyVolume.h"
#include "ScratchVolume.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <memory>

namespace {

// The FUSE programs serving `where`: processes that hold /dev/fuse and have `where` among their
// arguments. (A user's fusermount3 that waits to unmount a volume when its program ends names the
// place too, and ends by itself a moment after the program.)
QStringList fuseProgramsServing(const QString &where)
{
    const QByteArray place = QFile::encodeName(where);
    QStringList found;
    for (const QString &process : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile arguments(QStringLiteral("/proc/%1/cmdline").arg(process));
        if (!process.front().isDigit() || !arguments.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = arguments.readAll();
        if (!all.split('\0').contains(place))
            continue;
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(process));
        for (const QString &descriptor : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(descriptors.filePath(descriptor)) == QStringLiteral("/dev/fuse")) {
                found << process + QStringLiteral(": ") + QString::fromLocal8Bit(QByteArray(all).replace('\0', ' ')).trimmed();
                break;
            }
        }
    }
    return found;
}

// A volume taken away while a file on it is still open, as a run that a failed assertion left
// writing holds one, goes all the same: nothing is mounted at its place after, and no program is
// left serving it. `mount` makes the volume over a folder; the volume's end fails the test with
// whatever it could not take away.
template <typename Mount>
void expectGoesWithAFileOpenOnIt(Mount mount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray where = QFile::encodeName(dir.path());
    struct stat outside {};
    ASSERT_EQ(::stat(where.constData(), &outside), 0);
    QFile held(dir.filePath(QStringLiteral("held")));
    {
        const auto volume = mount(dir.path());
        if (!volume->isMounted())
            GTEST_SKIP() << volume->reason().toStdString();
        ASSERT_TRUE(held.open(QIODevice::WriteOnly));
        ASSERT_EQ(held.write("held"), 4);
        ASSERT_TRUE(held.flush());
    }
    struct stat after {};
    ASSERT_EQ(::stat(where.constData(), &after), 0);
    EXPECT_EQ(after.st_dev, outside.st_dev) << "the volume is still mounted";
    EXPECT_EQ(fuseProgramsServing(dir.path()), QStringList());
}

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

TEST_P(EveryVolume, GoesWithAFileOpenOnIt)
{
    expectGoesWithAFileOpenOnIt([kind = GetParam()](const QString &where) { return std::make_unique<ScratchVolume>(kind, where, 64 << 20); });
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryVolume, kEveryScratchVolume, scratchVolumeName);

TEST(FaultyVolumeTest, GoesWithAFileOpenOnIt)
{
    expectGoesWithAFileOpenOnIt([](const QString &where) { return std::make_unique<FaultyVolume>(where, QStringList()); });
}

} // namespace
