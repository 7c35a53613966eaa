#pragma once

#include <cstdint>
#include <string>

// Amounts as drive testers read them, in the units --leave takes: MB of 1,048,576 bytes below a GB,
// GB of 1,024 MB from there: "730.5 MB", "1.02 GB". Shared by every report of bytes, so that what a
// fill says it wrote and what a check says it found compare as they stand.
std::string inDriveUnits(std::uint64_t bytes);

// "48.2 MB/s" for `bytes` in `seconds`; "no time measured" where seconds is not above 0.
std::string rateOf(std::uint64_t bytes, double seconds);
