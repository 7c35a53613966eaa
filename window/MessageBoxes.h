#pragma once

#include <QMessageBox>
#include <QString>

#include <exception>

// A box with an OK button that keeps every window of the application waiting until it is closed.
void showApplicationModalBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                             QWidget *parent = nullptr);

// The application's error box: the failure's message, an error icon, the program's name.
void showErrorBox(const QString &message);

// Wraps an event handler so that a failure ends the handler and shows the error box,
// and the program goes on. The catch must be here, in our frame: Qt's own code is
// built without exception support and cannot pass an exception through to notify().
template <typename Handler>
auto reportingFailures(Handler handler)
{
    return [handler] {
        try {
            handler();
        } catch (const std::exception &failure) {
            showErrorBox(QString::fromUtf8(failure.what()));
        }
    };
}
