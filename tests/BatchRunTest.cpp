#include "BatchRun.h"

#include "BatchError.h"
#include "RecordingHost.h"
#include "ScratchVolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <vector>

namespace {

constexpr qint64 kFileSize = 2116854;
const QString kCaption = QStringLiteral("どうでもいいけど");

// A run beside a temporary "program", with a clock that says 9:05:07 and then 9:06:52
// and a free-space probe that reports `free` and notes that it was asked.
class BatchRunTest : public testing::Test
{
protected:
    BatchEnvironment environment()
    {
        return {programFolder(),
                [this] { return times.takeFirst(); },
                [this](const QString &folder) {
                    host.calls << QStringLiteral("freeDiskMegabytes ") + folder;
                    if (probeError)
                        throw BatchError(*probeError);
                    return free;
                }};
    }

    QString programFolder() const { return program.path() + QLatin1Char('/'); }
    QString batchFolder(const char *name) const { return program.filePath(QString::fromLatin1(name)); }
    QStringList filesIn(const char *name) const
    {
        return QDir(batchFolder(name)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList entriesBesideTheProgram() const
    {
        return QDir(program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    void run() { runBatch(host, environment()); }
    std::string runError()
    {
        try {
            run();
        } catch (const BatchError &error) {
            return error.what();
        }
        return "no error";
    }

    void makeFolders(std::initializer_list<int> numbers) const
    {
        for (int number : numbers)
            ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("kuzu%1").arg(number, 3, 10, QLatin1Char('0'))));
    }

    QTemporaryDir program;
    RecordingHost host{QStringLiteral("3")};
    qint32 free = 100000;
    std::optional<QString> probeError;
    QStringList times{QStringLiteral("9:05:07"), QStringLiteral("9:06:52")};
};

QStringList serialNames(int count)
{
    QStringList names;
    for (int serial = 1; serial <= count; ++serial)
        names << QStringLiteral("%1.bmp").arg(serial, 4, 10, QLatin1Char('0'));
    return names;
}

TEST_F(BatchRunTest, FirstRunWritesFourHundredFilesIntoKuzu000WithJustEnoughRoom)
{
    host.count = QStringLiteral("400");
    free = 2 * 400 + 500;
    run();

    EXPECT_EQ(entriesBesideTheProgram(), QStringList{QStringLiteral("kuzu000")});
    const QStringList names = filesIn("kuzu000");
    EXPECT_EQ(names, serialNames(400));
    for (const QString &name : names)
        ASSERT_EQ(QFileInfo(batchFolder("kuzu000") + QLatin1Char('/') + name).size(), kFileSize) << name.toStdString();

    EXPECT_EQ(host.calls.mid(0, 5),
              (QStringList{QStringLiteral("busyOn"), QStringLiteral("readImageCount"),
                           QStringLiteral("freeDiskMegabytes ") + programFolder(), QStringLiteral("readImageCount"),
                           QStringLiteral("progressStart 400")}));
    EXPECT_EQ(host.summary(),
              (QStringList{QStringLiteral("busyOn"), QStringLiteral("freeDiskMegabytes ") + programFolder(),
                           QStringLiteral("progressStart 400"), QStringLiteral("progressStep x400"),
                           QStringLiteral("busyOff"), QStringLiteral("progressHide"),
                           QStringLiteral("showMessage 9:05:07 - 9:06:52 | ") + kCaption}));
}

TEST_F(BatchRunTest, EachStepFollowsItsFile)
{
    host.onStep = [this](int step) {
        EXPECT_EQ(filesIn("kuzu000"), serialNames(step));
        EXPECT_EQ(QFileInfo(batchFolder("kuzu000") + QStringLiteral("/%1.bmp").arg(step, 4, 10, QLatin1Char('0'))).size(),
                  kFileSize);
    };
    run();
    EXPECT_EQ(filesIn("kuzu000"), serialNames(3));
}

TEST_F(BatchRunTest, ASecondRunGoesIntoTheNextFolder)
{
    run();
    times = {QStringLiteral("10:00:00"), QStringLiteral("10:00:01")};
    host.count = QStringLiteral("2");
    run();
    EXPECT_EQ(entriesBesideTheProgram(), (QStringList{QStringLiteral("kuzu000"), QStringLiteral("kuzu001")}));
    EXPECT_EQ(filesIn("kuzu000"), serialNames(3));
    EXPECT_EQ(filesIn("kuzu001"), serialNames(2));
}

struct PickCase
{
    std::vector<int> existing;
    const char *picked;
};

std::vector<int> firstNumbers(int count)
{
    std::vector<int> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

class FolderPick : public BatchRunTest, public testing::WithParamInterface<PickCase>
{
};

TEST_P(FolderPick, TakesTheLowestNumberThatIsNotAFolder)
{
    for (int number : GetParam().existing)
        makeFolders({number});
    run();
    EXPECT_EQ(filesIn(GetParam().picked), serialNames(3));
    EXPECT_EQ(entriesBesideTheProgram().size(), qsizetype(GetParam().existing.size() + 1));
}

INSTANTIATE_TEST_SUITE_P(Gaps, FolderPick,
                         testing::Values(PickCase{{}, "kuzu000"}, PickCase{{0}, "kuzu001"},
                                         PickCase{{0, 2}, "kuzu001"}, PickCase{{1, 2}, "kuzu000"},
                                         PickCase{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "kuzu011"},
                                         PickCase{firstNumbers(100), "kuzu100"}));

TEST_F(BatchRunTest, WithAllThousandFoldersTakenItAsksForACleanUpAndCreatesNothing)
{
    for (int number = 0; number < 1000; ++number)
        makeFolders({number});
    run();
    EXPECT_EQ(entriesBesideTheProgram().size(), 1000);
    EXPECT_EQ(host.summary(), (QStringList{QStringLiteral("busyOn"), QStringLiteral("busyOff"),
                                           QStringLiteral("showMessage とりあえず作りすぎた無駄フォルダ削除してくれ | ") +
                                               kCaption}));
}

struct SpaceCase
{
    const char *count;
    qint32 free;
    int written; // -1: refused
};

class SpaceRule : public BatchRunTest, public testing::WithParamInterface<SpaceCase>
{
};

TEST_P(SpaceRule, KeepsFiveHundredMegabytesAtTwoAnImage)
{
    const SpaceCase &c = GetParam();
    host.count = QString::fromLatin1(c.count);
    free = c.free;
    run();

    EXPECT_EQ(entriesBesideTheProgram(), QStringList{QStringLiteral("kuzu000")});
    if (c.written >= 0) {
        EXPECT_EQ(filesIn("kuzu000"), serialNames(c.written));
        EXPECT_EQ(host.summary().constLast(), QStringLiteral("showMessage 9:05:07 - 9:06:52 | ") + kCaption);
        return;
    }
    EXPECT_EQ(filesIn("kuzu000"), QStringList());
    EXPECT_EQ(host.summary(),
              (QStringList{QStringLiteral("busyOn"), QStringLiteral("freeDiskMegabytes ") + programFolder(),
                           QStringLiteral("busyOff"),
                           QStringLiteral("showMessage 2MBX%1枚なんて無茶だ、やめろ | ハードディスクの残%2MB")
                               .arg(host.count)
                               .arg(c.free)}));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SpaceRule,
                         testing::Values(SpaceCase{"3", 506, 3}, SpaceCase{"3", 505, -1}, SpaceCase{"400", 1299, -1},
                                         SpaceCase{"50", 499, -1}, SpaceCase{"50", 0, -1}, SpaceCase{"1", 502, 1},
                                         SpaceCase{"0", 500, 0}, SpaceCase{"-50", 400, 0},
                                         SpaceCase{"2000000000", 2147483647, -1}));

TEST_F(BatchRunTest, AFileHoldingTheFolderNameStopsTheRunBeforeAnythingIsWritten)
{
    QFile file(batchFolder("kuzu000"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();

    EXPECT_EQ(runError(), "Cannot create folder \"" + batchFolder("kuzu000").toStdString() + "\". File exists");
    EXPECT_EQ(host.summary(), (QStringList{QStringLiteral("busyOn"), QStringLiteral("busyOff")}));
    EXPECT_EQ(entriesBesideTheProgram(), QStringList{QStringLiteral("kuzu000")});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("mine"));
}

TEST_F(BatchRunTest, ACountThatIsNotANumberFailsAfterTheFolderIsMade)
{
    host.count = QStringLiteral("四百");
    EXPECT_EQ(runError(), "'四百' is not a valid integer value");
    EXPECT_EQ(host.summary(), (QStringList{QStringLiteral("busyOn"), QStringLiteral("busyOff")}));
    EXPECT_EQ(filesIn("kuzu000"), QStringList());
}

TEST_F(BatchRunTest, AFailingProbeStopsTheRunWithAnEmptyFolder)
{
    probeError = QStringLiteral("Cannot read the free space of \"x\". Input/output error");
    EXPECT_EQ(runError(), probeError->toStdString());
    EXPECT_EQ(host.summary(), (QStringList{QStringLiteral("busyOn"),
                                           QStringLiteral("freeDiskMegabytes ") + programFolder(),
                                           QStringLiteral("busyOff")}));
    EXPECT_EQ(filesIn("kuzu000"), QStringList());
}

TEST_F(BatchRunTest, ADiskThatFillsUpEndsTheRunWithTheFileAndRestoresTheWindow)
{
    ScratchVolume volume(ScratchVolume::Tmpfs, program.path(), 5 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = QStringLiteral("5");

    const QString third = batchFolder("kuzu000") + QStringLiteral("/0003.bmp");
    EXPECT_EQ(runError(), "Cannot write file \"" + third.toStdString() + "\". No space left on device");

    EXPECT_EQ(filesIn("kuzu000"), serialNames(3));
    EXPECT_EQ(QFileInfo(batchFolder("kuzu000") + QStringLiteral("/0001.bmp")).size(), kFileSize);
    EXPECT_EQ(QFileInfo(batchFolder("kuzu000") + QStringLiteral("/0002.bmp")).size(), kFileSize);
    EXPECT_LT(QFileInfo(third).size(), kFileSize);
    EXPECT_EQ(host.summary(), (QStringList{QStringLiteral("busyOn"),
                                           QStringLiteral("freeDiskMegabytes ") + programFolder(),
                                           QStringLiteral("progressStart 5"), QStringLiteral("progressStep x2"),
                                           QStringLiteral("progressHide"), QStringLiteral("busyOff")}));
}

} // namespace
