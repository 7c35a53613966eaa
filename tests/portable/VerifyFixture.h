#pragma once

#include "Verify.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

// A run's files, written as a run writes them into kuzu000 beside a temporary "program", to be
// checked and then damaged.
class VerifyTest : public testing::Test
{
public: // the damage tables reach in, too
    void write(int count, std::uint32_t seed = 0);
    std::filesystem::path path(const std::string &name) const { return program.native() / "kuzu000" / name; }
    VerifyReport verify(int count = 0) const;
    char byteAt(const std::string &name, std::uint64_t offset) const;
    void patch(const std::string &name, std::uint64_t offset, char value) const;

    TempFolder program;
};

// The byte offset of one channel of pixel (x, y) in a file; rows are stored bottom first.
constexpr std::uint64_t offsetOf(int x, int y, int channel)
{
    return 54 + std::uint64_t(629 - y) * 3360 + std::uint64_t(x) * 4 + std::uint64_t(channel);
}
