#include "Reserve.h"

#include "Durability.h"
#include "Folder.h"
#include "FreeSpace.h"
#include "FreeDiskMegabytes.h"
#include "TestImage.h"

#include <algorithm>
#include <limits>

namespace {

// What a file's name takes in its folder, at most, on the filesystems a volume is filled on.
constexpr std::uint64_t kEntryBytes = 64;
// Within this many files of the reserve by the run's own count, the volume is written out and read
// again before a file starts: a filesystem that reports data late shows it then.
constexpr std::uint64_t kMarginFiles = 8;

std::uint64_t plus(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t minus(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

std::uint64_t freeBytes(const VolumeSpace &space)
{
    return bytesFromBlocks(space.blocks, space.blockSize);
}

} // namespace

std::uint64_t roomOfAFile(std::uint64_t measured, std::uint64_t size, std::uint64_t blockSize)
{
    const std::uint64_t block = std::max<std::uint64_t>(blockSize, 1);
    return std::max(measured, bytesFromBlocks(size / block + (size % block != 0), block));
}

std::uint64_t filesThatFit(std::uint64_t free, std::uint64_t reserve, std::uint64_t perFile, std::uint64_t blockSize)
{
    const std::uint64_t kept = plus(reserve, blockSize); // and the new folder's own first block
    if (free <= kept)
        return 0;
    return (free - kept) / plus(perFile, kEntryBytes);
}

Reserve::Reserve(const Folder &volume, std::uint64_t bytes)
    : m_volume(volume), m_bytes(bytes), m_trusted(freeBytes(freeSpace(volume)))
{
}

std::uint64_t Reserve::freeNow() const
{
    return view(freeBytes(freeSpace(m_volume)), 0);
}

std::uint64_t Reserve::room() const
{
    return plus(roomOfAFile(m_measured, TestImage::kFileSize, m_blockSize), kEntryBytes);
}

std::uint64_t Reserve::view(std::uint64_t shown, int inFlight) const
{
    return std::min(minus(shown, bytesFromBlocks(std::uint64_t(inFlight), room())),
                    minus(m_trusted, bytesFromBlocks(m_startedSince, room())));
}

std::uint64_t Reserve::filesThatFit() const
{
    const VolumeSpace space = freeSpace(m_volume);
    return ::filesThatFit(view(freeBytes(space), 0), m_bytes, room(), space.blockSize);
}

bool Reserve::admits(int inFlight)
{
    const VolumeSpace space = freeSpace(m_volume);
    m_blockSize = std::max<std::uint64_t>(space.blockSize, 1);
    const std::uint64_t room = this->room();
    std::uint64_t free = view(freeBytes(space), inFlight);
    // A volume that counts data only once it is written out (btrfs) shows what others write no
    // sooner, so it is written out before every file. (Guessing it from the numbers mistakes
    // another program's freeing space for it.)
    // Once for each file started, and again when files under way have ended since.
    const bool writtenOutSince = m_writtenOutWith && inFlight >= *m_writtenOutWith;
    if (!writtenOutSince && (space.late || free < plus(m_bytes, bytesFromBlocks(kMarginFiles + 1, room)))) {
        writeOutVolume(m_volume);
        m_writtenOutWith = inFlight;
        m_trusted = freeBytes(freeSpace(m_volume));
        m_startedSince = std::uint64_t(inFlight); // counted whole, whatever of them is written already
        free = view(m_trusted, inFlight);
    }
    if (free < plus(m_bytes, room))
        return false;
    ++m_startedSince;
    m_writtenOutWith.reset();
    return true;
}
