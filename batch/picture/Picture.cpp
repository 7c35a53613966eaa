#include "Picture.h"

namespace {

// Where the hatch lines fall on the 8-pixel grid: the phase the program's pictures have always had.
constexpr int kLineColumn = 4;
constexpr int kLineRow = 3;

} // namespace

Picture::Picture()
    : m_pixels(reinterpret_cast<std::uint32_t *>(allocatePages(std::size_t(kWidth) * kHeight * 4).release()))
{
    for (int y = 0; y < kHeight; ++y) {
        std::uint32_t *pixels = row(y);
        const bool ring = y == 0 || y == kHeight - 1;
        const bool lineRow = y % 8 == kLineRow;
        for (int x = 0; x < kWidth; ++x) {
            const bool onRing = ring || x == 0 || x == kWidth - 1;
            pixels[x] = !onRing && (lineRow || x % 8 == kLineColumn) ? kBlack : kRed;
        }
    }
}
