#pragma once

#include "BatchRun.h"

#include <functional>
#include <string>
#include <vector>

// A host that writes down every call a run makes, in order, as one line each, and, as a window
// would show it, the box the run's outcome ends with.
class RecordingHost : public BatchHost
{
public:
    explicit RecordingHost(std::string shown = "400") : count(std::move(shown)) {}

    void busyOn() override;
    void busyOff() override;
    void progressStart(int maximum) override;
    void progressStep() override;
    void progressHide() override;
    // "showMessage text | caption" (or "showError text") for the box a window shows of outcome, if any.
    void ended(const BatchOutcome &outcome);

    // The calls with runs of steps folded into "progressStep xN".
    std::vector<std::string> summary() const;

    std::string count; // as a window's count display holds it
    std::vector<std::string> calls;
    // Runs at each step, so a test can act in the middle of a run.
    std::function<void(int step)> onStep;

private:
    int m_steps = 0;
};
