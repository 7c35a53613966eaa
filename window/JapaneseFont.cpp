/*
 * Sized in pixels, not points, so the height ignores dots per inch.
 */
#include "JapaneseFont.h"

#include <QStringList>

QFont japaneseFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(pixelSize);
    return font;
}
