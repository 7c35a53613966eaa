#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// What reading back showed of where on the device a drive stops keeping what it is given, by
// device offset: stretches that came back as written, stretches that did not, and stretches that
// came back holding what was written elsewhere (a drive that wraps its writes round what it really
// holds). From these it names what the drive holds, once they pin it down.
class DriveMap
{
public:
    // unsure: how far below the highest stretch that held a drive may still give back its newest
    // writes from a cache of its own, past where it stops keeping: not counted as held.
    explicit DriveMap(std::uint64_t unsure = 0) : m_unsure(unsure) {}

    void held(std::uint64_t physical, std::uint64_t length);
    void lost(std::uint64_t physical, std::uint64_t length);
    // What was read at `physical` had been written at `writtenAt`.
    void wraps(std::uint64_t physical, std::uint64_t writtenAt);

    // Whether stretches gave back what was written elsewhere, the same distance away.
    bool wraps() const { return wrapDistance().has_value(); }

    // What the drive holds: how far apart a stretch and the place whose bytes it gave back are, the
    // same for most such pairs on a drive that wraps (two at least); else how far up the drive everything read
    // back held, where that is within a twentieth of the lowest stretch lost. Nothing while what
    // was read back leaves it further open.
    std::optional<std::uint64_t> holds() const;
    // How far up the drive everything read back held: what the drive holds at least.
    std::uint64_t holdsAtLeast() const;

private:
    std::uint64_t lowestLost() const;
    // The distance most pairs of wrapped places share, where two or more do.
    std::optional<std::uint64_t> wrapDistance() const;

    std::uint64_t m_unsure;
    std::vector<std::uint64_t> m_heldEnds;
    std::optional<std::uint64_t> m_lowestLost;
    std::vector<std::uint64_t> m_wraps; // the distances between a stretch and where its bytes were written
};

// A file a reading found lost, how much of it held from its start, and how it was lost.
struct LostFile
{
    int serial;
    std::uint64_t heldFor;
    bool emptied = false; // where it was lost, the drive gave back one byte over and over, as a drive that keeps nothing there
};

// A reading of a folder on a drive that lays files down in the order they are written (exFAT, FAT).
struct InOrderReading
{
    std::uint64_t before = 0;  // the run's bytes in earlier folders
    int readUpTo = 0;          // the serial up to which every file held at earlier readings
    std::vector<int> read;     // the serials this reading read
    std::vector<LostFile> lost; // those of them lost
    std::uint64_t fileSize = 0;
    std::uint64_t block = 0;   // a file lost within its first block is lost from its start
    int writers = 1;           // files written at once
};

// What such a drive holds, from a reading that found some of the files past `readUpTo` lost:
// nothing where it found none. The drive ends before the first file lost from its start (or
// within the first that lost its end, where none is: a wrapping drive gives back the files
// written past its end until it writes over them, so that what held after a loss says nothing).
// But a writer held up beside the others finishes its file after theirs, further down the drive,
// so that its end may be lost where the files after it held: what each such file lost goes, a
// file not read (under way as the reading started) counts as lost, and a file for each other
// writer goes too, for one read at an earlier reading that lost its end so.
std::optional<std::uint64_t> heldInOrder(const InOrderReading &reading);
