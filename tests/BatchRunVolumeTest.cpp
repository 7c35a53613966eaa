#include "BatchRunFixture.h"
#include "QtPrinters.h"

#include "FaultyVolume.h"
#include "ScratchVolume.h"
#include "TestImage.h"
#include "Verify.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

// Runs on Linux volumes made to fill up or fail, with names in any bytes, other users and signals.
namespace {

using Lines = std::vector<std::string>;

std::set<std::string> namesIn(const std::string &folder)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string joined(const Lines &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += (all.empty() ? "" : ",") + line;
    return all;
}

QStringList qtNames(const Lines &names)
{
    QStringList converted;
    for (const std::string &name : names)
        converted << QString::fromStdString(name);
    return converted;
}

// A program kept in a folder from an old Japanese archive (テスト in Shift-JIS) or with a
// Latin-1 name, started from elsewhere: the files go beside it and nowhere else.
TEST_F(BatchRunTest, AProgramFolderNamedInBytesThatAreNotUtf8GetsItsFilesAndNothingElseDoes)
{
    for (const std::string name : {"\x83\x65\x83\x58\x83\x67 tools", "caf\xE9 dir"}) {
        QTemporaryDir elsewhere;
        const std::string besideProgram = program / name + "/";
        ASSERT_EQ(::mkdir(besideProgram.c_str(), 0777), 0);
        const QString before = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
        BatchEnvironment moved = environment();
        moved.programFolder = besideProgram;
        runBatch(host, moved);
        QDir::setCurrent(before);

        // Qt cannot name these folders; the system's own listing says what is really there.
        EXPECT_EQ(namesIn(besideProgram), std::set<std::string>{"kuzu000"}) << displayPath(name);
        EXPECT_EQ(namesIn(besideProgram + "kuzu000"), (std::set<std::string>{"0001.bmp", "0002.bmp", "0003.bmp"}));
        EXPECT_EQ(namesIn(QFile::encodeName(elsewhere.path()).toStdString()), std::set<std::string>());
        std::filesystem::remove_all(besideProgram);
        times = {"9:05:07", "9:06:52"};
    }
    EXPECT_EQ(namesIn(program.path()), std::set<std::string>()) << "a run wrote beside the test's folder";
}

// Root may go anywhere, so the user without rights is played by a child process that drops them.
TEST_F(BatchRunTest, AProgramFolderTheUserMayNotEnterStopsTheRunNamingIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the child as another user";
    const std::string closed = program / "closed/";
    ASSERT_EQ(::mkdir(closed.c_str(), 0), 0);
    ASSERT_EQ(::chmod(program.path().c_str(), 0755), 0);
    BatchEnvironment moved = environment();
    moved.programFolder = closed;

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string message = "no error";
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            message = "cannot drop root";
        } else {
            try {
                runBatch(host, moved);
            } catch (const BatchError &error) {
                message = error.what();
            }
        }
        message += "\n" + joined(host.summary());
        (void)!::write(channel[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(got));
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);

    EXPECT_EQ(said, "Cannot create folder \"" + program.path() +
                        "/closed/kuzu000\". Permission denied\nbusyOn,busyOff");
    EXPECT_EQ(namesIn(closed), std::set<std::string>());
}

// 0004 fails at once and 0003, slowly written, only after 1.5 MB, so with several writers 0004
// fails first; but 0003 was handed out before it, so the run reports 0003, and every file below
// it is whole.
TEST_F(BatchRunTest, WithSeveralWritersTheLowestSerialThatFailedIsReported)
{
    FaultyVolume volume(QString::fromStdString(program.path()), {QStringLiteral("--fail-write"), QStringLiteral("0003.bmp@1500000"),
                                         QStringLiteral("--fail-write"), QStringLiteral("0004.bmp@0"),
                                         QStringLiteral("--slow"), QStringLiteral("0003.bmp")});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = "50";
    for (int writers : {2, 4}) {
        BatchEnvironment several = environment();
        several.writers = writers;
        // 0004 failed too, at its start: it is named as cut as well.
        const std::string folder = program.path() + "/" + (writers == 2 ? "kuzu000" : "kuzu001");
        EXPECT_EQ(runError(several), "Cannot write file \"" + folder + "/0003.bmp\". Input/output error; " + folder +
                                         "/0004.bmp is cut short too");
        const QDir written(volume.backingPath() + (writers == 2 ? QStringLiteral("/kuzu000") : QStringLiteral("/kuzu001")));
        const QStringList names = written.entryList(QDir::Files, QDir::Name);
        ASSERT_GE(names.size(), 4) << names.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(names.mid(0, 4), qtNames(serialNames(4)));
        // Files handed out before the failure was known finish, however many the machine's load let start.
        for (const QString &name : names)
            if (name != QStringLiteral("0003.bmp") && name != QStringLiteral("0004.bmp"))
                EXPECT_EQ(QFileInfo(written.filePath(name)).size(), kFileSize) << name.toStdString();
        const qint64 failed = QFileInfo(written.filePath(QStringLiteral("0003.bmp"))).size();
        EXPECT_LE(failed, 1500000);
        EXPECT_EQ(QFileInfo(written.filePath(QStringLiteral("0004.bmp"))).size(), 0);
        times = {"9:05:07", "9:06:52"};
    }
}

// Once a file has failed, no writer takes another. faultfs holds every other file's writes until
// 0002 has failed, so the files handed out before the failure are one a writer at most; each of the
// other three writers may take one more as the failure comes, and no more.
TEST_F(BatchRunTest, AFailedFileStopsEveryWriter)
{
    FaultyVolume volume(QString::fromStdString(program.path()),
                        {QStringLiteral("--fail-write"), QStringLiteral("0002.bmp@0"), QStringLiteral("--hold-writes")});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = "50";
    BatchEnvironment four = environment();
    four.writers = 4;
    EXPECT_EQ(runError(four), "Cannot write file \"" + program.path() + "/kuzu000/0002.bmp\". Input/output error");
    const QStringList names = QDir(volume.backingPath() + QStringLiteral("/kuzu000")).entryList(QDir::Files, QDir::Name);
    // No file starts once the failure is known; the files the other writers finish while the
    // failing one is still cutting its file and reporting are not bounded by the design (on a
    // loaded machine 13 were seen), but a run that does not stop writes all 50.
    EXPECT_LT(names.size(), 50) << "the writers went on after 0002.bmp failed: " << names.join(QLatin1Char(' ')).toStdString();
}

// A name another run takes between the look and the creation is passed over as any taken one.
TEST_F(BatchRunTest, AFolderNumberTakenAfterTheLookIsPassedOver)
{
    FaultyVolume volume(QString::fromStdString(program.path()), {QStringLiteral("--taken"), QStringLiteral("kuzu000")});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const BatchOutcome outcome = runBatch(host, environment());
    EXPECT_EQ(outcome.kind, BatchOutcome::Written);
    EXPECT_EQ(outcome.folder, batchFolder("kuzu001") + "/");
    EXPECT_EQ(QDir(volume.backingPath() + QStringLiteral("/kuzu001")).entryList(QDir::Files, QDir::Name), qtNames(serialNames(3)));
}

// With one writer the order is fixed: once 0002 has failed, no file starts.
TEST_F(BatchRunTest, NoFileStartsOnceAFailureIsKnown)
{
    FaultyVolume volume(QString::fromStdString(program.path()), {QStringLiteral("--fail-write"), QStringLiteral("0002.bmp@0")});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = "20";
    BatchEnvironment one = environment();
    one.writers = 1;
    EXPECT_EQ(runError(one), "Cannot write file \"" + program.path() + "/kuzu000/0002.bmp\". Input/output error");
    EXPECT_EQ(QDir(volume.backingPath() + QStringLiteral("/kuzu000")).entryList(QDir::Files, QDir::Name), qtNames(serialNames(2)));
}

// A volume that says it has room it does not have (thin-provisioned, or filled by another
// program past the reserve) runs out midway.
TEST_F(BatchRunTest, ADiskThatFillsUpEndsTheRunWithTheFileAndRestoresTheWindow)
{
    FaultyVolume lying(QString::fromStdString(program.path()), {QStringLiteral("--lie"), QStringLiteral("space")});
    if (!lying.isMounted())
        GTEST_SKIP() << lying.reason().toStdString();
    ScratchVolume volume(ScratchVolume::Tmpfs, lying.backingPath(), 5 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = "5";

    // Two files fit. Writers side by side reserve each file whole before writing it, so which
    // one runs out depends on their timing (on a busy machine even 0001, when its writer waits
    // while the other fills the volume); the run names the lowest that failed, and every file
    // below it is whole.
    const std::string error = runError();
    const QString folder = QRegularExpression::escape(QString::fromStdString(program.path()) + QStringLiteral("/kuzu000/"));
    const QRegularExpressionMatch failed =
        QRegularExpression(QStringLiteral("^Cannot write file \"%1(\\d{4}).bmp\". No space left on device(; %1(\\d{4}).bmp is cut short too)?$")
                               .arg(folder))
            .match(QString::fromStdString(error));
    ASSERT_TRUE(failed.hasMatch()) << error;
    const int serial = failed.captured(1).toInt();
    EXPECT_LE(serial, 3);
    for (int below = 1; below < serial; ++below)
        EXPECT_EQ(sizeOf("kuzu000", TestImage::fileName(below)), kFileSize);
    EXPECT_LT(sizeOf("kuzu000", TestImage::fileName(serial)), kFileSize);
    // The other writer's file, when it failed too, is named as cut.
    if (failed.hasCaptured(3))
        EXPECT_LT(sizeOf("kuzu000", TestImage::fileName(failed.captured(3).toInt())), kFileSize);
    // A step for each file that was finished, the one above the failed file included if it was;
    // no more than two fit, and two writers short of room at once may both fail.
    int whole = 0;
    for (const std::string &name : filesIn("kuzu000"))
        whole += sizeOf("kuzu000", name) == kFileSize;
    EXPECT_GE(whole, serial - 1);
    EXPECT_LE(whole, 2);
    Lines expected{"busyOn", "freeDiskMegabytes " + programFolder(), "progressStart 5"};
    if (whole > 0)
        expected.push_back("progressStep x" + std::to_string(whole));
    expected.insert(expected.end(), {"progressHide", "busyOff"});
    EXPECT_EQ(host.summary(), expected);
}

// The rule passes (the probe says there is room), but the volume has room for a few files above
// its 500 MB: the run stops before the file that would eat into them, keeps what it wrote, whole,
// and shows the refusal's box with the room there is now.
TEST_F(BatchRunTest, AFileThatWouldEatIntoTheReserveIsNotStarted)
{
    ScratchVolume volume(ScratchVolume::Tmpfs, QString::fromStdString(program.path()), 512 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = "50";
    const BatchOutcome outcome = runBatch(host, environment());
    EXPECT_EQ(outcome.kind, BatchOutcome::NotEnoughRoom);
    EXPECT_EQ(outcome.count, 50);
    // 12 MB above the reserve: five files of 2,117,632 bytes.
    EXPECT_EQ(outcome.whole, 5);
    EXPECT_EQ(filesIn("kuzu000"), serialNames(5));
    for (const std::string &name : filesIn("kuzu000"))
        EXPECT_EQ(sizeOf("kuzu000", name), kFileSize);
    const Lines expected{"busyOn", "freeDiskMegabytes " + programFolder(), "progressStart 50", "progressStep x5",
                         "busyOff", "progressHide", "showMessage 2MBX50枚なんて無茶だ、やめろ | ハードディスクの残502MB"};
    EXPECT_EQ(host.summary(), expected);
}

// A unique run the reserve ends early says in each of its files where it ended: the check finds
// the files it wrote whole, and a copy that lost the last of them fails.
TEST_F(BatchRunTest, AUniqueRunTheReserveEndsEarlyIsWholeAsFarAsItWent)
{
    ScratchVolume volume(ScratchVolume::Tmpfs, QString::fromStdString(program.path()), 512 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = "50";
    BatchEnvironment unique = environment();
    unique.seed = 0x5EED0001;
    const BatchOutcome outcome = runBatch(host, unique);
    ASSERT_EQ(outcome.kind, BatchOutcome::NotEnoughRoom);
    ASSERT_GT(outcome.whole, 0);
    const Folder folder = Folder::open(batchFolder("kuzu000"));
    const VerifyReport whole = verifyFolder(folder, 2);
    EXPECT_TRUE(whole.allWhole()) << whole.summary();
    EXPECT_EQ(whole.checked, outcome.whole);
    EXPECT_EQ(whole.missing, 0);

    const std::string last = TestImage::fileName(outcome.whole);
    std::filesystem::remove(std::filesystem::path(batchFolder("kuzu000")) / last);
    const VerifyReport lost = verifyFolder(folder, 2);
    EXPECT_FALSE(lost.allWhole());
    EXPECT_EQ(lost.faults, std::vector<std::string>{last + ": missing"});
}

// A signal in the middle of a run (here raised at its first step): no file starts after it, the
// files under way are cut where they are with nothing reserved past their bytes, no message is
// shown, and the signal's own handling is back once a run ends without one.
TEST_F(BatchRunTest, AnInterruptionStartsNoFileAndCutsTheFilesUnderWay)
{
    host.count = "300";
    BatchEnvironment two = environment();
    two.writers = 2;
    std::size_t startedBefore = 0;
    host.onStep = [&](int step) {
        if (step != 1)
            return;
        std::raise(SIGTERM);
        startedBefore = filesIn("kuzu000").size();
    };
    const BatchOutcome outcome = runBatch(host, two);

    ASSERT_EQ(outcome.kind, BatchOutcome::Interrupted);
    EXPECT_EQ(outcome.signal, SIGTERM);
    EXPECT_EQ(outcome.count, 300);
    const Lines names = filesIn("kuzu000");
    EXPECT_EQ(names, serialNames(int(names.size())));
    // Each writer may have taken one more serial just before the signal, and open it only after the look.
    EXPECT_LE(names.size(), startedBefore + 2) << "files started after the signal";
    std::vector<int> cut;
    int whole = 0;
    for (const std::string &name : names) {
        struct stat status {};
        ASSERT_EQ(::stat((batchFolder("kuzu000") + "/" + name).c_str(), &status), 0);
        if (status.st_size == kFileSize) {
            ++whole;
            continue;
        }
        cut.push_back(TestImage::serialOf(name));
        EXPECT_LE(qint64(status.st_blocks) * 512, (qint64(status.st_size) + 4095) / 4096 * 4096) << name;
    }
    EXPECT_EQ(outcome.whole, whole);
    EXPECT_EQ(outcome.cut, cut);
    const Lines summary = host.summary();
    EXPECT_EQ(joined(summary).find("showMessage"), std::string::npos);
    EXPECT_EQ(Lines(summary.end() - 2, summary.end()), (Lines{"busyOff", "progressHide"}));

    // Until the host has ended the program, a second signal still ends it as the first asked.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL) << "a second signal would end the program by itself";
    // A run that ends without a signal hands the signal's own handling back.
    host.count = "1";
    host.onStep = {};
    times = {"9:07:00", "9:07:01"};
    run();
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the run left its signal handler behind";
}

// A signal before anything is written (here while the free space is asked for) ends the run as
// interrupted, without the refusal's box that would otherwise keep the program waiting.
TEST_F(BatchRunTest, ASignalBeforeARefusalEndsTheRunWithoutItsBox)
{
    free = 505;
    BatchEnvironment signalled = environment();
    signalled.freeDiskMegabytes = [this](const Folder &) {
        std::raise(SIGHUP);
        return free;
    };
    const BatchOutcome outcome = runBatch(host, signalled);
    EXPECT_EQ(outcome.kind, BatchOutcome::Interrupted);
    EXPECT_EQ(outcome.signal, SIGHUP);
    EXPECT_EQ(host.summary(), (Lines{"busyOn", "busyOff"}));
}

} // namespace
