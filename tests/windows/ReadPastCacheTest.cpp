// Reads past the cache as Windows takes them: the test build's OS unit goes through StrictWin32,
// which refuses any read Windows would refuse with FILE_FLAG_NO_BUFFERING.

#include "Folder.h"
#include "Pages.h"
#include "ReadingPastCache.h"
#include "StrictWin32.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The volume's sector size, which the rules hold reads to, and what its storage query says of it
// (0: the query fails, as under Wine).
struct ReadCase
{
    std::size_t sector;
    std::size_t reported;
    std::size_t fileSize;
    std::size_t capacity;
};

void PrintTo(const ReadCase &c, std::ostream *out)
{
    *out << "sector " << c.sector << " (the query says " << (c.reported ? std::to_string(c.reported) : "nothing")
         << "), file " << c.fileSize << ", capacity " << c.capacity;
}

class ReadPastCache : public testing::TestWithParam<ReadCase>
{
protected:
    void TearDown() override { setStrictSectorSize(4096); }
};

} // namespace

// The rules are in force: an unbuffered read of the size and place a file's end leaves is refused.
TEST(StrictWin32, RefusesAnUnalignedReadPastTheCache)
{
    TempFolder dir;
    std::ofstream(dir.native() / "f", std::ios::binary) << std::string(5000, 'x');
    const std::wstring path = (dir.native() / "f").wstring();
    const HANDLE file = strictCreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_NO_BUFFERING, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const Pages buffer = allocatePages(8192);
    DWORD got = 0;
    EXPECT_FALSE(strictReadFile(file, buffer.get(), 904, &got, nullptr));
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(strictReadFile(file, buffer.get() + 904, 4096, &got, nullptr));
    ASSERT_TRUE(strictReadFile(file, buffer.get(), 8192, &got, nullptr));
    EXPECT_EQ(got, 5000u);
    // The read that would follow the short one starts off a sector in the file.
    EXPECT_FALSE(strictReadFile(file, buffer.get(), 4096, &got, nullptr));
    strictCloseHandle(file);
}

// Every size of file against every sector size a volume has, with the capacity --verify gives
// (the file and a byte more, in whole 4096s) and one that holds less than the file; and volumes
// whose storage query says less than their sectors are, or fails. The file comes in one read (none when it is empty), and
// at most one more through memory of its own where the volume's sectors are larger than 4096.
TEST_P(ReadPastCache, TakesWholeSectorsAndStopsAtTheEnd)
{
    const ReadCase c = GetParam();
    setStrictSectorSize(c.sector, c.reported);
    TempFolder dir;
    std::vector<unsigned char> bytes(c.fileSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 + i / 4096);
    std::ofstream(dir.native() / "0001.bmp", std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    const Folder folder = Folder::open(dir.path());
    const Pages read = allocatePages(c.capacity);
    const int refusedBefore = strictRefusals();
    takeStrictTransfers();
    std::uint64_t size = 0;
    EXPECT_NO_THROW(size = readFile(folder, "0001.bmp", read.get(), c.capacity));
    const std::vector<std::size_t> reads = takeStrictTransfers();
    std::printf("reads past the cache:%s", reads.empty() ? " none" : "");
    for (std::size_t asked : reads)
        std::printf(" %zu (%s)", asked, asked % 4096 ? "not whole 4096s" : (std::to_string(asked / 4096) + " x 4096").c_str());
    std::printf("\n");
    ASSERT_EQ(size, c.fileSize);
    EXPECT_EQ(strictRefusals(), refusedBefore);
    EXPECT_LE(reads.size(), c.sector > kReadAlignment ? 2u : 1u);
    const std::size_t held = std::min(c.capacity, c.fileSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(held), read.get()));
}

INSTANTIATE_TEST_SUITE_P(
    SectorsAndSizes, ReadPastCache,
    testing::Values(ReadCase{512, 512, 0, 4096}, ReadCase{512, 512, 1, 4096}, ReadCase{512, 512, 2116854, 2117632},
                    ReadCase{4096, 4096, 4095, 4096}, ReadCase{4096, 4096, 4096, 8192}, ReadCase{4096, 4096, 4097, 8192},
                    ReadCase{4096, 4096, 2116854, 2117632}, ReadCase{4096, 4096, 2116854, 1048576},
                    // 4096-byte sectors said to be 512 (emulation, a USB bridge), or not said at all.
                    ReadCase{4096, 512, 2116854, 2117632}, ReadCase{4096, 512, 5000, 8192},
                    ReadCase{4096, 0, 2116854, 2117632}, ReadCase{4096, 0, 1, 4096}, ReadCase{4096, 0, 2116854, 1048576},
                    // Sectors larger than the alignment callers promise: the last part through memory of its own.
                    ReadCase{8192, 8192, 2116854, 2117632}, ReadCase{8192, 8192, 12288, 12288},
                    ReadCase{65536, 65536, 5000, 8192}));
