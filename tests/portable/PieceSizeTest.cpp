#include "PieceSize.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::size_t kPiece = PieceSize::kPiece;
constexpr std::size_t kWhole = PieceSize::kWhole;

struct StateCase
{
    const char *state;
    double pieceSeconds; // what a file takes written in 64 KiB pieces
    double wholeSeconds; // and in one write
    std::size_t settled; // the size used between the probes
};

class PieceSizes : public testing::TestWithParam<StateCase>
{
};

// Over 600 files: pieces first, whole files tried at the 2nd file, then the other size at the
// 32nd and 512th, and otherwise whichever was faster.
TEST_P(PieceSizes, FollowTheFasterWayAndTryTheOtherRarely)
{
    const StateCase &c = GetParam();
    PieceSize pieces;
    std::string sizes;
    for (int file = 1; file <= 600; ++file) {
        const std::size_t size = pieces.next();
        std::size_t expected = c.settled;
        if (file == 1)
            expected = kPiece;
        else if (file == 2)
            expected = kWhole;
        else if (file == 32 || file == 512)
            expected = c.settled == kPiece ? kWhole : kPiece;
        ASSERT_EQ(size, expected) << c.state << ", file " << file;
        pieces.took(size == kPiece ? c.pieceSeconds : c.wholeSeconds);
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryStates, PieceSizes,
                         testing::Values(StateCase{"fresh memory", 0.0004, 0.004, kPiece},
                                         StateCase{"memory just freed", 0.0004, 0.00025, kWhole}));

} // namespace
