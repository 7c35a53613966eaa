/*
 * Turns byte counts and timings into short report text, choosing the unit before rounding.
 */
#include "DriveUnits.h"

#include <cstdio>

namespace {

constexpr double kMegabyte = 1 << 20;
constexpr std::uint64_t kGigabyte = std::uint64_t(1) << 30;

} // namespace

std::string inDriveUnits(std::uint64_t bytes)
{
    char text[32];
    // One byte short of a GB still prints in MB, rounded up to "1024.0 MB".
    if (bytes >= kGigabyte)
        std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / double(kGigabyte));
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / kMegabyte);
    return text;
}

std::string rateOf(std::uint64_t bytes, double seconds)
{
    // Written negated so that NaN is turned away along with zero and negatives, before the
    // division.
    if (!(seconds > 0))
        return "no time measured";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB/s", double(bytes) / kMegabyte / seconds);
    return text;
}
