#include "ReadBack.h"

#include "DriveUnits.h"
#include "Durability.h"
#include "Folder.h"
#include "Pages.h"
#include "ReadingPastCache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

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

// Fewer files than this apart, readings would cost more than a small drive's twentieth is worth.
constexpr std::uint64_t kLeastApart = 8 * TestImage::kFileSize;

} // namespace

ReadBack::ReadBack(std::uint64_t claimed) : m_claimed(claimed), m_dueAt(kLeastApart)
{
}

void ReadBack::nextFolder(const RunId &run, int count)
{
    const std::lock_guard lock(m_mutex);
    m_run = run;
    m_made.assign(std::size_t(std::max(count, 0)), FileIdentity{});
    m_before = writtenSoFar();
    m_files = 0;
    m_last = 0;
}

void ReadBack::finished(int serial, const FileIdentity &made)
{
    const std::lock_guard lock(m_mutex);
    m_made[std::size_t(serial - 1)] = made;
    ++m_files;
    m_last = std::max(m_last, serial);
    if (due())
        m_changed.notify_all();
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

bool ReadBack::holds(const Folder &folder, const Finished &file)
{
    const std::string name = TestImage::fileName(file.serial);
    const AtName standing = whatStandsAt(folder, name, file.made);
    if (standing != AtName::TheFileMade)
        return standing == AtName::SomethingElse; // a file the drive lost, or its folder, is lost
    // Only the places read take the serial's key: the rest of the image is never compared.
    if (const auto keyEachPlace = m_image->stampPieceByPiece(file.serial))
        for (const Place &place : m_places)
            keyEachPlace(place.offset, place.offset + place.size);
    try {
        for (const Place &place : m_places)
            if (readRange(folder, name, place.offset, m_buffer.get(), place.size) != place.size ||
                std::memcmp(m_buffer.get(), m_image->file().bytes().data() + place.offset, place.size) != 0)
                return false;
        return true;
    } catch (const BatchError &) {
        return false; // a drive past what it holds may fail a read as well as give back zeros
    }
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

void ReadBack::check(const Folder &folder)
{
    prepare();
    std::vector<Finished> files;
    std::uint64_t written = 0;
    {
        const std::lock_guard lock(m_mutex);
        written = writtenSoFar();
        if (m_last == 0)
            return;
        // Files finish out of order: a serial below the last may still be under way. The one
        // chosen at random is then the next finished below it.
        int chosen = std::uniform_int_distribution<int>(1, m_last)(m_random);
        while (chosen > 1 && m_made[std::size_t(chosen - 1)] == FileIdentity{})
            --chosen;
        for (const int serial : {1, chosen, m_last})
            if (m_made[std::size_t(serial - 1)] != FileIdentity{} &&
                std::none_of(files.begin(), files.end(), [&](const Finished &file) { return file.serial == serial; }))
                files.push_back({serial, m_made[std::size_t(serial - 1)]});
    }
    // What the places read hold in memory goes first, and only what is written out can: those
    // places alone are written out (nothing to do where the run wrote them past the cache), then,
    // where the volume is a program reading its device, the device's cache is dropped, once.
    const auto writeOut = [&](const Finished &file, bool whole) {
        const std::string name = TestImage::fileName(file.serial);
        try {
            if (whole)
                writeOutFile(folder, name, file.made);
            else
                for (const Place &place : m_places)
                    writeOutRange(folder, name, file.made, place.offset, place.size);
        } catch (const BatchError &) {
            // A drive past what it holds may fail to take a file, and a file someone put in its
            // place is not written out: the reading says which it was.
        }
    };
    for (const Finished &file : files)
        writeOut(file, false);
    (void)dropDeviceCache(folder);
    // A file is read again before it is called lost, written out whole this time, as a program of
    // a FUSE volume is asked to only that way: a drive that lies gives back the same wrong bytes
    // twice, where a filesystem program busy with other writers (fusefat beside another fill)
    // once gave back another state of it for a moment.
    for (const Finished &file : files)
        if (!holds(folder, file) && (writeOut(file, true), (void)dropDeviceCache(folder), !holds(folder, file)))
            throw DriveLies("The drive gave back other data than it was given after " + inDriveUnits(written) + " written: it holds about " +
                            inDriveUnits(m_checkedAt) + ", not the " + inDriveUnits(m_claimed) + " it reports");
    m_checkedAt = written;
    const std::lock_guard lock(m_mutex);
    m_dueAt = std::max(written + written / 20, written + kLeastApart);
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
            lock.unlock();
            m_readBack.check(folder);
            if (last)
                break;
        }
    } catch (...) {
        m_failure = std::current_exception();
        m_found();
    }
    const std::lock_guard lock(m_readBack.m_mutex);
    m_over = true;
    m_readBack.m_changed.notify_all();
}

void ReadingBeside::writersDone(bool readOnceMore)
{
    const std::lock_guard lock(m_readBack.m_mutex);
    m_end = readOnceMore ? End::ReadingOnceMore : End::Now;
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
