/*
 * Checks batch runs from the outside: a test sets the host's count, the free space or the times,
 * starts a run through the fixture, then compares the folders on disk and the host's recorded
 * calls with what it expects. Tables of cases cover the choice of folder, the room rule, the
 * reading of counts and the number of writers. The interruption text and the planning of a fill
 * are tested as plain functions, with no run and no folder. Times are used up as runs read them,
 * so tests that go through more than one full run refill them in between.
 */
#include "BatchRunFixture.h"

#include "ImageFile.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so callers check separately that the files exist.
std::string contentsOf(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(BatchRunTest, FirstRunWritesFourHundredFilesIntoKuzu000WithJustEnoughRoom)
{
    host.count = "400";
    // 1300 MB is the least that lets 400 images through: 2 MB for each and 500 MB to spare. The
    // table for SpaceRule has 1299 refused.
    free = 2 * 400 + 500;
    run();

    EXPECT_EQ(entriesBesideTheProgram(), Lines{"kuzu000"});
    const Lines names = filesIn("kuzu000");
    EXPECT_EQ(names, serialNames(400));
    for (const std::string &name : names)
        ASSERT_EQ(sizeOf("kuzu000", name), kFileSize) << name;

    // The order matters as much as the entries: the room is asked for before progress starts, and
    // the closing message comes after the busy state and the progress bar are gone. The 400 steps
    // in a row appear as one entry.
    EXPECT_EQ(host.summary(), (Lines{"busyOn", "freeDiskMegabytes " + programFolder(), "progressStart 400", "progressStep x400",
                                     "busyOff", "progressHide", "showMessage 9:05:07 - 9:06:52 | " + kCaption}));
}

// Writers finish files in any order, and others may be under way: at each step at least as
// many files are whole as there were steps.
TEST_F(BatchRunTest, EachStepFollowsAFinishedFile)
{
    host.count = "20";
    int steps = 0;
    // Runs inside the batch, while writers may still be at work, so a file may be listed here
    // before it has its full size; it counts as whole only at kFileSize.
    host.onStep = [&](int step) {
        steps = step;
        int whole = 0;
        for (const std::string &name : filesIn("kuzu000"))
            whole += sizeOf("kuzu000", name) == kFileSize;
        EXPECT_GE(whole, step);
    };
    run();
    // Without this the test would also pass if onStep were never called, since the checks above
    // sit inside the callback.
    EXPECT_EQ(steps, 20);
    EXPECT_EQ(filesIn("kuzu000"), serialNames(20));
}

TEST_F(BatchRunTest, ASecondRunGoesIntoTheNextFolder)
{
    run();
    // The first run used up both times for its closing message, and the clock has nothing to give
    // the second one unless they are refilled.
    times = {"10:00:00", "10:00:01"};
    host.count = "2";
    run();
    EXPECT_EQ(entriesBesideTheProgram(), (Lines{"kuzu000", "kuzu001"}));
    EXPECT_EQ(filesIn("kuzu000"), serialNames(3));
    EXPECT_EQ(filesIn("kuzu001"), serialNames(2));
}

// The folder numbers already taken beside the program, and the folder the run must then choose.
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
    // makeFolders takes an initializer list, which a vector does not convert to, so the numbers go
    // in one at a time.
    for (int number : GetParam().existing)
        makeFolders({number});
    run();
    EXPECT_EQ(filesIn(GetParam().picked), serialNames(3));
    // Exactly one folder is added. With 0 and 2 taken, three entries must stand there afterwards,
    // the new one filling the gap at 1.
    EXPECT_EQ(entriesBesideTheProgram().size(), GetParam().existing.size() + 1);
}

// Gaps in the middle and at the start are filled before the numbers go on past the highest. The
// longer cases check the padding: 0 to 10 taken gives kuzu011, and 0 to 99 taken gives kuzu100.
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
    EXPECT_EQ(entriesBesideTheProgram().size(), 1000u);
    // The free space does not appear in the list: the run gives up on finding a folder before it
    // asks for room, and shows no progress.
    EXPECT_EQ(host.summary(), (Lines{"busyOn", "busyOff", "showMessage とりあえず作りすぎた無駄フォルダ削除してくれ | " + kCaption}));
}

// A count as typed, the free megabytes the probe reports, and the number of files that must
// result.
struct SpaceCase
{
    const char *count;
    std::int32_t free;
    int written; // -1: refused
};

class SpaceRule : public BatchRunTest, public testing::WithParamInterface<SpaceCase>
{
};

TEST_P(SpaceRule, KeepsFiveHundredMegabytesAtTwoAnImage)
{
    const SpaceCase &c = GetParam();
    host.count = c.count;
    free = c.free;
    run();

    // The folder is there even when the run is refused, because the room is checked after the
    // folder is made and this environment does not ask for it to be removed.
    EXPECT_EQ(entriesBesideTheProgram(), Lines{"kuzu000"});
    if (c.written >= 0) {
        EXPECT_EQ(filesIn("kuzu000"), serialNames(c.written));
        EXPECT_EQ(host.summary().back(), "showMessage 9:05:07 - 9:06:52 | " + kCaption);
        return;
    }
    EXPECT_EQ(filesIn("kuzu000"), Lines());
    EXPECT_EQ(host.summary(), (Lines{"busyOn", "freeDiskMegabytes " + programFolder(), "busyOff",
                                     "showMessage 2MBX" + host.count + "枚なんて無茶だ、やめろ | ハードディスクの残" +
                                         std::to_string(c.free) + "MB"}));
}

// The limit is 2 x count + 500, and meeting it exactly is enough: 3 images need 506, so 505 is
// refused. A count of -50 needs 400 and passes, writing nothing. For 2000000000 the need is
// 4000000500, which would wrap to a negative number in 32 bits and look like plenty of room, so
// the sum has to be made in a wider type.
INSTANTIATE_TEST_SUITE_P(Boundaries, SpaceRule,
                         testing::Values(SpaceCase{"3", 506, 3}, SpaceCase{"3", 505, -1}, SpaceCase{"400", 1299, -1},
                                         SpaceCase{"50", 499, -1}, SpaceCase{"50", 0, -1}, SpaceCase{"1", 502, 1},
                                         SpaceCase{"0", 500, 0}, SpaceCase{"-50", 400, 0},
                                         SpaceCase{"2000000000", 2147483647, -1}));

// What to put at the name kuzu000 before the run; `what` names the case in a failure message.
struct PlantedCase
{
    const char *what;
    std::function<void(const fs::path &kuzu000)> plant;
};

class Planted : public BatchRunTest, public testing::WithParamInterface<PlantedCase>
{
};

// Anything at a folder's name takes its number, whoever put it there: the run goes on to the next
// number, and what stands there is neither followed, opened nor changed.
TEST_P(Planted, TakesTheNumberAndTheRunGoesOnToTheNext)
{
    const fs::path kuzu000 = program.native() / "kuzu000";
    GetParam().plant(kuzu000);
    // symlink_status looks at the link itself. Plain status would follow it and report a link to
    // nowhere as not found.
    const auto before = fs::symlink_status(kuzu000).type();
    run();
    EXPECT_EQ(host.summary().back(), "showMessage 9:05:07 - 9:06:52 | " + kCaption) << GetParam().what;
    EXPECT_EQ(filesIn("kuzu001"), serialNames(3));
    EXPECT_EQ(fs::symlink_status(kuzu000).type(), before);
    Lines beside{"kuzu000", "kuzu001"};
    for (const fs::path &mine : {kuzu000, program.native() / "victim"}) {
        // Contents are compared for regular files alone: opening a FIFO to read would block with
        // no writer, and a link would be read through to its target. In the cases that have no
        // victim, the missing path is skipped here too.
        if (fs::is_regular_file(fs::symlink_status(mine))) {
            EXPECT_EQ(contentsOf(mine), "mine") << TempFolder::bytesOf(mine);
        }
    }
    // Listings come back sorted, and "victim" sorts after the kuzu names, so it belongs at the
    // end.
    if (fs::exists(program.native() / "victim"))
        beside.push_back("victim");
    EXPECT_EQ(entriesBesideTheProgram(), beside);
}

const PlantedCase kPlanted[] = {
    {"a file", [](const fs::path &at) { std::ofstream(at, std::ios::binary) << "mine"; }},
#ifndef _WIN32
    {"a link to nowhere", [](const fs::path &at) { fs::create_symlink("/nonexistent", at); }},
    {"a link to itself", [](const fs::path &at) { fs::create_symlink("kuzu000", at); }},
    {"a link to a file",
     [](const fs::path &at) {
         // The link's target is relative, so it resolves in the folder that holds the link, where
         // victim is written first.
         std::ofstream(at.parent_path() / "victim", std::ios::binary) << "mine";
         fs::create_symlink("victim", at);
     }},
    {"a FIFO", [](const fs::path &at) { ::mkfifo(at.c_str(), 0666); }},
#endif
};

// Cases are named by index because googletest does not accept spaces in a test name, and the
// descriptions have them.
INSTANTIATE_TEST_SUITE_P(Names, Planted, testing::ValuesIn(kPlanted),
                         [](const testing::TestParamInfo<PlantedCase> &tested) { return "Case" + std::to_string(tested.index); });

TEST_F(BatchRunTest, ACountThatIsNotANumberStartsNoRun)
{
    host.count = "四百";
    EXPECT_EQ(runError(), "'四百' is not a valid integer value");
    // Not even busyOn is recorded, nor an error box: the count fails before the run begins, so
    // runError gets its text from the exception and not from an outcome.
    EXPECT_EQ(host.summary(), Lines());
    EXPECT_EQ(entriesBesideTheProgram(), Lines());
}

// A text as typed and the number it must give. As -1 marks a refusal, negative counts cannot be
// listed here; SpaceRule runs one.
struct CountText
{
    const char *text;
    int value; // -1: not a number
};

class CountValue : public testing::TestWithParam<CountText>
{
};

TEST_P(CountValue, IsADecimalIntegerOrAFailureNamingTheText)
{
    const CountText &c = GetParam();
    if (c.value >= 0) {
        EXPECT_EQ(ImageCount::valueOf(c.text), c.value);
        return;
    }
    try {
        ImageCount::valueOf(c.text);
        // If nothing is thrown, the catch below is skipped and the test would pass without this.
        ADD_FAILURE() << c.text << " was taken";
    } catch (const BatchError &error) {
        EXPECT_EQ(error.what(), "'" + std::string(c.text) + "' is not a valid integer value");
    }
}

// Spaces around the number are accepted but not within it, and one sign but not two. 2147483647 is
// the largest 32-bit value, and one more must be refused, not wrapped. "4OO" is written with the
// letter O.
INSTANTIATE_TEST_SUITE_P(Table, CountValue,
                         testing::Values(CountText{"400", 400}, CountText{" 50 ", 50}, CountText{"+5", 5}, CountText{"0", 0},
                                         CountText{"2147483647", 2147483647}, CountText{"2147483648", -1},
                                         CountText{"", -1}, CountText{"4OO", -1}, CountText{"0x10", -1},
                                         CountText{"+-5", -1}, CountText{"1 0", -1}));

// The window keeps the empty folder of a run that failed before its first file, as it always has;
// the command line, which has no use for it, asks for it to go.
TEST_F(BatchRunTest, AFailingProbeStopsTheRunWithAnEmptyFolderOnlyWhenAsked)
{
    probeError = "Cannot read the free space of \"x\". Input/output error";
    for (const bool keep : {true, false}) {
        BatchEnvironment failing = environment();
        failing.keepRefusedFolder = keep;
        // Both passes share one host, so the calls of the first would otherwise show up in the
        // summary of the second.
        host.calls.clear();
        EXPECT_EQ(runError(failing), *probeError);
        EXPECT_EQ(host.summary(), (Lines{"busyOn", "freeDiskMegabytes " + programFolder(), "busyOff", "showError " + *probeError}));
        EXPECT_EQ(entriesBesideTheProgram(), keep ? Lines{"kuzu000"} : Lines()) << keep;
        EXPECT_EQ(filesIn("kuzu000"), Lines());
        // Clears the way for the next pass, which would otherwise take kuzu001. Where the run has
        // removed the folder itself, there is nothing to remove and this does no harm.
        fs::remove(program.native() / "kuzu000");
    }
}

TEST_F(BatchRunTest, AProgramFolderThatIsGoneStopsTheRunNamingItAndWritesNothing)
{
    BatchEnvironment moved = environment();
    moved.programFolder = program / "gone";
    const std::string error = runError(moved);
    // The end of the message is the system's own wording, so the exact text is compared only
    // outside Windows.
    EXPECT_TRUE(error.starts_with("Cannot open folder \"" + (program / "gone") + "\". ")) << error;
#ifndef _WIN32
    EXPECT_EQ(error, "Cannot open folder \"" + (program / "gone") + "\". No such file or directory");
#endif
    // With no freeDiskMegabytes entry, the list shows that the folder is opened before the room is
    // asked for.
    EXPECT_EQ(host.summary(), (Lines{"busyOn", "busyOff", "showError " + error}));
    EXPECT_EQ(entriesBesideTheProgram(), Lines());
}

// A folder named in a script other than the user's own: the files go there and nowhere else.
TEST_F(BatchRunTest, AProgramFolderNamedInAnyScriptGetsItsFiles)
{
    const std::string name = "テスト tools ✓";
    fs::create_directory(TempFolder::pathOf(program / name));
    BatchEnvironment moved = environment();
    moved.programFolder = program / name;
    run(moved);
    EXPECT_EQ(entriesBesideTheProgram(), Lines{name});
    EXPECT_EQ(filesIn(name + separator() + "kuzu000"), serialNames(3));
}

// The window keeps a refused run's folder, as it always has; the command line asks for it to go.
TEST_F(BatchRunTest, ARefusedRunKeepsItsEmptyFolderOnlyWhenAsked)
{
    // One megabyte short of the 506 that the host's three images need.
    free = 505;
    for (const bool keep : {true, false}) {
        BatchEnvironment refused = environment();
        refused.keepRefusedFolder = keep;
        const BatchOutcome outcome = run(refused);
        EXPECT_EQ(outcome.kind, BatchOutcome::NotEnoughRoom);
        EXPECT_EQ(entriesBesideTheProgram(), keep ? Lines{"kuzu000"} : Lines()) << keep;
        // The outcome names the folder only while it exists: a caller finds an empty name once the
        // folder has been removed.
        EXPECT_EQ(outcome.folder.empty(), !keep);
        fs::remove(program.native() / "kuzu000");
        // The next pass starts with a full clock, however many times this one read.
        times = {"9:05:07", "9:06:52"};
    }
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
    host.count = std::to_string(c.count);
    BatchEnvironment several = environment();
    several.writers = c.writers;
    run(several);
    // The fourth entry follows busyOn, the probe and progressStart. With no files there are no
    // steps, so busyOff stands in that place.
    EXPECT_EQ(host.summary().at(3), c.count > 0 ? "progressStep x" + std::to_string(c.count) : "busyOff");

    TempFolder alone;
    const Folder reference = Folder::open(alone.path());
    TestImage image;
    EXPECT_EQ(filesIn("kuzu000"), serialNames(c.count));
    for (int serial = 1; serial <= c.count; ++serial) {
        // The expected files are made here one after another with a single TestImage, in a folder
        // of their own, so they do not depend on how a run shares out its work.
        writeImageFile(image, serial, reference);
        const std::string name = TestImage::fileName(serial);
        // ASSERT_TRUE on a comparison, not ASSERT_EQ, keeps a mismatch from printing two files of
        // some 2 MB; the name says which one differs.
        ASSERT_TRUE(contentsOf(program.native() / "kuzu000" / name) == contentsOf(alone.native() / name)) << name;
    }
}

// Covers one writer, uneven shares (7 files among 2, 13 among 8), more writers than files, and no
// files at all.
INSTANTIATE_TEST_SUITE_P(Counts, Writers,
                         testing::Values(WritersCase{1, 7}, WritersCase{2, 7}, WritersCase{3, 1}, WritersCase{4, 50},
                                         WritersCase{8, 13}, WritersCase{4, 0}));

// The number of whole files, the serials of those cut short, and the sentence expected for them.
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
    // The folder ends in a separator, as the file names in the expected text follow it directly.
    const BatchOutcome outcome{
        .kind = BatchOutcome::Interrupted, .folder = "/x/kuzu000/", .count = 1000, .whole = GetParam().whole, .cut = GetParam().cut, .signal = 2};
    EXPECT_EQ(describeInterruption(outcome), GetParam().said);
}

// The wording changes with the number of cut files: none, one with "is", two joined by "and",
// three with a comma as well. The serials need not be the last ones: with 3, 9 and 10 cut, the 7
// whole files can be 1, 2 and 4 to 8.
INSTANTIATE_TEST_SUITE_P(
    Table, InterruptionReport,
    testing::Values(SaidCase{0, {}, "interrupted after 0 of 1000 files; no file is cut short"},
                    SaidCase{148, {149}, "interrupted after 148 of 1000 files; /x/kuzu000/0149.bmp is cut short"},
                    SaidCase{148, {149, 150}, "interrupted after 148 of 1000 files; /x/kuzu000/0149.bmp and /x/kuzu000/0150.bmp are cut short"},
                    SaidCase{7, {3, 9, 10}, "interrupted after 7 of 1000 files; /x/kuzu000/0003.bmp, /x/kuzu000/0009.bmp and /x/kuzu000/0010.bmp are cut short"}));

} // namespace

struct FillPlan
{
    std::uint64_t fit; // files that fit
    std::vector<int> runs; // the runs' counts, as a fill whose every file takes the room foreseen makes them
};

class FillPlans : public testing::TestWithParam<FillPlan>
{
};

// A fill's runs say whether another follows, and one that says so always has room after it: where
// fewer than two full runs fit the room is shared, and only the last run is sized to what is left.
TEST_P(FillPlans, EndWithTheOnlyRunThatSaysNoneFollows)
{
    std::vector<int> runs;
    std::uint64_t left = GetParam().fit;
    // Plays a whole fill through, taking each run's count off the room until none is left. The
    // assertion that a count is at least 1 also keeps this loop from going round for ever.
    for (int place = 0; left > 0; ++place) {
        const RunMark mark = nextRunOfFill(left, place);
        ASSERT_GE(mark.count, 1);
        ASSERT_LE(mark.count, 9999);
        EXPECT_EQ(mark.place, place);
        left -= std::uint64_t(mark.count);
        runs.push_back(mark.count);
        EXPECT_EQ(mark.followed, left > 0) << "run " << place + 1;
        // What the filesystem spends beyond the estimate must not leave a run that said another follows the last.
        if (mark.followed) {
            // 4999 is the tightest case in the table: 9999 files split into 5000 and 4999, which
            // leaves 4999 after the first run.
            EXPECT_GE(left, 4999u);
        }
    }
    EXPECT_EQ(runs, GetParam().runs);
}

// Up to 9998 files go in one run, while 9999 are already split in two. 19997 leaves 9998 after a
// full run, enough for a last one, but 19998 leaves 9999, which is split again. 30000 leaves 10002
// after two full runs, shared as 5001 and 5001.
INSTANTIATE_TEST_SUITE_P(Table, FillPlans,
                         testing::Values(FillPlan{1, {1}}, FillPlan{9998, {9998}}, FillPlan{9999, {5000, 4999}},
                                         FillPlan{19997, {9999, 9998}}, FillPlan{19998, {9999, 5000, 4999}},
                                         FillPlan{30000, {9999, 9999, 5001, 5001}}));
