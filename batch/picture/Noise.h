#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The colour bytes of a unique run's files: pseudo-random, drawn from the run's seed, with a key
// of the file's serial laid over each 4 KiB block of the file, so that no block repeats in a run or
// across runs and nothing compresses but the fourth byte of each pixel, which stays 0 as in every
// file. Works on whole file images, by file offset.
class Noise
{
public:
    explicit Noise(std::uint32_t seed) : m_seed(seed) {}

    // The run's noise, under no serial's key, in file's bytes from `begin` to `end`.
    void fill(unsigned char *file, std::size_t begin, std::size_t end) const;
    // Takes serial `from`'s key off file's bytes from `begin` to `end` and lays serial `to`'s on
    // (0: none), in one pass. Done twice, it gives the bytes back as they were.
    void rekey(unsigned char *file, std::size_t begin, std::size_t end, int from, int to) const;

    // Which serial's file holds `lanes` (three in a row, as they stand in a file of fileSize bytes
    // under a serial's key, on a lane's boundary) and at which lane of it: where a drive gave back
    // bytes it had been given for another place. Nothing where no serial from 1 to mostSerial does.
    struct Origin
    {
        int serial;
        std::size_t lane;
    };
    std::optional<Origin> origin(const std::uint64_t (&lanes)[3], std::size_t fileSize, int mostSerial) const;

private:
    std::uint64_t lane(std::size_t index) const;
    std::uint64_t key(int serial, std::size_t block) const;

    std::uint64_t m_seed;
};
