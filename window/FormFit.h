#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;

// The designed form was laid out for MS PGothic. Its places hold wherever a caption fits; where
// the fonts at hand need more, these make the room, moving as little as they can.

// The width a caption needs in the control's font.
int captionWidth(const QWidget *control, const QString &caption);

// The width of control that no sibling covers: up to the nearest sibling that starts to its
// right on the same rows, or its own width where none does.
int uncoveredWidth(const QWidget *control);

// Widens control until `width` of it is uncovered, moving the siblings that start to its right
// on the same rows by what it grew into them.
void makeRoom(QWidget *control, int width);

// Where a window of `frame` (its outer size at its designed place) lies wholly inside
// `available`, moved as little as it can be; its top-left corner stays visible above all.
QPoint placeInside(const QRect &frame, const QRect &available);
