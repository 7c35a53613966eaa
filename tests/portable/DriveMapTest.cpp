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

} // namespace
