#include "ReferenceImage.h"

#include "JapaneseFont.h"

#include <QPainter>

namespace {

constexpr QColor kRed(255, 0, 0);
constexpr QColor kBlack(0, 0, 0);
constexpr QPoint kStampAt(50, 50);
// 20 points at 96 dots per inch, fixed in pixels so the picture does not depend on the screen.
constexpr int kStampPixels = 27;

QImage drawPicture()
{
    QImage picture(840, 630, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setPen(kRed);
    // Qt's outline covers one pixel more to the right and below than the rectangle's
    // width and height; one less in each keeps the ring on the picture's edge pixels.
    const QRect whole(0, 0, picture.width() - 1, picture.height() - 1);
    painter.setBrush(QBrush(kRed, Qt::SolidPattern));
    painter.drawRect(whole);
    // Transparent background mode: the red shows between the hatch lines, and the
    // red outline drawn again keeps the ring free of them.
    painter.setBrush(QBrush(kBlack, Qt::CrossPattern));
    painter.drawRect(whole);
    return picture;
}

// At a display scale other than 1 Qt turns hinting off by default, and a desktop may ask for
// subpixel colour fringes: neither may reach the stamp.
QFont stampFont()
{
    QFont font = japaneseFont(kStampPixels);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    return font;
}

} // namespace

ReferenceImage::ReferenceImage()
    : m_picture(drawPicture()),
      m_stamp(stampFont(), &m_picture, kRed, kBlack)
{
}

void ReferenceImage::stamp(int serial)
{
    QPainter painter(&m_picture);
    m_stamp.draw(painter, kStampAt, QString::number(serial).rightJustified(4, QLatin1Char('0')));
}

QRect ReferenceImage::reach() const
{
    return m_stamp.reach(kStampAt, 4);
}
