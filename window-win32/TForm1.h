#pragma once

#include "BatchRun.h"

#include <windows.h>

#include <string>

// The program's one window on Windows, as a native window: the image count, the "execute" button,
// and the cursor, progress bar and message boxes a batch run reports through. The same form as
// the Qt one (names, places, captions, rules); the engine's runBatch does the work.
class TForm1 : private BatchHost
{
public:
    explicit TForm1(BatchEnvironment environment);
    ~TForm1();
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    // Shows the window and runs the event loop until it is closed; returns the exit code.
    int run(int show);

    // The clicks on the form's three buttons: Btn0, "execute", starts a run; BtnUD00, "↑", counts
    // one step up; BtnUD01, "↓", one step down (see ImageCount).
    void Btn0Click();
    void BtnUD00Click();
    void BtnUD01Click();

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void create();
    HWND control(const wchar_t *kind, const wchar_t *caption, int id, DWORD style);
    // Places the controls and sets their faces for the monitor's dots per inch.
    void layOut(UINT dpi);
    // Runs a click handler; a failure is shown in the application's default error box.
    void reportingFailures(void (TForm1::*handler)());

    std::string readImageCount() const;
    void busyOn() override;
    void busyOff() override;
    void progressStart(int maximum) override;
    void progressStep() override;
    void progressFrame() override;
    void progressHide() override;
    // The application's default error box: the message, an error icon, the program's name.
    void showErrorBox(const std::string &message);

    void setImageCount(int count);

    BatchEnvironment m_environment;
    HFONT m_formFont = nullptr;  // "ＭＳ Ｐゴシック", 12 pixels at 96 dots per inch
    HFONT m_countFont = nullptr; // the same face, 16 pixels at 96 dots per inch
    HBRUSH m_white = nullptr;
    HWND m_form = nullptr;
    HWND Btn0 = nullptr;    // the "execute" button
    HWND Label1 = nullptr;  // the caption "840X630 32bit画像(約2BM)"
    HWND Label0 = nullptr;  // the count display, whose text is the image count
    HWND Label2 = nullptr;  // "枚", the unit after the count
    HWND BtnUD00 = nullptr; // "↑", the count one step up
    HWND BtnUD01 = nullptr; // "↓", the count one step down
    HWND PB0 = nullptr;     // the progress bar, shown during a run
    bool m_busy = false;
    int m_stepsDone = 0;
    int m_exitCode = 0;
};
