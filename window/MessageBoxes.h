#pragma once

#include "BatchError.h"

#include <QMessageBox>
#include <QString>

#include <exception>

// A box with an OK button that keeps every window of the application waiting until it is
// closed, wide enough for a window manager to show its whole caption.
void showApplicationModalBox(QMessageBox::Icon icon, const QString &caption, const QString &text, QWidget *parent);

// text with line breaks where a line would be wider than `width` in font: between words where it
// can, anywhere in a word (a long path) where it must. Nothing else of the text changes.
QString brokenToWidth(const QString &text, const QFont &font, int width);

// How wide a box's text may be on the screen the box opens on.
int boxTextWidth(const QWidget *parent);

// What a window manager's title bar needs for caption: the text in a bold title font and the
// frame's icon and buttons. The toolkit cannot ask the window manager, so this errs wide.
int titleBarWidth(const QString &caption);

// The application's error box over parent: the failure's message, an error icon, the program's name.
void showErrorBox(const QString &message, QWidget *parent);

// Wraps an event handler so that a failure ends the handler and shows the error box over
// parent, and the program goes on. The catch must be here, in our frame: Qt's own code is
// built without exception support and cannot pass an exception through to notify().
template <typename Handler>
auto reportingFailures(QWidget *parent, Handler handler)
{
    return [parent, handler] {
        try {
            handler();
        } catch (const BatchError &failure) {
            showErrorBox(QString::fromUtf8(failure.what()), parent);
        } catch (const std::exception &failure) {
            showErrorBox(QString::fromStdString(describeFailure("Cannot go on", failure)), parent);
        }
    };
}
