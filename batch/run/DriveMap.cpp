/*
 * Turns what readings found into an estimate of what a drive holds, by two routes. DriveMap
 * collects device offsets in any order and works out its answer only when asked, a repeated wrap
 * distance taking precedence over the held and lost stretches. heldInOrder() needs no offsets: it
 * counts file serials instead, taking them as the order of writing.
 */
#include "DriveMap.h"

#include <algorithm>
#include <limits>

void DriveMap::held(std::uint64_t physical, std::uint64_t length)
{
    // Each end is kept, not a running maximum, since a loss reported later may rule out ends
    // already noted.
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
    return highest > m_unsure ? highest - m_unsure : 0;
}

std::optional<std::uint64_t> DriveMap::wrapDistance() const
{
    std::vector<std::uint64_t> distances = m_wraps;
    std::sort(distances.begin(), distances.end());
    std::optional<std::uint64_t> most;
    // Starting at 1 makes a distance seen once no answer; on a tie the smaller stays, as the sort
    // puts it first.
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
    // The subtraction cannot wrap, as holdsAtLeast() never exceeds the lowest loss. With 100 MB
    // held, a loss at 105 MB gives 100 MB, one at 106 MB nothing.
    if (m_lowestLost && *m_lowestLost - atLeast <= atLeast / 20)
        return atLeast;
    return std::nullopt;
}

std::optional<std::uint64_t> heldInOrder(const InOrderReading &reading)
{
    const auto past = [&](const LostFile &file) { return file.serial > reading.readUpTo; };
    std::optional<int> end;
    std::optional<int> firstEndLost;
    for (const LostFile &file : reading.lost) {
        if (!past(file))
            continue;
        std::optional<int> &first = file.heldFor < reading.block ? end : firstEndLost;
        first = std::min(first.value_or(file.serial), file.serial);
    }
    if (!end && !firstEndLost)
        return std::nullopt;
    // One past that file, so that the loop below counts the part of it that held.
    if (!end)
        end = *firstEndLost + 1;
    // With before 0, readUpTo 2, serials 3 and 4 held and 5 lost from its start, this is four
    // files; two writers make it three.
    std::uint64_t held = reading.before + std::uint64_t(*end - 1) * reading.fileSize;
    for (int serial = reading.readUpTo + 1; serial < *end; ++serial) {
        const auto lost = std::find_if(reading.lost.begin(), reading.lost.end(), [&](const LostFile &file) { return file.serial == serial; });
        if (lost != reading.lost.end())
            held -= reading.fileSize - std::min(lost->heldFor, reading.fileSize);
        else if (std::find(reading.read.begin(), reading.read.end(), serial) == reading.read.end())
            held -= reading.fileSize;
    }
    const std::uint64_t sharing = std::uint64_t(std::max(reading.writers, 1) - 1) * reading.fileSize;
    return held > sharing ? held - sharing : 0;
}
