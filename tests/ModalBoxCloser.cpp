/*
 * Polls every 5 ms from the event loop, so it also runs inside the nested loop of a box's exec(),
 * where the test's own code is blocked; a visible box is recorded first, then closed.
 */
#include "ModalBoxCloser.h"

#include "TestDeadline.h"

#include <QAbstractButton>
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

ModalBoxCloser::ModalBoxCloser(std::function<QString()> note)
    : m_note(std::move(note))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxCloser::poll);
    m_timer.start(5);
}

void ModalBoxCloser::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        if (TestDeadline::passed()) {
            // Stopped here, the timer reports the failure once, and later boxes stay open.
            m_timer.stop();
            ADD_FAILURE() << "the test's time ran out while a message box was looked for; " << m_boxes.size() << " came";
            std::fflush(stdout); // ctest is about to stop the program
        }
        return;
    }
    SeenBox seen{box->windowTitle(), box->text(), box->icon(), {}, QGuiApplication::overrideCursor() != nullptr,
                 m_note ? m_note() : QString(), box->parentWidget(), box->width()};
    for (QAbstractButton *button : box->buttons())
        seen.buttons << button->text();
    m_boxes << seen;
    // A box without an Ok button is rejected instead, so none keeps waiting.
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}
