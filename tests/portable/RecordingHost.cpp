/*
 * Turns each call of a run into a line of text in calls, so tests can compare whole sequences in
 * order; summary() gives the same sequence with its steps folded.
 */
#include "RecordingHost.h"

#include "WindowTexts.h"

void RecordingHost::busyOn()
{
    calls.push_back("busyOn");
}

void RecordingHost::busyOff()
{
    calls.push_back("busyOff");
}

void RecordingHost::progressStart(int maximum)
{
    calls.push_back("progressStart " + std::to_string(maximum));
}

void RecordingHost::progressStep()
{
    // Recorded before onStep runs, so the callback finds this step already in calls. m_steps
    // advances only while onStep is set.
    calls.push_back("progressStep");
    if (onStep)
        onStep(++m_steps);
}

void RecordingHost::progressHide()
{
    calls.push_back("progressHide");
}

void RecordingHost::ended(const BatchOutcome &outcome)
{
    // An outcome with no message adds no line.
    if (const std::optional<WindowMessage> message = windowMessage(outcome))
        calls.push_back(message->box == WindowMessage::Error ? "showError " + message->text
                                                            : "showMessage " + message->text + " | " + message->caption);
}

std::vector<std::string> RecordingHost::summary() const
{
    std::vector<std::string> folded;
    int steps = 0;
    const auto flushSteps = [&] {
        if (steps > 0)
            folded.push_back("progressStep x" + std::to_string(steps));
        steps = 0;
    };
    for (const std::string &call : calls) {
        if (call == "progressStep") {
            ++steps;
            continue;
        }
        flushSteps();
        folded.push_back(call);
    }
    // Writes out a run of steps that ends the list, which no later call would flush.
    flushSteps();
    return folded;
}
