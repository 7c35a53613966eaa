#include "Placement.h"

std::optional<std::uint64_t> physicalOf(const std::vector<Extent> &placement, std::uint64_t logical)
{
    for (const Extent &extent : placement)
        if (logical >= extent.logical && logical - extent.logical < extent.length)
            return extent.physical + (logical - extent.logical);
    return std::nullopt;
}
