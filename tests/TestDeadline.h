#pragma once

#include <chrono>

// The time a test has: its time limit in ctest (BMPFILL_TEST_SECONDS, set in tests/CMakeLists.txt),
// counted from the start of its process, since ctest runs each test in a process of its own. Every
// wait inside a test ends by one of these points, so that a test waiting in vain fails saying what
// it waited for instead of being killed, or hanging where no limit is set.
namespace TestDeadline {

using Clock = std::chrono::steady_clock;

// Half the time: when a disk put to sleep on purpose is woken whatever happened, so that the run
// has the other half to end and a box that ends it comes before anyone stops looking for it.
Clock::time_point wakeUp();
// When every wait has given up, leaving time to report the failure.
Clock::time_point end();
// Whether end() has passed.
bool passed();
// What is left until end(), for Qt's waits, which take milliseconds; 0 once it has passed.
int millisecondsLeft();

} // namespace TestDeadline
