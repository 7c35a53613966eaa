#include "MessageBoxes.h"

#include <QApplication>

void showApplicationModalBox(QMessageBox::Icon icon, const QString &caption, const QString &text, QWidget *parent)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void showErrorBox(const QString &message)
{
    showApplicationModalBox(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                            QApplication::activeWindow());
}
