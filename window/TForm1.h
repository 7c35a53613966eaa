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

    // The clicks on the form's three buttons: Btn0, "execute", starts a run; BtnUD00, "↑", counts
    // one step up; BtnUD01, "↓", one step down (see ImageCount).
    void Btn0Click();
    void BtnUD00Click();
    void BtnUD01Click();

private:
    std::string readImageCount() const;
    void busyOn() override;
    void busyOff() override;
    void progressStart(int maximum) override;
    void progressStep() override;
    void progressFrame() override;
    void progressHide() override;

    void setImageCount(int count);
    // Every count the buttons can reach must show whole.
    int widestCountWidth() const;

    // The controls, from Unit1.ui: Btn0 the "execute" button, Label1 the caption
    // "840X630 32bit画像(約2BM)", Label0 the count display, whose text is the image count, Label2
    // "枚", the unit after it, BtnUD00 "↑" and BtnUD01 "↓", the arrow buttons, and PB0 the
    // progress bar, shown during a run.
    Ui::TForm1 *ui;
    BatchEnvironment m_environment;
    InputBlocker m_inputBlocker;
    int m_stepsDone = 0;
};
