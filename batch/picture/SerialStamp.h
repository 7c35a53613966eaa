#pragma once

#include "GlyphTable.h"
#include "Picture.h"

// A serial's four digits, red on a black box whose top-left corner is at (50, 50), drawn from the
// program's own glyph table. Every stamp covers the same box whole, so nothing of one serial
// shows under the next and a stamp depends on its serial alone.
class SerialStamp
{
public:
    static constexpr int kDigits = 4;
    static constexpr Area kBox{50, 50, kDigits * kGlyphWidth, kGlyphHeight};

    // Draws serial (0 to 9999) into picture; returns what it changed: the box.
    static Area draw(Picture &picture, int serial);
};
