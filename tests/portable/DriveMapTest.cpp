#include "DriveMap.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

struct Stretch
{
    enum Kind { Held, Lost, Wraps } kind;
    std::uint64_t physical;
    std::uint64_t lengthOrWrittenAt; // Held, Lost: the length; Wraps: where its bytes were written
};

struct MapCase
{
    const char *name;
    std::vector<Stretch> read;
    std::optional<std::uint64_t> holds;
    std::uint64_t atLeast;
};

class Map : public testing::TestWithParam<MapCase>
{
};

// What a drive holds is named only once what was read pins it down: a wrap by its distance, else
// the highest stretch held below the lowest lost, within a twentieth of it.
TEST_P(Map, NamesWhatTheDriveHoldsOnceReadingsPinItDown)
{
    DriveMap map;
    for (const Stretch &stretch : GetParam().read) {
        switch (stretch.kind) {
        case Stretch::Held: map.held(stretch.physical, stretch.lengthOrWrittenAt); break;
        case Stretch::Lost: map.lost(stretch.physical, stretch.lengthOrWrittenAt); break;
        case Stretch::Wraps: map.wraps(stretch.physical, stretch.lengthOrWrittenAt); break;
        }
    }
    EXPECT_EQ(map.holds(), GetParam().holds);
    EXPECT_EQ(map.holdsAtLeast(), GetParam().atLeast);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Map,
    testing::Values(
        MapCase{"NothingRead", {}, std::nullopt, 0},
        // Nothing lost: what held says only that the drive holds that much.
        MapCase{"AllHeld", {{Stretch::Held, 0, 100 * kMiB}}, std::nullopt, 100 * kMiB},
        // ext4 put the first files past the real size: a loss far above all that held.
        MapCase{"LostFarAboveWhatHeld", {{Stretch::Held, 10 * kMiB, 2 * kMiB}, {Stretch::Lost, 256 * kMiB, 2 * kMiB}}, std::nullopt, 12 * kMiB},
        MapCase{"LostJustAboveWhatHeld",
                {{Stretch::Lost, 256 * kMiB, 2 * kMiB}, {Stretch::Held, 186 * kMiB, 6 * kMiB}, {Stretch::Lost, 192 * kMiB, 4096}},
                192 * kMiB, 192 * kMiB},
        // A stretch held above a loss (a filesystem's write over its own, or a file the wrap
        // wrote last) says nothing of the drive's end.
        MapCase{"HeldAboveTheLowestLoss",
                {{Stretch::Held, 100 * kMiB, 90 * kMiB}, {Stretch::Lost, 192 * kMiB, 4096}, {Stretch::Held, 250 * kMiB, 2 * kMiB}},
                190 * kMiB, 190 * kMiB},
        // More than a twentieth between them: not yet.
        MapCase{"LostWithinTooWideAGap", {{Stretch::Held, 0, 170 * kMiB}, {Stretch::Lost, 180 * kMiB, 4096}}, std::nullopt, 170 * kMiB},
        // A wrap names the distance, either way round, whatever held or was lost; one odd pair of a
        // filesystem's own is outvoted.
        MapCase{"Wraps",
                {{Stretch::Lost, 64 * kMiB, 4096},
                 {Stretch::Wraps, 64 * kMiB, 256 * kMiB},
                 {Stretch::Wraps, 260 * kMiB, 68 * kMiB},
                 {Stretch::Wraps, 70 * kMiB, 71 * kMiB}},
                192 * kMiB, 0},
        // One pair alone, which no other bears out, is no wrap: a filesystem's map gone wrong.
        MapCase{"OnePairAlone", {{Stretch::Lost, 64 * kMiB, 4096}, {Stretch::Wraps, 64 * kMiB, 308 * kMiB}}, std::nullopt, 0}),
    [](const testing::TestParamInfo<MapCase> &tested) { return std::string(tested.param.name); });

constexpr std::uint64_t kFile = 2116854;

struct InOrderCase
{
    const char *name;
    InOrderReading reading;
    std::optional<std::uint64_t> holds;
};

class InOrder : public testing::TestWithParam<InOrderCase>
{
};

std::vector<int> serials(int first, int last)
{
    std::vector<int> all;
    for (int serial = first; serial <= last; ++serial)
        all.push_back(serial);
    return all;
}

// On exFAT and FAT what the drive holds ends before the first file lost from its start, less what
// the files before it lost of their ends (a writer held up finishes its file further down the
// drive) and the files not read, and less a file for each other writer.
TEST_P(InOrder, NamesWhatTheDriveHoldsFromTheFilesLost)
{
    EXPECT_EQ(heldInOrder(GetParam().reading), GetParam().holds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InOrder,
    testing::Values(
        // Losses at or below what held at earlier readings (the first file, where a drive wraps)
        // say nothing of where the drive ends in the order of writing.
        InOrderCase{"NoneLostPastEarlierReadings", {0, 80, serials(81, 95), {{1, 0}}, kFile, 4096, 1}, std::nullopt},
        InOrderCase{"OneWriter", {0, 80, serials(81, 95), {{94, 0}, {95, 0}}, kFile, 4096, 1}, 93 * kFile},
        // The file across the drive's end keeps its start: the drive ends inside it.
        InOrderCase{"AFileAcrossTheEnd", {0, 80, serials(81, 95), {{93, 1 << 20}, {94, 0}, {95, 0}}, kFile, 4096, 1}, 92 * kFile + (1 << 20)},
        // A loaded run: the writer of 0087 was held up while 0088 to 0093 were written, and its end
        // lies past theirs, past the drive's end. The first file lost names 86 files; the drive
        // holds nearly 94.
        InOrderCase{"AWriterHeldUp",
                    {0, 80, serials(81, 95), {{87, 1703936}, {94, 1441792}, {95, 0}}, kFile, 4096, 2},
                    93 * kFile - (kFile - 1703936) - (kFile - 1441792)},
        // Only ends lost: the drive ends within the first of them, whatever held after it.
        InOrderCase{"OnlyEndsLost", {0, 80, serials(81, 90), {{85, 1 << 20}, {88, 1 << 19}}, kFile, 4096, 1}, 84 * kFile + (1 << 20)},
        // 0013 was under way when the reading started, and was not read.
        InOrderCase{"AFileNotRead", {0, 10, {1, 11, 12, 14, 15}, {{15, 0}}, kFile, 4096, 1}, 13 * kFile},
        InOrderCase{"AfterEarlierFolders", {1000 * kFile, 0, serials(1, 5), {{4, 0}, {5, 0}}, kFile, 4096, 1}, 1003 * kFile},
        // A file unreadable counts as lost from its start (exFAT once a wrap wrote over its FAT).
        InOrderCase{"UnreadableFiles", {0, 45, serials(46, 88), {{46, 0}, {78, 0}, {88, 0}}, kFile, 4096, 2}, 44 * kFile}),
    [](const testing::TestParamInfo<InOrderCase> &tested) { return std::string(tested.param.name); });

} // namespace
