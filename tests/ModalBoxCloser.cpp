#include "ModalBoxCloser.h"

#include <QAbstractButton>
#include <QApplication>

ModalBoxCloser::ModalBoxCloser(std::function<QString()> note, std::chrono::milliseconds bound)
    : m_note(std::move(note)),
      m_bound(bound),
      m_lastSeen(std::chrono::steady_clock::now())
{
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxCloser::poll);
    m_timer.start(5);
}

void ModalBoxCloser::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        if (std::chrono::steady_clock::now() - m_lastSeen > m_bound)
            m_timer.stop();
        return;
    }
    SeenBox seen{box->windowTitle(), box->text(), box->icon(), {}, QGuiApplication::overrideCursor() != nullptr,
                 m_note ? m_note() : QString(), box->parentWidget(), box->width()};
    for (QAbstractButton *button : box->buttons())
        seen.buttons << button->text();
    m_boxes << seen;
    m_lastSeen = std::chrono::steady_clock::now();
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}
