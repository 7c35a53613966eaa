/*
 * Writes real runs of image files, damages them in one known way each, and compares what the check
 * reports with the exact lines expected. The two damage tables share one path: write the run, work
 * out the expected text while the files are still whole, do the damage, verify, compare. Expected
 * text is built from offsetOf, pixelOf and holding, so it follows the same file layout as the
 * damage. The tally table needs no files: it feeds findings straight into DataTally and compares
 * the verdict, and the last test ties those figures to files on disk.
 */
#include "VerifyFixture.h"

#include "BatchRun.h"
#include "Folder.h"
#include "ImageFile.h"
#include "TestImage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// A 54-byte header and 630 rows of 3360 bytes: 54 + 2116800 = 2116854, in step with offsetOf.
constexpr std::uint64_t kFileSize = 2116854;

// Goes through unsigned char because char may be signed: char(0xFF) must come out as 0xff, not
// widened to 0xffffffff.
std::string hex(char value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", unsigned(static_cast<unsigned char>(value)));
    return text;
}

// The inverse of offsetOf, with the channel dropped by the division. Offset 1851616 gives pixel
// index 462890, which is column 50 of stored row 551, so y = 629 - 551 = 78 and the text is "pixel
// 50, 78, in the stamp". The offset must be 54 or more: one in the header would wrap around in the
// unsigned subtraction.
std::string pixelOf(std::uint64_t offset)
{
    const std::uint64_t pixel = (offset - 54) / 4;
    const int x = int(pixel % 840), y = 629 - int(pixel / 840);
    const bool inStamp = x >= 50 && x < 118 && y >= 50 && y < 79;
    return "pixel " + std::to_string(x) + ", " + std::to_string(y) + (inStamp ? ", in the stamp" : "");
}

// What the check says of `own` when it holds the bytes of serial `held` instead of its own.
std::string holding(int own, int held)
{
    // One image is stamped twice, so the bytes of the first serial are copied out before the
    // second stamp. The two serials must differ, or mismatch finds nothing and `at` lies past the
    // last byte.
    TestImage image;
    image.stamp(own);
    const std::vector<unsigned char> expected(image.file().bytes().begin(), image.file().bytes().end());
    image.stamp(held);
    const auto found = image.file().bytes();
    const std::uint64_t at = std::uint64_t(std::mismatch(expected.begin(), expected.end(), found.begin()).first - expected.begin());
    return TestImage::fileName(own) + ": offset " + std::to_string(at) + ": expected " + hex(char(expected[at])) + ", found " +
           hex(char(found[at])) + " (" + pixelOf(at) + "); it holds the bytes of " + TestImage::fileName(held);
}

// In place of `to`; removed first, as MinGW's copy_file does not overwrite.
void replaceWithCopy(const fs::path &from, const fs::path &to)
{
    fs::remove(to);
    fs::copy_file(from, to);
}

// The target need not exist: removing an absent file is no error, so this also makes new names
// such as 0006.bmp.
void copy(const VerifyTest &t, const char *from, const char *to)
{
    replaceWithCopy(t.path(from), t.path(to));
}

// Goes through a third name in the same folder, because renaming straight onto the other file
// would lose one of the two. The last rename takes that name away again, so the check meets no
// extra entry.
void swap(const VerifyTest &t, const char *a, const char *b)
{
    fs::rename(t.path(a), t.path("swap"));
    fs::rename(t.path(b), t.path(a));
    fs::rename(t.path("swap"), t.path(b));
}

// Every red byte of the stamp's box set to one value, as a stamp wiped or painted over would be.
void paintStamp(const VerifyTest &t, const char *name, char red)
{
    std::fstream file(t.path(name), std::ios::binary | std::ios::in | std::ios::out);
    for (int y = 50; y < 79; ++y)
        for (int x = 50; x < 118; ++x) {
            // Channel 2 is red; the other three bytes of each pixel stay as they were, so the
            // first difference reported is a red byte.
            file.seekp(std::streamoff(offsetOf(x, y, 2)));
            file.put(red);
        }
}

TEST_F(VerifyTest, AcceptsEveryFolderARunWrites)
{
    // One file and a number of two digits: the summary must say "1 file" but "12 files", and give
    // the highest serial as 0001 and 0012, the first four characters of the file name.
    for (int count : {1, 12}) {
        write(count);
        const VerifyReport report = verify();
        EXPECT_EQ(report.faults, Lines());
        EXPECT_TRUE(report.allWhole());
        EXPECT_EQ(report.summary(), std::to_string(count) + (count == 1 ? " file" : " files") + " checked: " + std::to_string(count) +
                                        " whole, 0 faulty, 0 missing, 0 other entries, highest serial " +
                                        TestImage::fileName(count).substr(0, 4));
        // verify() opens kuzu000 by name, so the checked folder is moved aside, to done1 or
        // done12, before another run is written.
        fs::rename(program.native() / "kuzu000", program.native() / ("done" + std::to_string(count)));
    }
}

TEST_F(VerifyTest, AnEmptyFolderIsNotARunsFiles)
{
    // Made by hand, as no run is written here. Nothing is faulty or missing in it, yet allWhole()
    // must be false: a check that found no files has not shown that a run is whole.
    fs::create_directory(program.native() / "kuzu000");
    EXPECT_FALSE(verify().allWhole());
    EXPECT_EQ(verify().summary(), "0 files checked: 0 whole, 0 faulty, 0 missing, 0 other entries, highest serial none");
}

// One row of the damage table. Both functions get the running test, so they can reach its files
// through path, byteAt and patch.
struct Damage
{
    // Printed when the case fails, to tell which row it was.
    const char *what;
    std::function<void(VerifyTest &)> damage;
    std::function<Lines(VerifyTest &)> lines; // what the check must say, worked out before the damage
    // Zero is also the default of verify(), for a check that is told no count.
    int count = 0;                             // --count, when the case needs it
};

// Joins the fixture to the table's parameter. Each row runs as a test of its own with a fresh
// temporary folder, so no damage carries over into the next row.
class Damages : public VerifyTest, public testing::WithParamInterface<Damage>
{
};

TEST_P(Damages, AreFoundAndSaidWhereTheyAre)
{
    // Five files for every row, so 0005.bmp is the highest serial and 0006.bmp is the first name
    // past the run.
    write(5);
    // This must come before the damage: several rows read the original byte from the file, and
    // afterwards they would read the damaged one.
    const Lines lines = GetParam().lines(*this);
    GetParam().damage(*this);
    const VerifyReport report = verify(GetParam().count);
    EXPECT_EQ(report.faults, lines) << GetParam().what;
    EXPECT_FALSE(report.allWhole());
}

// The strings are the full text of each fault, so a change of wording in the check has to be made
// here too. The last number in two rows is the count: with 6, the removed 0005.bmp and the
// unwritten 0006.bmp are both missing; with 4, the undamaged 0005.bmp is one too many.
INSTANTIATE_TEST_SUITE_P(
    Table, Damages,
    testing::Values(
        Damage{"a flipped pixel byte",
               [](VerifyTest &test) { test.patch("0003.bmp", offsetOf(300, 600, 2), char(~test.byteAt("0003.bmp", offsetOf(300, 600, 2)))); },
               [](VerifyTest &test) {
                   // Inverting all the bits changes the byte whatever it was: 0x12, say, becomes
                   // 0xed. The cast back to char drops the upper bits that ~ adds by working on an
                   // int.
                   const char before = test.byteAt("0003.bmp", offsetOf(300, 600, 2));
                   return Lines{"0003.bmp: offset " + std::to_string(offsetOf(300, 600, 2)) + ": expected " + hex(before) +
                                ", found " + hex(char(~before)) + " (pixel 300, 600)"};
               }},
        Damage{"a changed header field", [](VerifyTest &test) { test.patch("0001.bmp", 18, 0x49); },
               [](VerifyTest &) { return Lines{"0001.bmp: offset 18: expected 0x48, found 0x49 (header)"}; }},
        Damage{"green in the stamp", [](VerifyTest &test) { test.patch("0002.bmp", offsetOf(52, 52, 1), 0x10); },
               [](VerifyTest &) {
                   // The stamp leaves green at zero here, so a small green value is a fault even
                   // inside the stamp's box.
                   return Lines{"0002.bmp: offset " + std::to_string(offsetOf(52, 52, 1)) +
                                ": expected 0x00, found 0x10 (pixel 52, 52, in the stamp)"};
               }},
        Damage{"a red byte of the stamp changed",
               [](VerifyTest &test) { test.patch("0002.bmp", offsetOf(60, 60, 2), char(test.byteAt("0002.bmp", offsetOf(60, 60, 2)) ^ 0x01)); },
               [](VerifyTest &test) {
                   // Only the lowest bit is flipped, the smallest change a byte can have, so a
                   // check that allowed the stamp's red some tolerance would fail this row.
                   const char before = test.byteAt("0002.bmp", offsetOf(60, 60, 2));
                   return Lines{"0002.bmp: offset " + std::to_string(offsetOf(60, 60, 2)) + ": expected " + hex(before) +
                                ", found " + hex(char(before ^ 0x01)) + " (pixel 60, 60, in the stamp)"};
               }},
        Damage{"the stamp wiped to black", [](VerifyTest &test) { paintStamp(test, "0004.bmp", 0); },
               [](VerifyTest &test) {
                   // The first red of the digits in file order: the box's rows bottom first.
                   std::uint64_t at = 0;
                   // Wiping changes only the red bytes that were not already zero, so the first of
                   // those in file order is where the check must stop. Row 78 is the box's lowest
                   // and so comes first in the file. Zero can stand for "not found yet", since
                   // pixel offsets begin at 54.
                   for (int y = 78; at == 0 && y >= 50; --y)
                       for (int x = 50; at == 0 && x < 118; ++x)
                           if (test.byteAt("0004.bmp", offsetOf(x, y, 2)) != 0)
                               at = offsetOf(x, y, 2);
                   // Reads the file again for the expected value, which works only because the
                   // lines are worked out before the wipe.
                   return Lines{"0004.bmp: offset " + std::to_string(at) + ": expected " + hex(test.byteAt("0004.bmp", at)) +
                                ", found 0x00 (" + pixelOf(at) + ")"};
               }},
        Damage{"the stamp painted red", [](VerifyTest &test) { paintStamp(test, "0004.bmp", char(0xFF)); },
               [](VerifyTest &) {
                   // Here the first byte painted is already a difference: the box's bottom left
                   // corner is black in a whole file, so 0x00 is expected and 0xff found at pixel
                   // 50, 78.
                   return Lines{"0004.bmp: offset " + std::to_string(offsetOf(50, 78, 2)) +
                                ": expected 0x00, found 0xff (pixel 50, 78, in the stamp)"};
               }},
        Damage{"two files swapped", [](VerifyTest &test) { swap(test, "0001.bmp", "0002.bmp"); },
               [](VerifyTest &) { return Lines{holding(1, 2), holding(2, 1)}; }},
        Damage{"a file replaced by a copy of another", [](VerifyTest &test) { copy(test, "0003.bmp", "0004.bmp"); },
               [](VerifyTest &) { return Lines{holding(4, 3)}; }},
        Damage{"a copy renumbered as the next serial", [](VerifyTest &test) { copy(test, "0001.bmp", "0006.bmp"); },
               [](VerifyTest &) { return Lines{holding(6, 1)}; }},
        Damage{"a truncated file", [](VerifyTest &test) { fs::resize_file(test.path("0005.bmp"), 2000000); },
               [](VerifyTest &) { return Lines{"0005.bmp: offset 2000000: expected 2116854 bytes, found 2000000 (cut short)"}; }},
        Damage{"a longer file", [](VerifyTest &test) { fs::resize_file(test.path("0004.bmp"), kFileSize + 10); },
               [](VerifyTest &) { return Lines{"0004.bmp: offset 2116854: expected the end of the file, found 10 more bytes"}; }},
        Damage{"a missing file", [](VerifyTest &test) { fs::remove(test.path("0002.bmp")); },
               [](VerifyTest &) { return Lines{"0002.bmp: missing"}; }},
        Damage{"the last files missing, with the count", [](VerifyTest &test) { fs::remove(test.path("0005.bmp")); },
               [](VerifyTest &) { return Lines{"0005.bmp: missing", "0006.bmp: missing"}; }, 6},
        Damage{"a file past the count", [](VerifyTest &) {},
               [](VerifyTest &) { return Lines{"0005.bmp: not one of the 4 files of the run"}; }, 4},
        Damage{"a stranger", [](VerifyTest &test) { copy(test, "0001.bmp", "00001.bmp"); },
               [](VerifyTest &) { return Lines{"00001.bmp: not a file a run writes"}; }},
        Damage{"a folder", [](VerifyTest &test) { fs::create_directory(test.path("0006.bmp")); },
               [](VerifyTest &) { return Lines{"0006.bmp: not a file a run writes"}; }}));

// Three kinds of fault in one folder must come out in one list sorted by name, not grouped by
// kind.
TEST_F(VerifyTest, EveryFaultIsSaidInTheOrderOfTheNames)
{
    write(5);
    fs::remove(path("0002.bmp"));
    // A bitmap starts with 'B', 0x42; 'C' is 0x43, so the very first byte of the header differs.
    patch("0004.bmp", 0, 'C');
    std::ofstream(path("notes.txt")).close();
    const VerifyReport report = verify();
    EXPECT_EQ(report.faults, (Lines{"0002.bmp: missing", "0004.bmp: offset 0: expected 0x42, found 0x43 (header)",
                                    "notes.txt: not a file a run writes"}));
    // The missing file and the stray entry are counted apart from the files checked: 0001, 0003,
    // 0004 and 0005 make 4, of which 0004 is faulty.
    EXPECT_EQ(report.summary(), "4 files checked: 3 whole, 1 faulty, 1 missing, 1 other entries, highest serial 0005");
}

// As Damage, but for runs with a seed; each row expects exactly one line and gives no count.
struct UniqueDamage
{
    const char *what;
    std::function<void(VerifyTest &)> damage;
    std::function<std::string(VerifyTest &)> line; // worked out before the damage
};

class UniqueDamages : public VerifyTest, public testing::WithParamInterface<UniqueDamage>
{
};

// A unique run's files are checked byte for byte from the seed in their headers, as plain ones are.
TEST_P(UniqueDamages, AreFoundAsInAPlainRun)
{
    write(4, 0xC0FFEE01);
    // Shows that the seeded run is whole before it is touched, so the fault found below comes from
    // the damage alone.
    EXPECT_TRUE(verify().allWhole());
    const std::string line = GetParam().line(*this);
    GetParam().damage(*this);
    EXPECT_EQ(verify().faults, Lines{line}) << GetParam().what;
}

// The rows that exchange a file expect the check to name what sets its header apart from the
// others, the seed or the count, rather than the first differing byte.
INSTANTIATE_TEST_SUITE_P(
    Table, UniqueDamages,
    testing::Values(
        UniqueDamage{"a flipped byte of noise",
                     [](VerifyTest &test) { test.patch("0002.bmp", offsetOf(400, 300, 0), char(test.byteAt("0002.bmp", offsetOf(400, 300, 0)) ^ 0x40)); },
                     [](VerifyTest &test) {
                         // Flipping one bit of the blue byte is enough: the check must know the
                         // noise exactly, not just that there is noise.
                         const char before = test.byteAt("0002.bmp", offsetOf(400, 300, 0));
                         return "0002.bmp: offset " + std::to_string(offsetOf(400, 300, 0)) + ": expected " + hex(before) + ", found " +
                                hex(char(before ^ 0x40)) + " (pixel 400, 300)";
                     }},
        UniqueDamage{"a file from another run",
                     [](VerifyTest &test) {
                         // The second run lives in its own temporary folder, which has to last
                         // until its file has been copied at the end of this function. That run
                         // has 3 files instead of 4, but the expected line speaks of the seed
                         // only.
                         TempFolder other;
                         BatchHost nobody;
                         BatchEnvironment elsewhere{other.path(), [] { return std::string(); }, [](const Folder &) { return 100000; }};
                         elsewhere.seed = 0x0BADC0DE;
                         ASSERT_EQ(runBatch(nobody, elsewhere, 3).kind, BatchOutcome::Written);
                         replaceWithCopy(other.native() / "kuzu000" / "0003.bmp", test.path("0003.bmp"));
                     },
                     [](VerifyTest &) { return std::string("0003.bmp: from another run: its seed is 0x0badc0de, the others' 0xc0ffee01"); }},
        UniqueDamage{"a plain file among unique ones",
                     [](VerifyTest &test) {
                         // An image made without a RunId is reported with seed 0x00000000.
                         TestImage plain;
                         std::filesystem::remove(test.path("0004.bmp")); // a run only ever makes new files
                         writeImageFile(plain, 4, Folder::open(test.program / "kuzu000"));
                     },
                     [](VerifyTest &) { return std::string("0004.bmp: from another run: its seed is 0x00000000, the others' 0xc0ffee01"); }},
        UniqueDamage{"the last file gone, which the run's count in every file tells", [](VerifyTest &test) { fs::remove(test.path("0004.bmp")); },
                     [](VerifyTest &) { return std::string("0004.bmp: missing"); }},
        UniqueDamage{"a file whose header says another count",
                     [](VerifyTest &test) {
                         // The seed is the run's own, so only the count can give the file away: 5
                         // where the other three files say 4.
                         TestImage longer(RunId{0xC0FFEE01, RunMark{5, 0, false}.field()});
                         std::filesystem::remove(test.path("0004.bmp")); // a run only ever makes new files
                         writeImageFile(longer, 4, Folder::open(test.program / "kuzu000"));
                     },
                     [](VerifyTest &) {
                         return std::string("0004.bmp: from another run: its header says run 1 of 5 files, the last of its fill, "
                                            "the others' run 1 of 4 files, the last of its fill");
                     }}));

// A drive that kept a few files and gave back zeros for the rest (as a fake one does past what it
// holds): the zeroed files are the damaged ones, their headers named, and the few whole files stay
// whole, however many more the zeroed ones are.
TEST_F(VerifyTest, ZeroedFilesDoNotOutvoteTheWholeOnes)
{
    // Six of the eight files will be zeroed and two left whole, so a simple majority among the
    // headers would pick the zeros.
    write(8, 0x5EED0001);
    for (int serial = 3; serial <= 8; ++serial) {
        const std::string name = TestImage::fileName(serial);
        // The size is taken before the file is removed. The new file has the same length, so the
        // report is about its first byte and not about a file cut short.
        const auto size = fs::file_size(path(name));
        fs::remove(path(name));
        std::ofstream(path(name), std::ios::binary) << std::string(size, '\0');
    }
    const VerifyReport report = verify();
    EXPECT_EQ(report.whole, 2);
    // The run is known by the seed of the two whole files, 0001 and 0002.
    EXPECT_EQ(report.run.seed, 0x5EED0001u);
    Lines expected;
    for (int serial = 3; serial <= 8; ++serial)
        expected.push_back(TestImage::fileName(serial) + ": offset 0: expected 0x42, found 0x00 (header)");
    EXPECT_EQ(report.faults, expected);
}

// Unique files written before runs carried their count are checked as they were: up to the highest.
TEST_F(VerifyTest, AUniqueRunWithoutItsCountIsCheckedToItsHighestFile)
{
    // Made and filled without write(), because runBatch puts the count into the headers and this
    // run must lack it.
    const Folder folder = Folder::open(program.path()).makeFolder("kuzu000");
    // The zero after the seed is the field where the other tests put RunMark's value, here left
    // without a count. Files 1 to 3 are written, and with no count the check stops at 0003 and
    // calls nothing missing.
    ASSERT_EQ(writeNumberedFiles(folder, 1, 3, 2, RunId{0x5EED0001, 0}, {[] {}, [] {}}).whole, 3);
    EXPECT_EQ(verify().summary(), "3 files checked: 3 whole, 0 faulty, 0 missing, 0 other entries, highest serial 0003");
}

TEST_F(VerifyTest, AUniqueRunsSwappedFilesAreNamed)
{
    write(3, 0x5EED0001);
    swap(*this, "0001.bmp", "0003.bmp");
    const VerifyReport report = verify();
    // Has to be fatal, as the lines below index both faults.
    ASSERT_EQ(report.faults.size(), 2u);
    // The first difference is at offset 54, the first byte after the header: both files carry the
    // same run's header, and their noise differs from the first pixel on. The bytes themselves
    // depend on the seed, so only the two ends of the line are compared.
    EXPECT_TRUE(report.faults[0].starts_with("0001.bmp: offset 54: ") && report.faults[0].ends_with("; it holds the bytes of 0003.bmp"))
        << report.faults[0];
    EXPECT_TRUE(report.faults[1].ends_with("; it holds the bytes of 0001.bmp")) << report.faults[1];
}

// The findings and the reading figures are given separately, so a row can have files in its tally
// and still nothing read, as "nothing read" does.
struct TallyCase
{
    const char *what;
    std::vector<std::vector<DataTally::Found>> folders; // in the order of writing, a megabyte a file
    std::uint64_t readMegabytes;
    double readSeconds;
    const char *said;
};

class Tally : public testing::TestWithParam<TallyCase>
{
};

// A drive tester's verdict from what each file was found to be, in the order they were written,
// folder after folder: where the losses start when nothing whole follows them, the first loss when
// something does, and what could not be read apart from either.
TEST_P(Tally, SaysWhatWasFoundInBytesAndWhereTheLossesStart)
{
    // Two levels, as for a volume with several folders: each folder is tallied from zero and then
    // appended. In {W, W}, {W, M}, {D} the second folder's loss lies 1 MB into that folder, and
    // append must move it by the 2 MB before it, to 3.0 MB.
    DataTally volume;
    for (const std::vector<DataTally::Found> &files : GetParam().folders) {
        DataTally folder;
        for (const DataTally::Found found : files)
            folder.add(found, 1 << 20);
        volume.append(folder);
    }
    // Megabytes here are 2^20 bytes, the same unit as the files added above, so 3 read in 0.5 s is
    // said as 6.0 MB/s.
    volume.bytesRead = GetParam().readMegabytes << 20;
    volume.readSeconds = GetParam().readSeconds;
    EXPECT_EQ(volume.verdict(), GetParam().said) << GetParam().what;
}

// Short names let a row be read as the files in writing order: {W, D, W} is a damaged file between
// two whole ones.
constexpr DataTally::Found W = DataTally::Whole, D = DataTally::Damaged, M = DataTally::Missing, U = DataTally::Unread;

// An unread file counts towards the total but starts no loss, and its part of the line appears
// only when there is one. With no bytes and no seconds the speed gives way to "nothing read". 1536
// files of 1 MB are said as 1.50 GB, while their speed stays in MB/s: 1536 / 2 = 768.0.
INSTANTIATE_TEST_SUITE_P(
    Table, Tally,
    testing::Values(
        TallyCase{"all whole", {{W, W, W}}, 3, 0.5, "data: 3.0 MB of 3.0 MB whole, 0.0 MB damaged, 0.0 MB missing; read at 6.0 MB/s"},
        TallyCase{"losses at the end", {{W, W, D, M}}, 3, 1,
                  "data: 2.0 MB of 4.0 MB whole, 1.0 MB damaged, 1.0 MB missing; read at 3.0 MB/s; the losses start at 2.0 MB written"},
        TallyCase{"a loss with whole files after it", {{W, D, W}}, 3, 1,
                  "data: 2.0 MB of 3.0 MB whole, 1.0 MB damaged, 0.0 MB missing; read at 3.0 MB/s; the first loss at 1.0 MB written, whole files after it"},
        TallyCase{"a file that could not be read is no loss", {{U, W}}, 1, 1,
                  "data: 1.0 MB of 2.0 MB whole, 0.0 MB damaged, 0.0 MB missing, 1.0 MB not readable; read at 1.0 MB/s"},
        TallyCase{"losses from the second folder on", {{W, W}, {W, M}, {D}}, 3, 1,
                  "data: 3.0 MB of 5.0 MB whole, 1.0 MB damaged, 1.0 MB missing; read at 3.0 MB/s; the losses start at 3.0 MB written"},
        TallyCase{"a folder whole after a loss", {{W, D}, {W}}, 2, 1,
                  "data: 2.0 MB of 3.0 MB whole, 1.0 MB damaged, 0.0 MB missing; read at 2.0 MB/s; the first loss at 1.0 MB written, whole files after it"},
        TallyCase{"nothing read", {{M, M}}, 0, 0, "data: 0.0 MB of 2.0 MB whole, 0.0 MB damaged, 2.0 MB missing; nothing read; the losses start at 0.0 MB written"},
        TallyCase{"gigabytes", {std::vector<DataTally::Found>(1536, W)}, 1536, 2,
                  "data: 1.50 GB of 1.50 GB whole, 0.0 MB damaged, 0.0 MB missing; read at 768.0 MB/s"}));

// A check's figures come from the files it found: its bytes as whole, damaged and missing files,
// in the order of their serials.
TEST_F(VerifyTest, ItsVerdictCountsTheFilesFoundInBytes)
{
    // Files 1 to 3 stay whole, 0004 is cut to 100 bytes and 0005 is removed. The count is passed
    // to verify() because a plain run whose last file is gone would otherwise seem to end at 0004.
    write(5);
    fs::resize_file(path("0004.bmp"), 100);
    fs::remove(path("0005.bmp"));
    const VerifyReport report = verify(5);
    EXPECT_EQ(report.data.whole, 3 * kFileSize);
    // A damaged file counts with its full size, not the 100 bytes left of it, so that whole,
    // damaged and missing add up to the five files written.
    EXPECT_EQ(report.data.damaged, kFileSize);
    EXPECT_EQ(report.data.missing, kFileSize);
    // Three whole files come before the first loss, so it starts at 3 * 2116854 = 6350562 bytes,
    // and nothing whole follows it.
    EXPECT_EQ(report.data.firstLoss, std::optional<std::uint64_t>(3 * kFileSize));
    EXPECT_TRUE(report.data.lossesInOrder);
    // Only a lower bound: the three whole files are read in full, and something of the shortened
    // one as well.
    EXPECT_GT(report.data.bytesRead, 3 * kFileSize);
}

} // namespace
