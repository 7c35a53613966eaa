#pragma once

#include <QObject>

// Installed on the application while a run holds the window: user input and requests
// to close are dropped, not held back, so nothing done during a run acts after it.
// Paint and expose events still pass, so the window keeps drawing itself.
class InputBlocker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
