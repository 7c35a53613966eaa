#pragma once

// The serial's digits as the program stamps them: for each digit a cell as wide as the digit's
// advance and as high as the stamp's box, holding the red value of each of its pixels (0 where the
// black box shows, 255 where the digit is solid, antialiased between). Made once, from IPAPGothic
// at 27 pixels (20 points at 96 dots per inch) with vertical hinting and grey antialiasing, by
// tools/glyphs/make_glyph_table; see there to make it again. No font is read when the program runs.
constexpr int kGlyphWidth = 17;
constexpr int kGlyphHeight = 29;

extern const unsigned char kDigitGlyphs[10][kGlyphHeight][kGlyphWidth];
