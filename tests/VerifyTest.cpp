/*
 * Writes BMP files through real batch runs into a temporary folder, checks them with verifyFolder,
 * and compares the fault lines and summary word for word. Most cases are rows of a table: a
 * fixture writes an intact run, the row works out the expected text from it, then damages it, and
 * only then is the folder checked. That order matters, because the expected text may quote bytes
 * that the damage destroys. The helpers share one file layout, so a pixel can be turned into a
 * byte offset and back.
 */
#include "QtPrinters.h"
#include "Verify.h"

#include "BatchRun.h"
#include "Folder.h"
#include "RecordingHost.h"
#include "ScratchVolume.h"
#include "TestImage.h"

#include <QDir>
#include <QFile>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// 54 bytes of header and 630 rows of 840 four-byte pixels: 54 + 630 * 3360 = 2116854.
constexpr qint64 kFileSize = 2116854;

// The byte offset of one channel of pixel (x, y) in a file; rows are stored bottom first.
qint64 offsetOf(int x, int y, int channel)
{
    // Row 629 comes first in the file, so y is counted down from it. Pixel (50, 78), channel 2: 54
    // + 551 * 3360 + 200 + 2 = 1851616.
    return 54 + qint64(629 - y) * 3360 + x * 4 + channel;
}

// Keeps the report's order, so comparing the result with a list checks the order of the faults as
// well as their text.
QStringList faultsOf(const VerifyReport &report)
{
    QStringList lines;
    for (const std::string &fault : report.faults)
        lines << QString::fromStdString(fault);
    return lines;
}

// A run's files, written as a run writes them, to be checked and then damaged.
class VerifyTest : public testing::Test
{
public: // the damage table reaches in, too
    // Performs a whole run of `count` files into `program`. With seed 0 the files are plain;
    // another seed gives a unique run, whose files carry the seed in their headers.
    void write(int count, std::uint32_t seed = 0)
    {
        RecordingHost host(std::to_string(count));
        // The clock is fixed and the third callback answers 100000 for whatever folder it is
        // given, so neither depends on the machine the test runs on.
        BatchEnvironment environment{QFile::encodeName(program.path()).toStdString(), [] { return std::string("9:05:07"); },
                                     [](const Folder &) { return 100000; }};
        environment.seed = seed;
        runBatch(host, environment);
    }
    QString path(const char *name) const { return program.filePath(QStringLiteral("kuzu000/") + QString::fromLatin1(name)); }
    // Looks only at kuzu000, so a test that does a second run must first move the earlier folder
    // away. A count of 0 means that no number of files is stated.
    VerifyReport verify(int count = 0) const
    {
        return verifyFolder(Folder::open(QFile::encodeName(program.filePath(QStringLiteral("kuzu000"))).toStdString()), 2, count);
    }
    // The offset must lie inside the file: past the end read(1) gives an empty array, which has no
    // byte 0. The open is checked with EXPECT because gtest's ASSERT macros return without a
    // value, which a function returning char cannot do.
    char byteAt(const char *name, qint64 offset) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        file.seek(offset);
        return file.read(1).at(0);
    }
    void patch(const char *name, qint64 offset, char value) const
    {
        // ReadWrite keeps the other bytes; QFile's WriteOnly alone would empty the file on
        // opening.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(offset);
        file.write(&value, 1);
    }

    // gtest builds a new fixture for each test, so each starts with an empty folder, which is
    // removed together with the fixture.
    QTemporaryDir program;
};

TEST_F(VerifyTest, AcceptsEveryFolderARunWrites)
{
    for (int count : {1, 12}) {
        write(count);
        const VerifyReport report = verify();
        EXPECT_EQ(faultsOf(report), QStringList());
        EXPECT_TRUE(report.allWhole());
        // arg() replaces both places marked %1, and the serial is padded to four digits: for 12
        // the line starts "12 files checked: 12 whole" and ends "highest serial 0012".
        EXPECT_EQ(QString::fromStdString(report.summary()), QStringLiteral("%1 files checked: %1 whole, 0 faulty, 0 missing, 0 other entries, "
                                                   "highest serial %2")
                                        .arg(count)
                                        .arg(count, 4, 10, QLatin1Char('0')));
        // Frees the name kuzu000 for the second run, since verify() opens no other.
        ASSERT_TRUE(QDir(program.path()).rename(QStringLiteral("kuzu000"), QStringLiteral("done%1").arg(count)));
    }
}

// With no files there is nothing to fault, yet allWhole() must be false: an empty fault list alone
// does not mean a good run.
TEST_F(VerifyTest, AnEmptyFolderIsNotARunsFiles)
{
    ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("kuzu000")));
    EXPECT_FALSE(verify().allWhole());
    EXPECT_EQ(QString::fromStdString(verify().summary()), QStringLiteral("0 files checked: 0 whole, 0 faulty, 0 missing, 0 other entries, highest serial none"));
}

// One row of the table. The functions take the fixture as an argument because the rows are built
// before a test, and so a folder, exists.
struct Damage
{
    const char *what;
    std::function<void(VerifyTest &)> damage;
    std::function<QStringList(VerifyTest &)> lines; // what the check must say, worked out before the damage
    // After 0005.bmp is removed from five files, the names left end at 0004 and show no gap; a
    // count of 6 is what makes 0005 and 0006 missing. A count of 4 on five intact files makes 0005
    // one too many.
    int count = 0; // --count, when the case needs it
};

// Joins the fixture's run and file helpers with a table row, which the test reads through
// GetParam().
class Damages : public VerifyTest, public testing::WithParamInterface<Damage>
{
};

TEST_P(Damages, AreFoundAndSaidWhereTheyAre)
{
    write(5);
    // Must come before the damage: several rows read the original byte from the file to say what
    // was expected.
    const QStringList lines = GetParam().lines(*this);
    // An ASSERT that fails inside a row's function leaves only that function. The test is marked
    // as failed but goes on to the check.
    GetParam().damage(*this);
    const VerifyReport report = verify(GetParam().count);
    EXPECT_EQ(faultsOf(report), lines) << GetParam().what;
    EXPECT_FALSE(report.allWhole());
}

// The reverse of offsetOf, for offsets from 54 on; the division drops the channel. 1851616 gives
// pixel 462890, which is 551 * 840 + 50, so x is 50 and y is 629 - 551 = 78. The rectangle holds x
// from 50 to 117 and y from 50 to 78.
QString pixelOf(qint64 offset)
{
    const qint64 pixel = (offset - 54) / 4;
    const int x = int(pixel % 840), y = 629 - int(pixel / 840);
    return QStringLiteral("pixel %1, %2%3").arg(x).arg(y).arg(QRect(50, 50, 68, 29).contains(x, y) ? QStringLiteral(", in the stamp") : QString());
}

// What the check says of `name` when it holds the bytes of serial `held` instead of its own.
QString holding(int own, int held)
{
    // `own` and `held` must differ: with equal bytes mismatch() would stop at the end, and
    // expected[at] would read beyond the vector.
    TestImage image;
    image.stamp(own);
    // Copied into a vector of its own, because the same image is stamped again below and the first
    // bytes must outlast that.
    const std::vector<unsigned char> expected(image.file().bytes().begin(), image.file().bytes().end());
    image.stamp(held);
    const auto found = image.file().bytes();
    const qint64 at = std::mismatch(expected.begin(), expected.end(), found.begin()).first - expected.begin();
    return QStringLiteral("%1: offset %2: expected 0x%3, found 0x%4 (%5); it holds the bytes of %6")
        .arg(QString::fromStdString(TestImage::fileName(own)))
        .arg(at)
        .arg(expected[at], 2, 16, QLatin1Char('0'))
        .arg(found[at], 2, 16, QLatin1Char('0'))
        .arg(pixelOf(at), QString::fromStdString(TestImage::fileName(held)));
}

// QFile::copy refuses to overwrite, so the target goes first. The result of remove() is not
// checked, since the target may not exist, as with 0006.bmp after a run of five.
void copy(VerifyTest &t, const char *from, const char *to)
{
    QFile::remove(t.path(to));
    ASSERT_TRUE(QFile::copy(t.path(from), t.path(to)));
}

// Every red byte of the stamp's box set to one value, as a stamp wiped or painted over would be.
void paintStamp(VerifyTest &t, const char *name, char red)
{
    // The same box as in pixelOf, 68 by 29 pixels. Green and blue stay as they were, so the first
    // difference can only be at a red byte.
    for (int y = 50; y < 79; ++y)
        for (int x = 50; x < 118; ++x)
            t.patch(name, offsetOf(x, y, 2), red);
}

// The cast to quint8 keeps a char with its top bit set from turning negative: char(0xFF) gives
// 0xff. Small values are padded, so 0 gives 0x00.
QString hex(char value)
{
    return QStringLiteral("0x") + QString::number(quint8(value), 16).rightJustified(2, QLatin1Char('0'));
}

// Cuts the file or lengthens it at its end; the bytes before the new end stay the same.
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
                   // Inverting all eight bits changes the byte whatever it held, so the row does
                   // not depend on the picture's colour there.
                   const char before = t.byteAt("0003.bmp", offsetOf(300, 600, 2));
                   return QStringList{QStringLiteral("0003.bmp: offset %1: expected %2, found %3 (pixel 300, 600)")
                                          .arg(offsetOf(300, 600, 2))
                                          .arg(hex(before), hex(char(~before)))};
               }},
        Damage{"a changed header field", [](VerifyTest &t) { t.patch("0001.bmp", 18, 0x49); },
               [](VerifyTest &) { return QStringList{QStringLiteral("0001.bmp: offset 18: expected 0x48, found 0x49 (header)")}; }},
        Damage{"green in the stamp", [](VerifyTest &t) { t.patch("0002.bmp", offsetOf(52, 52, 1), 0x10); },
               [](VerifyTest &) {
                   // Row 52 is 577 rows into the file: 54 + 577 * 3360 + 208 + 1 = 1938983.
                   return QStringList{QStringLiteral("0002.bmp: offset %1: expected 0x00, found 0x10 (pixel 52, 52, in the stamp)")
                                          .arg(offsetOf(52, 52, 1))};
               }},
        Damage{"a red byte of the stamp changed",
               [](VerifyTest &t) { t.patch("0002.bmp", offsetOf(60, 60, 2), char(t.byteAt("0002.bmp", offsetOf(60, 60, 2)) ^ 0x01)); },
               [](VerifyTest &t) {
                   // Flipping the lowest bit is the smallest change a byte can have, and it works
                   // for any value.
                   const char before = t.byteAt("0002.bmp", offsetOf(60, 60, 2));
                   return QStringList{QStringLiteral("0002.bmp: offset %1: expected %2, found %3 (pixel 60, 60, in the stamp)")
                                          .arg(offsetOf(60, 60, 2))
                                          .arg(hex(before), hex(char(before ^ 0x01)))};
               }},
        Damage{"the stamp wiped to black", [](VerifyTest &t) { paintStamp(t, "0004.bmp", 0); },
               [](VerifyTest &t) {
                   // The first red of the digits in file order: the box's rows bottom first.
                   qint64 at = -1;
                   // Wiping changes only reds that are not already 0, so the first of those is
                   // where the check must stop. Going from y = 78 down to 50 follows rising
                   // offsets, and `at < 0` ends both loops at the first hit.
                   for (int y = 78; at < 0 && y >= 50; --y)
                       for (int x = 50; at < 0 && x < 118; ++x)
                           if (t.byteAt("0004.bmp", offsetOf(x, y, 2)) != 0)
                               at = offsetOf(x, y, 2);
                   return QStringList{QStringLiteral("0004.bmp: offset %1: expected %2, found 0x00 (%3)")
                                          .arg(at)
                                          .arg(hex(t.byteAt("0004.bmp", at)), pixelOf(at))};
               }},
        Damage{"the stamp painted red", [](VerifyTest &t) { paintStamp(t, "0004.bmp", char(0xFF)); },
               [](VerifyTest &) {
                   // Pixel (50, 78) is the box's first in file order, at offset 1851616. It is
                   // black before the painting, so the difference shows there at once.
                   return QStringList{QStringLiteral("0004.bmp: offset %1: expected 0x00, found 0xff (pixel 50, 78, in the stamp)")
                                          .arg(offsetOf(50, 78, 2))};
               }},
        Damage{"two files swapped",
               [](VerifyTest &t) {
                   // The third name is needed because QFile::rename does not replace an existing
                   // file. It is gone again at the end, so it adds no fault of its own.
                   ASSERT_TRUE(QFile::rename(t.path("0001.bmp"), t.path("swap")));
                   ASSERT_TRUE(QFile::rename(t.path("0002.bmp"), t.path("0001.bmp")));
                   ASSERT_TRUE(QFile::rename(t.path("swap"), t.path("0002.bmp")));
               },
               [](VerifyTest &) { return QStringList{holding(1, 2), holding(2, 1)}; }},
        Damage{"a file replaced by a copy of another", [](VerifyTest &t) { copy(t, "0003.bmp", "0004.bmp"); },
               [](VerifyTest &) { return QStringList{holding(4, 3)}; }},
        Damage{"a copy renumbered as the next serial", [](VerifyTest &t) { copy(t, "0001.bmp", "0006.bmp"); },
               [](VerifyTest &) { return QStringList{holding(6, 1)}; }},
        Damage{"a truncated file", [](VerifyTest &t) { resize(t.path("0005.bmp"), 2000000); },
               [](VerifyTest &) {
                   // Offsets count from 0, so a file of 2000000 bytes ends at 1999999 and the
                   // first byte lacking is at 2000000.
                   return QStringList{QStringLiteral("0005.bmp: offset 2000000: expected 2116854 bytes, found 2000000 (cut short)")};
               }},
        Damage{"a longer file", [](VerifyTest &t) { resize(t.path("0004.bmp"), kFileSize + 10); },
               [](VerifyTest &) {
                   // The first surplus byte sits at the offset equal to the proper size.
                   return QStringList{QStringLiteral("0004.bmp: offset 2116854: expected the end of the file, found 10 more bytes")};
               }},
        Damage{"a missing file", [](VerifyTest &t) { QFile::remove(t.path("0002.bmp")); },
               [](VerifyTest &) { return QStringList{QStringLiteral("0002.bmp: missing")}; }},
        Damage{"the last files missing, with the count", [](VerifyTest &t) { QFile::remove(t.path("0005.bmp")); },
               [](VerifyTest &) { return QStringList{QStringLiteral("0005.bmp: missing"), QStringLiteral("0006.bmp: missing")}; },
               6},
        Damage{"a file past the count", [](VerifyTest &) {},
               [](VerifyTest &) { return QStringList{QStringLiteral("0005.bmp: not one of the 4 files of the run")}; }, 4},
        Damage{"a stranger", [](VerifyTest &t) { QFile::copy(t.path("0001.bmp"), t.path("00001.bmp")); },
               [](VerifyTest &) { return QStringList{QStringLiteral("00001.bmp: not a file a run writes")}; }},
        Damage{"a folder", [](VerifyTest &t) { QDir().mkdir(t.path("0006.bmp")); },
               [](VerifyTest &) { return QStringList{QStringLiteral("0006.bmp: not a file a run writes")}; }}));

// Repeats the check on different kinds of filesystem, as the source of the bytes depends on what
// the filesystem allows.
class Medium : public VerifyTest, public testing::WithParamInterface<ScratchVolume::Kind>
{
};

// Right after a run most of its bytes are still in memory: the check must read them from the
// device (ext4 takes direct reads), and where a filesystem refuses those (tmpfs) it still checks.
TEST_P(Medium, IsWhatTheCheckReads)
{
    // Given the fixture's own path, so that write() and verify() work on the volume without
    // knowing of it.
    ScratchVolume volume(GetParam(), program.path(), 64 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    // Linux counts in read_bytes what the process had fetched from storage; reads answered from
    // the page cache do not add to it. The prefix is 12 characters long, hence mid(12), and -1LL
    // has the type of toLongLong(), as a lambda's returns must agree.
    const auto readFromStorage = [] {
        QFile io(QStringLiteral("/proc/self/io"));
        EXPECT_TRUE(io.open(QIODevice::ReadOnly));
        for (const QByteArray &line : io.readAll().split('\n'))
            if (line.startsWith("read_bytes: "))
                return line.mid(12).toLongLong();
        return -1LL;
    };
    write(10);
    // Taken after the run, so that only what the check reads is counted.
    const qint64 before = readFromStorage();
    const VerifyReport report = verify();
    EXPECT_TRUE(report.allWhole()) << faultsOf(report).join(QLatin1Char('\n')).toStdString();
    // Ten files make 21168540 bytes. More is accepted, since the count covers the whole process.
    // Other kinds are held only to finding the files whole.
    if (GetParam() == ScratchVolume::Ext4)
        EXPECT_GE(readFromStorage() - before, 10 * kFileSize) << "the check read memory, not the device";
}

INSTANTIATE_TEST_SUITE_P(Volumes, Medium, kEachScratchVolume, scratchVolumeName);

TEST_F(VerifyTest, EveryFaultIsSaidInTheOrderOfTheNames)
{
    write(5);
    QFile::remove(path("0002.bmp"));
    // A BMP file starts with 'B', 0x42; 'C' is 0x43.
    patch("0004.bmp", 0, 'C');
    QFile notes(path("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    const VerifyReport report = verify();
    // The list stands in parentheses because the preprocessor would otherwise take the commas
    // between its braces as separating macro arguments.
    EXPECT_EQ(faultsOf(report), (QStringList{QStringLiteral("0002.bmp: missing"),
                                          QStringLiteral("0004.bmp: offset 0: expected 0x42, found 0x43 (header)"),
                                          QStringLiteral("notes.txt: not a file a run writes")}));
    // Files 0001, 0003 and 0005 are whole and 0004 is faulty, which makes 4 checked. The missing
    // 0002 and the stray notes.txt are counted apart.
    EXPECT_EQ(QString::fromStdString(report.summary()), QStringLiteral("4 files checked: 3 whole, 1 faulty, 1 missing, 1 other entries, highest serial 0005"));
}

// Like Damage, but each row leads to exactly one fault line and states no count.
struct UniqueDamage
{
    const char *what;
    std::function<void(VerifyTest &)> damage;
    std::function<QString(VerifyTest &)> line; // worked out before the damage
};

class UniqueDamages : public VerifyTest, public testing::WithParamInterface<UniqueDamage>
{
};

// A unique run's files are checked byte for byte from the seed in their headers, as plain ones are.
TEST_P(UniqueDamages, AreFoundAsInAPlainRun)
{
    write(4, 0xC0FFEE01);
    // Shows that the run is accepted before the damage, so a fault found later comes from the row.
    EXPECT_TRUE(verify().allWhole());
    const QString line = GetParam().line(*this);
    GetParam().damage(*this);
    const VerifyReport report = verify();
    EXPECT_EQ(faultsOf(report), QStringList{line}) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UniqueDamages,
    testing::Values(
        UniqueDamage{"a flipped byte of noise",
                     [](VerifyTest &t) { t.patch("0002.bmp", offsetOf(400, 300, 0), char(t.byteAt("0002.bmp", offsetOf(400, 300, 0)) ^ 0x40)); },
                     [](VerifyTest &t) {
                         // Read while the file is intact. Flipping one bit changes any value; the
                         // offset is 54 + 329 * 3360 + 1600 = 1107094.
                         const char before = t.byteAt("0002.bmp", offsetOf(400, 300, 0));
                         return QStringLiteral("0002.bmp: offset %1: expected %2, found %3 (pixel 400, 300)")
                             .arg(offsetOf(400, 300, 0))
                             .arg(hex(before), hex(char(before ^ 0x40)));
                     }},
        UniqueDamage{"a file from another run",
                     [](VerifyTest &t) {
                         // Removed with its files when the lambda ends, so the copy has to be made
                         // before that.
                         QTemporaryDir other;
                         // Three files, so that the other run has a 0003.bmp of its own: name and
                         // serial fit, and only the seed gives it away.
                         RecordingHost host("3");
                         BatchEnvironment elsewhere{QFile::encodeName(other.path()).toStdString(), [] { return std::string(); },
                                                    [](const Folder &) { return 100000; }};
                         elsewhere.seed = 0x0BADC0DE;
                         runBatch(host, elsewhere);
                         // QFile::copy would fail on the existing file.
                         QFile::remove(t.path("0003.bmp"));
                         ASSERT_TRUE(QFile::copy(other.filePath(QStringLiteral("kuzu000/0003.bmp")), t.path("0003.bmp")));
                     },
                     [](VerifyTest &) { return QStringLiteral("0003.bmp: from another run: its seed is 0x0badc0de, the others' 0xc0ffee01"); }},
        UniqueDamage{"a plain file among unique ones",
                     [](VerifyTest &t) {
                         // No seed is set on this image, and the check reports that as 0x00000000.
                         // path("") gives the run's folder itself.
                         TestImage plain;
                         plain.stampAndSave(4, Folder::open(QFile::encodeName(t.path("")).toStdString()));
                     },
                     [](VerifyTest &) { return QStringLiteral("0004.bmp: from another run: its seed is 0x00000000, the others' 0xc0ffee01"); }}));

// Both files carry the same seed, so neither is from another run; the check has to recognise each
// by its bytes.
TEST_F(VerifyTest, AUniqueRunsSwappedFilesAreNamed)
{
    write(3, 0x5EED0001);
    ASSERT_TRUE(QFile::rename(path("0001.bmp"), path("swap")));
    ASSERT_TRUE(QFile::rename(path("0003.bmp"), path("0001.bmp")));
    ASSERT_TRUE(QFile::rename(path("swap"), path("0003.bmp")));
    const VerifyReport report = verify();
    const QStringList faults = faultsOf(report);
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(faults.size(), 2);
    // The headers agree, and the noise differs from the first pixel byte on, at offset 54. The two
    // byte values are not worked out here, so only the start and end of the line are compared.
    EXPECT_TRUE(faults[0].startsWith(QStringLiteral("0001.bmp: offset 54: ")) && faults[0].endsWith(QStringLiteral("; it holds the bytes of 0003.bmp")))
        << faults[0].toStdString();
    EXPECT_TRUE(faults[1].endsWith(QStringLiteral("; it holds the bytes of 0001.bmp"))) << faults[1].toStdString();
}

} // namespace
