#include "ReadBack.h"

#include "DriveUnits.h"
#include "Durability.h"
#include "Folder.h"
#include "Pages.h"
#include "Placement.h"
#include "ReadingPastCache.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kCapacity = readCapacityFor(TestImage::kFileSize);

// The stretch of a file compared at a time when mapping the drive: ext4's smallest block and up.
constexpr std::uint64_t kStretch = 4096;
constexpr int kOriginsAFile = 4;

// Fewer files than this apart, readings would cost more than a small drive's twentieth is worth.
constexpr std::uint64_t kLeastApart = 8 * TestImage::kFileSize;

} // namespace

ReadBack::ReadBack(std::uint64_t claimed) : m_buffer(allocatePages(kCapacity)), m_claimed(claimed), m_dueAt(kLeastApart)
{
}

void ReadBack::nextFolder(const RunId &run, int count)
{
    if (m_image.run() != run)
        m_image = TestImage(run);
    m_made.assign(std::size_t(std::max(count, 0)), FileIdentity{});
    m_done = std::make_unique<std::atomic<bool>[]>(m_made.size());
    m_readUpTo = 0;
    m_before = written();
    m_files = 0;
    m_last = 0;
}

void ReadBack::finished(int serial, const FileIdentity &made)
{
    m_made[std::size_t(serial - 1)] = made;
    m_done[std::size_t(serial - 1)].store(true, std::memory_order_release);
    ++m_files;
    for (int last = m_last; serial > last && !m_last.compare_exchange_weak(last, serial);) {
    }
}

std::uint64_t ReadBack::written() const
{
    return m_before + std::uint64_t(m_files.load()) * TestImage::kFileSize;
}

bool ReadBack::due() const
{
    // A folder with no file finished yet has nothing to read back: its files must start first.
    return m_files > 0 && written() >= m_dueAt;
}

bool ReadBack::holds(const Folder &folder, int serial, bool mapping)
{
    const std::string name = TestImage::fileName(serial);
    const AtName standing = whatStandsAt(folder, name, m_made[std::size_t(serial - 1)]);
    if (standing != AtName::TheFileMade)
        return standing == AtName::SomethingElse; // a file the drive lost, or its folder, is lost
    m_image.stamp(serial);
    try {
        const std::uint64_t size = readFile(folder, name, m_buffer.get(), kCapacity);
        if (mapping)
            (map(folder, serial, std::min<std::uint64_t>(size, TestImage::kFileSize)) ? m_mapped : m_unmapped) = true;
        return size == TestImage::kFileSize && std::memcmp(m_buffer.get(), m_image.file().bytes().data(), TestImage::kFileSize) == 0;
    } catch (const BatchError &) {
        return false; // a drive past what it holds may fail a read as well as give back zeros
    }
}

bool ReadBack::map(const Folder &folder, int serial, std::uint64_t size)
{
    // Where the system does not say where files lie, they are taken to lie down the drive in the
    // order they were written, as exFAT and FAT lay them: too rough to tell what held from what was
    // lost, near enough to say how far apart a wrapping drive's two places are.
    const auto inOrder = [&](int of) { return std::vector<Extent>{{0, m_before + std::uint64_t(of - 1) * TestImage::kFileSize, TestImage::kFileSize}}; };
    const std::optional<std::vector<Extent>> said = placementOf(folder, TestImage::fileName(serial));
    const std::vector<Extent> placement = said ? *said : inOrder(serial);
    const unsigned char *const read = m_buffer.get();
    const unsigned char *const written = m_image.file().bytes().data();
    // Where a wrapping drive's bytes came from is looked up for a few stretches a file: each look
    // goes through every place of a file.
    int originsSought = 0;
    for (std::uint64_t at = 0; at < size; at += kStretch) {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(kStretch, size - at));
        const std::optional<std::uint64_t> physical = physicalOf(placement, at);
        if (!physical)
            continue;
        const bool held = std::memcmp(read + at, written + at, length) == 0;
        if (said)
            (held ? m_map.held(*physical, length) : m_map.lost(*physical, length));
        if (held || originsSought++ >= kOriginsAFile)
            continue;
        // Part of a stretch may still be its own, where the drive's end falls inside it.
        const std::optional<TestImage::Origin> origin = m_image.originOf(read + at, length);
        if (!origin || (origin->serial == serial && origin->offset == at))
            continue;
        const std::optional<std::vector<Extent>> there = said ? placementOf(folder, TestImage::fileName(origin->serial)) : inOrder(origin->serial);
        if (const std::optional<std::uint64_t> writtenAt = there ? physicalOf(*there, origin->offset) : std::nullopt)
            m_map.wraps(*physical, *writtenAt);
    }
    return said.has_value();
}

std::uint64_t ReadBack::wrappedOver(const Folder &folder, int last, std::uint64_t written)
{
    // A drive that wraps has written over its start as much as was written past what it holds: the
    // filesystem's own start, then the first files, in order. Those lost from the first on count
    // it, to a file or two (the part of a file, what the filesystem keeps before its files, and the
    // files under way, all under two files).
    int lost = 1;
    while (lost < last && isDone(lost + 1) && !holds(folder, lost + 1, false))
        ++lost;
    const std::uint64_t over = std::uint64_t(lost + 2) * TestImage::kFileSize;
    return written > m_before + over ? written - over : 0;
}

void ReadBack::lies(std::uint64_t holds) const
{
    throw DriveLies("The drive gave back other data than it was given after " + inDriveUnits(m_lieAt.value_or(written())) +
                    " written: it holds about " + inDriveUnits(holds) + ", not the " + inDriveUnits(m_claimed) + " it reports");
}

void ReadBack::check(const Folder &folder, bool afterFailure)
{
    const int last = m_last;
    const std::uint64_t written = this->written();
    if (last == 0)
        return;
    // A file still being written when chosen is not read: the last is, which is done.
    int chosen = std::uniform_int_distribution<int>(1, last)(m_random);
    if (!isDone(chosen))
        chosen = last;
    // What the files read back hold in memory goes first, and only pages written out can: they are
    // written out, then, where the volume is a program reading its device, the device's cache is
    // dropped too.
    const auto pastCaches = [&](const std::vector<int> &serials) {
        for (const int serial : serials) {
            try {
                writeOutFile(folder, TestImage::fileName(serial), m_made[std::size_t(serial - 1)]);
            } catch (const BatchError &) {
                // A drive past what it holds may fail to take a file, and a file someone put in its
                // place is not written out: the reading says which it was.
            }
        }
        (void)dropDeviceCache(folder);
    };
    // The first file too, once done: with two writers the second may finish before it.
    std::vector<int> read = {chosen, last};
    if (isDone(1))
        read.insert(read.begin(), 1);
    pastCaches(read);
    // A file is read again before it is called lost: a drive that lies gives back the same wrong
    // bytes twice, where a filesystem program busy with other writers (fusefat beside another
    // fill) once gave back another state of it for a moment. Once a lie is found, every file read is
    // mapped onto the device.
    // The first of serials lost, or 0.
    const auto firstLost = [&](const std::vector<int> &serials) {
        int lost = 0;
        for (const int serial : serials)
            if (!holds(folder, serial, m_lieAt.has_value()) && (m_lieAt || (pastCaches({serial}), !holds(folder, serial, true))))
                lost = lost == 0 ? serial : lost;
        return lost;
    };
    const bool lied = m_lieAt.has_value();
    if (firstLost(read) != 0 && !m_lieAt)
        m_lieAt = written;
    if (m_lieAt || afterFailure) {
        // Every file done since the last reading is read too, in the order of writing: what lies
        // between what held and what was lost says where the drive stops keeping; after a failure,
        // the failure may be the drive's.
        std::vector<int> since;
        int notDone = 0; // the first still being written, read at a later reading
        for (int serial = m_readUpTo + 1; serial < last; ++serial) {
            if (!isDone(serial))
                notDone = notDone == 0 ? serial : notDone;
            else if (serial != 1 && serial != chosen)
                since.push_back(serial);
        }
        pastCaches(since);
        const int lost = firstLost(since);
        if (lost != 0 && !m_lieAt)
            m_lieAt = written;
        // Where files are laid down the drive in the order they are written (exFAT, FAT), the files
        // before the first lost held, the drive's start to them.
        if (!lied && m_lieAt && lost != 0)
            m_checkedAt = std::max(m_checkedAt, m_before + std::uint64_t(lost - 1) * TestImage::kFileSize);
        if (!lied && m_lieAt && isDone(1) && !holds(folder, 1, false))
            m_checkedAt = std::max(m_checkedAt, wrappedOver(folder, last, written));
        m_readUpTo = notDone == 0 ? last : notDone - 1;
    }
    if (!m_lieAt) {
        m_checkedAt = written;
        m_readUpTo = last;
    } else {
        // Where the files' places are not known, the drive holds what was written when all held,
        // unless it was seen to wrap.
        const std::optional<std::uint64_t> held = m_map.holds();
        if (held && (m_map.wraps() || (m_mapped && !m_unmapped)))
            lies(*held);
        if (!m_mapped || m_unmapped)
            lies(m_checkedAt);
    }
    m_dueAt = std::max(written + written / 20, written + kLeastApart);
}

void ReadBack::finish(const Folder &folder, bool afterFailure)
{
    check(folder, afterFailure);
    if (m_lieAt)
        lies(m_map.holdsAtLeast());
}
