#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// What a message box showed, and how the application stood while it was up.
struct SeenBox
{
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool busyCursor = false;
    QString noted; // what the test's note() said at that moment
    const QWidget *parent = nullptr;
    int width = 0;
};

// Closes every modal message box that comes up while it lives, after writing down what
// it showed. It looks until the test's time is up (TestDeadline::end()); a test still waiting
// then fails, saying so, before ctest stops it.
class ModalBoxCloser : public QObject
{
public:
    explicit ModalBoxCloser(std::function<QString()> note = {});

    const QList<SeenBox> &boxes() const { return m_boxes; }

private:
    void poll();

    std::function<QString()> m_note;
    QTimer m_timer;
    QList<SeenBox> m_boxes;
};
