/*
 * Reads the count display's text strictly and steps it up or down, holding no count itself; both
 * steps go through valueOf(), so bad text throws before any arithmetic.
 */
#include "ImageCount.h"

#include "BatchError.h"

#include <algorithm>
#include <cctype>
#include <charconv>

int ImageCount::valueOf(const std::string &text)
{
    // A decimal integer with an optional sign, spaces around it allowed.
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    // from_chars takes a minus but no plus, so a plus is skipped here; before a minus it stays,
    // and "+-5" is refused.
    if (begin < end && text[begin] == '+' && (end - begin < 2 || text[begin + 1] != '-'))
        ++begin;
    int count = 0;
    const auto [stop, error] = std::from_chars(text.data() + begin, text.data() + end, count);
    if (begin == end || error != std::errc() || stop != text.data() + end)
        throw BatchError("'" + text + "' is not a valid integer value");
    return count;
}

int ImageCount::up(const std::string &text)
{
    return std::min(valueOf(text) + kStep, kMost);
}

int ImageCount::down(const std::string &text)
{
    return std::max(valueOf(text) - kStep, kFewest);
}
