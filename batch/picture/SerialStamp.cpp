/*
 * Copies one glyph cell per decimal digit into the picture's red channel.
 */
#include "SerialStamp.h"

Area SerialStamp::draw(Picture &picture, int serial)
{
    // Goes from the right: 42 gives 2, 4, 0, 0, leading zeros included.
    for (int place = kDigits - 1, rest = serial; place >= 0; --place, rest /= 10) {
        const auto &glyph = kDigitGlyphs[rest % 10];
        const int left = kBox.left + place * kGlyphWidth;
        for (int y = 0; y < kGlyphHeight; ++y) {
            std::uint32_t *pixels = picture.row(kBox.top + y) + left;
            for (int x = 0; x < kGlyphWidth; ++x)
                pixels[x] = std::uint32_t(glyph[y][x]) << 16;
        }
    }
    return kBox;
}
