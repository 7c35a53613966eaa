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

std::optional<std::uint64_t> DriveMap::wrapDistance() const
{
    std::vector<std::uint64_t> distances = m_wraps;
    std::sort(distances.begin(), distances.end());
    std::optional<std::uint64_t> most;
    std::size_t mostTimes = 1;
    for (auto from = distances.begin(); from != distances.end();) {
        const auto to = std::upper_bound(from, distances.end(), *from);
        if (std::size_t(to - from) > mostTimes) {
            most = *from;
            mostTimes = std::size_t(to - from);
        }
        from = to;
    }
    return most;
}

std::optional<std::uint64_t> DriveMap::holds() const
{
    // A wrap shows as the same distance between many pairs of places (every stretch of a file
    // written over); a distance no other pair bears out is a filesystem's map gone wrong with it.
    if (const std::optional<std::uint64_t> distance = wrapDistance())
        return distance;
    const std::uint64_t atLeast = holdsAtLeast();
    if (m_lowestLost && *m_lowestLost - atLeast <= atLeast / 20)
        return atLeast;
    return std::nullopt;
}
