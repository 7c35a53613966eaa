#pragma once

#include "BatchRun.h"
#include "InputBlocker.h"
#include "TimeOfDay.h"

#include <QWidget>

namespace Ui {
class TForm1;
}

// The program's one window: the image count, the "execute" button, and the cursor,
// progress bar and message boxes a batch run reports through.
class TForm1 : public QWidget, private BatchHost
{
    Q_OBJECT

public:
    explicit TForm1(BatchEnvironment environment = BatchEnvironment::forThisProgram(currentTimeOfDay), QWidget *parent = nullptr);
    ~TForm1() override;

    void Btn0Click();
    void BtnUD00Click();
    void BtnUD01Click();

private:
    std::string readImageCount() const override;
    void busyOn() override;
    void busyOff() override;
    void progressStart(int maximum) override;
    void progressStep() override;
    void progressFrame() override;
    void progressHide() override;
    void showMessage(const std::string &text, const std::string &caption) override;

    void setImageCount(int count);
    // Every count the buttons can reach must show whole.
    int widestCountWidth() const;

    Ui::TForm1 *ui;
    BatchEnvironment m_environment;
    InputBlocker m_inputBlocker;
    int m_stepsDone = 0;
};
