#pragma once

#include "BatchRun.h"

#include <chrono>
#include <cstdio>

// A run's host on a terminal: progress is one line on standard error redrawn in place, only when
// that is a terminal.
class TerminalHost : public BatchHost
{
public:
    explicit TerminalHost(std::FILE *progress);

    void progressStart(int maximum) override;
    void progressStep() override;
    void progressHide() override;
    // Said on standard error whoever watches: a script's log keeps it.
    void readingThroughCache() override;

private:
    void draw();

    std::FILE *m_progress; // nullptr: nobody is watching
    int m_maximum = 0;
    int m_done = 0;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_lastDrawn;
};
