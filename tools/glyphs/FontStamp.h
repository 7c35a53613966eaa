#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRawFont>
#include <QRect>
#include <QString>

#include <array>

class QPaintDevice;
class QPainter;

// Draws a serial's digits in one colour on a box of another, as Qt draws them from an installed
// font: the way the program stamped its files before it had a glyph table of its own.
class FontStamp
{
public:
    FontStamp(const QFont &font, const QPaintDevice *device, QColor ink, QColor box);

    // Draws digits (0-9 only) with the box's top-left corner at `at`; returns every pixel it may have changed.
    QRect draw(QPainter &painter, QPoint at, const QString &digits) const;
    // Every pixel that stamps of up to `digits` digits at `at` may change, one over another.
    QRect reach(QPoint at, int digits) const;

private:
    QRect boxAt(QPoint at, qreal width) const;
    QRect inkAt(QPoint at, const QRectF &inked) const;

    QRawFont m_face;
    QColor m_ink;
    QColor m_box;
    int m_ascent;
    int m_height;
    std::array<quint32, 10> m_glyphs{};
    std::array<qreal, 10> m_advances{};
    std::array<QRectF, 10> m_inkBounds{};
};
