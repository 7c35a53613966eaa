#include "FreeDiskMegabytes.h"

#include "Folder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace {

constexpr std::uint64_t kMB = 1 << 20;

struct RoundingCase
{
    std::uint64_t bytes;
    std::int32_t megabytes;
};

class MegabytesFromBytes : public testing::TestWithParam<RoundingCase>
{
};

TEST_P(MegabytesFromBytes, RoundsHalfToEvenAndSaturates)
{
    EXPECT_EQ(megabytesFromBytes(GetParam().bytes), GetParam().megabytes);
}

constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Table, MegabytesFromBytes,
    testing::Values(RoundingCase{0, 0}, RoundingCase{kMB - 1, 1}, RoundingCase{kMB / 2, 0},
                    RoundingCase{kMB / 2 + 1, 1}, RoundingCase{1300 * kMB, 1300},
                    RoundingCase{1300 * kMB + kMB / 2, 1300},     // even n: half stays
                    RoundingCase{1301 * kMB + kMB / 2, 1302},     // odd n: half goes up
                    RoundingCase{1300 * kMB + kMB / 2 + 1, 1301}, // past half: up either way
                    RoundingCase{1301 * kMB + kMB / 2 + 1, 1302},
                    RoundingCase{std::uint64_t(kMost) * kMB, kMost},
                    RoundingCase{(std::uint64_t(kMost) + 1) * kMB, kMost}, // would wrap negative in 32 bits
                    RoundingCase{std::numeric_limits<std::uint64_t>::max(), kMost}));

struct BlocksCase
{
    std::uint64_t blocks;
    std::uint64_t blockSize;
    std::uint64_t bytes;
};

class BytesFromBlocks : public testing::TestWithParam<BlocksCase>
{
};

TEST_P(BytesFromBlocks, SaturatesInsteadOfWrapping)
{
    EXPECT_EQ(bytesFromBlocks(GetParam().blocks, GetParam().blockSize), GetParam().bytes);
}

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Table, BytesFromBlocks,
    testing::Values(BlocksCase{0, 4096, 0}, BlocksCase{1300 * 256, 4096, 1300 * kMB},
                    BlocksCase{kAll / 4096, 4096, kAll / 4096 * 4096},
                    BlocksCase{kAll / 4096 + 1, 4096, kAll}, // 16 EiB and more, as a FUSE volume may say
                    BlocksCase{kAll, kAll, kAll},
                    BlocksCase{5000, 0, 5000})); // a block size of 0 counts as 1

// The temporary folder's volume is shared with whatever else runs (on Linux, the test on a volume
// of its own is tests/FreeDiskMegabytesTest.cpp): what is free is read before and after, and the
// answer lies between the two, give or take the rounding to whole megabytes.
TEST(FreeDiskMegabytes, ReportsWhatTheVolumeHasFreeForThisUser)
{
    TempFolder dir;
    const auto before = std::int64_t(std::filesystem::space(dir.native()).available / kMB);
    const std::int64_t reported = FreeDiskMegabytes(Folder::open(dir.path()));
    const auto after = std::int64_t(std::filesystem::space(dir.native()).available / kMB);
    EXPECT_GE(reported, std::min(before, after));
    EXPECT_LE(reported, std::max(before, after) + 1);
}

TEST(FreeDiskMegabytes, OfAVolumeReportingMoreThanSixtyFourBitsIsPlenty)
{
    EXPECT_EQ(megabytesFromBytes(bytesFromBlocks(std::uint64_t(1) << 62, 1 << 20)), kMost);
}

} // namespace
