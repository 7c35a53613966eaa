#pragma once

#include <string>

// The time of day now, in the user's long time format, as UTF-8: what a run shows as its start
// and end. Each system has a file of its own behind this header; the engine is handed it.
std::string currentTimeOfDay();
