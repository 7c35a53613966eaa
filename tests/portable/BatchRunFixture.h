#pragma once

#include "BatchError.h"
#include "BatchRun.h"
#include "Folder.h"
#include "RecordingHost.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr std::uint64_t kFileSize = 2116854;
inline const std::string kCaption = "どうでもいいけど";

// A run beside a temporary "program", with a clock that says 9:05:07 and then 9:06:52
// and a free-space probe that reports `free` and notes that it was asked.
class BatchRunTest : public testing::Test
{
protected:
    BatchEnvironment environment();

    std::string programFolder() const { return program.path() + separator(); }
    std::string batchFolder(const std::string &name) const { return program / name; }
    // The plain files in the folder name beside the program, by name.
    std::vector<std::string> filesIn(const std::string &name) const;
    std::vector<std::string> entriesBesideTheProgram() const;
    std::uint64_t sizeOf(const std::string &folder, const std::string &file) const;

    // A run of the host's count, as a window starts one, with the box it ends with recorded.
    BatchOutcome run(const BatchEnvironment &changed);
    BatchOutcome run() { return run(environment()); }
    // The failure a run ended with, as its error box says it; "no error" when it did not fail.
    std::string runError() { return runError(environment()); }
    std::string runError(const BatchEnvironment &changed);
    void makeFolders(std::initializer_list<int> numbers) const;

    TempFolder program;
    RecordingHost host{"3"};
    std::int32_t free = 100000;
    std::optional<std::string> probeError;
    std::vector<std::string> times{"9:05:07", "9:06:52"};
};

// 0001.bmp to count.
std::vector<std::string> serialNames(int count);
