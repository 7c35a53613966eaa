#include "ReadBack.h"

#include "DriveUnits.h"
#include "Durability.h"
#include "Folder.h"
#include "Pages.h"
#include "Placement.h"
#include "ReadingPastCache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <system_error>
#include <utility>

namespace {

constexpr std::size_t kBlock = kReadAlignment;

// The places of a file a reading reads (see ReadBack), in whole blocks, since a read past the cache
// takes no other: the first block, the blocks of the serial's stamp, where alone the files of a
// plain run differ, and the last whole block, not the few bytes after it, since a run written out
// as it goes (--sync) writes up to there past the cache, so that a reading finds all it reads on
// the medium with nothing left to write out. The same in every file of every run.
std::array<ReadBack::Place, 3> placesIn(const BmpFile &file)
{
    const Area box = TestImage::stampReach();
    const std::uint64_t stampFrom = file.offsetOf(box.left, box.top + box.height - 1) / kBlock * kBlock; // rows go bottom first
    const std::uint64_t stampTo = (file.offsetOf(box.left + box.width, box.top) + kBlock - 1) / kBlock * kBlock;
    return {{{0, kBlock}, {stampFrom, std::size_t(stampTo - stampFrom)}, {TestImage::kFileSize / kBlock * kBlock - kBlock, kBlock}}};
}

std::size_t largestOf(const std::array<ReadBack::Place, 3> &places)
{
    return std::max_element(places.begin(), places.end(), [](const auto &one, const auto &other) { return one.size < other.size; })->size;
}

// What a whole file is read into, in the whole blocks that reads past memory take.
constexpr std::size_t kWholeCapacity = readCapacityFor(TestImage::kFileSize);
// The stretch of a file compared at a time when mapping the drive: ext4's smallest block and up.
constexpr std::uint64_t kStretch = 4096;
// Where a wrapping drive's bytes came from is looked up for a few stretches a file: each look goes
// through every place of a file.
constexpr int kOriginsAFile = 4;
// How much of a device's start is read for a wrapping drive's bytes: past a FAT's tables.
constexpr std::size_t kDeviceStart = 2 << 20;
static_assert(kDeviceStart <= kWholeCapacity, "read into the buffer of a whole file");

// What a drive that keeps nothing at a place gives back there (zeros, or erased flash), which no
// stretch of a picture is.
bool oneByteOverAndOver(const unsigned char *bytes, std::size_t length)
{
    return length > 0 && std::all_of(bytes, bytes + length, [&](unsigned char byte) { return byte == bytes[0]; });
}

// How many files a reading reads spread over the folder, besides its own (see check()): on fusefat,
// whose one thread serves the writers too, each costs a reading some 40 ms, and a reading that
// falls behind lets a wrap write over more of the filesystem's tables before it is seen (16 made
// a wrapping FAT32 stick of 192 MiB be named 149 MiB). A lost stretch of an eighth of the files
// shows at once, a shorter one as the start moves on from reading to reading.
constexpr int kSpread = 8;

// Fewer files than this apart, readings would cost more than a small drive's twentieth is worth.
constexpr std::uint64_t kLeastApart = 8 * TestImage::kFileSize;

} // namespace

ReadBack::ReadBack(std::uint64_t claimed, int writers) : m_claimed(claimed), m_writers(std::max(writers, 1)), m_dueAt(kLeastApart)
{
}

std::span<const ReadBack::Place> ReadBack::placesFor(Look look) const
{
    // A file's first block alone: a drive that keeps nothing past its end, or keeps only its newest
    // writes, loses it with the rest of a file that lies there, and a filesystem finds it without
    // going through its map of the file's pieces (fusefat walks that chain for every read past a
    // file's first cluster: 16 such reads made a reading take a second). A wrap shows at the first
    // file, which every reading reads at its places.
    return look == Look::Start ? std::span<const Place>(m_places).first(1) : std::span<const Place>(m_places);
}

void ReadBack::nextFolder(const RunId &run, int count)
{
    const std::lock_guard lock(m_mutex);
    m_run = run;
    m_made.assign(std::size_t(std::max(count, 0)), FileIdentity{});
    m_before = writtenSoFar();
    m_files = 0;
    m_last = 0;
    m_dueWith = 0;
    m_readUpTo = 0;
}

void ReadBack::finished(int serial, const FileIdentity &made)
{
    const std::lock_guard lock(m_mutex);
    m_made[std::size_t(serial - 1)] = made;
    ++m_files;
    m_last = std::max(m_last, serial);
    if (due()) {
        if (m_dueWith == 0)
            m_dueWith = serial;
        m_changed.notify_all();
    }
}

std::uint64_t ReadBack::writtenSoFar() const
{
    return m_before + std::uint64_t(m_files) * TestImage::kFileSize;
}

std::uint64_t ReadBack::written() const
{
    const std::lock_guard lock(m_mutex);
    return writtenSoFar();
}

bool ReadBack::due() const
{
    // A folder with no file finished yet has nothing to read back: its files must start first.
    return m_files > 0 && writtenSoFar() >= m_dueAt;
}

ReadBack::Found ReadBack::holds(const Folder &folder, const Finished &file, Look look)
{
    const std::string name = TestImage::fileName(file.serial);
    m_heldFor = 0;
    m_emptied = false;
    try {
        if (look == Look::Whole) {
            // An image of its own, keyed whole: the places' image wears each serial's key at the
            // places only.
            if (!m_wholeImage || m_wholeImage->run() != m_image->run())
                m_wholeImage.emplace(m_image->run());
            m_wholeImage->stamp(file.serial);
            if (!m_whole)
                m_whole = allocatePages(kWholeCapacity);
            const std::uint64_t size = readFile(folder, name, m_whole.get(), kWholeCapacity, &file.made);
            (map(folder, file.serial, std::min<std::uint64_t>(size, TestImage::kFileSize)) ? m_mapped : m_unmapped) = true;
            const unsigned char *const read = m_whole.get();
            const std::size_t compared = std::size_t(std::min<std::uint64_t>(size, TestImage::kFileSize));
            const unsigned char *const written = m_wholeImage->file().bytes().data();
            m_heldFor = std::uint64_t(std::mismatch(read, read + compared, written).first - read);
            if (size == TestImage::kFileSize && m_heldFor == TestImage::kFileSize)
                return Found::Held;
            // Only a file whose every stretch after the first wrong one is wrong too lost its end
            // (a drive that keeps nothing past its end), and only in a unique run, where every
            // stretch of every file differs: a plain run's file written over by another is wrong
            // at the stamp alone, which lies near its end, and is lost from its start.
            bool endLost = m_image->run().seed != 0;
            for (std::uint64_t at = (m_heldFor / kStretch + 1) * kStretch; endLost && at + kStretch <= compared; at += kStretch)
                endLost = std::memcmp(read + at, written + at, kStretch) != 0;
            if (!endLost)
                m_heldFor = 0;
            // A drive that keeps nothing there gives back one byte over and over (zeros, or erased
            // flash); a stretch of other bytes was written over.
            const std::uint64_t wrong = std::min<std::uint64_t>(m_heldFor, compared) / kStretch * kStretch;
            const std::size_t length = std::size_t(std::min<std::uint64_t>(kStretch, compared - wrong));
            m_emptied = oneByteOverAndOver(read + wrong, length);
            return Found::Lost;
        }
        if (look == Look::Start) {
            // Lost only as a drive that keeps nothing there loses it: no key to put on the image for it.
            const Place &start = m_places.front();
            const std::size_t read = readRange(folder, name, start.offset, m_buffer.get(), start.size, &file.made);
            return read == start.size && !oneByteOverAndOver(m_buffer.get(), read) ? Found::Held : Found::Lost;
        }
        // Only the places read take the serial's key: the rest of the image is never compared.
        if (const auto keyEachPlace = m_image->stampPieceByPiece(file.serial))
            for (const Place &place : m_places)
                keyEachPlace(place.offset, place.offset + place.size);
        for (const Place &place : m_places)
            if (readRange(folder, name, place.offset, m_buffer.get(), place.size, &file.made) != place.size ||
                std::memcmp(m_buffer.get(), m_image->file().bytes().data() + place.offset, place.size) != 0)
                return Found::Lost;
        return Found::Held;
    } catch (const TakenAway &taken) {
        if (taken.nameGone && !othersListed(folder, file.serial))
            return Found::Lost;
        m_takenAwayHow = taken.what();
        return Found::TakenAway;
    } catch (const BatchError &) {
        return Found::Lost; // a drive past what it holds may fail a read as well as give back zeros
    }
}

bool ReadBack::othersListed(const Folder &folder, int serial) const
{
    try {
        const std::vector<Folder::Entry> entries = folder.entries();
        return std::any_of(entries.begin(), entries.end(), [&](const Folder::Entry &entry) {
            const int listed = TestImage::serialOf(entry.name);
            return entry.isFile && listed != 0 && listed != serial;
        });
    } catch (const BatchError &) {
        return false;
    }
}

bool ReadBack::map(const Folder &folder, int serial, std::uint64_t size)
{
    // Where the system does not say where files lie, nothing is put on the map: the order of
    // writing, with files finishing out of order and a filesystem's own blocks between them, put a
    // wrapping drive's two places a quarter of the drive too far apart.
    const std::optional<std::vector<Extent>> placement = placementOf(folder, TestImage::fileName(serial));
    if (!placement)
        return false;
    const unsigned char *const read = m_whole.get();
    const unsigned char *const written = m_wholeImage->file().bytes().data();
    int originsSought = 0;
    std::optional<std::pair<int, std::optional<std::vector<Extent>>>> there; // the last origin's serial and map
    for (std::uint64_t at = 0; at < size; at += kStretch) {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(kStretch, size - at));
        const std::optional<std::uint64_t> physical = physicalOf(*placement, at);
        if (!physical)
            continue;
        const bool held = std::memcmp(read + at, written + at, length) == 0;
        (held ? m_map.held(*physical, length) : m_map.lost(*physical, length));
        if (held || originsSought++ >= kOriginsAFile)
            continue;
        // Part of a stretch may still be its own, where the drive's end falls inside it.
        const std::optional<TestImage::Origin> origin = m_wholeImage->originOf(read + at, length);
        if (!origin || (origin->serial == serial && origin->offset == at))
            continue;
        // The stretches of a file wrapped over mostly come from one file: its map is asked for once.
        if (!there || there->first != origin->serial)
            there.emplace(origin->serial, placementOf(folder, TestImage::fileName(origin->serial)));
        if (const std::optional<std::uint64_t> writtenAt = there->second ? physicalOf(*there->second, origin->offset) : std::nullopt)
            m_map.wraps(*physical, *writtenAt);
    }
    return true;
}

std::uint64_t ReadBack::wrappedOver(const Folder &folder, const std::vector<Finished> &fromTheFirst, std::uint64_t written)
{
    // A drive that wraps has written over its start as much as was written past what it holds: the
    // filesystem's own start, then the first files, in order. Those lost from the first on count
    // it, to a file or two (the part of a file, what the filesystem keeps before its files, and the
    // files under way, all under two files).
    int lost = 1;
    for (const Finished &file : fromTheFirst) {
        if (file.serial != lost + 1 || holds(folder, file, Look::Places) != Found::Lost)
            break;
        ++lost;
    }
    const std::uint64_t over = std::uint64_t(lost + 2) * TestImage::kFileSize;
    return written > m_before + over ? written - over : 0;
}

std::optional<std::uint64_t> ReadBack::wrappedAt(const Folder &folder)
{
    // The filesystem lays its files down the drive in the order written (exFAT, FAT), after a start
    // of its own: what was written before a block found at the drive's start, less how far in it
    // lies, is what the drive took before it wrapped, but for that start. Files under way at once
    // share their stretch of the drive, so a later one's block may lie up to a file a writer lower
    // than the order puts it: the lowest, less those, is never more than the drive holds. The
    // blocks the filesystem wrote there again since hold none of the run's bytes, and a block
    // still where it was written lies no lower than the order puts it.
    // A filesystem that says where its files lie (NTFS) lays them elsewhere than in that order, and
    // may put a late file near the drive's start: its files go on the map instead. And none keeps
    // anything but its own start in the drive's first block: the run's bytes must be found there,
    // written over it, before any found further in are taken for a wrap's.
    if (placementOf(folder, TestImage::fileName(1)))
        return std::nullopt;
    if (!m_whole)
        m_whole = allocatePages(kWholeCapacity);
    const std::optional<std::size_t> read = readDeviceStart(folder, m_whole.get(), kDeviceStart);
    if (!read || *read < kStretch || !m_image->originOf(m_whole.get(), kStretch))
        return std::nullopt;
    std::uint64_t before = 0;
    {
        const std::lock_guard lock(m_mutex);
        before = m_before;
    }
    std::optional<std::uint64_t> lowest;
    for (std::size_t at = 0; at + kStretch <= *read; at += kStretch)
        if (const std::optional<TestImage::Origin> origin = m_image->originOf(m_whole.get() + at, kStretch)) {
            const std::uint64_t writtenBefore = before + std::uint64_t(origin->serial - 1) * TestImage::kFileSize + origin->offset;
            if (writtenBefore > at)
                lowest = std::min(lowest.value_or(writtenBefore - at), writtenBefore - at);
        }
    if (!lowest)
        return std::nullopt;
    const std::uint64_t sharing = std::uint64_t(m_writers - 1) * TestImage::kFileSize;
    return *lowest > sharing ? *lowest - sharing : 0;
}

void ReadBack::lies(std::uint64_t holds, std::uint64_t written) const
{
    throw DriveLies("The drive gave back other data than it was given after " + inDriveUnits(m_lieAt.value_or(written)) +
                    " written: it holds about " + inDriveUnits(holds) + ", not the " + inDriveUnits(m_claimed) + " it reports");
}

void ReadBack::prepare()
{
    RunId run;
    {
        const std::lock_guard lock(m_mutex);
        run = m_run;
    }
    if (m_image && m_image->run() == run)
        return;
    m_image.emplace(run);
    if (!m_buffer) {
        m_places = placesIn(m_image->file());
        m_buffer = allocatePages(largestOf(m_places));
    }
}

void ReadBack::check(const Folder &folder, bool afterFailure, bool everyFile)
{
    prepare();
    m_takenAway.reset();
    std::vector<Finished> files;
    std::vector<Finished> spread;       // read at their first blocks (see below)
    std::vector<Finished> since;        // finished since the last reading, in the order of serials
    std::vector<Finished> fromTheFirst; // finished from serial 2 on, in order, up to one not finished
    int readUpTo = 0;
    std::uint64_t written = 0;
    int last = 0;
    const auto listed = [](const std::vector<Finished> &some, int serial) {
        return std::any_of(some.begin(), some.end(), [&](const Finished &file) { return file.serial == serial; });
    };
    // The files finished between two serials, apart from those read already: with m_mutex held.
    const auto finishedBetween = [&](int from, int to, std::vector<Finished> &into) {
        for (int serial = from; serial < to; ++serial)
            if (m_made[std::size_t(serial - 1)] != FileIdentity{} && !listed(files, serial) && !listed(spread, serial))
                into.push_back({serial, m_made[std::size_t(serial - 1)]});
    };
    {
        const std::lock_guard lock(m_mutex);
        written = writtenSoFar();
        last = m_last;
        if (last == 0)
            return;
        const auto isDone = [&](int serial) { return m_made[std::size_t(serial - 1)] != FileIdentity{}; };
        // Files finish out of order: a serial below the last may still be under way. The one
        // chosen at random is then the next finished below it.
        int chosen = std::uniform_int_distribution<int>(1, last)(m_random);
        while (chosen > 1 && !isDone(chosen))
            --chosen;
        // And the file that made the reading due: a reading beside the writers may start late, when
        // the last file is far from where the run stood then.
        const int dueWith = std::exchange(m_dueWith, 0);
        for (const int serial : {1, chosen, dueWith, last})
            if (serial > 0 && isDone(serial) && !listed(files, serial))
                files.push_back({serial, m_made[std::size_t(serial - 1)]});
        // And the first block of files spread evenly over the folder, from a place that moves on at
        // each reading, the run's last reading all of them: a drive that keeps only its newest writes gives back what
        // was written past its end for a while, then zeros, anywhere below the newest. Where the
        // drive was found lying they go: the files read from then on are read whole.
        if (!m_lieAt) {
            const int stride = everyFile ? 1 : std::max(1, last / kSpread);
            for (int serial = 1 + m_readings % stride; serial <= last; serial += stride)
                if (isDone(serial) && !listed(files, serial))
                    spread.push_back({serial, m_made[std::size_t(serial - 1)]});
        }
        ++m_readings;
        readUpTo = last;
        for (int serial = m_readUpTo + 1; serial < last; ++serial)
            if (!isDone(serial)) {
                readUpTo = serial - 1;
                break;
            }
        // After a failure every file of the folder: one read at an earlier reading may be lost since.
        finishedBetween(afterFailure ? 1 : m_readUpTo + 1, last, since);
        for (int serial = 2; serial <= last && isDone(serial) && fromTheFirst.size() < 64; ++serial)
            fromTheFirst.push_back({serial, m_made[std::size_t(serial - 1)]});
    }
    // What the places read hold in memory goes first, and only what is written out can: those
    // places alone are written out (nothing to do where the run wrote them past the cache), then,
    // where the volume is a program reading its device, the device's cache is dropped, once.
    const auto writeOut = [&](const Finished &file, Look look) {
        const std::string name = TestImage::fileName(file.serial);
        try {
            if (look == Look::Whole)
                writeOutFile(folder, name, file.made);
            else
                for (const Place &place : placesFor(look))
                    writeOutRange(folder, name, file.made, place.offset, place.size);
        } catch (const BatchError &) {
            // A drive past what it holds may fail to take a file, and a file someone put in its
            // place is not written out: the reading says which it was.
        }
    };
    const auto fromTheMedium = [&] {
        if (!dropDeviceCache(folder))
            m_throughCache = true;
    };
    // A file is read again before it is called lost, written out whole this time, as a program of
    // a FUSE volume is asked to only that way, and read whole, mapped onto the device: a drive that
    // lies gives back the same wrong bytes twice, where a filesystem program busy with other writers
    // (fusefat beside another fill) once gave back another state of it for a moment. Once the drive
    // is found lying, every file is read so at once. The serials of `read` lost, in its order.
    // `starts` are read at their first blocks alone, with the rest, past one drop of the device's cache.
    const auto lostOf = [&](const std::vector<Finished> &read, Look look, const std::vector<Finished> &starts = {}) {
        if (m_lieAt)
            look = Look::Whole;
        for (const Finished &file : read)
            writeOut(file, look);
        for (const Finished &file : starts)
            writeOut(file, Look::Start);
        fromTheMedium();
        std::vector<LostFile> lost;
        const auto lookAt = [&](const Finished &file, Look how) {
            Found found = holds(folder, file, how);
            if (found != Found::Held && !m_lieAt) {
                m_holding = true;
                writeOut(file, Look::Whole);
                fromTheMedium();
                found = holds(folder, file, Look::Whole);
            }
            if (found == Found::Lost)
                lost.push_back({file.serial, m_heldFor, m_emptied});
            // Another program's doing says nothing of the drive: the reading names it.
            if (found == Found::TakenAway && !m_takenAway)
                m_takenAway = m_takenAwayHow;
        };
        for (const Finished &file : read)
            lookAt(file, look);
        for (const Finished &file : starts)
            lookAt(file, Look::Start);
        return lost;
    };
    const bool lied = m_lieAt.has_value();
    // From a first loss found to what is made of it, no file starts; a drive already being mapped
    // is written on.
    struct Release
    {
        std::atomic<bool> &holding;
        ~Release() { holding = false; }
    } const release{m_holding};
    const std::vector<LostFile> lostOfThese = lostOf(files, Look::Places, spread);
    const bool firstLost = std::any_of(lostOfThese.begin(), lostOfThese.end(), [](const LostFile &file) { return file.serial == 1; });
    // What the drive's start says of a wrap: read once a reading, where it is asked.
    std::optional<std::optional<std::uint64_t>> startSays;
    const auto wrapped = [&] {
        if (!startSays)
            startSays = wrappedAt(folder);
        return *startSays;
    };
    for (const Finished &file : spread)
        files.push_back(file);
    // A drive that gives back nothing for a file may have kept it for a while, as one that keeps
    // its newest writes keeps what lies past its end: in the order of writing, a file that held at
    // an earlier reading says nothing now. What held is known again only up to the file below the
    // lowest lost that this reading found whole (the spread of files puts one within a stride),
    // and every file between the two is read. A file written over (a drive that wraps) is not so
    // lost: the drive gave back the run's own bytes or the filesystem's there, not nothing.
    int lowest = std::numeric_limits<int>::max(); // of the files given back as nothing
    for (const LostFile &file : lostOfThese)
        if (file.emptied)
            lowest = std::min(lowest, file.serial);
    if (!m_lieAt && lowest != std::numeric_limits<int>::max()) {
        // But a wrap writes over the filesystem's tables first, after which a file it holds yet may
        // be read as nothing: where the first file is lost, or the drive's start shows the wrap,
        // what was written past the drive's end says more.
        // Where the filesystem says where files lie, the map does that instead: its files do not
        // lie in the order of writing.
        if (!firstLost && !wrapped() && !placementOf(folder, TestImage::fileName(lowest))) {
            int heldBelow = 0;
            for (const Finished &file : files)
                if (file.serial < lowest && file.serial > heldBelow &&
                    std::none_of(lostOfThese.begin(), lostOfThese.end(), [&](const LostFile &lost) { return lost.serial == file.serial; }))
                    heldBelow = file.serial;
            m_readUpTo = heldBelow;
            // Of that file only its first block may have been read, and files under way at once
            // share their stretch of the drive.
            const std::uint64_t below = std::uint64_t(std::max(heldBelow - m_writers, 0)) * TestImage::kFileSize;
            m_checkedAt = m_before + below;
            since.clear();
            const std::lock_guard lock(m_mutex);
            finishedBetween(heldBelow + 1, lowest, since);
        }
    }
    // A name gone may be the drive's doing after all: a wrap writes over the drive's start first,
    // the folders of a filesystem that lays them there (FAT) among it. The run's own bytes found
    // at the drive's start say so; where they are not, the name was taken away.
    if (!m_lieAt && (!lostOfThese.empty() || (m_takenAway && wrapped())))
        m_lieAt = written;
    if (m_lieAt || afterFailure) {
        // Every file finished since the last reading is read too, in the order of writing: what lies
        // between what held and what was lost says where the drive stops keeping; after a failure,
        // the failure may be the drive's.
        const std::vector<LostFile> lostSince = lostOf(since, Look::Places);
        if (!lostSince.empty() && !m_lieAt)
            m_lieAt = written;
        // Where files are laid down the drive in the order they are written (exFAT, FAT), the files
        // before the first lost held, the drive's start to them: every file since the last reading
        // was read, this reading's own among them (the last, or the one that made it due, may be
        // the first lost); and a drive that wraps has written over as many files from the first
        // as it was written past what it holds.
        // But a wrap writes over the filesystem's tables first: exFAT then fails to read every file
        // it keeps in pieces, those the drive still holds among them, and where a reading found the
        // wrap late, the first of those may lie a quarter of the drive short of what it holds,
        // though the first file, in one piece, holds yet. Where the drive's start shows the wrap,
        // that names it.
        if (!lied && m_lieAt) {
            // The first file lost is a wrap's doing (a drive that drops keeps its start), and a
            // wrapping drive gives back the files written past its end until it writes over them:
            // what held in the order of writing says nothing then (a plain run's count was so named
            // 207.9 MiB of 192), how many files from the first it wrote over does.
            if (const std::optional<std::uint64_t> wrappedFor = wrapped()) {
                m_checkedAt = std::max(m_checkedAt, *wrappedFor);
            } else if (firstLost) {
                m_checkedAt = std::max(m_checkedAt, wrappedOver(folder, fromTheFirst, this->written()));
            } else {
                InOrderReading reading{m_before, m_readUpTo, {}, lostOfThese, TestImage::kFileSize, kBlock, m_writers};
                reading.lost.insert(reading.lost.end(), lostSince.begin(), lostSince.end());
                for (const std::vector<Finished> *some : {&files, &since})
                    for (const Finished &file : *some)
                        reading.read.push_back(file.serial);
                if (const std::optional<std::uint64_t> held = heldInOrder(reading))
                    m_checkedAt = std::max(m_checkedAt, *held);
            }
        }
        m_readUpTo = readUpTo;
    }
    // A file of the run's that another program took away ends the run, naming it, unless the run
    // failed already: that failure says what went wrong first.
    if (!m_lieAt && m_takenAway && !afterFailure)
        throw BatchError(*m_takenAway);
    if (!m_lieAt) {
        m_checkedAt = written;
        m_readUpTo = readUpTo;
    } else {
        // Where the files' places are not known, the drive holds what was written when all held,
        // unless it was seen to wrap.
        const std::optional<std::uint64_t> held = m_map.holds();
        if (held && (m_map.wraps() || (m_mapped && !m_unmapped)))
            lies(*held, written);
        if (!m_mapped || m_unmapped)
            lies(m_checkedAt, written);
    }
    const std::lock_guard lock(m_mutex);
    m_dueAt = std::max(written + written / 20, written + kLeastApart);
}

void ReadBack::finish(const Folder &folder, bool afterFailure)
{
    check(folder, afterFailure, true);
    if (m_lieAt)
        lies(m_map.holdsAtLeast(), written());
}

void ReadBack::afterFailure(const Folder &folder)
{
    prepare();
    finish(folder, true);
}

ReadingBeside::ReadingBeside(ReadBack &readBack, const Folder &folder, std::function<void()> found)
    : m_readBack(readBack), m_found(std::move(found))
{
    try {
        m_thread = std::jthread([this, &folder](std::stop_token stop) { read(std::move(stop), folder); });
    } catch (const std::system_error &failure) {
        throw BatchError(describeFailure("Cannot start the thread that reads back", failure));
    }
}

void ReadingBeside::read(std::stop_token stop, const Folder &folder)
{
    try {
        // While the first files are written, not when the last reading is due.
        m_readBack.prepare();
        for (;;) {
            std::unique_lock lock(m_readBack.m_mutex);
            m_readBack.m_changed.wait(lock, stop, [&] { return m_readBack.due() || m_end != End::NotYet; });
            if (stop.stop_requested() || m_end == End::Now)
                break;
            const bool last = m_end == End::ReadingOnceMore;
            const bool failed = m_failed;
            lock.unlock();
            if (last) {
                m_readBack.finish(folder, failed);
                break;
            }
            m_readBack.check(folder);
        }
    } catch (...) {
        m_failure = std::current_exception();
        m_found();
    }
    const std::lock_guard lock(m_readBack.m_mutex);
    m_over = true;
    m_readBack.m_changed.notify_all();
}

void ReadingBeside::writersDone(bool readOnceMore, bool failed)
{
    const std::lock_guard lock(m_readBack.m_mutex);
    m_end = readOnceMore ? End::ReadingOnceMore : End::Now;
    m_failed = failed;
    m_readBack.m_changed.notify_all();
}

bool ReadingBeside::waitAFrame(std::chrono::milliseconds frame)
{
    std::unique_lock lock(m_readBack.m_mutex);
    return m_readBack.m_changed.wait_for(lock, frame, [&] { return m_over; });
}

void ReadingBeside::rethrow() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
}
