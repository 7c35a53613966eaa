/*
 * Every deadline is derived from one start time, taken during static initialisation, so all waits
 * in a test share one budget.
 */
#include "TestDeadline.h"

#include <algorithm>

namespace {

// Set as the process starts, before any test.
const TestDeadline::Clock::time_point started = TestDeadline::Clock::now();
constexpr std::chrono::seconds kLimit(BMPFILL_TEST_SECONDS);
constexpr std::chrono::seconds kToReport(5);

} // namespace

TestDeadline::Clock::time_point TestDeadline::wakeUp()
{
    return started + kLimit / 2;
}

TestDeadline::Clock::time_point TestDeadline::end()
{
    return started + kLimit - kToReport;
}

bool TestDeadline::passed()
{
    return Clock::now() >= end();
}

int TestDeadline::millisecondsLeft()
{
    // Past end() the difference is negative, which Qt's waits take as no time limit; hence the
    // floor of 0.
    return int(std::max<std::chrono::milliseconds::rep>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end() - Clock::now()).count(), 0));
}
