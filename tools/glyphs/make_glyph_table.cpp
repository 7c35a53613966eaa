// Makes batch/picture/GlyphTable.cpp, the digits the program stamps its files with, from the installed
// IPAPGothic as Qt draws it. Run by hand, never by the build, and only to change the stamp:
//
//   cmake --build build --target make_glyph_table
//   QT_QPA_PLATFORM=offscreen build/tools/glyphs/make_glyph_table > batch/picture/GlyphTable.cpp
//
// It draws each digit four times over ("0000", "1111", ...) as the program once did, and refuses
// to write a table that could not give the same pixels: a digit whose cells differ by place,
// ink outside the box, or any colour but red on black.

#include "GlyphTable.h"
#include "ReferenceImage.h"

#include <QFontInfo>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kLeft = 50;
constexpr int kTop = 50;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "make_glyph_table: %s\n", why);
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const ReferenceImage blank;

    unsigned char glyphs[10][kGlyphHeight][kGlyphWidth];
    for (int digit = 0; digit < 10; ++digit) {
        ReferenceImage image;
        image.stamp(digit * 1111);
        for (int y = 0; y < image.picture().height(); ++y) {
            for (int x = 0; x < image.picture().width(); ++x) {
                const QRgb pixel = image.picture().pixel(x, y);
                const bool inBox = x >= kLeft && x < kLeft + 4 * kGlyphWidth && y >= kTop && y < kTop + kGlyphHeight;
                if (!inBox) {
                    if (pixel != blank.picture().pixel(x, y))
                        fail("a digit changes a pixel outside its box");
                    continue;
                }
                if (qGreen(pixel) != 0 || qBlue(pixel) != 0)
                    fail("a stamp pixel is not red on black");
                const int place = (x - kLeft) / kGlyphWidth;
                unsigned char &cell = glyphs[digit][y - kTop][(x - kLeft) % kGlyphWidth];
                if (place == 0)
                    cell = static_cast<unsigned char>(qRed(pixel));
                else if (cell != qRed(pixel))
                    fail("a digit is drawn differently in another place");
            }
        }
    }

    std::printf("// Made by tools/glyphs/make_glyph_table from %s at 27 pixels; do not edit.\n",
                qPrintable(QFontInfo(QFont(QStringLiteral("IPAPGothic"))).family()));
    std::printf("#include \"GlyphTable.h\"\n\nconst unsigned char kDigitGlyphs[10][kGlyphHeight][kGlyphWidth] = {\n");
    for (int digit = 0; digit < 10; ++digit) {
        std::printf("    { // %d\n", digit);
        for (int y = 0; y < kGlyphHeight; ++y) {
            std::printf("        {");
            for (int x = 0; x < kGlyphWidth; ++x)
                std::printf("%s%3d", x ? ", " : "", glyphs[digit][y][x]);
            std::printf("},\n");
        }
        std::printf("    },\n");
    }
    std::printf("};\n");
    return 0;
}
