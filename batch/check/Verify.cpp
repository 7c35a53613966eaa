#include "Verify.h"

#include "BatchError.h"
#include "FileCheck.h"
#include "Durability.h"
#include "Folder.h"
#include "Pages.h"
#include "ReadingPastCache.h"

#include <algorithm>
#include <atomic>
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

} // namespace

const char kThroughCache[] = "; read through the device's cache: unmount and mount again, or run as root, for a check of the medium";

std::string VerifyReport::summary() const
{
    return std::to_string(checked) + " files checked: " + std::to_string(whole) + " whole, " + std::to_string(checked - whole) +
           " faulty, " + std::to_string(missing) + " missing, " + std::to_string(strangers) + " other entries, highest serial " +
           (highest > 0 ? TestImage::fileName(highest).substr(0, 4) : "none") + (fromTheMedium ? "" : kThroughCache);
}

VerifyReport verifyFolder(const Folder &folder, int readers, int count)
{
    // The listing first, so that a folder that cannot be read says so.
    const std::vector<Folder::Entry> entries = folder.entries();
    // A check right after a run or a copy proves what the disk holds, not what memory still does.
    writeOutVolume(folder);
    VerifyReport report;
    report.fromTheMedium = dropDeviceCache(folder);
    std::map<std::string, std::string> faults; // by name, so that lines come in the order of the names
    std::map<int, std::string> files;
    std::map<int, const Folder::Entry *> standIns; // not files, under a file's name
    for (const Folder::Entry &entry : entries) {
        const int serial = TestImage::serialOf(entry.name);
        if (serial == 0) {
            faults.emplace(entry.name, "not a file a run writes");
            ++report.strangers;
        } else if (!entry.isFile) {
            standIns.emplace(serial, &entry);
        } else {
            files.emplace(serial, entry.name);
        }
    }

    const std::vector<std::pair<int, std::string>> queue(files.begin(), files.end());
    std::vector<std::string> found(queue.size());
    std::vector<RunId> runs(queue.size()); // as each file's header says
    // Each file is first held against the run its own header names: one read, whatever the run.
    const auto checkFile = [&](FileCheck &check, const Pages &buffer, std::size_t at, std::optional<RunId> run) {
        try {
            const std::uint64_t size = readFile(folder, queue[at].second, buffer.get(), readCapacityFor(TestImage::kFileSize));
            runs[at] = size >= BmpFile::kHeaderSize ? RunId::of(buffer.get()) : RunId{};
            found[at] = check.check(queue[at].first, run.value_or(runs[at]), buffer.get(), size);
        } catch (const ReadFailure &failure) {
            found[at] = "offset " + std::to_string(failure.offset) + ": " + failure.what();
        } catch (const BatchError &error) {
            found[at] = error.what();
        }
    };
    const auto newBuffer = [] { return allocatePages(TestImage::kFileSize + kReadAlignment); };
    std::atomic<std::size_t> next{0};
    std::mutex shortage;
    std::optional<std::string> shortOf; // what a reader could not get, memory most likely
    {
        std::vector<std::jthread> threads;
        const auto read = [&] {
            try {
                FileCheck check;
                const Pages buffer = newBuffer();
                for (std::size_t at; (at = next++) < queue.size();)
                    checkFile(check, buffer, at, std::nullopt);
            } catch (const std::exception &failure) {
                next = queue.size(); // the others stop too: the check cannot be whole
                const std::lock_guard lock(shortage);
                shortOf = describeFailure("Cannot prepare a reader", failure);
            }
        };
        try {
            for (int i = 0; i < std::clamp(readers, 1, std::max<int>(int(queue.size()), 1)); ++i)
                threads.emplace_back(read);
        } catch (const std::exception &failure) {
            next = queue.size();
            throw BatchError(describeFailure("Cannot start a reader thread", failure));
        }
    }
    if (shortOf)
        throw BatchError(*shortOf);
    // The folder's run is the one most of its files name and bear out, whole; a file naming another
    // is held against it. Files that name a run but do not hold it have no say: on a drive that
    // lost most of what it was given, the zeroed or garbled files must not outvote the whole ones
    // and make those "from another run". Only where no file is whole do the names alone decide.
    std::map<RunId, int> named;
    for (std::size_t at = 0; at < queue.size(); ++at)
        if (found[at].empty())
            ++named[runs[at]];
    if (named.empty())
        for (const RunId &run : runs)
            ++named[run];
    const auto mostNamed = std::max_element(named.begin(), named.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    if (mostNamed != named.end()) {
        report.run = mostNamed->first;
        FileCheck check;
        const Pages buffer = newBuffer();
        for (std::size_t at = 0; at < queue.size(); ++at)
            if (runs[at] != report.run)
                checkFile(check, buffer, at, report.run);
    }

    // Where the run ends: as asked, as a unique run's files say (those written before runs were
    // marked say nothing), or else at the highest file found.
    const int marked = RunMark::of(report.run.mark).count;
    const int last = count > 0 ? count : report.run.seed != 0 && marked > 0 ? marked : files.empty() ? 0 : files.rbegin()->first;
    const std::string beyond = "not one of the " + std::to_string(last) + " files of the run";
    for (std::size_t at = 0; at < queue.size(); ++at) {
        if (queue[at].first > last) {
            faults.emplace(queue[at].second, beyond);
            ++report.strangers;
        } else {
            ++report.checked;
            if (found[at].empty())
                ++report.whole;
            else
                faults.emplace(queue[at].second, found[at]);
        }
    }
    for (const auto &[serial, entry] : standIns) {
        if (serial > last) {
            faults.emplace(entry->name, "not a file a run writes");
            ++report.strangers;
        }
    }
    for (int serial = 1; serial <= last; ++serial) {
        if (files.count(serial))
            continue;
        const auto standIn = standIns.find(serial);
        faults.emplace(standIn == standIns.end() ? TestImage::fileName(serial) : standIn->second->name,
                       standIn == standIns.end() ? "missing" : "missing: " + described(standIn->second->kind) + " stands in its place");
        ++report.missing;
    }
    const auto highestKept = files.upper_bound(last);
    report.highest = highestKept == files.begin() ? 0 : std::prev(highestKept)->first;
    for (const auto &[name, fault] : faults)
        report.faults.push_back(displayPath(name) + ": " + fault);
    return report;
}

std::string VolumeReport::summary() const
{
    return plural(folders, "folder", "folders") + " checked: " + std::to_string(whole) + " whole, " + std::to_string(faulty) + " faulty, " +
           std::to_string(unreadable) + " unreadable, " + plural(runsMissing, "run", "runs") + " missing, " + std::to_string(outOfPlace) +
           " out of place" + (throughCache == 0 ? "" : kThroughCache);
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
            for (const std::string &fault : run.faults)
                report.lines.push_back(displayPath(name + kPathSeparator) + fault);
            report.lines.push_back(displayPath(name) + ": " + run.summary());
            ++(run.allWhole() ? report.whole : report.faulty);
            report.throughCache += run.fromTheMedium ? 0 : 1;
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
