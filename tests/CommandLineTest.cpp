#include "FaultyVolume.h"
#include "Folder.h"
#include "LyingDrive.h"
#include "ScratchVolume.h"
#include "TestDeadline.h"
#include "TestImage.h"
#include "Writers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <climits>
#include <csignal>
#include <thread>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The built program, started as a script would start it, with no display.
struct Outcome
{
    int exitCode = -1; // -1 when a signal ended it
    int signal = 0;    // the signal that ended it, as a shell or Python sees it
    std::string out;   // as UTF-8, as a script reads it
    std::string err;
    // The verdict a check ends its output with ("data: ..."), or a fill its standard error
    // ("bmpfill: written: ..."), taken out of out or err: its rates differ from run to run.
    std::string verdict;
};

// Takes the line that starts with `start` out of text, and returns it (without its line end).
std::string takeLine(std::string &text, const std::string &start)
{
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        if (text.compare(from, start.size(), start) == 0) {
            const std::string line = text.substr(from, end - from);
            text.erase(from, end + 1 - from);
            return line;
        }
        from = end + 1;
    }
    return {};
}

QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

// Started, not waited for.
std::unique_ptr<QProcess> start(const QStringList &arguments, const QProcessEnvironment &environment = withoutDisplay())
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(BMPFILL_PROGRAM), arguments);
    return process;
}

Outcome finished(QProcess &process)
{
    if (!process.waitForFinished(TestDeadline::millisecondsLeft())) {
        ADD_FAILURE() << process.program().toStdString() << " " << process.arguments().join(QLatin1Char(' ')).toStdString()
                      << " had not ended when the test's time ran out";
        process.kill();
        process.waitForFinished();
        return {};
    }
    // A process a signal ended "crashed", with the signal as its code.
    const bool signalled = process.exitStatus() == QProcess::CrashExit;
    Outcome outcome{signalled ? -1 : process.exitCode(), signalled ? process.exitCode() : 0,
                    process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString(), {}};
    outcome.verdict = takeLine(outcome.out, "data: ");
    if (outcome.verdict.empty())
        outcome.verdict = takeLine(outcome.err, "bmpfill: written: ");
    return outcome;
}

Outcome bmpfill(const QStringList &arguments, const QProcessEnvironment &environment = withoutDisplay())
{
    return finished(*start(arguments, environment));
}

// The built program run by the shell, for what QProcess cannot set up: $1 is the program, $2 the folder.
Outcome shell(const QString &script, const QString &folder)
{
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), QStringLiteral(BMPFILL_PROGRAM), folder});
    return finished(process);
}

// The built program run by the shell and not waited for; `exec` makes the shell's process the program's.
std::unique_ptr<QProcess> startShell(const QString &script, const QString &folder)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(withoutDisplay());
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), QStringLiteral(BMPFILL_PROGRAM), folder});
    return process;
}

// Whether path has come into being before the test's time runs out: a run that made its folder is under way.
bool appears(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    while (::access(name.constData(), F_OK) != 0) {
        if (TestDeadline::passed())
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

QStringList serialNames(int count)
{
    QStringList names;
    for (int serial = 1; serial <= count; ++serial)
        names << QStringLiteral("%1.bmp").arg(serial, 4, 10, QLatin1Char('0'));
    return names;
}

class CommandLine : public testing::Test
{
protected:
    // The temporary folder cannot remove names that are not UTF-8; the system's own calls can.
    // std::filesystem makes them relative to folder handles, so a tree past PATH_MAX goes too.
    void TearDown() override { std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString()); }

    QString into(const char *name = "") const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList filesIn(const QString &folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
};

TEST_F(CommandLine, WritesTheNextFolderAndSaysWhereAndWhen)
{
    for (const char *folder : {"kuzu000", "kuzu001"}) {
        const Outcome run = bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), dir.path()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const QStringList lines = QString::fromStdString(run.out).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3) << run.out;
        EXPECT_EQ(lines[0], into(folder));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\S.* - \\S.*$")).match(lines[1]).hasMatch()) << lines[1].toStdString();
        EXPECT_EQ(run.err, "") << "progress drawn where nobody watches";
        EXPECT_EQ(filesIn(into(folder)),
                  (QStringList{QStringLiteral("0001.bmp"), QStringLiteral("0002.bmp"), QStringLiteral("0003.bmp")}));
    }
    const Outcome check = bmpfill({QStringLiteral("--verify"), into("kuzu001")});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out, "3 files checked: 3 whole, 0 faulty, 0 missing, 0 other entries, highest serial 0003\n");
}

TEST_F(CommandLine, FindsADamagedFileAndSaysSo)
{
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--into"), dir.path()}).exitCode, 0);
    QFile file(into("kuzu000/0002.bmp"));
    ASSERT_TRUE(file.resize(1000));
    const Outcome check = bmpfill({QStringLiteral("--verify"), into("kuzu000")});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, "0002.bmp: offset 1000: expected 2116854 bytes, found 1000 (cut short)\n"
                         "2 files checked: 1 whole, 1 faulty, 0 missing, 0 other entries, highest serial 0002\n");
}

// A folder named in bytes that are not UTF-8 is taken as the bytes it is.
TEST_F(CommandLine, WritesIntoAFolderNamedInAnyBytes)
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("d=\"$2/$(printf 'caf\\351 dir')\" && mkdir \"$d\" && "
                                                      "\"$1\" --count 2 --into \"$d\" >/dev/null && "
                                                      "\"$1\" --verify \"$d/kuzu000\""),
                 QStringLiteral("sh"), QStringLiteral(BMPFILL_PROGRAM), dir.path()});
    ASSERT_TRUE(shell.waitForFinished(TestDeadline::millisecondsLeft())) << "the shell had not ended when the test's time ran out";
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    std::string out = shell.readAllStandardOutput().toStdString();
    EXPECT_TRUE(takeLine(out, "data: ").starts_with("data: 4.0 MB of 4.0 MB whole, ")) << out;
    EXPECT_EQ(out, "2 files checked: 2 whole, 0 faulty, 0 missing, 0 other entries, highest serial 0002\n");
}

struct DeepCase
{
    const char *what;
    std::size_t length; // of the folder given to --into
};

class DeepFolder : public CommandLine, public testing::WithParamInterface<DeepCase>
{
};

// A run's folder is checked wherever a run could write it: where its path, or the path given,
// is longer than the system takes in one call, both the run and the check reach it from folder
// handles, and name it in full.
TEST_P(DeepFolder, IsCheckedWhereverARunWroteIt)
{
    // Made from folder handles too: no single call can name the deepest ones.
    Folder deepest = Folder::open(QFile::encodeName(dir.path()).toStdString());
    for (std::size_t left = GetParam().length - dir.path().size(); left > 0;) {
        // Half of NAME_MAX a name, so that what is left for the last one is never too little.
        const std::size_t name = left > NAME_MAX + 1 ? NAME_MAX / 2 : left - 1;
        deepest = deepest.makeFolder(std::string(name, 'd'));
        left -= name + 1;
    }
    const QString deep = QFile::decodeName(QByteArray::fromStdString(deepest.path())).chopped(1);
    ASSERT_EQ(std::size_t(deep.size()), GetParam().length) << GetParam().what;

    const Outcome run = bmpfill({QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--into"), deep});
    ASSERT_EQ(run.exitCode, 0) << GetParam().what << "\n" << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), (deep + QStringLiteral("/kuzu000")).toStdString()) << GetParam().what;
    const std::string summary = "1 file checked: 1 whole, 0 faulty, 0 missing, 0 other entries, highest serial 0001\n";
    const Outcome folder = bmpfill({QStringLiteral("--verify"), deep + QStringLiteral("/kuzu000")});
    EXPECT_EQ(folder.exitCode, 0) << GetParam().what << "\n" << folder.err;
    EXPECT_EQ(folder.out, summary) << GetParam().what;
    const Outcome volume = bmpfill({QStringLiteral("--verify"), deep});
    EXPECT_EQ(volume.exitCode, 0) << GetParam().what << "\n" << volume.err;
    EXPECT_EQ(volume.out, "kuzu000: " + summary + "1 folder checked: 1 whole, 0 faulty, 0 unreadable, 0 runs missing, 0 out of place\n")
        << GetParam().what;
    const Outcome gone = bmpfill({QStringLiteral("--verify"), deep + QStringLiteral("/kuzu001")});
    EXPECT_EQ(gone.exitCode, 2) << GetParam().what;
    EXPECT_EQ(gone.err, "bmpfill: Cannot open folder \"" + (deep + QStringLiteral("/kuzu001")).toStdString() + "\". No such file or directory\n")
        << GetParam().what;
}

// The longest path the system takes in one call is PATH_MAX less the 0 that ends it.
constexpr std::size_t kLongestPath = PATH_MAX - 1;
constexpr std::size_t kRunFolder = sizeof "/kuzu000" - 1;

INSTANTIATE_TEST_SUITE_P(
    Table, DeepFolder,
    testing::Values(DeepCase{"the run's folder a byte short of the longest path", kLongestPath - kRunFolder - 1},
                    DeepCase{"the run's folder the longest path", kLongestPath - kRunFolder},
                    DeepCase{"the run's folder a byte past the longest path", kLongestPath - kRunFolder + 1},
                    DeepCase{"the folder given a byte short of the longest path", kLongestPath - 1},
                    DeepCase{"the folder given the longest path", kLongestPath},
                    DeepCase{"the folder given a byte past the longest path", kLongestPath + 1}));

TEST_F(CommandLine, RefusesWhenAllFolderNumbersAreTaken)
{
    for (int number = 0; number < 1000; ++number)
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("kuzu%1").arg(number, 3, 10, QLatin1Char('0'))));
    const Outcome run = bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), dir.path()});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "bmpfill: no folder number left: kuzu000 to kuzu999 are all taken in \"" + dir.path().toStdString() + "\"\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(CommandLine, RefusesWhenTheVolumeWouldKeepLessThanFiveHundredMegabytes)
{
    ScratchVolume volume(ScratchVolume::Tmpfs, dir.path(), 64 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const Outcome run = bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "bmpfill: not enough room: 64 MB free; 3 images need 6 MB above the 500 MB reserve; 0 of 3 written\n");
    EXPECT_EQ(run.out, "");
    // A script has no use for the empty folder of a refused run: the next one takes the same number.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(CommandLine, AFailureSaysThePathAndTheReason)
{
    const Outcome run =
        bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), into("gone")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "bmpfill: Cannot open folder \"" + into("gone").toStdString() + "\". No such file or directory\n");
    const Outcome check = bmpfill({QStringLiteral("--verify"), into("gone")});
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_EQ(check.err, run.err);
}

struct UsageCase
{
    std::vector<const char *> arguments;
    const char *problem;
};

class UsageErrors : public CommandLine, public testing::WithParamInterface<UsageCase>
{
};

TEST_P(UsageErrors, ExitWithSixtyFourAndTheUsage)
{
    QStringList arguments;
    for (const char *argument : GetParam().arguments)
        arguments << QString::fromUtf8(argument);
    const Outcome run = bmpfill(arguments);
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_EQ(run.err.rfind(std::string("bmpfill: ") + GetParam().problem + "\nUsage: bmpfill", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Try 'bmpfill --help' for more."), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(QDir(QStringLiteral(BMPFILL_PROGRAM "/..")).entryList({QStringLiteral("kuzu*")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrors,
    testing::Values(UsageCase{{"--count", "0"}, "--count takes a whole number from 1 to 9999"},
                    UsageCase{{"--count", "10000"}, "--count takes a whole number from 1 to 9999"},
                    UsageCase{{"--count", "abc"}, "--count takes a whole number from 1 to 9999"},
                    UsageCase{{"--count", "+5"}, "--count takes a whole number from 1 to 9999"},
                    UsageCase{{"--count", " 5"}, "--count takes a whole number from 1 to 9999"},
                    UsageCase{{"--count=5 "}, "--count takes a whole number from 1 to 9999"},
                    UsageCase{{"--count"}, "--count needs a value"},
                    UsageCase{{"--count", "1", "--count", "2"}, "--count is given twice"},
                    UsageCase{{"--count=1", "--count", "1"}, "--count is given twice"},
                    UsageCase{{"--into", "/tmp"}, "--into goes with --count or --fill"},
                    UsageCase{{"--count", "3", "--into", ""}, "--into takes a folder, and the name given is empty"},
                    UsageCase{{"--count", "3", "--into="}, "--into takes a folder, and the name given is empty"},
                    UsageCase{{"--verify="}, "--verify takes a folder, and the name given is empty"},
                    UsageCase{{"--verify", "/tmp", "--into", "/tmp"}, "--verify goes alone, or with --count"},
                    UsageCase{{"--verify", "/tmp", "--fill"}, "--verify goes alone, or with --count"},
                    UsageCase{{"--verify", "/tmp", "--sync"}, "--verify goes alone, or with --count"},
                    UsageCase{{"--verify", "/tmp", "--unique"}, "--verify goes alone, or with --count"},
                    UsageCase{{"--sync", "--sync", "--count", "1"}, "--sync is given twice"},
                    UsageCase{{"--fill"}, "--fill needs --into DIR"},
                    UsageCase{{"--fill", "--count", "3", "--into", "/tmp"}, "--fill and --count go apart"},
                    UsageCase{{"--count", "3", "--leave", "10"}, "--leave goes with --fill"},
                    UsageCase{{"--fill", "--into", "/tmp", "--leave", "-1"}, "--leave takes a whole number of megabytes"},
                    UsageCase{{"--help=all"}, "--help takes no value"},
                    UsageCase{{"--"}, "one of --count, --fill or --verify is needed"},
                    UsageCase{{"--count", "3", "extra"}, "unexpected argument: extra"},
                    UsageCase{{"--count", "3", "--", "extra"}, "unexpected argument: extra"},
                    UsageCase{{"-platform", "xcb"}, "unexpected argument: -platform"},
                    UsageCase{{"--help-all"}, "unknown option: --help-all"},
                    UsageCase{{"--nope"}, "unknown option: --nope"}));

// Qt's own options are not the program's: an option's value is taken whatever it looks like.
TEST_F(CommandLine, AValueThatLooksLikeAQtOptionIsAFolderName)
{
    const Outcome run = bmpfill({QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--into"), QStringLiteral("-reverse")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "bmpfill: Cannot open folder \"-reverse\". No such file or directory\n");
}

TEST_F(CommandLine, HelpAndVersionGoToStandardOutput)
{
    const Outcome help = bmpfill({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *said : {"--verify DIR", "--fill", "--leave MB", "3 no folder number left", "2 could not check"})
        EXPECT_NE(help.out.find(said), std::string::npos) << said << " not in:\n" << help.out;
    const Outcome version = bmpfill({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "bmpfill 1.0\n");
}

struct ExitCase
{
    const char *what;
    std::function<QStringList(const QString &folder)> arguments; // after setting up what the case needs in folder
    int code;
};

class ExitCodes : public CommandLine, public testing::WithParamInterface<ExitCase>
{
};

TEST_P(ExitCodes, TellEachEndingApart)
{
    const Outcome run = bmpfill(GetParam().arguments(dir.path()));
    EXPECT_EQ(run.exitCode, GetParam().code) << GetParam().what << "\n" << run.err;
}

QStringList written(const QString &folder, int count)
{
    EXPECT_EQ(bmpfill({QStringLiteral("--count"), QString::number(count), QStringLiteral("--into"), folder}).exitCode, 0);
    return {QStringLiteral("--verify"), folder + QStringLiteral("/kuzu000")};
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitCodes,
    testing::Values(
        ExitCase{"a run written",
                 [](const QString &folder) { return QStringList{QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--into"), folder}; },
                 0},
        ExitCase{"a folder that cannot be opened",
                 [](const QString &folder) { return QStringList{QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--into"), folder + QStringLiteral("/gone")}; },
                 1},
        ExitCase{"every folder number taken",
                 [](const QString &folder) {
                     for (int number = 0; number < 1000; ++number)
                         QDir(folder).mkdir(QStringLiteral("kuzu%1").arg(number, 3, 10, QLatin1Char('0')));
                     return QStringList{QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--into"), folder};
                 },
                 3},
        ExitCase{"whole files checked", [](const QString &folder) { return written(folder, 2); }, 0},
        ExitCase{"a faulty file checked",
                 [](const QString &folder) {
                     const QStringList check = written(folder, 2);
                     QFile(folder + QStringLiteral("/kuzu000/0001.bmp")).resize(10);
                     return check;
                 },
                 1},
        ExitCase{"a folder to check that is missing",
                 [](const QString &folder) { return QStringList{QStringLiteral("--verify"), folder + QStringLiteral("/gone")}; }, 2},
        ExitCase{"a folder to check that is empty",
                 [](const QString &folder) { return QStringList{QStringLiteral("--verify"), folder}; }, 2},
        ExitCase{"a usage error", [](const QString &) { return QStringList{QStringLiteral("--count")}; }, 64}));

// Scripts started together into one folder each take a number of their own.
TEST_F(CommandLine, RunsStartedTogetherTakeANumberEach)
{
    constexpr int kRuns = 8;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.push_back(start({QStringLiteral("--count"), QStringLiteral("20"), QStringLiteral("--into"), dir.path()}));
    std::set<std::string> folders;
    for (const auto &run : runs) {
        const Outcome outcome = finished(*run);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        folders.insert(outcome.out.substr(0, outcome.out.find('\n')));
    }
    ASSERT_EQ(folders.size(), std::size_t(kRuns));
    for (int number = 0; number < kRuns; ++number) {
        const QString folder = into("kuzu00") + QString::number(number);
        EXPECT_EQ(folders.count(folder.toStdString()), 1u) << folder.toStdString();
        EXPECT_EQ(bmpfill({QStringLiteral("--verify"), folder}).exitCode, 0) << folder.toStdString();
    }
}

struct OutputCase
{
    const char *redirection;
    const char *reason;
};

class UnwritableOutput : public CommandLine, public testing::WithParamInterface<OutputCase>
{
};

// The folder's name is what a script needs of a run: losing it is a failure, said where it can be read.
TEST_P(UnwritableOutput, IsAFailure)
{
    const Outcome run = shell(QStringLiteral("\"$1\" --count 1 --into \"$2\" ") + QString::fromLatin1(GetParam().redirection), dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("bmpfill: cannot write to standard output: ") + GetParam().reason + "\n");
    EXPECT_EQ(filesIn(into("kuzu000")), QStringList{QStringLiteral("0001.bmp")});
    EXPECT_EQ(QFileInfo(into("kuzu000/0001.bmp")).size(), 2116854) << "output landed in a file";
}

INSTANTIATE_TEST_SUITE_P(Table, UnwritableOutput,
                         testing::Values(OutputCase{">/dev/full", "No space left on device"},
                                         OutputCase{">&-", "Bad file descriptor"}));

TEST_F(CommandLine, NamesThatWouldBreakALineAreEscaped)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("two\nlines")));
    const Outcome run = bmpfill({QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--into"), into("two\nlines")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), into("two\\x0Alines/kuzu000").toStdString());
}

TEST_F(CommandLine, AnUnreachableDisplayIsSaidInOneLine)
{
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4321"));
    const Outcome run = bmpfill({}, environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "bmpfill: no display found; start it from a desktop session, or as: xvfb-run " BMPFILL_PROGRAM "\n");
}

class Interruptions : public CommandLine, public testing::WithParamInterface<int>
{
};

// The disk goes to sleep at 0003.bmp's first write, so the run is surely under way; then the
// signal. Whatever each writer was doing, every file left is whole or said to be cut, no file
// starts after the signal, and a cut file keeps no space past its bytes.
TEST_P(Interruptions, CutTheFilesUnderWayAndSayWhatIsLeft)
{
    const int signal = GetParam();
    const QString mount = into("volume");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("volume")));
    StallGate gate;
    FaultyVolume volume(mount, gate.option(QStringLiteral("0003.bmp")));
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const auto run = start({QStringLiteral("--count"), QStringLiteral("50"), QStringLiteral("--into"), mount});
    ASSERT_TRUE(gate.awaitReached()) << "0003.bmp was never written";
    const QDir written(volume.backingPath() + QStringLiteral("/kuzu000"));
    // While the disk sleeps, each writer can at most open one more file before it waits too.
    const qsizetype startedBefore = written.entryList(QDir::Files).size();
    ASSERT_EQ(::kill(pid_t(run->processId()), signal), 0);
    const Outcome outcome = finished(*run);
    gate.open();

    EXPECT_EQ(outcome.signal, signal) << "exit " << outcome.exitCode << ": " << outcome.err;
    EXPECT_EQ(outcome.out, mount.toStdString() + "/kuzu000\n");
    const QStringList names = written.entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, serialNames(int(names.size())));
    EXPECT_LE(names.size(), startedBefore + defaultWriterCount()) << "files started after the signal";
    int whole = 0;
    QStringList cut;
    for (const QString &name : names) {
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(written.filePath(name)).constData(), &status), 0);
        if (status.st_size == 2116854) {
            ++whole;
            continue;
        }
        cut << mount + QStringLiteral("/kuzu000/") + name;
        EXPECT_LE(qint64(status.st_blocks) * 512, (qint64(status.st_size) + 4095) / 4096 * 4096)
            << name.toStdString() << " keeps space past its bytes";
    }
    QString said = QStringLiteral("bmpfill: interrupted after %1 of 50 files; ").arg(whole);
    if (cut.isEmpty())
        said += QStringLiteral("no file is cut short");
    else if (cut.size() == 1)
        said += cut.first() + QStringLiteral(" is cut short");
    else
        said += cut.mid(0, cut.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + cut.last() +
                QStringLiteral(" are cut short");
    EXPECT_EQ(outcome.err, said.toStdString() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interruptions, testing::Values(SIGINT, SIGTERM, SIGHUP));

constexpr qint64 kMiB = 1 << 20;

qint64 freeBytes(const QString &folder)
{
    struct statvfs space {};
    EXPECT_EQ(::statvfs(QFile::encodeName(folder).constData(), &space), 0);
    return qint64(space.f_bavail) * qint64(std::max<unsigned long>(space.f_frsize, 1));
}

// What one file takes on the volume holding folder: its blocks, never less than its size in whole blocks.
qint64 roomOfAFile(const QString &file)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    const qint64 block = std::max<qint64>(status.st_blksize, 1);
    return std::max<qint64>(qint64(status.st_blocks) * 512, (qint64(status.st_size) + block - 1) / block * block);
}

// Every kuzuNNN folder in folder holds whole files, 0001.bmp on without a gap.
void expectEveryFolderWhole(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList({QStringLiteral("kuzu*")}, QDir::Dirs))
        EXPECT_EQ(bmpfill({QStringLiteral("--verify"), QDir(folder).filePath(name)}).exitCode, 0) << name.toStdString();
}

QStringList fillInto(const QString &folder, qint64 leave)
{
    return {QStringLiteral("--fill"), QStringLiteral("--into"), folder, QStringLiteral("--leave"), QString::number(leave)};
}

struct FillCase
{
    ScratchVolume::Kind kind;
    qint64 leave; // megabytes
};

class Fill : public CommandLine, public testing::WithParamInterface<FillCase>
{
};

// What is free at the end lies between the reserve and the reserve plus one file, give or take
// the folder's own blocks; every folder holds whole files; a second fill finds the volume full.
TEST_P(Fill, EndsAtTheReserveWithinOneFile)
{
    const qint64 leave = GetParam().leave;
    // Some tens of files above the reserve, past what each kind keeps for itself; plain pictures
    // compress to next to nothing, so a compressing volume gets files that do not.
    ScratchVolume volume(GetParam().kind, dir.path(), (leave * 6 / 5 + 96) * kMiB);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    QStringList fill = fillInto(dir.path(), leave);
    if (GetParam().kind == ScratchVolume::BtrfsZstd)
        fill << QStringLiteral("--unique");
    const Outcome run = bmpfill(fill);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, into("kuzu000").toStdString() + "\n");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^bmpfill: filled to the reserve: \\d+ files in 1 folder; \\d+ MB free, the reserve %1 MB\n$").arg(leave))
                    .match(QString::fromStdString(run.err)).hasMatch()) << run.err;
    expectEveryFolderWhole(dir.path());

    ::sync();
    const qint64 free = freeBytes(dir.path());
    const qint64 reserve = leave * kMiB;
    EXPECT_GE(free, reserve);
    // The folder's own blocks: a few on every kind here.
    EXPECT_LT(free, reserve + roomOfAFile(into("kuzu000/0001.bmp")) + 128 * 1024) << "room for another file was left";

    const Outcome again = bmpfill(fill);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err.rfind("bmpfill: already at its reserve: no files written; ", 0), 0u) << again.err;
    EXPECT_FALSE(QFileInfo::exists(into("kuzu001")));
}

std::vector<FillCase> everyKindAndReserve()
{
    std::vector<FillCase> cases;
    for (ScratchVolume::Kind kind : {ScratchVolume::Ext4, ScratchVolume::Ext4Journal, ScratchVolume::Xfs, ScratchVolume::Btrfs,
                                     ScratchVolume::BtrfsZstd, ScratchVolume::Tmpfs, ScratchVolume::Exfat, ScratchVolume::Vfat,
                                     ScratchVolume::Ntfs})
        for (qint64 leave : {0, 100, 500})
            if (kind != ScratchVolume::Tmpfs || leave < 500) // a tmpfs is memory
                cases.push_back({kind, leave});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Volumes, Fill, testing::ValuesIn(everyKindAndReserve()),
                         [](const testing::TestParamInfo<FillCase> &tested) {
                             return ScratchVolume::name(tested.param.kind) + "_leave" + std::to_string(tested.param.leave);
                         });

// Runs side by side on one volume, as they come. Each looks before each file, so none fails for
// want of room; two that look at once may both start a file, and a file under way shows on btrfs
// only once written out and on the FUSE kinds only as it is written: the reserve holds within one
// file for each writer of the other run (four at most).
class Beside : public CommandLine, public testing::WithParamInterface<ScratchVolume::Kind>
{
protected:
    static qint64 keptAtLeast(qint64 reserve, const QString &aFile) { return reserve - 4 * roomOfAFile(aFile); }
};

// Two fills at once: neither fails for want of room, and between them the volume keeps the reserve.
TEST_P(Beside, TwoFillsBothKeepTheReserve)
{
    ScratchVolume volume(GetParam(), dir.path(), 160 * kMiB);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a")) && QDir(dir.path()).mkdir(QStringLiteral("b")));
    auto first = start(fillInto(into("a"), 20));
    auto second = start(fillInto(into("b"), 20));
    for (QProcess *run : {first.get(), second.get()}) {
        const Outcome outcome = finished(*run);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    expectEveryFolderWhole(into("a"));
    expectEveryFolderWhole(into("b"));
    ::sync();
    EXPECT_GE(freeBytes(dir.path()), keptAtLeast(20 * kMiB, into("a/kuzu000/0001.bmp")));
}

// A fill beside another program writing: it never fails for want of room, and once the other is
// done before it, the volume keeps the reserve.
TEST_P(Beside, AFillBesideDdKeepsTheReserve)
{
    ScratchVolume volume(GetParam(), dir.path(), 400 * kMiB);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("fill")));
    QProcess dd;
    dd.start(QStringLiteral("dd"), {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + into("dd"), QStringLiteral("bs=1M"),
                                    QStringLiteral("count=48")});
    auto fill = start(fillInto(into("fill"), 20));
    ASSERT_TRUE(dd.waitForFinished(120000));
    EXPECT_EQ(dd.exitCode(), 0) << dd.readAllStandardError().toStdString();
    const bool ddFirst = fill->state() != QProcess::NotRunning;
    const Outcome outcome = finished(*fill);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    expectEveryFolderWhole(into("fill"));
    ::sync();
    if (ddFirst) {
        EXPECT_GE(freeBytes(dir.path()), keptAtLeast(20 * kMiB, into("fill/kuzu000/0001.bmp")));
    }
}

// Two runs of --count that each pass the rule but do not fit together: the one that meets the
// reserve keeps it, ends with exit 2 and says how many it wrote (or, started once the other has
// written, is refused by the rule); every file written is whole.
TEST_P(Beside, TwoCountsThatDoNotFitTogether)
{
    // 500 MB kept and some tens of megabytes more.
    ScratchVolume volume(GetParam(), dir.path(), 640 * kMiB);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const qint64 room = freeBytes(dir.path()) / kMiB - 500;
    ASSERT_GE(room, 20);
    const int count = int(room / 2); // each alone passes the rule (2 MB an image); both need twice that
    const QStringList run{QStringLiteral("--count"), QString::number(count), QStringLiteral("--into"), dir.path()};
    auto first = start(run);
    auto second = start(run);
    int refused = 0;
    for (QProcess *process : {first.get(), second.get()}) {
        const Outcome outcome = finished(*process);
        ASSERT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 2) << outcome.exitCode << outcome.err;
        if (outcome.exitCode == 2) {
            ++refused;
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^bmpfill: not enough room: (\\d+ MB free; %1 images need %2 MB above the 500 MB "
                                                          "reserve; 0 of %1 written|\\d+ of %1 files written, each whole; the next would "
                                                          "have left less than 500 MB free \\(\\d+ MB free now\\))\n$")
                                               .arg(count)
                                               .arg(2 * count))
                            .match(QString::fromStdString(outcome.err)).hasMatch()) << outcome.err;
        }
    }
    EXPECT_GE(refused, 1);
    expectEveryFolderWhole(dir.path());
    ::sync();
    // The run refused by the rule, once the other had written, took kuzu000 and left no folder.
    const QString written = QDir(dir.path()).entryList({QStringLiteral("kuzu*")}, QDir::Dirs, QDir::Name).value(0);
    EXPECT_GE(freeBytes(dir.path()), keptAtLeast(500 * kMiB, dir.filePath(written + QStringLiteral("/0001.bmp"))));
}

INSTANTIATE_TEST_SUITE_P(Volumes, Beside,
                         testing::Values(ScratchVolume::Ext4, ScratchVolume::Xfs, ScratchVolume::Btrfs, ScratchVolume::Exfat,
                                         ScratchVolume::Vfat, ScratchVolume::Ntfs),
                         scratchVolumeName);

// A volume that reports one block for a new file, or a block size of 0: the room of a file is
// never taken below its size, and the fill ends at its reserve, not at a full disk.
class Lying : public CommandLine, public testing::WithParamInterface<const char *>
{
};

TEST_P(Lying, FillStillEndsAtTheReserve)
{
    FaultyVolume lying(dir.path(), {QStringLiteral("--lie"), QString::fromLatin1(GetParam())});
    if (!lying.isMounted())
        GTEST_SKIP() << lying.reason().toStdString();
    // What it passes through to is small, to be filled.
    ScratchVolume backing(ScratchVolume::Tmpfs, lying.backingPath(), 64 * kMiB);
    if (!backing.isMounted())
        GTEST_SKIP() << backing.reason().toStdString();
    const Outcome run = bmpfill(fillInto(dir.path(), 20));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const qint64 free = freeBytes(lying.backingPath());
    EXPECT_GE(free, 20 * kMiB);
    EXPECT_LT(free, 20 * kMiB + roomOfAFile(lying.backingPath() + QStringLiteral("/kuzu000/0001.bmp")) + 128 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Faultfs, Lying, testing::Values("blocks", "block-size"),
                         [](const testing::TestParamInfo<const char *> &tested) {
                             return std::string(tested.param) == "blocks" ? std::string("OneBlockANewFile") : std::string("BlockSizeZero");
                         });

// On a terminal: the first progress line comes once there is a pace to show. --fill writes its
// first file alone, to measure it, and counted it at once as a file done in no time at all.
TEST_F(CommandLine, ProgressShowsARateOnlyOnceThereIsOneToMeasure)
{
    ScratchVolume volume(ScratchVolume::Tmpfs, dir.path(), 96 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    QProcess terminal; // script gives the run a terminal of its own as standard error
    terminal.setProcessEnvironment(withoutDisplay());
    terminal.start(QStringLiteral("script"), {QStringLiteral("-qec"),
                                              QStringLiteral("'%1' --fill --into '%2' --leave 20").arg(QStringLiteral(BMPFILL_PROGRAM), dir.path()),
                                              QStringLiteral("/dev/null")});
    const Outcome run = finished(terminal);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const QRegularExpression rate(QStringLiteral("(\\d+) MB/s"));
    int lines = 0;
    for (auto match = rate.globalMatch(QString::fromStdString(run.out)); match.hasNext(); ++lines)
        EXPECT_LT(match.next().captured(1).toLongLong(), 100000) << run.out;
    EXPECT_GT(lines, 0) << "no progress shown on the terminal: " << run.out;
}

// A copy that lost its last files still holds whole files: only the count says it is not the run.
TEST_F(CommandLine, VerifyWithTheCountFindsTheLastFilesMissing)
{
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("4"), QStringLiteral("--into"), dir.path()}).exitCode, 0);
    ASSERT_TRUE(QFile::remove(into("kuzu000/0004.bmp")));
    const Outcome alone = bmpfill({QStringLiteral("--verify"), into("kuzu000")});
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_EQ(alone.out, "3 files checked: 3 whole, 0 faulty, 0 missing, 0 other entries, highest serial 0003\n");
    const Outcome counted = bmpfill({QStringLiteral("--verify"), into("kuzu000"), QStringLiteral("--count"), QStringLiteral("4")});
    EXPECT_EQ(counted.exitCode, 1);
    EXPECT_EQ(counted.out, "0004.bmp: missing\n"
                           "3 files checked: 3 whole, 0 faulty, 1 missing, 0 other entries, highest serial 0003\n");
}

// The files' bytes are the program's own: a machine whose fonts are missing or different writes
// the same files and checks them the same.
TEST_F(CommandLine, FilesDoNotDependOnTheFontsInstalled)
{
    QFile empty(into("fonts.conf"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    empty.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("plain")) && QDir(dir.path()).mkdir(QStringLiteral("fontless")));
    QProcessEnvironment fontless = withoutDisplay();
    fontless.insert(QStringLiteral("FONTCONFIG_FILE"), into("fonts.conf"));
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), into("plain")}).exitCode, 0);
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), into("fontless")}, fontless).exitCode, 0);
    for (const QString &name : serialNames(3)) {
        QFile plain(into("plain/kuzu000/") + name), other(into("fontless/kuzu000/") + name);
        ASSERT_TRUE(plain.open(QIODevice::ReadOnly) && other.open(QIODevice::ReadOnly));
        EXPECT_TRUE(plain.readAll() == other.readAll()) << name.toStdString();
    }
    EXPECT_EQ(bmpfill({QStringLiteral("--verify"), into("plain/kuzu000")}, fontless).exitCode, 0);
}

struct SyncCase
{
    const char *fault; // faultfs's option for what fails to reach the medium, or nullptr
    const char *failing; // the file or folder it fails for, from the volume
};

class Sync : public CommandLine, public testing::WithParamInterface<SyncCase>
{
};

// Durable means every file went to the medium, the last one too, and the names of the run's folder
// and of the folder holding it: a volume that cannot flush one of them makes the run a failure
// that names it. The run goes into a folder on the volume, whose flush can fail as its own.
TEST_P(Sync, WritesEveryFileToTheMediumOrSaysWhichWasNot)
{
    const QString mount = into("volume");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("volume")));
    const auto [fault, failing] = GetParam();
    FaultyVolume volume(mount, fault ? QStringList{QString::fromLatin1(fault), QString::fromLatin1(failing).section(QLatin1Char('/'), -1)} : QStringList());
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const QString holding = mount + QStringLiteral("/inner");
    ASSERT_TRUE(QDir().mkdir(holding));
    const Outcome run = bmpfill({QStringLiteral("--count"), QStringLiteral("40"), QStringLiteral("--into"), holding, QStringLiteral("--sync")});
    if (!fault) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), holding.toStdString() + "/kuzu000");
        EXPECT_EQ(bmpfill({QStringLiteral("--verify"), holding + QStringLiteral("/kuzu000"), QStringLiteral("--count"), QStringLiteral("40")}).exitCode, 0);
        return;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "bmpfill: Cannot write to the medium \"" + mount.toStdString() + "/" + failing + "\". Input/output error\n");
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Flushes, Sync,
                         testing::Values(SyncCase{nullptr, nullptr}, SyncCase{"--fail-fsync", "inner/kuzu000/0001.bmp"},
                                         SyncCase{"--fail-fsync", "inner/kuzu000/0023.bmp"}, SyncCase{"--fail-fsync", "inner/kuzu000/0040.bmp"},
                                         SyncCase{"--fail-fsyncdir", "inner/kuzu000"}, SyncCase{"--fail-fsyncdir", "inner"}));

// The pages of the file at path the system holds in memory.
int pagesInMemory(const QString &path)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    struct stat status {};
    void *mapped = ::fstat(file, &status) == 0 && status.st_size > 0
                       ? ::mmap(nullptr, std::size_t(status.st_size), PROT_READ, MAP_SHARED, file, 0)
                       : MAP_FAILED;
    ::close(file);
    if (mapped == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(std::size_t((status.st_size + page - 1) / page));
    const int looked = ::mincore(mapped, std::size_t(status.st_size), resident.data());
    ::munmap(mapped, std::size_t(status.st_size));
    return looked != 0 ? -1 : int(std::count_if(resident.begin(), resident.end(), [](unsigned char in) { return in & 1; }));
}

// Every folder and file under folder, as paths from it.
QStringList everythingUnder(const QString &folder)
{
    QStringList found;
    QDirIterator each(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (each.hasNext())
        found << QDir(folder).relativeFilePath(each.next());
    found.sort();
    return found;
}

// A power cut now, on the volume holding folder: every name of `written` is there after it, and a
// check of the folder passes.
void expectKeptThroughAPowerCut(ScratchVolume &volume, const QString &folder, const QStringList &written)
{
    ASSERT_EQ(volume.remountAsAfterAPowerCut().toStdString(), "");
    EXPECT_EQ(everythingUnder(folder), written);
    const Outcome check = bmpfill({QStringLiteral("--verify"), folder});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

class DurableRun : public CommandLine, public testing::WithParamInterface<ScratchVolume::Kind>
{
};

// Durable means on the medium as the run returns: a power cut right then (the volume's image taken
// as it stands, with nothing it still held in memory) loses no file, byte or name of a --sync fill,
// on every kind of volume. Where the files go past the cache (ext4, xfs), filling a disk leaves
// alone the memory that caches other programs' files: of each file at most its last page is there.
TEST_P(DurableRun, LosesNothingToAPowerCutRightAfter)
{
    ScratchVolume volume(GetParam(), dir.path(), 64 * kMiB);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const Outcome run = bmpfill({QStringLiteral("--fill"), QStringLiteral("--unique"), QStringLiteral("--sync"), QStringLiteral("--leave"),
                                 QStringLiteral("0"), QStringLiteral("--into"), dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QStringList written = everythingUnder(dir.path());
    ASSERT_GE(written.filter(QStringLiteral(".bmp")).size(), 10) << written.join(QLatin1Char(' ')).toStdString();
    if (GetParam() == ScratchVolume::Ext4 || GetParam() == ScratchVolume::Xfs) {
        for (const QString &name : written.filter(QStringLiteral(".bmp")))
            EXPECT_LE(pagesInMemory(dir.filePath(name)), 1) << name.toStdString();
    }

    expectKeptThroughAPowerCut(volume, dir.path(), written);
}

class CheckedRun : public CommandLine, public testing::WithParamInterface<ScratchVolume::Kind>
{
};

// What a check calls whole is on the medium: it writes the volume out before it reads, so a power
// cut right after a check of a plain fill (nothing of it waited for) loses nothing the check passed.
TEST_P(CheckedRun, LosesNothingToAPowerCutRightAfterTheCheck)
{
    ScratchVolume volume(GetParam(), dir.path(), 64 * kMiB);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const Outcome run = bmpfill({QStringLiteral("--fill"), QStringLiteral("--unique"), QStringLiteral("--leave"), QStringLiteral("0"),
                                 QStringLiteral("--into"), dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Outcome check = bmpfill({QStringLiteral("--verify"), dir.path()});
    ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
    const QStringList written = everythingUnder(dir.path());

    expectKeptThroughAPowerCut(volume, dir.path(), written);
}

// The kernel's own: what they keep in memory a power cut loses.
INSTANTIATE_TEST_SUITE_P(Volumes, CheckedRun, testing::Values(ScratchVolume::Ext4, ScratchVolume::Xfs, ScratchVolume::Btrfs), scratchVolumeName);

INSTANTIATE_TEST_SUITE_P(Volumes, DurableRun,
                         testing::Values(ScratchVolume::Ext4, ScratchVolume::Ext4Journal, ScratchVolume::Xfs, ScratchVolume::Btrfs,
                                         ScratchVolume::BtrfsZstd, ScratchVolume::Exfat, ScratchVolume::Vfat, ScratchVolume::Ntfs),
                         scratchVolumeName);

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files that no deduplicating store or compressing disk can keep small: valid pictures of the same
// size with their stamps, a seed of their own run in the header, and no 4 KiB block twice.
TEST_F(CommandLine, UniqueRunsAreValidDistinctAndWhole)
{
    const QByteArray plain = contentsOf((written(dir.path(), 1), into("kuzu000/0001.bmp")));
    std::set<QByteArray> blocks;
    int allBlocks = 0;
    QByteArray seeds[2];
    for (int run = 1; run <= 2; ++run) {
        const Outcome outcome = bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), dir.path(), QStringLiteral("--unique")});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const QString folder = into("kuzu00") + QString::number(run);
        EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')), folder.toStdString());
        EXPECT_EQ(bmpfill({QStringLiteral("--verify"), folder, QStringLiteral("--count"), QStringLiteral("3")}).exitCode, 0);
        for (const QString &name : serialNames(3)) {
            const QByteArray bytes = contentsOf(folder + QLatin1Char('/') + name);
            ASSERT_EQ(bytes.size(), plain.size());
            EXPECT_EQ(bytes.left(6), plain.left(6)) << "signature and size";
            EXPECT_EQ(bytes.mid(10, 40), plain.mid(10, 40)) << "the header between its reserved fields and its important colours";
            EXPECT_EQ(bytes.mid(50, 4), QByteArray("\x03\0\0\0", 4)) << "the run's mark: 3 files, a run of its own";
            seeds[run - 1] = bytes.mid(6, 4);
            EXPECT_NE(seeds[run - 1], QByteArray(4, '\0'));
            for (qsizetype at = 54; at < bytes.size(); at += 4)
                ASSERT_EQ(bytes[at + 3], '\0') << "a pixel's fourth byte at " << at;
            for (qsizetype at = 0; at + 4096 <= bytes.size(); at += 4096, ++allBlocks)
                blocks.insert(bytes.mid(at, 4096));
        }
    }
    EXPECT_NE(seeds[0], seeds[1]) << "two runs drew the same seed";
    EXPECT_EQ(int(blocks.size()), allBlocks) << "a 4 KiB block stands twice";
}

// A drive mode and filesystem as GoogleTest names them: "drop_zeros_exfat".
std::string lyingCaseName(const testing::TestParamInfo<std::tuple<LyingDrive::Mode, LyingDrive::Filesystem>> &tested)
{
    std::string name = LyingDrive::name(std::get<0>(tested.param)) + "_" + LyingDrive::name(std::get<1>(tested.param));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// A run's last words on a drive that lies: after how much written, what it holds, what it reports.
QRegularExpressionMatch lieSaid(const std::string &err)
{
    return QRegularExpression(QStringLiteral("^bmpfill: The drive gave back other data than it was given after ([\\d.]+) MB written: it "
                                             "holds about ([\\d.]+) MB, not the ([\\d.]+) ([MG])B it reports\n$"))
        .match(QString::fromStdString(err));
}

class Counterfeit : public CommandLine, public testing::WithParamInterface<std::tuple<LyingDrive::Mode, LyingDrive::Filesystem>>
{
};

// A drive that says 288 MiB and keeps 192 (writes past that land over its start, or are lost and
// read back as zeros or 0xFF, or are kept only while they are among its newest 16 MiB), under each filesystem such drives carry: a fill reads back as it
// writes, and stops with exit 4 saying how much was written and about how much the drive holds,
// never more than it does. exFAT and FAT lay files down from the drive's start, in the order they are
// written, so there what it holds is the first file lost, or where it wraps, what the drive's start
// (which root may read) gives back, within the files under way at once; NTFS and ext4 spread them over
// the drive, and say where (to root): there the files read back are mapped onto the device, which
// names it within a few files on ext4, wherever the lie first showed. An honest drive fills and
// checks whole.
TEST_P(Counterfeit, AFillStopsWhenTheDriveLies)
{
    constexpr qint64 kReal = 192 * kMiB, kAdvertised = 288 * kMiB;
    const auto [mode, filesystem] = GetParam();
    const bool honest = mode == LyingDrive::Honest;
    LyingDrive drive(mode, filesystem, dir.path(), honest ? kAdvertised : kReal, kAdvertised);
    if (!drive.isMounted())
        GTEST_SKIP() << drive.reason().toStdString();
    const Outcome fill = bmpfill({QStringLiteral("--fill"), QStringLiteral("--unique"), QStringLiteral("--sync"), QStringLiteral("--leave"),
                                  QStringLiteral("0"), QStringLiteral("--into"), dir.path()});
    // Every fill ends saying what it wrote, and how fast, in the units its other figures take.
    const QRegularExpressionMatch wrote =
        QRegularExpression(QStringLiteral("^bmpfill: written: ([\\d.]+) MB at [\\d.]+ MB/s$")).match(QString::fromStdString(fill.verdict));
    ASSERT_TRUE(wrote.hasMatch()) << fill.verdict << "\n" << fill.err;
    if (honest) {
        EXPECT_EQ(fill.exitCode, 0) << fill.err;
        const Outcome check = bmpfill({QStringLiteral("--verify"), dir.path()});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        const QString whole = wrote.captured(1) + QStringLiteral(" MB");
        EXPECT_EQ(check.verdict.substr(0, check.verdict.find("; read at ")),
                  "data: " + (whole + QStringLiteral(" of ") + whole).toStdString() + " whole, 0.0 MB damaged, 0.0 MB missing");
        return;
    }
    EXPECT_EQ(fill.exitCode, 4) << fill.err;
    const QRegularExpressionMatch said = lieSaid(fill.err);
    ASSERT_TRUE(said.hasMatch()) << fill.err;
    EXPECT_EQ(said.captured(4), QStringLiteral("M")) << "the drive reports less than a GB";
    EXPECT_GE(wrote.captured(1).toDouble(), said.captured(1).toDouble()) << "the fill says all it wrote, up to the lie and under way then";
    const double holds = said.captured(2).toDouble() * kMiB;
    EXPECT_LE(holds, double(kReal)) << fill.err;
    // ntfs-3g stops saying where a file lies once the drive has written over its own structures:
    // there the fill may fall back on what it had written when all held.
    // exFAT and FAT: a wrap named from the drive's start, a drop from the first file lost, are
    // within a few files; but where a reading falls behind (under a sanitizer, on a loaded
    // machine) it may be named from the reading before, a twentieth and more short.
    if (filesystem != LyingDrive::Ntfs) {
        EXPECT_GE(holds, (filesystem == LyingDrive::Ext4 ? 0.9 : 0.8) * double(kReal))
            << "what the filesystem keeps for itself and a few files aside\n" << fill.err;
    }
    EXPECT_GE(said.captured(3).toDouble() * kMiB, 0.9 * double(kAdvertised));
}

INSTANTIATE_TEST_SUITE_P(ModesAndFilesystems, Counterfeit,
                         testing::Combine(testing::Values(LyingDrive::Wrap, LyingDrive::DropZeros, LyingDrive::DropFf, LyingDrive::Newest,
                                                          LyingDrive::Honest),
                                          testing::Values(LyingDrive::Exfat, LyingDrive::Vfat, LyingDrive::Ntfs, LyingDrive::Ext4)),
                         lyingCaseName);

class CounterfeitCount : public CommandLine, public testing::WithParamInterface<std::tuple<LyingDrive::Mode, LyingDrive::Filesystem>>
{
};

// A run of a count reads back as a fill does: on a drive that says 1 GiB and keeps 192 MiB, a run
// of 240 files (about 500 MB, within what the room rule allows there) stops with exit 4 and the fill's
// sentence, never naming more than the drive holds; without --sync too, where most of the run is
// still in memory as its writers end (ext4).
TEST_P(CounterfeitCount, ARunOfACountStopsWhenTheDriveLies)
{
    constexpr qint64 kReal = 192 * kMiB, kAdvertised = 1024 * kMiB;
    const auto [mode, filesystem] = GetParam();
    LyingDrive drive(mode, filesystem, dir.path(), kReal, kAdvertised);
    if (!drive.isMounted())
        GTEST_SKIP() << drive.reason().toStdString();
    const Outcome run = bmpfill({QStringLiteral("--count"), QStringLiteral("240"), QStringLiteral("--into"), dir.path()});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    const QRegularExpressionMatch said = lieSaid(run.err);
    ASSERT_TRUE(said.hasMatch()) << run.err;
    EXPECT_LE(said.captured(2).toDouble() * kMiB, double(kReal));
}

INSTANTIATE_TEST_SUITE_P(ModesAndFilesystems, CounterfeitCount,
                         testing::Values(std::tuple(LyingDrive::Wrap, LyingDrive::Exfat), std::tuple(LyingDrive::DropZeros, LyingDrive::Vfat),
                                         std::tuple(LyingDrive::Wrap, LyingDrive::Ext4), std::tuple(LyingDrive::Newest, LyingDrive::Exfat)),
                         lyingCaseName);

// Root's limits on processes bind, and its rights go, only once it acts as another user.
QStringList asAnotherUserIfRoot()
{
    if (::geteuid() != 0)
        return {};
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
}

// The command run to its end, as user 65534 where the test runs as root.
Outcome asAnotherUser(const QStringList &command)
{
    const QStringList run = asAnotherUserIfRoot() + command;
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    process.start(run.first(), run.mid(1));
    return finished(process);
}

// A desktop mounts a stick for its user through a FUSE program, and only root may read that
// device past its cache: the user's run cannot see the drive lie. It says so before its first
// file and in its last lines, and ends with 5, not with a done that checked nothing; so does the
// user's check, with 2. Once the stick was taken out and put back (its device's buffers gone, and
// its node made anew, as root plays it here), the user's check reads from the drive, and says
// whole. Played as root, with an honest drive mounted for user 65534, who runs the program.
TEST_F(CommandLine, ARunWhoseReadingsComeThroughTheDevicesCacheSaysItCheckedNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a drive for another user (65534)";
    // Room for a run's reserve, and a fill that leaves nearly all of it.
    constexpr qint64 kSize = 600 * kMiB;
    LyingDrive drive(LyingDrive::Honest, LyingDrive::Exfat, dir.path(), kSize, kSize, {QStringLiteral("-o"), QStringLiteral("uid=65534,gid=65534")});
    if (!drive.isMounted())
        GTEST_SKIP() << drive.reason().toStdString();
    const std::string notChecked = "bmpfill: not checked: what was read back came through the device's cache; take the drive out and put "
                                   "it back, then --verify it, or run as root";
    for (const QStringList &arguments : {QStringList{QStringLiteral("--fill"), QStringLiteral("--leave"), QStringLiteral("560")},
                                         QStringList{QStringLiteral("--count"), QStringLiteral("5")}}) {
        const std::string what = arguments.first().toStdString();
        const Outcome run = asAnotherUser(QStringList{QStringLiteral(BMPFILL_PROGRAM)} + arguments + QStringList{QStringLiteral("--into"), dir.path()});
        if (run.exitCode == 126 || run.exitCode == 127)
            GTEST_SKIP() << "the program cannot be started as user 65534 from where it was built: " << run.err;
        EXPECT_EQ(run.exitCode, 5) << what << ": " << run.err;
        std::vector<std::string> lines;
        for (const QString &line : QString::fromStdString(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines.push_back(line.toStdString());
        ASSERT_GE(lines.size(), 2u) << what << ": " << run.err;
        EXPECT_EQ(lines.front().rfind("bmpfill: what this run reads back comes through the cache of the volume's device, not from the drive", 0), 0u)
            << what << ": " << run.err;
        // A fill's very last line is the figure a script reads (taken out as its verdict); the
        // warning comes just before it.
        EXPECT_EQ(lines.back(), notChecked) << what << ": " << run.err;
        if (what == "--fill") {
            EXPECT_EQ(run.verdict.rfind("bmpfill: written: ", 0), 0u) << run.verdict;
        }
    }
    const auto check = [&] { return asAnotherUser({QStringLiteral(BMPFILL_PROGRAM), QStringLiteral("--verify"), dir.path()}); };
    const Outcome cached = check();
    EXPECT_EQ(cached.exitCode, 2) << cached.out << cached.err;
    EXPECT_NE(cached.out.find("; read through the device's cache: take the drive out and put it back, or run as root"), std::string::npos)
        << cached.out;
    // Past the steps in which FAT keeps its files' times, so that they tell what was written before.
    QThread::sleep(3);
    for (const QString &program : {QStringLiteral("blockdev"), QStringLiteral("touch")}) {
        QProcess replug;
        replug.start(program, program == QStringLiteral("touch") ? QStringList{drive.device()} : QStringList{QStringLiteral("--flushbufs"), drive.device()});
        ASSERT_TRUE(replug.waitForFinished(TestDeadline::millisecondsLeft()) && replug.exitCode() == 0) << program.toStdString();
    }
    const Outcome fresh = check();
    EXPECT_EQ(fresh.exitCode, 0) << fresh.out << fresh.err;
    EXPECT_EQ(fresh.out.find("device's cache"), std::string::npos) << fresh.out;
    EXPECT_EQ(fresh.verdict.substr(0, fresh.verdict.find(" whole, ")).rfind("data: ", 0), 0u) << fresh.verdict;
}

struct LyingCase
{
    const char *kind;
    QStringList extra;  // options of the run
    QStringList volume; // faultfs's options besides the lie
};

class LyingVolume : public CommandLine, public testing::WithParamInterface<LyingCase>
{
};

// A volume that keeps only the first 5 files' worth of what it is given, and gives back the first
// file's bytes for the rest, as a fake flash drive that wraps: a run of 7 files (fewer than a
// reading apart, so that it reads back once, as it ends, with every file written) says so as it
// ends, with exit 4, also in a plain run, whose files differ only in their stamps; and the check
// finds every file whose bytes were dropped. Both also where the volume takes no direct reads and
// the written pages are still in memory.
TEST_P(LyingVolume, IsFoundByTheRunAndTheCheck)
{
    const QString mount = into("volume");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("volume")));
    FaultyVolume volume(mount, QStringList{QStringLiteral("--lose-after"), QString::number(5 * 2116854LL)} + GetParam().volume);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const Outcome run = bmpfill(QStringList{QStringLiteral("--count"), QStringLiteral("7"), QStringLiteral("--into"), mount} + GetParam().extra);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^bmpfill: The drive gave back other data than it was given after [\\d.]+ MB written: it holds "
                                                  "about [\\d.]+ MB, not the [\\d.]+ [MGT]B it reports\n$"))
                    .match(QString::fromStdString(run.err))
                    .hasMatch())
        << run.err;
    const Outcome check = bmpfill({QStringLiteral("--verify"), mount + QStringLiteral("/kuzu000")});
    EXPECT_EQ(check.exitCode, 1) << GetParam().kind;
    const QRegularExpressionMatch summary =
        QRegularExpression(QStringLiteral("7 files checked: (\\d+) whole, (\\d+) faulty")).match(QString::fromStdString(check.out));
    ASSERT_TRUE(summary.hasMatch()) << check.out;
    // Writers side by side share out the volume's first 5 files' worth of bytes.
    EXPECT_LE(summary.captured(1).toInt(), 5) << check.out;
    EXPECT_GE(summary.captured(2).toInt(), 2) << check.out;
}

INSTANTIATE_TEST_SUITE_P(Runs, LyingVolume,
                         testing::Values(LyingCase{"plain", {}, {}}, LyingCase{"unique", {QStringLiteral("--unique")}, {}},
                                         LyingCase{"noDirectReads", {}, {QStringLiteral("--no-direct")}}),
                         [](const testing::TestParamInfo<LyingCase> &tested) { return std::string(tested.param.kind); });

// What another user names where a check as root might look for a FUSE volume's device: the
// volume's own device is what the check drops the cache of, never one they name.
enum class Naming {
    CommandLine, // a process of theirs, started before the volume was mounted, names its folder and another device
    Pipe,        // the same, naming a pipe of theirs
    Source,      // the volume's program names another device as its source (fsname=)
};

class PlantedDevice : public CommandLine, public testing::WithParamInterface<Naming>
{
};

// A process, ended and waited for on every way out.
class Running
{
public:
    Running(const QString &program, const QStringList &arguments)
    {
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    ~Running()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    QProcess m_process;
};

// A loop device over a small file of the test's, detached on every way out: another device on
// the machine, which the check has no business with.
class OtherDevice
{
public:
    OtherDevice()
    {
        QFile image(m_folder.filePath(QStringLiteral("other")));
        if (!image.open(QIODevice::WriteOnly) || !image.resize(1 << 20))
            return;
        image.close();
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image.fileName()});
        if (losetup.waitForFinished(TestDeadline::millisecondsLeft()) && losetup.exitCode() == 0)
            m_device = QString::fromLocal8Bit(losetup.readAllStandardOutput().trimmed());
    }
    ~OtherDevice()
    {
        if (!m_device.isEmpty() && QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("--detach"), m_device}) != 0)
            ADD_FAILURE() << "could not detach " << m_device.toStdString();
    }
    OtherDevice(const OtherDevice &) = delete;
    OtherDevice &operator=(const OtherDevice &) = delete;

    QString device() const { return m_device; }

private:
    QTemporaryDir m_folder;
    QString m_device;
};

// Root's check of a stick formatted FAT32 (fusefat, which names its device nowhere in the mount
// table), or of a FUSE volume naming another device as its source, traced: it opens the volume's
// own device (to read past its cache) and no other, never waits on a pipe, and checks every file.
TEST_P(PlantedDevice, IsNeverOpenedByARootCheck)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to check as root what another user planted, and to attach loop devices";
    const QString strace = systemProgram(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed (scripts/prepare tests installs it)";
    const OtherDevice other;
    ASSERT_FALSE(other.device().isEmpty());
    const QString mount = into("volume");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("volume")));
    const QString pipe = into("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    std::optional<Running> planted;
    if (GetParam() != Naming::Source)
        planted.emplace(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                               QStringLiteral("--clear-groups"), QStringLiteral("perl"), QStringLiteral("-e"),
                                                               QStringLiteral("sleep 600"), mount,
                                                               GetParam() == Naming::Pipe ? pipe : other.device()});
    std::optional<LyingDrive> drive;
    std::optional<FaultyVolume> named;
    if (GetParam() == Naming::Source) {
        named.emplace(mount, QStringList{QStringLiteral("--source"), other.device()});
        if (!named->isMounted())
            GTEST_SKIP() << named->reason().toStdString();
    } else {
        constexpr qint64 kDrive = 640 << 20; // past the 500 MB a run keeps free
        drive.emplace(LyingDrive::Honest, LyingDrive::Vfat, mount, kDrive, kDrive);
        if (!drive->isMounted())
            GTEST_SKIP() << drive->reason().toStdString();
    }
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("50"), QStringLiteral("--into"), mount}).exitCode, 0);

    const QString trace = into("trace");
    QProcess traced;
    // LeakSanitizer cannot look for leaks in a process being traced, and says so with exit 1.
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    traced.setProcessEnvironment(environment);
    traced.start(strace, {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=open,openat,openat2"), QStringLiteral("-o"), trace,
                          QStringLiteral(BMPFILL_PROGRAM), QStringLiteral("--verify"), mount + QStringLiteral("/kuzu000")});
    const Outcome check = finished(traced);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.verdict.substr(0, check.verdict.find("; read at ")), "data: 100.9 MB of 100.9 MB whole, 0.0 MB damaged, 0.0 MB missing")
        << check.out << check.err;
    QFile opened(trace);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    const QString calls = QString::fromLocal8Bit(opened.readAll());
    const QString otherName = QFileInfo(other.device()).fileName();
    EXPECT_FALSE(calls.contains(QLatin1Char('"') + otherName + QLatin1Char('"')) || calls.contains(other.device())) << calls.toStdString();
    EXPECT_FALSE(calls.contains(pipe)) << calls.toStdString();
    if (drive) {
        EXPECT_TRUE(calls.contains(QLatin1Char('"') + QFileInfo(drive->device()).fileName() + QLatin1Char('"'))) << calls.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(ByAnotherUser, PlantedDevice, testing::Values(Naming::CommandLine, Naming::Pipe, Naming::Source),
                         [](const testing::TestParamInfo<Naming> &tested) {
                             return std::string(tested.param == Naming::CommandLine ? "command_line" : tested.param == Naming::Pipe ? "pipe" : "source");
                         });

// Ctrl-C reaches the whole job, the loop's shell and the run in it: the run dies by the signal,
// and so the shell stops its loop instead of starting the next run.
TEST_F(CommandLine, ALoopAroundARunStopsWhenCtrlCEndsTheRun)
{
    QProcess loop;
    loop.setProcessEnvironment(withoutDisplay());
    loop.setChildProcessModifier([] { ::setsid(); }); // a process group of its own, as a terminal's job
    loop.start(QStringLiteral("/bin/bash"),
               {QStringLiteral("-c"), QStringLiteral("for i in 1 2 3; do \"$1\" --count 300 --into \"$2\" >/dev/null 2>&1; done; echo went on"),
                QStringLiteral("loop"), QStringLiteral(BMPFILL_PROGRAM), dir.path()});
    ASSERT_TRUE(appears(into("kuzu000")));
    ASSERT_EQ(::kill(-pid_t(loop.processId()), SIGINT), 0);
    const Outcome outcome = finished(loop);
    EXPECT_EQ(outcome.signal, SIGINT) << "exit " << outcome.exitCode;
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(QFileInfo::exists(into("kuzu001"))) << "the loop went on to another run";
}

// What a run says goes nowhere, but the signal still says how it ended.
TEST_F(CommandLine, AnInterruptedRunWithItsOutputOnAFullDiskDiesByTheSignal)
{
    const auto run = startShell(QStringLiteral("exec \"$1\" --count 300 --into \"$2\" >/dev/full"), dir.path());
    ASSERT_TRUE(appears(into("kuzu000")));
    ASSERT_EQ(::kill(pid_t(run->processId()), SIGTERM), 0);
    const Outcome outcome = finished(*run);
    EXPECT_EQ(outcome.signal, SIGTERM) << "exit " << outcome.exitCode << ": " << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("bmpfill: interrupted after ")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\nbmpfill: cannot write to standard output: No space left on device\n")) << outcome.err;
}

// A descriptor closed at start would be the first one the run opens, and whatever is read from or
// printed to it would go to a folder or a file of the run.
TEST_F(CommandLine, ClosedStandardDescriptorsAreGivenTheNullDevice)
{
    const auto run = startShell(QStringLiteral("exec \"$1\" --count 100 --into \"$2\" <&- 2>&-"), dir.path());
    ASSERT_TRUE(appears(into("kuzu000")));
    const pid_t pid = pid_t(run->processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    for (const char *standard : {"0", "2"})
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(QLatin1String(standard))).symLinkTarget(),
                  QStringLiteral("/dev/null")) << "descriptor " << standard;
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const Outcome outcome = finished(*run);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(bmpfill({QStringLiteral("--verify"), into("kuzu000"), QStringLiteral("--count"), QStringLiteral("100")}).exitCode, 0);
}

// The limit is stepped up from where the system can barely load the program to where a run has
// all it needs; wherever memory runs out, the run and the check end as a failure with one line
// saying what could not be had, never with an abort.
TEST_F(CommandLine, ShortOfMemoryARunOrACheckEndsWithALineNeverAnAbort)
{
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--into"), dir.path()}).exitCode, 0);
    const QRegularExpression shortage(QStringLiteral("^bmpfill: [^\\n]*(Cannot allocate memory|Resource temporarily unavailable)\\n$"));
    int short_ = 0;
    for (int megabytes = 48; megabytes <= 256; megabytes += 8) {
        struct Case
        {
            QStringList arguments;
            int failure;
        };
        for (const Case &c : {Case{{QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--into"), dir.path()}, 1},
                              Case{{QStringLiteral("--verify"), into("kuzu000")}, 2}}) {
            QProcess process;
            process.setProcessEnvironment(withoutDisplay());
            process.start(QStringLiteral("prlimit"), QStringList{QStringLiteral("--as=%1").arg(qint64(megabytes) << 20), QStringLiteral("--"),
                                                                QStringLiteral(BMPFILL_PROGRAM)} + c.arguments);
            const Outcome run = finished(process);
            const std::string what = c.arguments.first().toStdString() + " in " + std::to_string(megabytes) + " MB";
            ASSERT_EQ(run.signal, 0) << what << ": " << run.err;
            if (run.exitCode == 127 || run.exitCode == 0)
                continue; // the system could not load the program at all, or it had enough
            EXPECT_EQ(run.exitCode, c.failure) << what << ": " << run.err;
            EXPECT_TRUE(shortage.match(QString::fromStdString(run.err)).hasMatch()) << what << ": " << run.err;
            ++short_;
        }
    }
    EXPECT_GT(short_, 0) << "no limit left the program short of memory";
}

TEST_F(CommandLine, ShortOfThreadsARunOrACheckEndsWithALine)
{
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--into"), dir.path()}).exitCode, 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    struct Case
    {
        QStringList arguments;
        int failure;
        const char *said;
    };
    for (const Case &c : {Case{{QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--into"), dir.path()}, 1,
                               "bmpfill: Cannot start a writer thread: Resource temporarily unavailable\n"},
                          Case{{QStringLiteral("--verify"), into("kuzu000")}, 2,
                               "bmpfill: Cannot start a reader thread: Resource temporarily unavailable\n"}}) {
        const Outcome run = asAnotherUser(QStringList{QStringLiteral("prlimit"), QStringLiteral("--nproc=1"), QStringLiteral("--"),
                                                      QStringLiteral(BMPFILL_PROGRAM)} + c.arguments);
        if (run.exitCode == 126 || run.exitCode == 127)
            GTEST_SKIP() << "the program cannot be started as user 65534 from where it was built: " << run.err;
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, c.failure);
        EXPECT_EQ(run.err, c.said);
    }
}

// Another user plants links where root's run goes, in a folder everyone may write to, while
// root runs with umask 000 (so its batch folder is open to all): a link at the folder's name takes
// the number, a link inside the run's folder stops the run, and nothing outside it changes.
TEST_F(CommandLine, LinksPlantedByAnotherUserChangeNothingOutsideTheRunsFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting as another user in a folder of root's needs root";
    const QString shared = into("shared");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shared")) && QDir(dir.path()).mkdir(QStringLiteral("outside")));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QFile victim(into("victim"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly) && victim.write("mine") == 4);
    victim.close();
    const auto plant = [](const QString &target, const QString &at) {
        QProcess ln;
        const QStringList command = asAnotherUserIfRoot() + QStringList{QStringLiteral("ln"), QStringLiteral("-s"), target, at};
        ln.start(command.first(), command.mid(1));
        return ln.waitForFinished(TestDeadline::millisecondsLeft()) && ln.exitStatus() == QProcess::NormalExit && ln.exitCode() == 0;
    };
    ASSERT_TRUE(plant(into("outside"), shared + QStringLiteral("/kuzu000")));

    QProcess run;
    run.setProcessEnvironment(withoutDisplay());
    run.setChildProcessModifier([] { ::umask(0); });
    run.start(QStringLiteral(BMPFILL_PROGRAM), {QStringLiteral("--count"), QStringLiteral("300"), QStringLiteral("--into"), shared});
    ASSERT_TRUE(appears(shared + QStringLiteral("/kuzu001")));
    ASSERT_EQ(::kill(pid_t(run.processId()), SIGSTOP), 0);
    const QString folder = shared + QStringLiteral("/kuzu001/");
    const bool planted = plant(into("victim"), folder + QStringLiteral("0299.bmp")) && plant(into("outside"), folder + QStringLiteral("0300.bmp"));
    ASSERT_EQ(::kill(pid_t(run.processId()), SIGCONT), 0);
    const Outcome outcome = finished(run);
    ASSERT_TRUE(planted) << "the run had written its last files before they could be planted";

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "bmpfill: Cannot create file \"" + folder.toStdString() + "0299.bmp\". File exists\n");
    EXPECT_EQ(contentsOf(into("victim")), QByteArray("mine"));
    EXPECT_EQ(QDir(into("outside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              (QStringList{QStringLiteral("outside"), QStringLiteral("shared"), QStringLiteral("victim")}));
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              (QStringList{QStringLiteral("kuzu000"), QStringLiteral("kuzu001")}));
    EXPECT_TRUE(QFileInfo(shared + QStringLiteral("/kuzu000")).isSymLink());
}

// Another program removes a file between the listing of its folder and the look at it: that file
// is named, not the folder.
TEST_F(CommandLine, AFileRemovedWhileTheCheckListsItsFolderIsThatFilesFault)
{
    const QString mount = into("volume");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("volume")));
    FaultyVolume volume(mount, {QStringLiteral("--vanish"), QStringLiteral("0002.bmp")});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), mount}).exitCode, 0);
    const Outcome check = bmpfill({QStringLiteral("--verify"), mount + QStringLiteral("/kuzu000")});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    EXPECT_EQ(check.out, "0002.bmp: missing\n"
                         "2 files checked: 2 whole, 0 faulty, 1 missing, 0 other entries, highest serial 0003\n");
}

class SignalWhileSyncing : public CommandLine, public testing::WithParamInterface<bool>
{
};

// SIGINT while a --sync run waits for its files to reach the medium: the files it reports whole
// still reach it, and the program dies by SIGINT; a second signal ends it at once, still by SIGINT.
TEST_P(SignalWhileSyncing, EndsByTheFirstSignal)
{
    const bool second = GetParam();
    const QString mount = into("volume");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("volume")));
    StallGate gate;
    FaultyVolume volume(mount, gate.option(QStringLiteral("0010.bmp"), QStringLiteral("--stall-fsync")));
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const auto run = start({QStringLiteral("--count"), QStringLiteral("40"), QStringLiteral("--into"), mount, QStringLiteral("--sync")});
    ASSERT_TRUE(gate.awaitReached()) << "0010.bmp was never written through";
    ASSERT_EQ(::kill(pid_t(run->processId()), SIGINT), 0);
    if (second) {
        ASSERT_EQ(::kill(pid_t(run->processId()), SIGTERM), 0);
        const Outcome outcome = finished(*run);
        gate.open();
        EXPECT_EQ(outcome.signal, SIGINT) << "exit " << outcome.exitCode << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "");
        return;
    }
    gate.open();
    const Outcome outcome = finished(*run);
    EXPECT_EQ(outcome.signal, SIGINT) << "exit " << outcome.exitCode << ": " << outcome.err;
    EXPECT_EQ(outcome.out, mount.toStdString() + "/kuzu000\n");
    EXPECT_EQ(outcome.err, "bmpfill: interrupted after 40 of 40 files; no file is cut short\n");
    EXPECT_EQ(bmpfill({QStringLiteral("--verify"), mount + QStringLiteral("/kuzu000"), QStringLiteral("--count"), QStringLiteral("40")}).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileSyncing, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &tested) { return tested.param ? "TwoSignals" : "OneSignal"; });

struct CopyDamage
{
    const char *what;
    std::function<void(const QDir &)> damage; // done to the copy of a fill of three runs
    int exitCode;
    std::vector<std::string> lines; // among the check's lines, with the volume's folder as "V"
};

class DamagedCopy : public CommandLine, public testing::WithParamInterface<CopyDamage>
{
};

// A copy of a fill of unique runs, checked as the README says, fails loudly for each way a copy
// loses files or folders, with nothing remembered of what was written: the runs here are what
// --fill --unique writes on a volume that takes 3 + 3 + 2 files (it makes runs of 9999 files, too
// many for a test).
TEST_P(DamagedCopy, FailsTheCheck)
{
    const std::vector<int> counts{3, 3, 2};
    const Folder volume = Folder::open(QFile::encodeName(dir.path()).toStdString());
    for (int place = 0; place < int(counts.size()); ++place) {
        const RunMark mark{counts[place], place, place + 1 < int(counts.size())};
        const Folder run = volume.makeFolder("kuzu00" + std::to_string(place));
        ASSERT_EQ(writeNumberedFiles(run, 1, mark.count, 2, RunId{0xC0FFEE01 + std::uint32_t(place), mark.field()}, {[] {}, [] {}}).whole,
                  mark.count);
    }
    GetParam().damage(QDir(dir.path()));
    const Outcome check = bmpfill({QStringLiteral("--verify"), dir.path()});
    EXPECT_EQ(check.exitCode, GetParam().exitCode) << GetParam().what << "\n" << check.out << check.err;
    for (const std::string &line : GetParam().lines)
        EXPECT_NE(check.out.find(line + "\n"), std::string::npos) << GetParam().what << ": no line \"" << line << "\" in\n" << check.out;
}

void remove(QDir volume, const char *path)
{
    ASSERT_TRUE(QFileInfo(volume.filePath(QString::fromLatin1(path))).isDir() ? QDir(volume.filePath(QString::fromLatin1(path))).removeRecursively()
                                                                                : volume.remove(QString::fromLatin1(path)))
        << path;
}

void rename(QDir volume, const char *from, const char *to)
{
    ASSERT_TRUE(volume.rename(QString::fromLatin1(from), QString::fromLatin1(to))) << from;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedCopy,
    testing::Values(
        CopyDamage{"whole", [](const QDir &) {}, 0,
                   {"kuzu000: 3 files checked: 3 whole, 0 faulty, 0 missing, 0 other entries, highest serial 0003",
                    "kuzu002: 2 files checked: 2 whole, 0 faulty, 0 missing, 0 other entries, highest serial 0002",
                    "3 folders checked: 3 whole, 0 faulty, 0 unreadable, 0 runs missing, 0 out of place"}},
        CopyDamage{"the last files of a run", [](const QDir &v) { remove(v, "kuzu001/0003.bmp"), remove(v, "kuzu001/0002.bmp"); }, 1,
                   {"kuzu001/0002.bmp: missing", "kuzu001/0003.bmp: missing",
                    "kuzu001: 1 file checked: 1 whole, 0 faulty, 2 missing, 0 other entries, highest serial 0001"}},
        CopyDamage{"the last file of the last run", [](const QDir &v) { remove(v, "kuzu002/0002.bmp"); }, 1, {"kuzu002/0002.bmp: missing"}},
        CopyDamage{"a middle file", [](const QDir &v) { remove(v, "kuzu001/0002.bmp"); }, 1, {"kuzu001/0002.bmp: missing"}},
        CopyDamage{"the first folder", [](const QDir &v) { remove(v, "kuzu000"); }, 1,
                   {"kuzu001: run 2 of its fill; run 1 is missing before it",
                    "2 folders checked: 2 whole, 0 faulty, 0 unreadable, 1 run missing, 0 out of place"}},
        CopyDamage{"a middle folder", [](const QDir &v) { remove(v, "kuzu001"); }, 1, {"kuzu002: run 3 of its fill; run 2 is missing before it"}},
        CopyDamage{"a middle folder's files",
                   [](const QDir &v) {
                       for (const char *name : {"0001", "0002", "0003"})
                           remove(v, (std::string("kuzu001/") + name + ".bmp").c_str());
                   },
                   1, {"kuzu001: empty", "kuzu002: run 3 of its fill; run 2 is missing before it"}},
        CopyDamage{"an empty folder of a run refused after the fill", [](const QDir &v) { ASSERT_TRUE(v.mkdir(QStringLiteral("kuzu003"))); }, 0,
                   {"kuzu003: empty", "4 folders checked: 3 whole, 0 faulty, 0 unreadable, 1 empty, 0 runs missing, 0 out of place"}},
        CopyDamage{"the last folder", [](const QDir &v) { remove(v, "kuzu002"); }, 1,
                   {"kuzu001: run 2 of its fill, which says another follows it; the runs after it are missing"}},
        CopyDamage{"the last two folders", [](const QDir &v) { remove(v, "kuzu002"), remove(v, "kuzu001"); }, 1,
                   {"kuzu000: run 1 of its fill, which says another follows it; the runs after it are missing"}},
        CopyDamage{"a folder's files renamed",
                   [](const QDir &v) {
                       for (const char *name : {"0001", "0002", "0003"})
                           rename(v, (std::string("kuzu001/") + name + ".bmp").c_str(), (std::string("kuzu001/IMG_") + name + ".bmp").c_str());
                   },
                   1, {"kuzu001/IMG_0001.bmp: not a file a run writes", "kuzu002: run 3 of its fill; run 2 is missing before it"}},
        CopyDamage{"a folder's files renumbered after its first was lost",
                   [](const QDir &v) { remove(v, "kuzu001/0001.bmp"), rename(v, "kuzu001/0002.bmp", "kuzu001/0001.bmp"), rename(v, "kuzu001/0003.bmp", "kuzu001/0002.bmp"); },
                   1, {"kuzu001/0003.bmp: missing"}},
        CopyDamage{"a folder renamed", [](const QDir &v) { rename(v, "kuzu001", "kuzu007"); }, 1,
                   {"kuzu002: run 3 of its fill; run 2 is missing before it", "kuzu007: run 2 of its fill, again or out of order, after run 3"}}),
    [](const testing::TestParamInfo<CopyDamage> &tested) {
        std::string name;
        for (const char *c = tested.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

// --fill --unique marks its runs for the check: here one run, the last of its fill, so that the copy
// of a volume filled to its reserve is checked with nothing remembered.
TEST_F(CommandLine, AFillOfUniqueRunsIsCheckedFromItsVolume)
{
    ScratchVolume volume(ScratchVolume::Tmpfs, dir.path(), 64 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const Outcome fill = bmpfill({QStringLiteral("--fill"), QStringLiteral("--unique"), QStringLiteral("--into"), dir.path(), QStringLiteral("--leave"), QStringLiteral("0")});
    ASSERT_EQ(fill.exitCode, 0) << fill.err;
    const int count = int(filesIn(into("kuzu000")).size());
    ASSERT_GT(count, 2);
    const char mark[] = {char(count & 0xFF), char(count >> 8), 0, 0}; // its count; its fill's first, and last
    EXPECT_EQ(contentsOf(into("kuzu000/0001.bmp")).mid(50, 4), QByteArray(mark, 4));
    EXPECT_EQ(bmpfill({QStringLiteral("--verify"), dir.path()}).exitCode, 0);
    ASSERT_TRUE(QFile::remove(into("kuzu000/") + serialNames(count).last()));
    const Outcome check = bmpfill({QStringLiteral("--verify"), dir.path()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("kuzu000/" + serialNames(count).last().toStdString() + ": missing\n"), std::string::npos) << check.out;
}

// Each fault in its own words, and a summary whose counts are the lines printed.
TEST_F(CommandLine, WhatStandsInAFilesPlaceIsSaid)
{
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("6"), QStringLiteral("--into"), dir.path()}).exitCode, 0);
    const QString folder = into("kuzu000");
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/0002.bmp")));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/0005.bmp")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/0002.bmp")).constData(), 0666), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("0001.bmp"), folder + QStringLiteral("/0005.bmp")));
    const Outcome check = bmpfill({QStringLiteral("--verify"), folder});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, "0002.bmp: missing: a named pipe stands in its place\n"
                         "0005.bmp: missing: a symbolic link stands in its place\n"
                         "4 files checked: 4 whole, 0 faulty, 2 missing, 0 other entries, highest serial 0006\n");
}

// A medium that cannot give a file's bytes is a read error, with the offset and the system's
// reason, not a file cut short.
TEST_F(CommandLine, AReadErrorIsSaidAsOne)
{
    const QString mount = into("volume");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("volume")));
    FaultyVolume volume(mount, {QStringLiteral("--fail-read"), QStringLiteral("0002.bmp@1048576")});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    // Written beside it and put under it: a run reads back every file it wrote, and would find the
    // fault itself.
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), dir.path()}).exitCode, 0);
    ASSERT_TRUE(QDir(volume.backingPath()).mkdir(QStringLiteral("kuzu000")));
    for (const QString &name : serialNames(3))
        ASSERT_TRUE(QFile::copy(into("kuzu000/") + name, volume.backingPath() + QStringLiteral("/kuzu000/") + name));
    const Outcome check = bmpfill({QStringLiteral("--verify"), mount + QStringLiteral("/kuzu000")});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, "0002.bmp: offset 1048576: Cannot read file \"" + mount.toStdString() + "/kuzu000/0002.bmp\". Input/output error\n"
                         "3 files checked: 2 whole, 1 faulty, 0 missing, 0 other entries, highest serial 0003\n");
}

// What a user may not read is said as such, and is not called damaged: a file or a folder the check
// may not open could not be checked (2), unless something it did read is faulty (1).
TEST_F(CommandLine, WhatTheUserMayNotReadIsSaid)
{
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--into"), dir.path()}).exitCode, 0);
    const QString folder = into("kuzu000");
    // As root, the check runs as nobody, who can reach the folder but is refused what it locks.
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const auto check = [&](const QString &what) {
        if (!root)
            return bmpfill({QStringLiteral("--verify"), what});
        return shell(QStringLiteral("exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$1\" --verify \"$2\""), what);
    };
    ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/0002.bmp")).constData(), 0), 0);
    const std::string locked = "0002.bmp: Cannot open file \"" + folder.toStdString() + "/0002.bmp\". Permission denied; not checked\n";
    const Outcome file = check(folder);
    EXPECT_EQ(file.exitCode, 2) << file.err;
    EXPECT_EQ(file.out, locked + "2 files checked: 1 whole, 0 faulty, 1 could not be read, 0 missing, 0 other entries, highest serial 0002\n");
    EXPECT_EQ(file.verdict, "data: 2.0 MB of 4.0 MB whole, 0.0 MB damaged, 0.0 MB missing, 2.0 MB not readable" +
                                file.verdict.substr(file.verdict.find("; read at ")));
    const Outcome volume = check(dir.path());
    EXPECT_EQ(volume.exitCode, 2) << volume.err;
    EXPECT_TRUE(volume.out.ends_with("1 folder checked: 0 whole, 0 faulty, 1 unreadable, 0 runs missing, 0 out of place\n")) << volume.out;

    ASSERT_TRUE(QFile(folder + QStringLiteral("/0001.bmp")).resize(10));
    const Outcome damaged = check(folder);
    EXPECT_EQ(damaged.exitCode, 1) << damaged.err;
    EXPECT_EQ(damaged.out, "0001.bmp: offset 10: expected 2116854 bytes, found 10 (cut short)\n" + locked +
                               "2 files checked: 0 whole, 1 faulty, 1 could not be read, 0 missing, 0 other entries, highest serial 0002\n");

    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0311), 0);
    const Outcome unreadable = check(folder);
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_EQ(unreadable.err, "bmpfill: Cannot read folder \"" + folder.toStdString() + "\". Permission denied\n");
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

} // namespace
