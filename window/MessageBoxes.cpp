#include "MessageBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QScreen>
#include <QTextLayout>
#include <QSpacerItem>

#include <algorithm>

void showApplicationModalBox(QMessageBox::Icon icon, const QString &caption, const QString &text, QWidget *parent)
{
    QMessageBox box(icon, caption, QString(), QMessageBox::Ok, parent);
    // The box wraps only between words; a long path alone would run off the screen, cut short.
    box.setText(brokenToWidth(text, box.font(), boxTextWidth(parent)));
    box.setWindowModality(Qt::ApplicationModal);
    // The box sizes itself to its text alone; a window manager then cuts a longer caption
    // short, hiding the free megabytes the refusal's caption is there to show.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(titleBarWidth(caption), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}

QString brokenToWidth(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (layout.lineCount() == 0)
            lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

int boxTextWidth(const QWidget *parent)
{
    // Under the limit the box itself keeps to, with room for its icon and margins.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    return std::min(500, screen->availableGeometry().width() / 2);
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
