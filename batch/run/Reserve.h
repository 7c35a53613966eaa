#pragma once

#include <cstdint>
#include <optional>

class Folder;

// The room a file takes on a volume: what the first one written really took, but never less than
// its size in whole blocks, whatever a filesystem reports for a file it has not placed yet (or for
// its block size: 0 is taken as 1).
std::uint64_t roomOfAFile(std::uint64_t measured, std::uint64_t size, std::uint64_t blockSize);

// How many files of perFile bytes fit on a volume with `free` bytes, keeping `reserve` free, none
// once a new folder's own first block would eat into it.
std::uint64_t filesThatFit(std::uint64_t free, std::uint64_t reserve, std::uint64_t perFile, std::uint64_t blockSize);

// The free space a run keeps on its volume, looked at before every file (one system call): a
// file starts only if, once it and the run's files still being written have taken their room,
// the volume keeps `bytes` free. What a filesystem reports late (btrfs counts data only once it
// is committed) is covered by counting the run's own files since the last reading it can trust;
// within a few files of the reserve the volume is written out and read again before each file,
// so others' pending data shows too. Not thread-safe: the writers ask one at a time.
class Reserve
{
public:
    Reserve(const Folder &volume, std::uint64_t bytes);

    // Whether one more file may start while `inFlight` files of the run are still being written;
    // counts it as started when it may. Throws BatchError when the volume cannot be asked.
    bool admits(int inFlight);
    // How many files the volume can take, as it looks now, however many folders they need.
    std::uint64_t filesThatFit() const;
    // What the run's first file took, as the volume reports it.
    void measured(std::uint64_t allocated) { m_measured = allocated; }

    std::uint64_t bytes() const { return m_bytes; }
    // The free space afresh, as a run's end reports it, counting the run's files the volume may not show yet.
    std::uint64_t freeNow() const;

private:
    std::uint64_t room() const;
    // The free space shown, less what may still come of `inFlight` files under way; never more than
    // the last reading that showed everything, less all the run has started since.
    std::uint64_t view(std::uint64_t shown, int inFlight) const;

    const Folder &m_volume;
    const std::uint64_t m_bytes;
    std::uint64_t m_blockSize = 1;
    std::uint64_t m_measured = 0;
    // The free space at the last reading that showed everything, and the run's files started since.
    std::uint64_t m_trusted;
    std::uint64_t m_startedSince = 0;
    std::optional<int> m_writtenOutWith; // the files under way at the last write-out, since the last file started
};
