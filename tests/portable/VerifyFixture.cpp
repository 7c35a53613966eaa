/*
 * Writes a run into the temporary program folder through runBatch, checks its kuzu000 through
 * verifyFolder, and reads or overwrites single bytes between the two.
 */
#include "VerifyFixture.h"

#include "BatchRun.h"
#include "Folder.h"

#include <fstream>

void VerifyTest::write(int count, std::uint32_t seed)
{
    BatchHost nobody;
    BatchEnvironment environment{program.path(), [] { return std::string("9:05:07"); }, [](const Folder &) { return 100000; }};
    environment.seed = seed;
    // A fatal failure here leaves write() alone; the calling test goes on.
    ASSERT_EQ(runBatch(nobody, environment, count).kind, BatchOutcome::Written);
}

VerifyReport VerifyTest::verify(int count) const
{
    return verifyFolder(Folder::open(program / "kuzu000"), 2, count);
}

char VerifyTest::byteAt(const std::string &name, std::uint64_t offset) const
{
    std::ifstream file(path(name), std::ios::binary);
    file.seekg(std::streamoff(offset));
    char byte = 0;
    EXPECT_TRUE(file.get(byte)) << name;
    return byte;
}

void VerifyTest::patch(const std::string &name, std::uint64_t offset, char value) const
{
    // Opening with in as well as out keeps the file's contents; out alone would empty it before
    // the one byte is put.
    std::fstream file(path(name), std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(file.is_open()) << name;
    file.seekp(std::streamoff(offset));
    file.put(value);
}
