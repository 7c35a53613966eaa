#include "FontStamp.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>

FontStamp::FontStamp(const QFont &font, const QPaintDevice *device, QColor ink, QColor box)
    : m_ink(ink),
      m_box(box)
{
    // Measured against the device drawn on, not the screen, whose resolution may differ.
    QFont onDevice(font, device);
    m_face = QRawFont::fromFont(onDevice);
    const QFontMetrics metrics(onDevice, device);
    m_ascent = metrics.ascent();
    m_height = metrics.height();

    const QList<quint32> glyphs = m_face.glyphIndexesForString(QStringLiteral("0123456789"));
    const QList<QPointF> advances = m_face.advancesForGlyphIndexes(glyphs);
    for (int digit = 0; digit < 10; ++digit) {
        m_glyphs[digit] = glyphs[digit];
        m_advances[digit] = advances[digit].x();
        m_inkBounds[digit] = m_face.boundingRect(glyphs[digit]);
    }
}

QRect FontStamp::draw(QPainter &painter, QPoint at, const QString &digits) const
{
    // Held on the stack for any serial of up to eight digits.
    QVarLengthArray<quint32, 8> glyphs;
    QVarLengthArray<QPointF, 8> positions;
    QRectF inked;
    qreal x = 0;
    for (QChar character : digits) {
        const int digit = character.digitValue();
        glyphs.append(m_glyphs[digit]);
        positions.append(QPointF(x, 0));
        inked |= m_inkBounds[digit].translated(x, 0);
        x += m_advances[digit];
    }
    const QRect box = boxAt(at, x);

    QGlyphRun run;
    run.setRawFont(m_face);
    run.setRawData(glyphs.constData(), positions.constData(), int(glyphs.size()));
    painter.fillRect(box, m_box);
    painter.setPen(m_ink);
    painter.drawGlyphRun(at + QPoint(0, m_ascent), run);
    return box.united(inkAt(at, inked));
}

QRect FontStamp::reach(QPoint at, int digits) const
{
    const qreal widest = *std::max_element(m_advances.begin(), m_advances.end());
    QRectF anyDigit;
    for (const QRectF &bounds : m_inkBounds)
        anyDigit |= bounds;
    // Digits stand between the first place and the last place the widest ones would reach.
    const QRectF inked = anyDigit.united(anyDigit.translated(widest * (digits - 1), 0));
    return boxAt(at, widest * digits).united(inkAt(at, inked));
}

QRect FontStamp::boxAt(QPoint at, qreal width) const
{
    return QRect(at, QSize(qRound(width), m_height));
}

QRect FontStamp::inkAt(QPoint at, const QRectF &inked) const
{
    // A glyph may reach past its cell, and antialiasing one pixel further.
    return inked.translated(at + QPoint(0, m_ascent)).toAlignedRect().adjusted(-1, -1, 1, 1);
}
