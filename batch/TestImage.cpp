#include "TestImage.h"

#include "Folder.h"
#include "JapaneseFont.h"

#include <QPainter>

namespace {

constexpr QColor kRed(255, 0, 0);
constexpr QColor kBlack(0, 0, 0);
// 20 points at 96 dots per inch, fixed in pixels so the picture does not depend on the screen.
constexpr int kStampPixels = 27;

QImage drawTemplate()
{
    constexpr qsizetype kRowBytes = TestImage::kWidth * 4;
    unsigned char *pixels = allocatePages(kRowBytes * TestImage::kHeight).release();
    QImage picture(
        pixels, TestImage::kWidth, TestImage::kHeight, kRowBytes, QImage::Format_RGB32,
        [](void *pages) { FreePages()(static_cast<unsigned char *>(pages)); }, pixels);
    QPainter painter(&picture);
    painter.setPen(kRed);
    // Qt's outline covers one pixel more to the right and below than the rectangle's
    // width and height; one less in each keeps the ring on the picture's edge pixels.
    const QRect whole(0, 0, TestImage::kWidth - 1, TestImage::kHeight - 1);
    painter.setBrush(QBrush(kRed, Qt::SolidPattern));
    painter.drawRect(whole);
    // Transparent background mode: the red shows between the hatch lines, and the
    // red outline drawn again keeps the ring free of them.
    painter.setBrush(QBrush(kBlack, Qt::CrossPattern));
    painter.drawRect(whole);
    return picture;
}

// The files must not depend on the display the program runs on: at a display scale other than 1
// Qt turns hinting off by default, and a desktop may ask for subpixel colour fringes.
QFont stampFont()
{
    QFont font = japaneseFont(kStampPixels);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    return font;
}

} // namespace

TestImage::TestImage()
    : m_picture(drawTemplate()),
      m_stamp(stampFont(), &m_picture, kRed, kBlack),
      m_file(m_picture)
{
}

bool TestImage::stampAndSave(int serial, const Folder &folder, std::size_t piece)
{
    QRect changed;
    {
        QPainter painter(&m_picture);
        changed = m_stamp.draw(painter, kStampAt, serialText(serial));
    }
    m_file.update(m_picture, changed);
    return m_file.save(folder, fileName(serial), piece);
}

QString TestImage::serialText(int serial)
{
    return QString::number(serial).rightJustified(4, QLatin1Char('0'));
}

QByteArray TestImage::fileName(int serial)
{
    return serialText(serial).toLatin1() + ".bmp";
}
