#pragma once

#include "BatchRun.h"

#include <chrono>
#include <cstdio>

// A run's host on a terminal: the count comes from the command line, progress is one line on
// standard error redrawn in place (only when that is a terminal), and the messages a window
// would show in boxes are kept for the command to print as it ends.
class TerminalHost : public BatchHost
{
public:
    TerminalHost(int count, std::FILE *progress);

    std::string readImageCount() const override;
    void busyOn() override {}
    void busyOff() override {}
    void progressStart(int maximum) override;
    void progressStep() override;
    void progressHide() override;
    void showMessage(const std::string &text, const std::string &caption) override;

    const std::string &text() const { return m_text; }
    const std::string &caption() const { return m_caption; }

private:
    void draw();

    int m_count;
    std::FILE *m_progress; // nullptr: nobody is watching
    int m_maximum = 0;
    int m_done = 0;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_lastDrawn;
    std::string m_text;
    std::string m_caption;
};
