/*
 * Exercises runBatch against real folders while everything else it depends on is scripted: the
 * fixture supplies the clock, the free space and the program's folder, and a RecordingHost logs
 * the calls the run makes. Tests change the fixture's fields or the returned environment, start
 * the run, then compare the log, the outcome or the error text with what is on disk. Expected logs
 * are exact and ordered, so a change in the order of host calls fails tests even when the files
 * are right. A fixture that runs twice has to refill the clock in between. Some cases need root or
 * a mounted volume and skip without them.
 */
#include "QtPrinters.h"
#include "BatchRun.h"

#include "BatchError.h"
#include "FaultyVolume.h"
#include "Folder.h"
#include "RecordingHost.h"
#include "ScratchVolume.h"
#include "TestImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <numeric>
#include <set>
#include <optional>
#include <vector>

namespace {

// Bytes in one finished file. The tests call a file whole only at exactly this size, which tells
// it from one that failed or was cut.
constexpr qint64 kFileSize = 2116854;
const QString kCaption = QStringLiteral("どうでもいいけど");

// A run beside a temporary "program", with a clock that says 9:05:07 and then 9:06:52
// and a free-space probe that reports `free` and notes that it was asked.
class BatchRunTest : public testing::Test
{
protected:
    // The lambdas hold the fixture itself, so a test may change times, free or probeError after
    // this call and the run still sees it. Members not listed here keep their defaults until a
    // test sets them on the returned copy.
    BatchEnvironment environment()
    {
        return {QFile::encodeName(programFolder()),
                [this] { return times.takeFirst(); },
                [this](const Folder &folder) {
                    // Logged before the throw below, so a probe that fails still shows in the
                    // host's calls.
                    host.calls << QStringLiteral("freeDiskMegabytes ") + displayPath(folder.path());
                    if (probeError)
                        throw BatchError(*probeError);
                    return free;
                }};
    }

    // The closing slash matters: expected log lines are built from this string and compared
    // exactly with the path the probe was given.
    QString programFolder() const { return program.path() + QLatin1Char('/'); }
    QString batchFolder(const char *name) const { return program.filePath(QString::fromLatin1(name)); }
    // Hidden files are listed too, so a leftover dot file would fail a comparison. Names are
    // padded with zeros, so sorting by name is sorting by serial. A folder that does not exist
    // gives an empty list as well.
    QStringList filesIn(const char *name) const
    {
        return QDir(batchFolder(name)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList entriesBesideTheProgram() const
    {
        return QDir(program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    void run() { runBatch(host, environment()); }
    std::string runError() { return runError(environment()); }
    // Only a BatchError is turned into text; any other exception goes on to the test framework. A
    // run that throws nothing yields a text that matches none of the expected messages.
    std::string runError(const BatchEnvironment &changed)
    {
        try {
            runBatch(host, changed);
        } catch (const BatchError &error) {
            return error.what();
        }
        return "no error";
    }

    // Number 7 becomes kuzu007. A failed assertion leaves only this helper, and the calling test
    // goes on.
    void makeFolders(std::initializer_list<int> numbers) const
    {
        for (int number : numbers)
            ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("kuzu%1").arg(number, 3, 10, QLatin1Char('0'))));
    }

    QTemporaryDir program;
    // The count is text, as a user would type it; a test that does not change it gets three files.
    RecordingHost host{QStringLiteral("3")};
    // In megabytes, the unit the space rule works in.
    qint32 free = 100000;
    std::optional<QString> probeError;
    // One finished run uses up both entries, start and end.
    QStringList times{QStringLiteral("9:05:07"), QStringLiteral("9:06:52")};
};

// Works on the raw bytes of the path, for folders whose names do not survive a conversion to
// QString. The set makes the system's listing order irrelevant. A missing folder throws instead of
// looking empty.
std::set<std::string> namesIn(const QByteArray &folder)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder.toStdString()))
        names.insert(entry.path().filename().string());
    return names;
}

// serialNames(3) is 0001.bmp, 0002.bmp, 0003.bmp; zero or less gives an empty list, which is what
// a run that writes nothing should leave.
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
    // Exactly 1300, the least that 400 files may have; the table for SpaceRule shows 1299 being
    // refused.
    free = 2 * 400 + 500;
    run();

    EXPECT_EQ(entriesBesideTheProgram(), QStringList{QStringLiteral("kuzu000")});
    const QStringList names = filesIn("kuzu000");
    EXPECT_EQ(names, serialNames(400));
    for (const QString &name : names)
        ASSERT_EQ(QFileInfo(batchFolder("kuzu000") + QLatin1Char('/') + name).size(), kFileSize) << name.toStdString();

    // The raw calls show the count being read twice, on either side of the free-space probe. The
    // summary below leaves these reads out and folds the steps into one entry, so only this check
    // pins them.
    EXPECT_EQ(host.calls.mid(0, 5),
              (QStringList{QStringLiteral("busyOn"), QStringLiteral("readImageCount"),
                           QStringLiteral("freeDiskMegabytes ") + programFolder(), QStringLiteral("readImageCount"),
                           QStringLiteral("progressStart 400")}));
    // After a completed run busyOff comes before progressHide, and the message last.
    EXPECT_EQ(host.summary(),
              (QStringList{QStringLiteral("busyOn"), QStringLiteral("freeDiskMegabytes ") + programFolder(),
                           QStringLiteral("progressStart 400"), QStringLiteral("progressStep x400"),
                           QStringLiteral("busyOff"), QStringLiteral("progressHide"),
                           QStringLiteral("showMessage 9:05:07 - 9:06:52 | ") + kCaption}));
}

// Writers finish files in any order, and others may be under way: at each step at least as
// many files are whole as there were steps.
TEST_F(BatchRunTest, EachStepFollowsAFinishedFile)
{
    host.count = QStringLiteral("20");
    int steps = 0;
    host.onStep = [&](int step) {
        steps = step;
        int whole = 0;
        for (const QString &name : filesIn("kuzu000"))
            whole += QFileInfo(batchFolder("kuzu000") + QLatin1Char('/') + name).size() == kFileSize;
        EXPECT_GE(whole, step);
    };
    run();
    // Shows that the callback ran through to the last file; had it not been called, the check
    // inside it could not have failed.
    EXPECT_EQ(steps, 20);
    EXPECT_EQ(filesIn("kuzu000"), serialNames(20));
}

TEST_F(BatchRunTest, ASecondRunGoesIntoTheNextFolder)
{
    run();
    // The first run took both times, and taking from an empty list is not allowed.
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

// BatchRunTest is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second one.
class FolderPick : public BatchRunTest, public testing::WithParamInterface<PickCase>
{
};

TEST_P(FolderPick, TakesTheLowestNumberThatIsNotAFolder)
{
    // makeFolders takes an initializer list, which cannot be made from a vector, hence one number
    // per call.
    for (int number : GetParam().existing)
        makeFolders({number});
    run();
    EXPECT_EQ(filesIn(GetParam().picked), serialNames(3));
    // One entry more than before: the run made its own folder and nothing else.
    EXPECT_EQ(entriesBesideTheProgram().size(), qsizetype(GetParam().existing.size() + 1));
}

// With 0 and 2 taken the gap at 1 is used, not the number after the highest. With 0 to 10 taken
// the answer is 011, and with 0 to 99 it is 100, so the padding is tried at each width.
INSTANTIATE_TEST_SUITE_P(Gaps, FolderPick,
                         testing::Values(PickCase{{}, "kuzu000"}, PickCase{{0}, "kuzu001"},
                                         PickCase{{0, 2}, "kuzu001"}, PickCase{{1, 2}, "kuzu000"},
                                         PickCase{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "kuzu011"},
                                         PickCase{firstNumbers(100), "kuzu100"}));

TEST_F(BatchRunTest, WithAllThousandFoldersTakenItAsksForACleanUpAndCreatesNothing)
{
    // kuzu000 to kuzu999, every number that three digits can name.
    for (int number = 0; number < 1000; ++number)
        makeFolders({number});
    run();
    EXPECT_EQ(entriesBesideTheProgram().size(), 1000);
    // The free space is not asked for, so the search for a folder comes first, and the window is
    // no longer busy when the message appears.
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

// The rule under test: a run goes ahead when free is at least 2 * count + 500.
class SpaceRule : public BatchRunTest, public testing::WithParamInterface<SpaceCase>
{
};

TEST_P(SpaceRule, KeepsFiveHundredMegabytesAtTwoAnImage)
{
    const SpaceCase &c = GetParam();
    host.count = QString::fromLatin1(c.count);
    free = c.free;
    run();

    // Holds for refused runs too: the folder is made before the space is judged, and this
    // environment leaves it in place.
    EXPECT_EQ(entriesBesideTheProgram(), QStringList{QStringLiteral("kuzu000")});
    if (c.written >= 0) {
        EXPECT_EQ(filesIn("kuzu000"), serialNames(c.written));
        EXPECT_EQ(host.summary().constLast(), QStringLiteral("showMessage 9:05:07 - 9:06:52 | ") + kCaption);
        return;
    }
    EXPECT_EQ(filesIn("kuzu000"), QStringList());
    // Each arg fills the lowest marker left, so the count goes into %1 and the free megabytes into
    // %2. No progress is started for a refused run.
    EXPECT_EQ(host.summary(),
              (QStringList{QStringLiteral("busyOn"), QStringLiteral("freeDiskMegabytes ") + programFolder(),
                           QStringLiteral("busyOff"),
                           QStringLiteral("showMessage 2MBX%1枚なんて無茶だ、やめろ | ハードディスクの残%2MB")
                               .arg(host.count)
                               .arg(c.free)}));
}

// Three files need 506, so 505 is refused. A count of -50 needs 500 - 100 = 400 and passes,
// writing nothing. Two billion files need 4000000500, which in 32 bits would wrap to a negative
// number and pass; the refusal shows that the sum is made wider.
INSTANTIATE_TEST_SUITE_P(Boundaries, SpaceRule,
                         testing::Values(SpaceCase{"3", 506, 3}, SpaceCase{"3", 505, -1}, SpaceCase{"400", 1299, -1},
                                         SpaceCase{"50", 499, -1}, SpaceCase{"50", 0, -1}, SpaceCase{"1", 502, 1},
                                         SpaceCase{"0", 500, 0}, SpaceCase{"-50", 400, 0},
                                         SpaceCase{"2000000000", 2147483647, -1}));

TEST_F(BatchRunTest, AFileHoldingTheFolderNameStopsTheRunBeforeAnythingIsWritten)
{
    // A plain file does not count as a taken folder, so number 000 is still chosen and creating it
    // is what fails.
    QFile file(batchFolder("kuzu000"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();

    EXPECT_EQ(runError(), "Cannot create folder \"" + batchFolder("kuzu000").toStdString() + "\". File exists");
    // busyOff is called although the run ends in an exception.
    EXPECT_EQ(host.summary(), (QStringList{QStringLiteral("busyOn"), QStringLiteral("busyOff")}));
    EXPECT_EQ(entriesBesideTheProgram(), QStringList{QStringLiteral("kuzu000")});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("mine"));
}

TEST_F(BatchRunTest, ACountThatIsNotANumberFailsAfterTheFolderIsMade)
{
    host.count = QStringLiteral("四百");
    EXPECT_EQ(runError(), "'四百' is not a valid integer value");
    // The probe is missing from the log: the count is converted before the free space is asked
    // for.
    EXPECT_EQ(host.summary(), (QStringList{QStringLiteral("busyOn"), QStringLiteral("busyOff")}));
    EXPECT_EQ(filesIn("kuzu000"), QStringList());
}

TEST_F(BatchRunTest, AFailingProbeStopsTheRunWithAnEmptyFolder)
{
    probeError = QStringLiteral("Cannot read the free space of \"x\". Input/output error");
    // The probe's own text reaches the caller unchanged.
    EXPECT_EQ(runError(), probeError->toStdString());
    EXPECT_EQ(host.summary(), (QStringList{QStringLiteral("busyOn"),
                                           QStringLiteral("freeDiskMegabytes ") + programFolder(),
                                           QStringLiteral("busyOff")}));
    EXPECT_EQ(filesIn("kuzu000"), QStringList());
}

// A program kept in a folder from an old Japanese archive (テスト in Shift-JIS) or with a
// Latin-1 name, started from elsewhere: the files go beside it and nowhere else.
TEST_F(BatchRunTest, AProgramFolderNamedInBytesThatAreNotUtf8GetsItsFilesAndNothingElseDoes)
{
    // Neither name is valid UTF-8. In the second, the space also ends the hex escape; without it
    // the d of dir would be read as another digit.
    for (const QByteArray name : {QByteArray("\x83\x65\x83\x58\x83\x67 tools"), QByteArray("caf\xE9 dir")}) {
        QTemporaryDir elsewhere;
        // Put together as bytes and handed to mkdir directly, because a QString could not carry
        // the name.
        const QByteArray besideProgram = QFile::encodeName(program.path()) + '/' + name + '/';
        ASSERT_EQ(::mkdir(besideProgram.constData(), 0777), 0);
        // The working directory belongs to the whole process, so it is put back before the
        // temporary folder is deleted. While it points elsewhere, a run that used relative paths
        // would leave its files there, and the check on that folder would find them.
        const QString before = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
        BatchEnvironment moved = environment();
        moved.programFolder = besideProgram;
        runBatch(host, moved);
        QDir::setCurrent(before);

        // Qt cannot name these folders; the system's own listing says what is really there.
        EXPECT_EQ(namesIn(besideProgram), std::set<std::string>{"kuzu000"}) << displayPath(name).toStdString();
        EXPECT_EQ(namesIn(besideProgram + "kuzu000"), (std::set<std::string>{"0001.bmp", "0002.bmp", "0003.bmp"}));
        EXPECT_EQ(namesIn(QFile::encodeName(elsewhere.path())), std::set<std::string>());
        // Removed by its raw name, so that the check after the loop can expect the program's
        // parent folder to be empty.
        std::filesystem::remove_all(besideProgram.toStdString());
        times = {QStringLiteral("9:05:07"), QStringLiteral("9:06:52")};
    }
    // Would find a folder made under a converted, different spelling of the name.
    EXPECT_EQ(namesIn(QFile::encodeName(program.path())), std::set<std::string>()) << "a run wrote beside the test's folder";
}

TEST_F(BatchRunTest, AProgramFolderThatIsGoneStopsTheRunNamingItAndWritesNothing)
{
    const QByteArray gone = QFile::encodeName(program.path()) + "/gone\xE9/";
    BatchEnvironment moved = environment();
    moved.programFolder = gone;
    // The byte that is not UTF-8 is shown as the four characters \xE9, and the closing slash is
    // dropped from the message.
    EXPECT_EQ(runError(moved),
              "Cannot open folder \"" + program.path().toStdString() + "/gone\\xE9\". No such file or directory");
    EXPECT_EQ(host.summary(), (QStringList{QStringLiteral("busyOn"), QStringLiteral("busyOff")}));
    EXPECT_EQ(entriesBesideTheProgram(), QStringList());
}

// Root may go anywhere, so the user without rights is played by a child process that drops them.
TEST_F(BatchRunTest, AProgramFolderTheUserMayNotEnterStopsTheRunNamingIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the child as another user";
    const QByteArray closed = QFile::encodeName(program.path()) + "/closed/";
    // Mode 0 shuts out everyone but root.
    ASSERT_EQ(::mkdir(closed.constData(), 0), 0);
    // QTemporaryDir makes its folder for the owner alone. Opened up here, it lets the child
    // through, so that the closed folder is what stops it.
    ASSERT_EQ(::chmod(QFile::encodeName(program.path()).constData(), 0755), 0);
    BatchEnvironment moved = environment();
    moved.programFolder = closed;

    // After the fork the child works on its own copy of the host, so what it recorded can come
    // back only through this pipe.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string message = "no error";
        // The group goes first: once the user is changed, the process no longer has the right to
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            message = "cannot drop root";
        } else {
            try {
                runBatch(host, moved);
            } catch (const BatchError &error) {
                message = error.what();
            }
        }
        // The log travels behind the message on a line of its own. The child then leaves by _exit,
        // which runs no destructors; otherwise its copy of the fixture would delete the temporary
        // folder the parent still uses.
        message += "\n" + host.summary().join(QLatin1Char(',')).toStdString();
        (void)!::write(channel[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    // Reading ends when the last write end is closed, which is why the parent closed its own copy
    // first.
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(got));
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);

    // The run gets as far as making kuzu000, so the message names the folder it could not create,
    // not the closed one around it.
    EXPECT_EQ(said, "Cannot create folder \"" + program.path().toStdString() +
                        "/closed/kuzu000\". Permission denied\nbusyOn,busyOff");
    EXPECT_EQ(QDir(QFile::decodeName(closed)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

struct WritersCase
{
    int writers;
    int count;
};

class Writers : public BatchRunTest, public testing::WithParamInterface<WritersCase>
{
};

// However many writers share a run, it writes the same files as one writer, and steps once per file.
TEST_P(Writers, WriteTheSameFilesAsOne)
{
    const WritersCase &c = GetParam();
    host.count = QString::number(c.count);
    BatchEnvironment several = environment();
    several.writers = c.writers;
    runBatch(host, several);
    // Entry 3 follows busyOn, the probe and progressStart. Seven files put "progressStep x7"
    // there; with no files there is no step entry and busyOff moves up into its place.
    const QString steps = c.count > 0 ? QStringLiteral("progressStep x%1").arg(c.count) : QStringLiteral("busyOff");
    EXPECT_EQ(host.summary().at(3).toStdString(), steps.toStdString());

    QTemporaryDir alone;
    // The reference files are written here one after another, by a single image, into a folder of
    // their own.
    const Folder reference = Folder::open(QFile::encodeName(alone.path()));
    TestImage image;
    EXPECT_EQ(filesIn("kuzu000"), serialNames(c.count));
    for (int serial = 1; serial <= c.count; ++serial) {
        image.stampAndSave(serial, reference);
        const QString name = QString::fromLatin1(TestImage::fileName(serial));
        QFile written(batchFolder("kuzu000") + QLatin1Char('/') + name), expected(alone.filePath(name));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
        // A plain comparison inside ASSERT_TRUE, so that a mismatch prints the file's name and not
        // two files of about 2 MB each.
        ASSERT_TRUE(written.readAll() == expected.readAll()) << name.toStdString();
    }
}

// Includes more writers than files (3 for 1), counts that do not divide evenly (8 for 13) and a
// run with nothing to share out.
INSTANTIATE_TEST_SUITE_P(Counts, Writers,
                         testing::Values(WritersCase{1, 7}, WritersCase{2, 7}, WritersCase{3, 1}, WritersCase{4, 50},
                                         WritersCase{8, 13}, WritersCase{4, 0}));

// 0004 fails at once and 0003, slowly written, only after 1.5 MB, so with several writers 0004
// fails first; but 0003 was handed out before it, so the run reports 0003, and every file below
// it is whole.
TEST_F(BatchRunTest, WithSeveralWritersTheLowestSerialThatFailedIsReported)
{
    FaultyVolume volume(program.path(), {QStringLiteral("--fail-write"), QStringLiteral("0003.bmp@1500000"),
                                         QStringLiteral("--fail-write"), QStringLiteral("0004.bmp@0"),
                                         QStringLiteral("--slow"), QStringLiteral("0003.bmp")});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = QStringLiteral("50");
    // Both rounds use the same volume, so the first run's folder is still there and the second run
    // goes into kuzu001.
    for (int writers : {2, 4}) {
        BatchEnvironment several = environment();
        several.writers = writers;
        EXPECT_EQ(runError(several), "Cannot write file \"" + program.path().toStdString() + "/" +
                                         (writers == 2 ? "kuzu000" : "kuzu001") + "/0003.bmp\". Input/output error");
        // Looks at the files where the volume keeps them, not through the mount that injects the
        // faults.
        const QDir written(volume.backingPath() + (writers == 2 ? QStringLiteral("/kuzu000") : QStringLiteral("/kuzu001")));
        const QStringList names = written.entryList(QDir::Files, QDir::Name);
        // Files that failed stay in the folder under their names, so 0003 and 0004 are expected
        // here next to the whole ones.
        ASSERT_GE(names.size(), 4) << names.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(names.mid(0, 4), serialNames(4));
        // Files handed out before the failure was known finish, however many the machine's load let start.
        for (const QString &name : names)
            if (name != QStringLiteral("0003.bmp") && name != QStringLiteral("0004.bmp"))
                EXPECT_EQ(QFileInfo(written.filePath(name)).size(), kFileSize) << name.toStdString();
        const qint64 failed = QFileInfo(written.filePath(QStringLiteral("0003.bmp"))).size();
        EXPECT_LE(failed, 1500000);
        EXPECT_EQ(QFileInfo(written.filePath(QStringLiteral("0004.bmp"))).size(), 0);
        times = {QStringLiteral("9:05:07"), QStringLiteral("9:06:52")};
    }
}

// With one writer the order is fixed: once 0002 has failed, no file starts.
TEST_F(BatchRunTest, NoFileStartsOnceAFailureIsKnown)
{
    FaultyVolume volume(program.path(), {QStringLiteral("--fail-write"), QStringLiteral("0002.bmp@0")});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = QStringLiteral("20");
    BatchEnvironment one = environment();
    one.writers = 1;
    EXPECT_EQ(runError(one), "Cannot write file \"" + program.path().toStdString() + "/kuzu000/0002.bmp\". Input/output error");
    // 0002 is listed because it was created before its first write failed; 0003 would mean that
    // the run went on.
    EXPECT_EQ(QDir(volume.backingPath() + QStringLiteral("/kuzu000")).entryList(QDir::Files, QDir::Name), serialNames(2));
}

TEST_F(BatchRunTest, ADiskThatFillsUpEndsTheRunWithTheFileAndRestoresTheWindow)
{
    // 5242880 bytes: two files take 4233708, and the 1009172 left are too few for a third. The
    // scripted free space still says 100000 MB, so the run passes the space rule and meets the
    // full disk while writing.
    ScratchVolume volume(ScratchVolume::Tmpfs, program.path(), 5 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = QStringLiteral("5");

    // Two files fit. Writers side by side reserve each file whole before writing it, so which
    // one runs out depends on their timing (on a busy machine even 0001, when its writer waits
    // while the other fills the volume); the run names the lowest that failed, and every file
    // below it is whole.
    const std::string error = runError();
    // The serial is captured because it varies; the folder's path is escaped so that its
    // characters are matched literally.
    const QRegularExpressionMatch failed =
        QRegularExpression(QStringLiteral("^Cannot write file \"%1/kuzu000/(\\d{4}).bmp\". No space left on device$")
                               .arg(QRegularExpression::escape(program.path())))
            .match(QString::fromStdString(error));
    ASSERT_TRUE(failed.hasMatch()) << error;
    const int serial = failed.captured(1).toInt();
    // If 0001 and 0002 are whole the volume has no room for 0003, so the lowest failure cannot be
    // higher.
    EXPECT_LE(serial, 3);
    for (int below = 1; below < serial; ++below)
        EXPECT_EQ(QFileInfo(batchFolder("kuzu000") + QStringLiteral("/%1.bmp").arg(below, 4, 10, QLatin1Char('0'))).size(),
                  kFileSize);
    // A file that is missing has size 0 here and passes as well.
    EXPECT_LT(QFileInfo(batchFolder("kuzu000") + QLatin1Char('/') + failed.captured(1) + QStringLiteral(".bmp")).size(),
              kFileSize);
    // A step for each file that was finished, the one above the failed file included if it was;
    // no more than two fit, and two writers short of room at once may both fail.
    int whole = 0;
    for (const QString &name : filesIn("kuzu000"))
        whole += QFileInfo(batchFolder("kuzu000") + QLatin1Char('/') + name).size() == kFileSize;
    EXPECT_GE(whole, serial - 1);
    EXPECT_LE(whole, 2);
    QStringList expected{QStringLiteral("busyOn"), QStringLiteral("freeDiskMegabytes ") + programFolder(),
                         QStringLiteral("progressStart 5")};
    // The summary has no entry for zero steps, so none is expected when both early files failed.
    if (whole > 0)
        expected << QStringLiteral("progressStep x%1").arg(whole);
    // When a run fails, progressHide comes before busyOff, the reverse of a completed run, and no
    // message is shown.
    expected << QStringLiteral("progressHide") << QStringLiteral("busyOff");
    EXPECT_EQ(host.summary(), expected);
}

// The window keeps a refused run's folder, as it always has; the command line asks for it to go.
TEST_F(BatchRunTest, ARefusedRunKeepsItsEmptyFolderOnlyWhenAsked)
{
    // One megabyte short of the 506 that the default three files need.
    free = 505;
    for (const bool keep : {true, false}) {
        BatchEnvironment refused = environment();
        refused.keepRefusedFolder = keep;
        const BatchOutcome outcome = runBatch(host, refused);
        EXPECT_EQ(outcome.kind, BatchOutcome::NotEnoughRoom);
        EXPECT_EQ(entriesBesideTheProgram(), keep ? QStringList{QStringLiteral("kuzu000")} : QStringList()) << keep;
        // An empty folder in the outcome tells the caller that nothing was left on disk.
        EXPECT_EQ(outcome.folder.isEmpty(), !keep);
        // Clears the kept folder so that the second round starts from nothing; in that round there
        // is nothing to remove.
        QDir(program.path()).rmdir(QStringLiteral("kuzu000"));
        times = {QStringLiteral("9:05:07"), QStringLiteral("9:06:52")};
    }
}

// A signal in the middle of a run (here raised at its first step): no file starts after it, the
// files under way are cut where they are with nothing reserved past their bytes, no message is
// shown, and the signal's own handling is back afterwards.
TEST_F(BatchRunTest, AnInterruptionStartsNoFileAndCutsTheFilesUnderWay)
{
    // Far more files than can be finished by the first step, so the signal lands while work
    // remains.
    host.count = QStringLiteral("300");
    BatchEnvironment two = environment();
    two.writers = 2;
    qsizetype startedBefore = -1;
    host.onStep = [&](int step) {
        if (step != 1)
            return;
        // raise returns only after the handler has run, so the count on the next line is taken
        // with the interruption already known.
        std::raise(SIGTERM);
        startedBefore = filesIn("kuzu000").size();
    };
    const BatchOutcome outcome = runBatch(host, two);

    ASSERT_EQ(outcome.kind, BatchOutcome::Interrupted);
    EXPECT_EQ(outcome.signal, SIGTERM);
    EXPECT_EQ(outcome.count, 300);
    const QStringList names = filesIn("kuzu000");
    // The names run from 0001 without a gap: serials are handed out in order, and a file that was
    // cut keeps its name.
    EXPECT_EQ(names, serialNames(int(names.size())));
    // Each writer may have taken one more serial just before the signal, and open it only after the look.
    EXPECT_LE(names.size(), startedBefore + 2) << "files started after the signal";
    std::vector<int> cut;
    int whole = 0;
    for (const QString &name : names) {
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(batchFolder("kuzu000") + QLatin1Char('/') + name).constData(), &status), 0);
        if (status.st_size == kFileSize) {
            ++whole;
            continue;
        }
        cut.push_back(name.left(4).toInt());
        // st_blocks counts units of 512 bytes. The size is rounded up to full 4096-byte blocks, so
        // 10000 bytes may occupy 12288; more would be space reserved and not given back.
        EXPECT_LE(qint64(status.st_blocks) * 512, (qint64(status.st_size) + 4095) / 4096 * 4096) << name.toStdString();
    }
    EXPECT_EQ(outcome.whole, whole);
    // The loop goes through sorted names, so the outcome has to list the cut serials in ascending
    // order.
    EXPECT_EQ(outcome.cut, cut);
    EXPECT_FALSE(host.summary().join(QLatin1Char(',')).contains(QStringLiteral("showMessage")));
    EXPECT_EQ(host.summary().mid(host.summary().size() - 2), (QStringList{QStringLiteral("busyOff"), QStringLiteral("progressHide")}));

    // With no new action given, sigaction only reads the current one.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the run left its signal handler behind";
}

struct SaidCase
{
    int whole;
    std::vector<int> cut;
    const char *said;
};

class InterruptionReport : public testing::TestWithParam<SaidCase>
{
};

TEST_P(InterruptionReport, NamesEveryFileCutShort)
{
    // In order: the kind, the folder, the files asked for, the whole ones, the serials cut, the
    // signal. The signal does not appear in the text.
    BatchOutcome outcome{BatchOutcome::Interrupted, "/x/kuzu000/", 1000, GetParam().whole, GetParam().cut, SIGINT};
    EXPECT_EQ(describeInterruption(outcome).toStdString(), GetParam().said);
}

// No, one, two and three cut files: the wording moves from "is" to "are", and commas join all but
// the last two names, which take "and".
INSTANTIATE_TEST_SUITE_P(
    Table, InterruptionReport,
    testing::Values(SaidCase{0, {}, "interrupted after 0 of 1000 files; no file is cut short"},
                    SaidCase{148, {149}, "interrupted after 148 of 1000 files; /x/kuzu000/0149.bmp is cut short"},
                    SaidCase{148, {149, 150}, "interrupted after 148 of 1000 files; /x/kuzu000/0149.bmp and /x/kuzu000/0150.bmp are cut short"},
                    SaidCase{7, {3, 9, 10}, "interrupted after 7 of 1000 files; /x/kuzu000/0003.bmp, /x/kuzu000/0009.bmp and /x/kuzu000/0010.bmp are cut short"}));

// A signal before anything is written (here while the free space is asked for) ends the run as
// interrupted, without the refusal's box that would otherwise keep the program waiting.
TEST_F(BatchRunTest, ASignalBeforeARefusalEndsTheRunWithoutItsBox)
{
    free = 505;
    BatchEnvironment signalled = environment();
    // Takes the place of the fixture's probe and logs nothing, which is why the expected calls
    // have no freeDiskMegabytes entry. Its 505 would by itself be refused for three files, so the
    // signal and the refusal meet in one run.
    signalled.freeDiskMegabytes = [this](const Folder &) {
        // Left to its default action SIGHUP would end the test process, so the run must have its
        // handler in place before it asks for the free space.
        std::raise(SIGHUP);
        return free;
    };
    const BatchOutcome outcome = runBatch(host, signalled);
    EXPECT_EQ(outcome.kind, BatchOutcome::Interrupted);
    EXPECT_EQ(outcome.signal, SIGHUP);
    EXPECT_EQ(host.summary(), (QStringList{QStringLiteral("busyOn"), QStringLiteral("busyOff")}));
}

} // namespace
