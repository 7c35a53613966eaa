#pragma once

#include "BatchRun.h"

#include <optional>
#include <string>

// A box a window shows as a run ends. Texts are UTF-8.
struct WindowMessage
{
    enum Box { Plain, Error }; // OK only: no icon, or the error box with the program's name
    Box box = Plain;
    std::string text{};
    std::string caption{}; // empty for the error box, whose caption is the program's name
};

// What the window says of a run's outcome: the start and end times, a refusal with the room left,
// no folder number left, a failure; nothing for an interruption, which ends the program.
std::optional<WindowMessage> windowMessage(const BatchOutcome &outcome);
