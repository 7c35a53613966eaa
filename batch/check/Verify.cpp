#include "Verify.h"

#include "BatchError.h"
#include "FileCheck.h"
#include "Folder.h"
#include "TestImage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The serial a run would have written as name, or 0 for a name no run writes.
int serialOf(const Folder::Entry &entry)
{
    return entry.isFile ? TestImage::serialOf(entry.name) : 0;
}

} // namespace

std::string VerifyReport::summary() const
{
    return std::to_string(checked) + " files checked: " + std::to_string(whole) + " whole, " + std::to_string(checked - whole) +
           " faulty, " + std::to_string(missing) + " missing, " + std::to_string(strangers) + " other entries, highest serial " +
           (highest > 0 ? TestImage::fileName(highest).substr(0, 4) : "none");
}

VerifyReport verifyFolder(const Folder &folder, int readers, int count)
{
    // A check right after a run or a copy proves what the disk holds, not what memory still does.
    folder.writeOut();
    VerifyReport report;
    std::map<std::string, std::string> faults; // by name, so that lines come in the order of the names
    std::map<int, std::string> files;
    for (const Folder::Entry &entry : folder.entries()) {
        const int serial = serialOf(entry);
        if (serial == 0) {
            faults.emplace(entry.name, "not a file a run writes");
            ++report.strangers;
        } else if (count > 0 && serial > count) {
            faults.emplace(entry.name, "not one of the " + std::to_string(count) + " files of the run");
            ++report.strangers;
        } else {
            files.emplace(serial, entry.name);
        }
    }
    report.highest = files.empty() ? 0 : files.rbegin()->first;
    for (int serial = 1; serial <= (count > 0 ? count : report.highest); ++serial) {
        if (!files.count(serial)) {
            faults.emplace(TestImage::fileName(serial), "missing");
            ++report.missing;
        }
    }

    const std::vector<std::pair<int, std::string>> queue(files.begin(), files.end());
    std::vector<std::string> found(queue.size());
    std::vector<std::uint32_t> seeds(queue.size()); // as each file's header says
    // Each file is first held against the run its own header names: one read, whatever the run.
    const auto checkFile = [&](FileCheck &check, const Pages &buffer, std::size_t at, std::optional<std::uint32_t> seed) {
        // Room for a whole file and a byte more, in the whole blocks that reads past memory take.
        constexpr std::size_t kCapacity = (TestImage::kFileSize + Folder::kReadAlignment) / Folder::kReadAlignment * Folder::kReadAlignment;
        try {
            const std::uint64_t size = folder.readFile(queue[at].second, buffer.get(), kCapacity);
            seeds[at] = size >= BmpFile::kHeaderSize ? BmpFile::reservedOf(buffer.get()) : 0;
            found[at] = check.check(queue[at].first, seed.value_or(seeds[at]), buffer.get(), size);
        } catch (const BatchError &error) {
            found[at] = error.what();
        }
    };
    const auto newBuffer = [] { return allocatePages(TestImage::kFileSize + Folder::kReadAlignment); };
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
    // The folder's run is the one most of its files name; a file naming another is held against it.
    std::map<std::uint32_t, int> runs;
    for (std::uint32_t seed : seeds)
        ++runs[seed];
    const auto mostNamed = std::max_element(runs.begin(), runs.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    if (mostNamed != runs.end()) {
        FileCheck check;
        const Pages buffer = newBuffer();
        for (std::size_t at = 0; at < queue.size(); ++at)
            if (seeds[at] != mostNamed->first)
                checkFile(check, buffer, at, mostNamed->first);
    }
    for (std::size_t at = 0; at < queue.size(); ++at)
        if (!found[at].empty())
            faults.emplace(queue[at].second, found[at]);

    report.checked = int(queue.size());
    report.whole = report.checked - int(std::count_if(found.begin(), found.end(), [](const std::string &f) { return !f.empty(); }));
    for (const auto &[name, fault] : faults)
        report.faults.push_back(displayPath(name) + ": " + fault);
    return report;
}
