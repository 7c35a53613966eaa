#pragma once

#include "FontStamp.h"

#include <QImage>
#include <QRect>

// The picture and its stamp as Qt's painter draws them with the installed IPAPGothic: what the
// program's glyph table is made from, and what its own drawing is held against. Needs a
// QGuiApplication.
class ReferenceImage
{
public:
    ReferenceImage();

    // Draws serial's four digits at (50, 50), over whatever stamp was there.
    void stamp(int serial);
    // Every pixel a stamp may change.
    QRect reach() const;

    const QImage &picture() const { return m_picture; }

private:
    QImage m_picture;
    FontStamp m_stamp;
};
