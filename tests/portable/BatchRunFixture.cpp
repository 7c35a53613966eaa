/*
 * Runs batches beside a temporary program folder and reads back what they leave on disk. The
 * environment takes its times, free space and probe failure from the fixture's fields, so a test
 * sets those before it runs. The probe notes its call in the host's own list, which lets a test
 * check its order among the host's calls.
 */
#include "BatchRunFixture.h"

#include "TestImage.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A missing folder gives an empty list, just as an empty one does. Without filesOnly an entry's
// type is not asked for, so a link to itself is listed and not followed.
std::vector<std::string> sortedNames(const fs::path &folder, bool filesOnly)
{
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto &entry : fs::directory_iterator(folder, missing))
        if (!filesOnly || entry.is_regular_file())
            names.push_back(TempFolder::bytesOf(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

BatchEnvironment BatchRunTest::environment()
{
    return {program.path(),
            [this] {
                // Each reading uses up a time, and times must not be empty here: a test refills it
                // before another full run.
                const std::string time = times.front();
                times.erase(times.begin());
                return time;
            },
            [this](const Folder &folder) {
                host.calls.push_back("freeDiskMegabytes " + displayPath(folder.path()));
                if (probeError)
                    throw BatchError(*probeError);
                return free;
            }};
}

std::vector<std::string> BatchRunTest::filesIn(const std::string &name) const
{
    return sortedNames(program.native() / TempFolder::pathOf(name), true);
}

std::vector<std::string> BatchRunTest::entriesBesideTheProgram() const
{
    return sortedNames(program.native(), false);
}

std::uint64_t BatchRunTest::sizeOf(const std::string &folder, const std::string &file) const
{
    std::error_code missing;
    const std::uintmax_t size = fs::file_size(program.native() / TempFolder::pathOf(folder) / file, missing);
    // 0 differs from kFileSize, so a file that cannot be measured does not count as whole.
    return missing ? 0 : size;
}

BatchOutcome BatchRunTest::run(const BatchEnvironment &changed)
{
    // The count is converted before runBatch is entered: a bad one throws with no outcome for the
    // host to record.
    const BatchOutcome outcome = runBatch(host, changed, ImageCount::valueOf(host.count));
    host.ended(outcome);
    return outcome;
}

std::string BatchRunTest::runError(const BatchEnvironment &changed)
{
    try {
        const BatchOutcome outcome = run(changed);
        return outcome.kind == BatchOutcome::Failed ? outcome.reason : "no error";
    } catch (const BatchError &error) {
        return error.what(); // the count, which the window reads before a run
    }
}

// Takes 0 to 999, padded to three digits (7 makes kuzu007); a fourth digit would wrap the unsigned
// subtraction.
void BatchRunTest::makeFolders(std::initializer_list<int> numbers) const
{
    for (int number : numbers) {
        const std::string digits = std::to_string(number);
        ASSERT_TRUE(fs::create_directory(program.native() / ("kuzu" + std::string(3 - digits.size(), '0') + digits)));
    }
}

std::vector<std::string> serialNames(int count)
{
    std::vector<std::string> names;
    for (int serial = 1; serial <= count; ++serial)
        names.push_back(TestImage::fileName(serial));
    return names;
}
