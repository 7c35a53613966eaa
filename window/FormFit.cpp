/*
 * Fits a form to wider fonts and a window to its screen. makeRoom compares the width asked for
 * with uncoveredWidth, and both take the siblings in the way from rightNeighbours. Each call reads
 * current geometry, so later calls build on earlier moves.
 */
#include "FormFit.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace {

bool sharesRows(const QWidget *a, const QWidget *b)
{
    // Touching is not sharing: rows ending at y 20 miss a sibling starting at 20.
    return a->y() < b->y() + b->height() && b->y() < a->y() + a->height();
}

// The siblings that start to the right of control on its rows: what it would run into, also
// those shown only at times.
QList<QWidget *> rightNeighbours(const QWidget *control)
{
    QList<QWidget *> found;
    for (QWidget *sibling : control->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (sibling != control && sibling->x() > control->x() && sharesRows(control, sibling))
            found << sibling;
    return found;
}

} // namespace

int captionWidth(const QWidget *control, const QString &caption)
{
    return QFontMetrics(control->font()).horizontalAdvance(caption);
}

int uncoveredWidth(const QWidget *control)
{
    int width = control->width();
    for (const QWidget *neighbour : rightNeighbours(control))
        width = std::min(width, neighbour->x() - control->x());
    return width;
}

void makeRoom(QWidget *control, int width)
{
    // At x 72, 34 wide, neighbour at 104: 32 uncovered. Asked for 40, it lacks 8, so the neighbour
    // goes to 112.
    const int lacking = width - uncoveredWidth(control);
    if (lacking <= 0)
        return;
    const QList<QWidget *> neighbours = rightNeighbours(control);
    control->resize(std::max(control->width(), width), control->height());
    for (QWidget *neighbour : neighbours)
        neighbour->move(neighbour->x() + lacking, neighbour->y());
}

QPoint placeInside(const QRect &frame, const QRect &available)
{
    // QRect's right() is left + width - 1, hence the + 1. The outer max wins when frame is the
    // larger.
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    return {x, y};
}
