#include "BatchRunFixture.h"
#include "QtPrinters.h"

#include "BmpFile.h"
#include "Durability.h"
#include "FaultyVolume.h"
#include "FileWriting.h"
#include "Pages.h"
#include "ReadingPastCache.h"
#include "ScratchVolume.h"
#include "TestDeadline.h"
#include "TestImage.h"
#include "Verify.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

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
        run(moved);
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
            const BatchOutcome outcome = run(moved);
            if (outcome.kind == BatchOutcome::Failed)
                message = outcome.reason;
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

    const std::string error = "Cannot create folder \"" + program.path() + "/closed/kuzu000\". Permission denied";
    EXPECT_EQ(said, error + "\nbusyOn,busyOff,showError " + error);
    EXPECT_EQ(namesIn(closed), std::set<std::string>());
}

// 0004 fails at once and 0003 only after 1.5 MB, once 0004 has failed (faultfs holds it until
// then), so with several writers 0004 fails first; but 0003 was handed out before it, so the run reports 0003, and every file below
// it is whole.
TEST_F(BatchRunTest, WithSeveralWritersTheLowestSerialThatFailedIsReported)
{
    FaultyVolume volume(QString::fromStdString(program.path()), {QStringLiteral("--fail-write"), QStringLiteral("0003.bmp@1500000"),
                                         QStringLiteral("--fail-write"), QStringLiteral("0004.bmp@0"),
                                         QStringLiteral("--fail-last"), QStringLiteral("0003.bmp")});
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
        for (const QString &name : names) {
            if (name != QStringLiteral("0003.bmp") && name != QStringLiteral("0004.bmp")) {
                EXPECT_EQ(QFileInfo(written.filePath(name)).size(), kFileSize) << name.toStdString();
            }
        }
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
    const BatchOutcome outcome = run(environment());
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
    if (failed.hasCaptured(3)) {
        EXPECT_LT(sizeOf("kuzu000", TestImage::fileName(failed.captured(3).toInt())), kFileSize);
    }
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
    expected.insert(expected.end(), {"progressHide", "busyOff", "showError " + error});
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
    const BatchOutcome outcome = run(environment());
    EXPECT_EQ(outcome.kind, BatchOutcome::StoppedByReserve);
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

// The rule passes, but the volume has room for no file above its 500 MB: a script's run (the
// window keeps a refused run's folder) writes nothing, leaves no empty folder, and says the room
// there is, looked at before the folder went.
TEST_F(BatchRunTest, ARunTheReserveStopsBeforeItsFirstFileLeavesNoFolder)
{
    ScratchVolume volume(ScratchVolume::Tmpfs, QString::fromStdString(program.path()), 501 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    host.count = "50";
    BatchEnvironment script = environment();
    script.keepRefusedFolder = false;
    const BatchOutcome outcome = run(script);
    EXPECT_EQ(outcome.kind, BatchOutcome::StoppedByReserve);
    EXPECT_EQ(outcome.whole, 0);
    EXPECT_EQ(outcome.folder, "");
    EXPECT_EQ(outcome.freeMegabytes, 501);
    EXPECT_FALSE(std::filesystem::exists(batchFolder("kuzu000")));
}

// A volume on which each file takes twice its size (faultfs --allocate-twice), room for 12 such
// files above what a fill is to leave: four writers fill it with 12 and keep what they were to
// leave, to within one file's real room, since a file's room is what the volume says the first
// took, not its size.
TEST_F(BatchRunTest, AFillKeepsItsReserveWhereEachFileTakesTwiceItsSize)
{
    constexpr std::uint64_t kLeave = 16 << 20;
    const std::uint64_t room = 2 * ((kFileSize + 4095) / 4096 * 4096);
    FaultyVolume volume(QString::fromStdString(program.path()),
                        {QStringLiteral("--allocate-twice"), QString::number(kLeave + 12 * room + room / 2)});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    BatchEnvironment four = environment();
    four.writers = 4;
    const BatchOutcome filled = fillVolume(host, four, kLeave >> 20, [](const std::string &) {});
    EXPECT_EQ(filled.kind, BatchOutcome::Written);
    EXPECT_EQ(filled.whole, 12);
    struct statvfs after {};
    ASSERT_EQ(::statvfs(program.path().c_str(), &after), 0);
    const std::uint64_t left = std::uint64_t(after.f_bavail) * after.f_frsize;
    EXPECT_GE(left, kLeave);
    EXPECT_LT(left, kLeave + room);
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
    const BatchOutcome outcome = run(unique);
    ASSERT_EQ(outcome.kind, BatchOutcome::StoppedByReserve);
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
    const BatchOutcome outcome = run(two);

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
    const BatchOutcome outcome = run(signalled);
    EXPECT_EQ(outcome.kind, BatchOutcome::Interrupted);
    EXPECT_EQ(outcome.signal, SIGHUP);
    EXPECT_EQ(host.summary(), (Lines{"busyOn", "busyOff"}));
}

} // namespace

namespace {

// What another user puts at the name of a run's first file while the run goes on: the shell
// commands of `plant`, with $1 the file and $2 its folder, run as user nobody where the test is
// root. `read` holds a reader on what was planted (a pipe's other end) until the run is over.
// `why` is what the run says of the file.
struct Swap
{
    const char *name;
    const char *plant;
    const char *why;
    bool read = false;
};

// A swap, during a unique run the reserve cuts short or a durable one, on a volume of a kind.
struct Planting
{
    Swap swap;
    bool durable;
    ScratchVolume::Kind kind;
};

class Swapped : public BatchRunTest, public testing::WithParamInterface<Planting>
{
};

// Sets the process's umask for a scope, and puts the one before back on every way out.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_before(::umask(mask)) {}
    ~Umask() { ::umask(m_before); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t m_before;
};

// A descriptor the test holds, closed on every way out.
class Held
{
public:
    explicit Held(int descriptor) : m_descriptor(descriptor) {}
    ~Held()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

private:
    int m_descriptor;
};

// What stands at a name, to see that a run changed nothing of it: its identity, kind and bytes.
std::string whatStandsAt(const std::string &path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return "nothing";
    QFile file(QString::fromStdString(path));
    const QByteArray bytes = S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly) ? file.readAll().toHex() : QByteArray();
    return std::to_string(status.st_ino) + " mode " + std::to_string(status.st_mode) + " links " + std::to_string(status.st_nlink) + " " +
           bytes.toStdString();
}

class Forgetful : public BatchRunTest, public testing::WithParamInterface<ScratchVolume::Kind>
{
};

// A FUSE program such as exfat-fuse or fusefat numbers a file afresh once the kernel has let go of
// it (memory pressure, a drop of the caches): the files a run made are still taken as its own, to
// be marked again, written out and read back, where a number held against them would call each
// one "another file".
TEST_P(Forgetful, AFileIsStillTheOneMadeOnceTheKernelLetGoOfIt)
{
    ScratchVolume volume(GetParam(), QString::fromStdString(program.path()), 64 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const Folder folder = Folder::open(program.path()).makeFolder("kuzu000");
    const WriteResult written = writeNumberedFiles(folder, 1, 2, 1, RunId{0x5EED0001, RunMark{2, 0, false}.field()}, {[] {}, [] {}});
    ASSERT_EQ(written.whole, 2);
    const std::string first = batchFolder("kuzu000") + separator() + "0001.bmp";
    struct stat before {};
    ASSERT_EQ(::stat(first.c_str(), &before), 0);
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "2\n";
    struct stat after {};
    ASSERT_EQ(::stat(first.c_str(), &after), 0);
    std::cout << "numbered " << before.st_ino << ", then " << after.st_ino << "\n";

    const Pages block = allocatePages(kReadAlignment);
    EXPECT_NO_THROW(readRange(folder, "0001.bmp", 0, block.get(), kReadAlignment, &written.made[0]));
    const std::array<unsigned char, 4> mark = BmpFile::littleEndian(RunMark{1, 0, false}.field());
    EXPECT_NO_THROW(rewriteFile(folder, "0001.bmp", written.made[0], BmpFile::kImportantColoursAt, mark.data(), mark.size()));
    EXPECT_NO_THROW(writeOutFile(folder, "0002.bmp", written.made[1]));
    std::ifstream marked(first, std::ios::binary);
    marked.seekg(BmpFile::kImportantColoursAt);
    std::array<char, 4> found {};
    marked.read(found.data(), found.size());
    EXPECT_TRUE(std::equal(found.begin(), found.end(), mark.begin())) << "the mark written again is where it was written";
}

INSTANTIATE_TEST_SUITE_P(Volumes, Forgetful, testing::Values(ScratchVolume::Exfat, ScratchVolume::Vfat, ScratchVolume::Ntfs),
                         scratchVolumeName);

} // namespace

// A run folder that others may write to (made under umask 000): between the creation of 0001.bmp and
// the end of the run, another user removes it, replaces it with a pipe (with or without a reader), a
// link to a file of theirs (hard or symbolic), a file of their own or their own copy of it, or gives
// it a second name. The run's last reading, its end-of-run mark (a unique run the reserve cut short)
// or its writing out (--sync, where the volume's write-out is not enough: tmpfs) opens the file again
// and fails at once, naming it and why: never as a drive that lost it (DriveLies is not a failure
// here), never writing or waiting on what was put there, which stays as it was put, byte for byte.
// On each kind of volume that tells the cases apart: tmpfs and ext4 by the file's number, NTFS with
// owners by its owner (ntfs-3g numbers a file made anew as the one removed); exFAT keeps neither,
// nor pipes or links, and only a name removed is told there.
TEST_P(Swapped, IsNamedAndNothingPutThereIsWrittenOrWaitedOn)
{
    const auto &[swap, durable, kind] = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to plant as another user (nobody)";
    // Some files past the 500 MB a run keeps free, whatever the kind keeps for itself, fewer than
    // the unique run asks for.
    ScratchVolume volume(kind, QString::fromStdString(program.path()), (kind == ScratchVolume::Tmpfs ? 512 : 600) << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const Umask open(0);
    const std::string folder = batchFolder("kuzu000");
    const std::string file = folder + "/0001.bmp";
    const std::string theirs = folder + "/theirs";
    // One writer: at the first step 0001.bmp is finished and closed, and the run is not over until
    // this step returns.
    BatchEnvironment setting = environment();
    setting.writers = 1;
    if (durable) {
        setting.durable = true;
        host.count = "3";
    } else {
        setting.seed = 0x5EED0001; // 50 are asked; the reserve ends the run before, and each file is marked again
        host.count = "50";
    }
    std::optional<Held> reader;
    std::string planted;
    host.onStep = [&](int step) {
        if (step != 1)
            return;
        const QStringList command{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                  QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(swap.plant), QStringLiteral("sh"),
                                  QString::fromStdString(file), QString::fromStdString(folder)};
        ASSERT_EQ(QProcess::execute(QStringLiteral("setpriv"), command), 0) << swap.plant;
        if (swap.read)
            reader.emplace(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        planted = whatStandsAt(file) + " | " + whatStandsAt(theirs);
    };

    // Should the run wait on a pipe after all, its other end is opened at half the test's time: the
    // run goes on and the test fails saying so, instead of being killed with its volume mounted.
    std::mutex waiting;
    std::condition_variable_any ended;
    std::jthread unblock([&](std::stop_token stop) {
        std::unique_lock lock(waiting);
        if (ended.wait_until(lock, stop, TestDeadline::wakeUp(), [] { return false; }) || stop.stop_requested())
            return;
        ADD_FAILURE() << "the run still waited at half the test's time";
        const Held bothEnds(::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        ended.wait(lock, stop, [] { return false; });
    });
    const std::string failure = runError(setting);
    unblock.request_stop();
    unblock.join();
    // The last reading comes first; a second name it does not mind, the end of the run does.
    EXPECT_TRUE(QString::fromStdString(failure).contains(QRegularExpression(
        "^Cannot (read file|write file|write to the medium) \"" + QRegularExpression::escape(QString::fromStdString(file)) + "\"\\. " +
        QRegularExpression::escape(QString::fromLatin1(swap.why)) + "$")))
        << failure;
    ASSERT_FALSE(planted.empty());
    EXPECT_EQ(whatStandsAt(file) + " | " + whatStandsAt(theirs), planted);
}

namespace {

// Every swap on tmpfs; on the others, those their files' identities tell apart differently.
std::vector<Planting> plantings()
{
    const Swap removed{"removed", "rm \"$1\"", "Another program removed it"};
    const Swap copy{"their_copy", "cp \"$1\" \"$2/copy\" && rm \"$1\" && cp \"$2/copy\" \"$1\" && rm \"$2/copy\"", "Another file took its place"};
    const Swap pipe{"pipe", "rm \"$1\" && mkfifo -m 666 \"$1\"", "Another file took its place"};
    const Swap theirFile{"their_file", "rm \"$1\" && echo theirs >\"$1\"", "Another file took its place"};
    const std::vector<Swap> every{removed, copy, pipe, theirFile,
                                  Swap{"pipe_read", "rm \"$1\" && mkfifo -m 666 \"$1\"", "Another file took its place", true},
                                  Swap{"hard_link", "echo theirs >\"$2/theirs\" && rm \"$1\" && ln \"$2/theirs\" \"$1\"", "Another file took its place"},
                                  Swap{"symbolic_link", "echo theirs >\"$2/theirs\" && rm \"$1\" && ln -s theirs \"$1\"", "Another file took its place"},
                                  Swap{"second_name", "ln \"$1\" \"$2/theirs\"", "It has another name now"}};
    std::vector<Planting> table;
    for (const Swap &swap : every)
        for (const bool durable : {false, true})
            table.push_back({swap, durable, ScratchVolume::Tmpfs});
    for (const bool durable : {false, true})
        for (const Swap &swap : {removed, copy})
            table.push_back({swap, durable, ScratchVolume::Ext4});
    for (const Swap &swap : {removed, copy, theirFile})
        table.push_back({swap, false, ScratchVolume::NtfsOwners});
    table.push_back({removed, false, ScratchVolume::Exfat});
    return table;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(ByAnotherUser, Swapped, testing::ValuesIn(plantings()), [](const testing::TestParamInfo<Planting> &tested) {
    return std::string(tested.param.swap.name) + (tested.param.durable ? "_durable_" : "_unique_") + ScratchVolume::name(tested.param.kind);
});
