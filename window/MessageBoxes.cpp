#include "MessageBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

#include <algorithm>

void showApplicationModalBox(QMessageBox::Icon icon, const QString &caption, const QString &text, QWidget *parent)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    // The box sizes itself to its text alone; a window manager then cuts a longer caption
    // short, hiding the free megabytes the refusal's caption is there to show.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(titleBarWidth(caption), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}

int titleBarWidth(const QString &caption)
{
    // Desktops title their windows in a bold face of about 11 points; the frame adds an icon
    // and up to three buttons, each about as wide as the bar is high, and a margin each side.
    QFont title = QApplication::font();
    title.setBold(true);
    title.setPointSizeF(std::max(title.pointSizeF(), 11.0));
    const QFontMetrics metrics(title);
    const int square = metrics.height() + 8;
    return metrics.horizontalAdvance(caption) + 4 * square + 2 * 8;
}

void showErrorBox(const QString &message, QWidget *parent)
{
    showApplicationModalBox(QMessageBox::Critical, QCoreApplication::applicationName(), message, parent);
}
