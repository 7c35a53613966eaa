#include "DriveMap.h"

#include <algorithm>
#include <limits>

void DriveMap::held(std::uint64_t physical, std::uint64_t length)
{
    m_heldEnds.push_back(physical + length);
}

void DriveMap::lost(std::uint64_t physical, std::uint64_t length)
{
    if (length > 0)
        m_lowestLost = std::min(m_lowestLost.value_or(physical), physical);
}

void DriveMap::wraps(std::uint64_t physical, std::uint64_t writtenAt)
{
    // A stretch past the real size may give back what was written over the drive's start since, as
    // well as the other way round.
    m_wraps.push_back(writtenAt > physical ? writtenAt - physical : physical - writtenAt);
}

std::uint64_t DriveMap::lowestLost() const
{
    return m_lowestLost.value_or(std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t DriveMap::holdsAtLeast() const
{
    std::uint64_t highest = 0;
    for (const std::uint64_t end : m_heldEnds)
        if (end <= lowestLost())
            highest = std::max(highest, end);
    return highest;
}

std::optional<std::uint64_t> DriveMap::holds() const
{
    if (!m_wraps.empty()) {
        // The middle one: a stretch the filesystem wrote over itself since is not the drive's doing.
        std::vector<std::uint64_t> distances = m_wraps;
        std::nth_element(distances.begin(), distances.begin() + std::ptrdiff_t(distances.size() / 2), distances.end());
        return distances[distances.size() / 2];
    }
    const std::uint64_t atLeast = holdsAtLeast();
    if (m_lowestLost && *m_lowestLost - atLeast <= atLeast / 20)
        return atLeast;
    return std::nullopt;
}
