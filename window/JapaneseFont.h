#pragma once

#include <QFont>

// The program's face, "ＭＳ Ｐゴシック", at a height in pixels. Linux has no MS
// fonts: Qt tries the names in order, and IPAPGothic has the same metrics. A single
// missing family would fall back to a face without Japanese glyphs.
QFont japaneseFont(int pixelSize);
