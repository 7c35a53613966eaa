#include "Noise.h"

#include <algorithm>

namespace {

constexpr std::size_t kLane = 8;
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kLanesABlock = kBlock / kLane;
// A pixel's fourth byte sits at file offsets 57, 61, ...: bytes 1 and 5 of each 8-byte lane.
constexpr std::uint64_t kColours = 0xFFFF00FFFFFF00FFull;

// SplitMix64's finaliser: every input bit reaches every output bit, at a few cycles a word.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Two lanes a step: the compiler left the plain loop a lane at a time, much slower
// (docs/design-notes.md, "A file is one pass over a prebuilt image").
using LanePair = std::uint64_t __attribute__((vector_size(16)));

// lanes[first..last) ^= by; the buffer is aligned to 16 bytes, as pages are.
void xorLanes(std::uint64_t *lanes, std::size_t first, std::size_t last, std::uint64_t by)
{
    if (first < last && first % 2 != 0)
        lanes[first++] ^= by;
    const LanePair pair = {by, by};
    auto *pairs = reinterpret_cast<LanePair *>(lanes);
    for (std::size_t index = first / 2; index < last / 2; ++index)
        pairs[index] ^= pair;
    if (first < last && last % 2 != 0)
        lanes[last - 1] ^= by;
}

unsigned char byteOf(std::uint64_t lane, std::size_t offset)
{
    return static_cast<unsigned char>(lane >> (8 * (offset % kLane)));
}

// Calls whole(first, last) for the whole lanes in [begin, end) and part(offset) for each byte
// outside them.
template <typename Whole, typename Part>
void byLanes(std::size_t begin, std::size_t end, Whole whole, Part part)
{
    const std::size_t first = (begin + kLane - 1) / kLane, last = std::max(first, end / kLane);
    for (std::size_t offset = begin; offset < std::min(first * kLane, end); ++offset)
        part(offset);
    whole(first, last);
    for (std::size_t offset = std::max(last * kLane, begin); offset < end; ++offset)
        part(offset);
}

} // namespace

std::uint64_t Noise::lane(std::size_t index) const
{
    return mix(m_seed << 32 ^ index) & kColours;
}

std::uint64_t Noise::key(int serial, std::size_t block) const
{
    if (serial == 0)
        return 0;
    return mix(mix(m_seed ^ std::uint64_t(serial) << 40) ^ block) & kColours;
}

void Noise::fill(unsigned char *file, std::size_t begin, std::size_t end) const
{
    auto *lanes = reinterpret_cast<std::uint64_t *>(file);
    byLanes(
        begin, end,
        [&](std::size_t first, std::size_t last) {
            for (std::size_t index = first; index < last; ++index)
                lanes[index] = lane(index);
        },
        [&](std::size_t offset) { file[offset] = byteOf(lane(offset / kLane), offset); });
}

void Noise::rekey(unsigned char *file, std::size_t begin, std::size_t end, int from, int to) const
{
    auto *lanes = reinterpret_cast<std::uint64_t *>(file);
    const auto change = [&](std::size_t block) { return key(from, block) ^ key(to, block); };
    byLanes(
        begin, end,
        [&](std::size_t first, std::size_t last) {
            for (std::size_t block = first / kLanesABlock; block * kLanesABlock < last; ++block)
                xorLanes(lanes, std::max(first, block * kLanesABlock), std::min(last, (block + 1) * kLanesABlock), change(block));
        },
        [&](std::size_t offset) { file[offset] ^= byteOf(change(offset / kBlock), offset); });
}

std::optional<Noise::Origin> Noise::origin(const std::uint64_t (&lanes)[3], std::size_t fileSize, int mostSerial) const
{
    // Next to each other the key, the same over a block, falls away: the lanes' differences find the
    // place, and then the key the serial.
    const std::uint64_t first = lanes[0] ^ lanes[1], second = lanes[1] ^ lanes[2];
    std::uint64_t at[3] = {lane(0), lane(1), lane(2)};
    for (std::size_t index = 0; index + 3 <= fileSize / kLane; ++index) {
        if (index > 0) {
            at[0] = at[1];
            at[1] = at[2];
            at[2] = lane(index + 2);
        }
        if ((at[0] ^ at[1]) != first || (at[1] ^ at[2]) != second || index / kLanesABlock != (index + 2) / kLanesABlock)
            continue;
        for (int serial = 1; serial <= mostSerial; ++serial)
            if ((at[0] ^ key(serial, index / kLanesABlock)) == lanes[0])
                return Origin{serial, index};
    }
    return std::nullopt;
}
