#include "ScratchVolume.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The built program, started as a script would start it, with no display.
struct Outcome
{
    int exitCode = -1;
    std::string out; // as UTF-8, as a script reads it
    std::string err;
};

Outcome bmpfill(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(BMPFILL_PROGRAM), arguments);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

class CommandLine : public testing::Test
{
protected:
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
    EXPECT_EQ(check.out, "3 files checked: 3 whole, 0 faulty, 0 missing, 0 other entries\n");
}

TEST_F(CommandLine, FindsADamagedFileAndSaysSo)
{
    ASSERT_EQ(bmpfill({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--into"), dir.path()}).exitCode, 0);
    QFile file(into("kuzu000/0002.bmp"));
    ASSERT_TRUE(file.resize(1000));
    const Outcome check = bmpfill({QStringLiteral("--verify"), into("kuzu000")});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, "0002.bmp: offset 1000: expected 2116854 bytes, found 1000 (cut short)\n"
                         "2 files checked: 1 whole, 1 faulty, 0 missing, 0 other entries\n");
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
    ASSERT_TRUE(shell.waitForFinished(120000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(shell.readAllStandardOutput(), QByteArray("2 files checked: 2 whole, 0 faulty, 0 missing, 0 other entries\n"));
}

TEST_F(CommandLine, RefusesWhenAllFolderNumbersAreTaken)
{
    for (int number = 0; number < 1000; ++number)
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("kuzu%1").arg(number, 3, 10, QLatin1Char('0'))));
    const Outcome run = bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "bmpfill: どうでもいいけど: とりあえず作りすぎた無駄フォルダ削除してくれ\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(CommandLine, RefusesWhenTheVolumeWouldKeepLessThanFiveHundredMegabytes)
{
    ScratchVolume volume(ScratchVolume::Tmpfs, dir.path(), 64 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const Outcome run = bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "bmpfill: ハードディスクの残64MB: 2MBX3枚なんて無茶だ、やめろ\n");
    EXPECT_EQ(filesIn(into("kuzu000")), QStringList());
}

TEST_F(CommandLine, AFailureSaysThePathAndTheReason)
{
    const Outcome run =
        bmpfill({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--into"), into("gone")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "bmpfill: Cannot open folder \"" + into("gone").toStdString() + "\". No such file or directory\n");
    const Outcome check = bmpfill({QStringLiteral("--verify"), into("gone")});
    EXPECT_EQ(check.exitCode, 1);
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
    EXPECT_EQ(run.err.rfind(std::string("bmpfill: ") + GetParam().problem + "\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("--count <N>"), std::string::npos) << "no usage";
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(QDir(QStringLiteral(BMPFILL_PROGRAM "/..")).entryList({QStringLiteral("kuzu*")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrors,
    testing::Values(UsageCase{{"--count", "0"}, "--count takes a whole number from 1 to 9999"},
                    UsageCase{{"--count", "10000"}, "--count takes a whole number from 1 to 9999"},
                    UsageCase{{"--count", "abc"}, "--count takes a whole number from 1 to 9999"},
                    UsageCase{{"--count"}, "Missing value after '--count'."},
                    UsageCase{{"--into", "/tmp"}, "--into goes with --count"},
                    UsageCase{{"--verify", "/tmp", "--count", "3"}, "--verify goes alone"},
                    UsageCase{{"--count", "3", "extra"}, "unexpected argument: extra"},
                    UsageCase{{"--nope"}, "Unknown option 'nope'."}));

TEST_F(CommandLine, HelpAndVersionGoToStandardOutput)
{
    const Outcome help = bmpfill({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--verify <DIR>"), std::string::npos) << help.out;
    const Outcome version = bmpfill({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "bmpfill 1.0\n");
}

} // namespace
