/*
 * Pins down with tables the arithmetic that decides how many files may be written: roomOfAFile
 * gives the disk space to count for one file, and filesThatFit divides the free space above the
 * reserve by such a figure. The rows concentrate on the edges: one byte either side of a whole
 * file, block sizes of 0, and values near the 64-bit limit, where unsigned arithmetic would wrap.
 */
#include "Reserve.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kFile = TestImage::kFileSize; // 2,116,854 bytes
// The file reaches into a 517th block: 517 * 4096 = 2117632.
constexpr std::uint64_t kOnExt4 = 2117632;            // in whole 4 KiB blocks
constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

struct RoomCase
{
    const char *what;
    std::uint64_t measured, blockSize, room;
};

class RoomOfAFile : public testing::TestWithParam<RoomCase>
{
};

// The larger of the measure and the file rounded up to whole blocks is expected: a measure of 512
// gives 2117632, while one of 3 MiB stands.
TEST_P(RoomOfAFile, IsNeverLessThanTheFileInWholeBlocks)
{
    EXPECT_EQ(roomOfAFile(GetParam().measured, kFile, GetParam().blockSize), GetParam().room);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomOfAFile,
                         testing::Values(RoomCase{"as_measured", kOnExt4, 4096, kOnExt4},
                                         RoomCase{"nothing_measured_yet", 0, 4096, kOnExt4},
                                         RoomCase{"one_block_reported_for_a_new_file", 512, 4096, kOnExt4},
                                         RoomCase{"a_measure_larger_than_the_file", 3 * kMiB, 4096, 3 * kMiB},
                                         RoomCase{"block_size_0_taken_as_1", 512, 0, kFile},
                                         RoomCase{"block_size_1", 0, 1, kFile},
                                         RoomCase{"a_block_larger_than_the_file", 0, 4 * kMiB, 4 * kMiB},
                                         RoomCase{"a_block_too_large_to_count", 0, kMost, kMost}),
                         [](const testing::TestParamInfo<RoomCase> &tested) { return std::string(tested.param.what); });

struct FitCase
{
    const char *what;
    std::uint64_t free, reserve, perFile, blockSize;
    std::uint64_t fit;
};

class FilesThatFit : public testing::TestWithParam<FitCase>
{
};

// The count is what is left above the reserve and one block, divided by the file's room plus 64
// and rounded down. One byte short of a file gives 0, and free space below the reserve gives 0
// too, not a wrapped difference.
TEST_P(FilesThatFit, KeepTheReserveAndTheFolderBlock)
{
    const FitCase &c = GetParam();
    EXPECT_EQ(filesThatFit(c.free, c.reserve, c.perFile, c.blockSize), c.fit);
}

// Each file counts with 64 bytes for its name in the folder; the folder's first block is kept too.
constexpr std::uint64_t kEach = kOnExt4 + 64;
constexpr std::uint64_t kReserve = 500 * kMiB;

// With block size 0 nothing is kept for the folder's block, so exactly one file's room above the
// reserve gives 1. In the last row kMost + 64 would wrap to 63 and yield a huge count; 0 is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilesThatFit,
    testing::Values(FitCase{"below_the_reserve", 400 * kMiB, kReserve, kOnExt4, 4096, 0},
                    FitCase{"at_the_reserve", kReserve, kReserve, kOnExt4, 4096, 0},
                    FitCase{"only_the_folder_block_above", kReserve + 4096, kReserve, kOnExt4, 4096, 0},
                    FitCase{"one_byte_short_of_one_file", kReserve + 4096 + kEach - 1, kReserve, kOnExt4, 4096, 0},
                    FitCase{"exactly_one_file", kReserve + 4096 + kEach, kReserve, kOnExt4, 4096, 1},
                    FitCase{"exactly_ten_files", kReserve + 4096 + 10 * kEach, kReserve, kOnExt4, 4096, 10},
                    FitCase{"no_reserve", 4096 + 3 * kEach, 0, kOnExt4, 4096, 3},
                    FitCase{"more_than_one_run_holds", kMost, kReserve, kOnExt4, 4096, (kMost - kReserve - 4096) / kEach},
                    FitCase{"a_reserve_beyond_counting", kMost, kMost, kOnExt4, 4096, 0},
                    FitCase{"block_size_0", kReserve + kFile + 64, kReserve, kFile, 0, 1},
                    FitCase{"a_file_too_large_to_count", kMost, 0, kMost, 4096, 0}),
    [](const testing::TestParamInfo<FitCase> &tested) { return std::string(tested.param.what); });

} // namespace
