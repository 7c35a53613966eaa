#include "Verify.h"

#include "BatchError.h"
#include "FileCheck.h"
#include "DriveUnits.h"
#include "Durability.h"
#include "Folder.h"
#include "Pages.h"
#include "ReadingPastCache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// What stands where a run's file should, as a person would say it.
std::string described(Folder::Entry::Kind kind)
{
    switch (kind) {
    case Folder::Entry::Folder:
        return "a folder";
    case Folder::Entry::Link:
        return "a symbolic link";
    case Folder::Entry::Pipe:
        return "a named pipe";
    case Folder::Entry::Device:
        return "a device";
    case Folder::Entry::Socket:
        return "a socket";
    case Folder::Entry::Unknown:
        break;
    }
    return "something other than a file";
}

// The number of a folder named kuzuNNN, as runs name theirs; nothing for any other name.
std::optional<int> runFolderNumber(const std::string &name)
{
    if (name.size() != 7 || !name.starts_with("kuzu"))
        return std::nullopt;
    int number = 0;
    for (char digit : name.substr(4)) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        number = number * 10 + (digit - '0');
    }
    return number;
}

std::string plural(int count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What stands in a run's folder, sorted by what a run makes of it.
struct Listing
{
    std::map<int, std::string> files;              // by serial
    std::map<int, Folder::Entry> standIns;         // not files, under a file's name
    std::map<std::string, std::string> faults;     // by name, so that lines come in the order of the names
    int strangers = 0;
};

Listing listed(const std::vector<Folder::Entry> &entries)
{
    Listing listing;
    for (const Folder::Entry &entry : entries) {
        const int serial = TestImage::serialOf(entry.name);
        if (serial == 0) {
            listing.faults.emplace(entry.name, "not a file a run writes");
            ++listing.strangers;
        } else if (!entry.isFile) {
            listing.standIns.emplace(serial, entry);
        } else {
            listing.files.emplace(serial, entry.name);
        }
    }
    return listing;
}

// One file as read: what is wrong with it (empty: nothing), whether it could be read at all, and
// the run its own header names.
struct FileRead
{
    std::string fault;
    bool refused = false;
    RunId named;
};

// Reads the files of `queue` with `readers` threads, each file held against `run` or, where that is
// nothing, against the run its own header names: one read, whatever the run.
class Reading
{
public:
    Reading(const Folder &folder, const std::vector<std::pair<int, std::string>> &queue, std::vector<FileRead> &found)
        : m_folder(folder), m_queue(queue), m_found(found)
    {
    }

    // Every file, by `readers` threads at once; the bytes they read and how long it took, in `data`.
    void all(int readers, DataTally &data)
    {
        const auto started = std::chrono::steady_clock::now();
        std::atomic<std::size_t> next{0};
        std::mutex shortage;
        std::optional<std::string> shortOf; // what a reader could not get, memory most likely
        {
            std::vector<std::jthread> threads;
            const auto read = [&] {
                try {
                    FileCheck check;
                    const Pages buffer = newBuffer();
                    for (std::size_t at; (at = next++) < m_queue.size();)
                        one(check, buffer, at, std::nullopt);
                } catch (const std::exception &failure) {
                    next = m_queue.size(); // the others stop too: the check cannot be whole
                    const std::lock_guard lock(shortage);
                    shortOf = describeFailure("Cannot prepare a reader", failure);
                }
            };
            try {
                for (int i = 0; i < std::clamp(readers, 1, std::max<int>(int(m_queue.size()), 1)); ++i)
                    threads.emplace_back(read);
            } catch (const std::exception &failure) {
                next = m_queue.size();
                throw BatchError(describeFailure("Cannot start a reader thread", failure));
            }
        }
        if (shortOf)
            throw BatchError(*shortOf);
        data.bytesRead += m_bytes;
        data.readSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    // The files read that name another run than `run`, held against it, one at a time: one that
    // could not be opened is not asked again.
    void againstRun(const RunId &run)
    {
        FileCheck check;
        const Pages buffer = newBuffer();
        for (std::size_t at = 0; at < m_queue.size(); ++at)
            if (!m_found[at].refused && m_found[at].named != run)
                one(check, buffer, at, run);
    }

private:
    static Pages newBuffer() { return allocatePages(TestImage::kFileSize + kReadAlignment); }

    void one(FileCheck &check, const Pages &buffer, std::size_t at, std::optional<RunId> run)
    {
        FileRead &found = m_found[at];
        try {
            const std::uint64_t size = readFile(m_folder, m_queue[at].second, buffer.get(), readCapacityFor(TestImage::kFileSize));
            m_bytes += std::min<std::uint64_t>(size, readCapacityFor(TestImage::kFileSize));
            found.named = size >= BmpFile::kHeaderSize ? RunId::of(buffer.get()) : RunId{};
            found.fault = check.check(m_queue[at].first, run.value_or(found.named), buffer.get(), size);
        } catch (const ReadFailure &failure) {
            found.fault = "offset " + std::to_string(failure.offset) + ": " + failure.what();
        } catch (const OpenRefused &refused) {
            found.fault = std::string(refused.what()) + "; not checked";
            found.refused = true;
        } catch (const BatchError &error) {
            found.fault = error.what();
        }
    }

    const Folder &m_folder;
    const std::vector<std::pair<int, std::string>> &m_queue;
    std::vector<FileRead> &m_found;
    std::atomic<std::uint64_t> m_bytes{0};
};

// The folder's run is the one most of its files name and bear out, whole. Files that name a run
// but do not hold it have no say: on a drive that lost most of what it was given, the zeroed or
// garbled files must not outvote the whole ones and make those "from another run". Only where no
// file is whole do the names alone decide.
RunId runOfMost(const std::vector<FileRead> &found)
{
    std::map<RunId, int> named;
    for (const FileRead &file : found)
        if (file.fault.empty())
            ++named[file.named];
    if (named.empty())
        for (const FileRead &file : found)
            if (!file.refused)
                ++named[file.named];
    const auto most = std::max_element(named.begin(), named.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return most == named.end() ? RunId{} : most->first;
}

// Where the run ends: as asked, as a unique run's files say (those written before runs were marked
// say nothing), or else at the highest file found.
int lastSerialOf(int count, const RunId &run, const std::map<int, std::string> &files)
{
    const int marked = RunMark::of(run.mark).count;
    return count > 0 ? count : run.seed != 0 && marked > 0 ? marked : files.empty() ? 0 : files.rbegin()->first;
}

// The report of what was found, up to the run's `last` serial.
VerifyReport reported(Listing &listing, const std::vector<std::pair<int, std::string>> &queue, const std::vector<FileRead> &found, int last,
                      VerifyReport report)
{
    report.strangers = listing.strangers;
    std::map<int, DataTally::Found> bySerial;
    const std::string beyond = "not one of the " + std::to_string(last) + " files of the run";
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const auto &[serial, name] = queue[at];
        if (serial > last) {
            listing.faults.emplace(name, beyond);
            ++report.strangers;
            continue;
        }
        ++report.checked;
        if (found[at].fault.empty()) {
            ++report.whole;
            bySerial[serial] = DataTally::Whole;
            continue;
        }
        listing.faults.emplace(name, found[at].fault);
        report.unreadable += found[at].refused ? 1 : 0;
        bySerial[serial] = found[at].refused ? DataTally::Unread : DataTally::Damaged;
    }
    for (const auto &[serial, entry] : listing.standIns) {
        if (serial > last) {
            listing.faults.emplace(entry.name, "not a file a run writes");
            ++report.strangers;
        }
    }
    for (int serial = 1; serial <= last; ++serial) {
        if (listing.files.count(serial))
            continue;
        const auto standIn = listing.standIns.find(serial);
        listing.faults.emplace(standIn == listing.standIns.end() ? TestImage::fileName(serial) : standIn->second.name,
                               standIn == listing.standIns.end() ? "missing" : "missing: " + described(standIn->second.kind) + " stands in its place");
        ++report.missing;
        bySerial[serial] = DataTally::Missing;
    }
    for (const auto &[serial, kind] : bySerial)
        report.data.add(kind, TestImage::kFileSize);
    const auto highestKept = listing.files.upper_bound(last);
    report.highest = highestKept == listing.files.begin() ? 0 : std::prev(highestKept)->first;
    for (const auto &[name, fault] : listing.faults)
        report.faults.push_back(displayPath(name) + ": " + fault);
    return report;
}

} // namespace

const char kThroughCache[] = "; read through the device's cache: take the drive out and put it back, or run as root, for a check of the medium";

void DataTally::add(Found found, std::uint64_t bytes)
{
    if (found == Whole && firstLoss)
        lossesInOrder = false;
    if ((found == Damaged || found == Missing) && !firstLoss)
        firstLoss = total();
    (found == Whole ? whole : found == Damaged ? damaged : found == Missing ? missing : unread) += bytes;
}

void DataTally::append(const DataTally &later)
{
    lossesInOrder = lossesInOrder && later.lossesInOrder && !(firstLoss && later.whole > 0);
    if (!firstLoss && later.firstLoss)
        firstLoss = total() + *later.firstLoss;
    whole += later.whole;
    damaged += later.damaged;
    missing += later.missing;
    unread += later.unread;
    bytesRead += later.bytesRead;
    readSeconds += later.readSeconds;
}

std::string DataTally::verdict() const
{
    std::string said = "data: " + inDriveUnits(whole) + " of " + inDriveUnits(total()) + " whole, " + inDriveUnits(damaged) + " damaged, " + inDriveUnits(missing) +
                       " missing" + (unread > 0 ? ", " + inDriveUnits(unread) + " not readable" : "");
    said += bytesRead > 0 ? "; read at " + rateOf(bytesRead, readSeconds) : std::string("; nothing read");
    if (firstLoss)
        said += (lossesInOrder ? "; the losses start at " : "; the first loss at ") + inDriveUnits(*firstLoss) + " written" +
                (lossesInOrder ? "" : ", whole files after it");
    return said;
}

std::string VerifyReport::summary() const
{
    return plural(checked, "file", "files") + " checked: " + std::to_string(whole) + " whole, " + std::to_string(checked - whole - unreadable) +
           " faulty, " + (unreadable > 0 ? std::to_string(unreadable) + " could not be read, " : "") + std::to_string(missing) + " missing, " +
           std::to_string(strangers) + " other entries, highest serial " + (highest > 0 ? TestImage::fileName(highest).substr(0, 4) : "none") +
           (fromTheMedium ? "" : kThroughCache);
}

VerifyReport verifyFolder(const Folder &folder, int readers, int count)
{
    // The listing first, so that a folder that cannot be read says so.
    Listing listing = listed(folder.entries());
    // A check right after a run or a copy proves what the disk holds, not what memory still does.
    writeOutVolume(folder);
    VerifyReport report;
    const std::vector<std::pair<int, std::string>> queue(listing.files.begin(), listing.files.end());
    // A drive taken out and put back since its files were written holds none of them in its cache.
    report.fromTheMedium = dropDeviceCache(folder) || appearedSinceWritten(folder, [&] {
                               std::vector<std::string> names;
                               for (const auto &[serial, name] : queue)
                                   names.push_back(name);
                               return names;
                           }());

    std::vector<FileRead> found(queue.size());
    Reading reading(folder, queue, found);
    reading.all(readers, report.data);
    report.run = runOfMost(found);
    reading.againstRun(report.run);
    return reported(listing, queue, found, lastSerialOf(count, report.run, listing.files), std::move(report));
}

std::string VolumeReport::summary() const
{
    return plural(folders, "folder", "folders") + " checked: " + std::to_string(whole) + " whole, " + std::to_string(faulty) + " faulty, " +
           std::to_string(unreadable) + " unreadable, " + (empty > 0 ? std::to_string(empty) + " empty, " : "") +
           plural(runsMissing, "run", "runs") + " missing, " + std::to_string(outOfPlace) + " out of place" +
           (throughCache == 0 ? "" : kThroughCache);
}

bool holdsRuns(const Folder &folder)
{
    bool runs = false;
    for (const Folder::Entry &entry : folder.entries()) {
        if (TestImage::serialOf(entry.name) != 0)
            return false;
        runs = runs || (runFolderNumber(entry.name) && entry.kind == Folder::Entry::Folder);
    }
    return runs;
}

VolumeReport verifyVolume(const Folder &volume, int readers)
{
    std::map<int, std::string> names; // by number, so that folders come in the order of their runs
    for (const Folder::Entry &entry : volume.entries())
        if (const std::optional<int> number = runFolderNumber(entry.name); number && entry.kind == Folder::Entry::Folder)
            names.emplace(*number, entry.name);

    VolumeReport report;
    // The unique runs found, by fill: the runs of one fill take its first seed plus their place.
    std::map<std::uint32_t, std::vector<std::pair<std::string, RunMark>>> fills;
    std::vector<std::uint32_t> fillOrder;
    for (const auto &[number, name] : names) {
        ++report.folders;
        try {
            const VerifyReport run = verifyFolder(volume.openFolder(name), readers);
            if (run.checked == 0 && run.faults.empty()) {
                // A run refused, or stopped before its first file: nothing of it to lose. Where a
                // fill's run belongs here, the marks of the runs around it say so.
                report.lines.push_back(displayPath(name) + ": empty");
                ++report.empty;
                continue;
            }
            for (const std::string &fault : run.faults)
                report.lines.push_back(displayPath(name + kPathSeparator) + fault);
            report.lines.push_back(displayPath(name) + ": " + run.summary());
            ++(run.allWhole() ? report.whole : run.anyDamage() ? report.faulty : report.unreadable);
            report.throughCache += run.fromTheMedium ? 0 : 1;
            report.data.append(run.data);
            if (run.run.seed != 0 && run.run.mark != 0) {
                const RunMark mark = RunMark::of(run.run.mark);
                const std::uint32_t fill = run.run.seed - std::uint32_t(mark.place);
                if (!fills.count(fill))
                    fillOrder.push_back(fill);
                fills[fill].emplace_back(name, mark);
            }
        } catch (const BatchError &error) {
            report.lines.push_back(displayPath(name) + ": " + error.what());
            ++report.unreadable;
        }
    }
    for (const std::uint32_t fill : fillOrder) {
        const auto &runs = fills[fill];
        int expected = 0;    // the place of the run that should come next
        std::size_t furthest = 0; // the run of the highest place found
        for (std::size_t at = 0; at < runs.size(); ++at) {
            const auto &[name, mark] = runs[at];
            const std::string which = displayPath(name) + ": run " + std::to_string(mark.place + 1) + " of its fill";
            if (mark.place > expected) {
                const int gap = mark.place - expected;
                report.lines.push_back(which + "; " + (gap == 1 ? "run " + std::to_string(expected + 1) + " is"
                                                                 : "runs " + std::to_string(expected + 1) + " to " + std::to_string(mark.place) + " are") +
                                       " missing before it");
                report.runsMissing += gap;
            } else if (mark.place < expected) {
                report.lines.push_back(which + ", again or out of order, after run " + std::to_string(expected));
                ++report.outOfPlace;
            }
            if (mark.place + 1 > expected)
                furthest = at, expected = mark.place + 1;
        }
        if (runs[furthest].second.followed) {
            report.lines.push_back(displayPath(runs[furthest].first) + ": run " + std::to_string(expected) +
                                   " of its fill, which says another follows it; the runs after it are missing");
            ++report.runsMissing;
        }
    }
    return report;
}
