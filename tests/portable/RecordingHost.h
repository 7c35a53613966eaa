#pragma once

#include "BatchRun.h"

#include <functional>
#include <string>
#include <vector>

// A host that writes down every call a run makes, in order, as one line each.
class RecordingHost : public BatchHost
{
public:
    explicit RecordingHost(std::string shown = "400") : count(std::move(shown)) {}

    std::string readImageCount() const override;
    void busyOn() override;
    void busyOff() override;
    void progressStart(int maximum) override;
    void progressStep() override;
    void progressHide() override;
    void showMessage(const std::string &text, const std::string &caption) override;

    // The calls without the reads of the count and with runs of steps folded into "progressStep xN".
    std::vector<std::string> summary() const;

    std::string count;
    std::vector<std::string> calls;
    // Runs at each step, so a test can act in the middle of a run.
    std::function<void(int step)> onStep;

private:
    int m_steps = 0;
};
