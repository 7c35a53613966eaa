#include "Verify.h"

#include "BatchRun.h"
#include "Folder.h"
#include "RecordingHost.h"
#include "TestImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr qint64 kFileSize = 2116854;

// The byte offset of one channel of pixel (x, y) in a file; rows are stored bottom first.
qint64 offsetOf(int x, int y, int channel)
{
    return 54 + qint64(629 - y) * 3360 + x * 4 + channel;
}

// A run's files, written as a run writes them, to be checked and then damaged.
class VerifyTest : public testing::Test
{
public: // the damage table reaches in, too
    void write(int count)
    {
        RecordingHost host(QString::number(count));
        runBatch(host, {QFile::encodeName(program.path() + QLatin1Char('/')), [] { return QStringLiteral("9:05:07"); },
                        [](const Folder &) { return 100000; }});
    }
    QString path(const char *name) const { return program.filePath(QStringLiteral("kuzu000/") + QString::fromLatin1(name)); }
    VerifyReport verify() const
    {
        return verifyFolder(Folder::open(QFile::encodeName(program.filePath(QStringLiteral("kuzu000")))), 2);
    }
    char byteAt(const char *name, qint64 offset) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        file.seek(offset);
        return file.read(1).at(0);
    }
    void patch(const char *name, qint64 offset, char value) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(offset);
        file.write(&value, 1);
    }

    QTemporaryDir program;
};

TEST_F(VerifyTest, AcceptsEveryFolderARunWrites)
{
    for (int count : {1, 12}) {
        write(count);
        const VerifyReport report = verify();
        EXPECT_EQ(report.faults, QStringList());
        EXPECT_TRUE(report.allWhole());
        EXPECT_EQ(report.summary(), QStringLiteral("%1 files checked: %1 whole, 0 faulty, 0 missing, 0 other entries").arg(count));
        ASSERT_TRUE(QDir(program.path()).rename(QStringLiteral("kuzu000"), QStringLiteral("done%1").arg(count)));
    }
}

TEST_F(VerifyTest, AnEmptyFolderIsNotARunsFiles)
{
    ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("kuzu000")));
    EXPECT_FALSE(verify().allWhole());
    EXPECT_EQ(verify().summary(), QStringLiteral("0 files checked: 0 whole, 0 faulty, 0 missing, 0 other entries"));
}

struct Damage
{
    const char *what;
    std::function<void(VerifyTest &)> damage;
    std::function<QString(VerifyTest &)> line; // what the check must say, worked out before the damage
};

class Damages : public VerifyTest, public testing::WithParamInterface<Damage>
{
};

TEST_P(Damages, AreFoundAndSaidWhereTheyAre)
{
    write(5);
    const QString line = GetParam().line(*this);
    GetParam().damage(*this);
    const VerifyReport report = verify();
    EXPECT_EQ(report.faults, QStringList{line}) << GetParam().what;
    EXPECT_FALSE(report.allWhole());
}

QString hex(char value)
{
    return QStringLiteral("0x") + QString::number(quint8(value), 16).rightJustified(2, QLatin1Char('0'));
}

void resize(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.resize(size));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Damages,
    testing::Values(
        Damage{"a flipped pixel byte",
               [](VerifyTest &t) { t.patch("0003.bmp", offsetOf(300, 600, 2), char(~t.byteAt("0003.bmp", offsetOf(300, 600, 2)))); },
               [](VerifyTest &t) {
                   const char before = t.byteAt("0003.bmp", offsetOf(300, 600, 2));
                   return QStringLiteral("0003.bmp: offset %1: expected %2, found %3 (pixel 300, 600)")
                       .arg(offsetOf(300, 600, 2))
                       .arg(hex(before), hex(char(~before)));
               }},
        Damage{"a changed header field", [](VerifyTest &t) { t.patch("0001.bmp", 18, 0x49); },
               [](VerifyTest &) { return QStringLiteral("0001.bmp: offset 18: expected 0x48, found 0x49 (header)"); }},
        Damage{"green in the stamp", [](VerifyTest &t) { t.patch("0002.bmp", offsetOf(52, 52, 1), 0x10); },
               [](VerifyTest &) {
                   return QStringLiteral("0002.bmp: offset %1: expected 0x00, found 0x10 (pixel 52, 52, in the stamp)")
                       .arg(offsetOf(52, 52, 1));
               }},
        Damage{"a truncated file", [](VerifyTest &t) { resize(t.path("0005.bmp"), 2000000); },
               [](VerifyTest &) { return QStringLiteral("0005.bmp: offset 2000000: expected 2116854 bytes, found 2000000 (cut short)"); }},
        Damage{"a longer file", [](VerifyTest &t) { resize(t.path("0004.bmp"), kFileSize + 10); },
               [](VerifyTest &) {
                   return QStringLiteral("0004.bmp: offset 2116854: expected the end of the file, found 10 more bytes");
               }},
        Damage{"a missing file", [](VerifyTest &t) { QFile::remove(t.path("0002.bmp")); },
               [](VerifyTest &) { return QStringLiteral("0002.bmp: missing"); }},
        Damage{"a stranger", [](VerifyTest &t) { QFile::copy(t.path("0001.bmp"), t.path("00001.bmp")); },
               [](VerifyTest &) { return QStringLiteral("00001.bmp: not a file a run writes"); }},
        Damage{"a folder", [](VerifyTest &t) { QDir().mkdir(t.path("0006.bmp")); },
               [](VerifyTest &) { return QStringLiteral("0006.bmp: not a file a run writes"); }}));

// A stamp is red on black with antialiased edges: any strength of red is a stamp colour.
TEST_F(VerifyTest, AnyRedInTheStampIsAStampColour)
{
    write(2);
    patch("0002.bmp", offsetOf(52, 52, 2), char(0x80));
    EXPECT_TRUE(verify().allWhole());
}

TEST_F(VerifyTest, EveryFaultIsSaidInTheOrderOfTheNames)
{
    write(5);
    QFile::remove(path("0002.bmp"));
    patch("0004.bmp", 0, 'C');
    QFile notes(path("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    const VerifyReport report = verify();
    EXPECT_EQ(report.faults, (QStringList{QStringLiteral("0002.bmp: missing"),
                                          QStringLiteral("0004.bmp: offset 0: expected 0x42, found 0x43 (header)"),
                                          QStringLiteral("notes.txt: not a file a run writes")}));
    EXPECT_EQ(report.summary(), QStringLiteral("4 files checked: 3 whole, 1 faulty, 1 missing, 1 other entries"));
}

} // namespace
