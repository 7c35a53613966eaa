/*
 * Checks against real temporary folders how paths are shown in messages, and how folders are
 * opened, made, removed and listed and files written into them and read back. Most tests open a
 * Folder on a fresh TempFolder, act through it, then look at the result with std::filesystem, so
 * the code under test does not vouch for itself. Where a refusal is expected, failureOf turns the
 * exception into text to compare. The tests of taken names share plantEverything, which fills the
 * folder with entries that must be neither replaced nor followed.
 */
#include "Folder.h"

#include "BatchError.h"
#include "Durability.h"
#include "FileWriting.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "ReadingPastCache.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include "PosixCalls.h"

#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// Gives the message of the runtime_error thrown, or "no error", which matches no expected message,
// so an action that wrongly succeeds fails the comparison. An exception of another type passes
// through and fails the test.
std::string failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return "no error";
}

// A set, because directory_iterator promises no order. Names go through bytesOf to be UTF-8 on
// Windows too.
std::set<std::string> namesIn(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(TempFolder::bytesOf(entry.path().filename()));
    return names;
}

struct ShownCase
{
    std::string path;
    const char *shown;
};

class DisplayPath : public testing::TestWithParam<ShownCase>
{
};

TEST_P(DisplayPath, KeepsUtf8AndEscapesEveryOtherByte)
{
    EXPECT_EQ(displayPath(GetParam().path), GetParam().shown);
}

// Escaping works byte by byte: in the Shift-JIS case 0x65, 0x58 and 0x67 are plain ASCII and come
// out as e, X and g, and only each 0x83 is escaped. Off Windows a typed backslash becomes \x5C, so
// a name spelled with the characters \xE9 cannot be mistaken for the byte 0xE9.
const ShownCase kShown[] = {
    {"/home/u/tools/", "/home/u/tools/"},
    {"/home/u/テスト dir/", "/home/u/テスト dir/"},
    {"/home/u/caf\xE9/", "/home/u/caf\\xE9/"},                     // Latin-1
    {"/old/\x83\x65\x83\x58\x83\x67/", "/old/\\x83e\\x83X\\x83g/"}, // テスト in Shift-JIS
#ifdef _WIN32
    {"C:\\a\\xE9\\", "C:\\a\\xE9\\"}, // the separator, which no name holds
#else
    {"/a\\xE9/", "/a\\x5CxE9/"}, // typed, not a byte
#endif
    {"/a\nb/", "/a\\x0Ab/"},
    {"/\xC0\xAF/", "/\\xC0\\xAF/"},          // overlong '/'
    {"/\xED\xA0\x80/", "/\\xED\\xA0\\x80/"}, // a surrogate
    {"/\xE3\x83", "/\\xE3\\x83"},            // cut short
    {"/\xF0\x9F\x93\x81/", "/\xF0\x9F\x93\x81/"},
};

// Without a name generator the cases are numbered by position, so a row added in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, DisplayPath, testing::ValuesIn(kShown));

TEST(DisplayPath, NamesAFolderWithoutItsSeparatorButARoot)
{
    const std::string s = separator();
    // Each row is a folder, a name in it and the text shown. With no name the ending separator
    // goes, but a root keeps it: on Windows "C:" alone would mean the current folder of that
    // drive.
    const std::pair<std::pair<std::string, std::string>, std::string> table[] = {
        {{s, ""}, s},
        {{s + "x" + s, ""}, s + "x"},
        {{s + "x" + s, "0001.bmp"}, s + "x" + s + "0001.bmp"},
        {{s + "caf\xE9" + s, ""}, s + "caf\\xE9"},
#ifdef _WIN32
        {{"C:\\", ""}, "C:\\"},
        {{"C:\\x\\", ""}, "C:\\x"},
#endif
    };
    for (const auto &[given, shown] : table)
        EXPECT_EQ(displayPath(given.first, given.second), shown) << given.first;
}

TEST(Folder, AFolderThatCannotBeOpenedNamesItselfAndTheReason)
{
    TempFolder dir;
#ifdef _WIN32
    // Windows names are UTF-16: any name the engine is given is UTF-8.
    const std::string failure = failureOf([&] { Folder::open(dir / "gone\xC3\xA9"); });
    EXPECT_TRUE(failure.starts_with("Cannot open folder \"" + (dir / "gone\xC3\xA9") + "\". ")) << failure;
    // The message must be longer than its opening, so an empty reason fails here; the reason's
    // wording is not compared.
    EXPECT_GT(failure.size(), ("Cannot open folder \"" + (dir / "gone\xC3\xA9") + "\". ").size()) << failure;
#else
    // 0xE9 with no continuation byte after it is not UTF-8, so the message shows it escaped, while
    // the folder is looked up by the raw byte.
    EXPECT_EQ(failureOf([&] { Folder::open(dir / "gone\xE9"); }),
              "Cannot open folder \"" + dir.path() + "/gone\\xE9\". No such file or directory");
#endif
}

// What another user may plant at a name, in a folder both may write to.
std::vector<std::string> plantEverything(const TempFolder &dir)
{
    fs::create_directory(dir.native() / "taken");
    // One byte, so a size still 1 afterwards shows that the file was neither emptied nor added to.
    std::ofstream(dir.native() / "file").put('x');
    std::vector<std::string> taken{"taken", "file"};
#ifndef _WIN32
    // Only the target of linkToAFile, and so left out of the names returned.
    std::ofstream(dir.native() / "victim").put('v');
    fs::create_directory_symlink(dir.native() / "taken", dir.native() / "link");
    fs::create_symlink(dir.native() / "victim", dir.native() / "linkToAFile");
    // Nothing here makes "nowhere": if it exists later, something was created through the link.
    fs::create_symlink(dir.native() / "nowhere", dir.native() / "dangling");
    // The link names itself, so following it can never end.
    fs::create_symlink("loop", dir.native() / "loop");
    ::mkfifo((dir.native() / "fifo").c_str(), 0666);
    taken.insert(taken.end(), {"link", "linkToAFile", "dangling", "loop", "fifo"});
#endif
    return taken;
}

TEST(Folder, MakeFolderRefusesEveryNameThatExists)
{
    TempFolder dir;
    const Folder folder = Folder::open(dir.path());
    for (const std::string &name : plantEverything(dir)) {
        const std::string failure = failureOf([&] { folder.makeFolder(name); });
        EXPECT_TRUE(failure.starts_with("Cannot create folder \"" + (dir / name) + "\". ")) << failure;
        // The same taken name must give a false answer here, not an exception, which would escape
        // and fail the test.
        EXPECT_FALSE(folder.makeFolderIfFree(name)) << name;
    }
#ifndef _WIN32
    // The link itself counts as the name being taken: the reason is not the one for too many
    // links, which following it would give.
    EXPECT_EQ(failureOf([&] { folder.makeFolder("loop"); }), "Cannot create folder \"" + (dir / "loop") + "\". File exists");
    EXPECT_FALSE(fs::exists(dir.native() / "nowhere")) << "made through a dangling link";
#endif

    // A name not planted must succeed, which shows that the refusals above came from the names and
    // not from the folder.
    const Folder made = folder.makeFolder("free");
    EXPECT_EQ(made.path(), (dir / "free") + separator());
    EXPECT_TRUE(fs::is_directory(dir.native() / "free"));
}

// A file is always created new: whatever stands at its name is a failure naming it, and nothing
// is written through a link.
TEST(Folder, WriteFileRefusesEveryNameThatExists)
{
    TempFolder dir;
    const Folder folder = Folder::open(dir.path());
    const std::vector<std::string> planted = plantEverything(dir);
#ifndef _WIN32
    // The pipe's reading end, held so that a write that opened the pipe would find a reader at
    // once and fail the test, rather than wait for one until the test's time runs out.
    const Descriptor pipe(::open((dir.native() / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // Opening the reading end with O_NONBLOCK succeeds though there is no writer yet.
    ASSERT_GE(pipe.get(), 0);
#endif
    const unsigned char bytes[] = {1, 2, 3};
    for (const std::string &name : planted) {
        const std::string failure = failureOf([&] { writeFile(folder, name, bytes, sizeof bytes, 2); });
        EXPECT_TRUE(failure.starts_with("Cannot create file \"" + (dir / name) + "\". ")) << failure;
    }
    EXPECT_EQ(fs::file_size(dir.native() / "file"), 1u);
#ifndef _WIN32
    EXPECT_EQ(failureOf([&] { writeFile(folder, "file", bytes, sizeof bytes, 2); }),
              "Cannot create file \"" + (dir / "file") + "\". File exists");
    EXPECT_EQ(fs::file_size(dir.native() / "victim"), 1u) << "written through a link";
    EXPECT_FALSE(fs::exists(dir.native() / "nowhere")) << "made through a dangling link";
    unsigned char through[sizeof bytes];
    // An empty pipe gives 0 with no writer and -1 with one still open; only bytes that arrived
    // make the result positive.
    EXPECT_LE(::read(pipe.get(), through, sizeof through), 0) << "written through a named pipe";
#endif
}

#ifndef _WIN32
// A folder is walked into as listed: whatever else stands at its name, a link to a folder
// included, is a failure naming it. (Windows opens a file as a folder's handle, and a link as itself.)
TEST(Folder, OpensOnlyAFolderInIt)
{
    TempFolder dir;
    const Folder folder = Folder::open(dir.path());
    for (const std::string &name : plantEverything(dir)) {
        // The one real folder among the planted names, opened after the loop; "link" points to it
        // and must still be refused.
        if (name == "taken")
            continue;
        const std::string failure = failureOf([&] { folder.openFolder(name); });
        EXPECT_TRUE(failure.starts_with("Cannot open folder \"" + (dir / name) + "\". ")) << failure;
    }
    EXPECT_EQ(folder.openFolder("taken").path(), (dir / "taken") + separator());
}
#endif

TEST(Folder, RemovesAFolderOnlyWhileItIsEmpty)
{
    TempFolder dir;
    const Folder folder = Folder::open(dir.path());
    {
        // Held only within this block, so that no Folder object for it is left when the removals
        // run.
        const Folder full = folder.makeFolder("full");
        const unsigned char bytes[] = {1};
        writeFile(full, "0001.bmp", bytes, sizeof bytes, 1);
        (void)folder.makeFolder("empty");
    }
    // A folder with a file in it is left alone without an exception, which would fail the test
    // here.
    folder.removeEmptyFolder("full");
    folder.removeEmptyFolder("empty");
    EXPECT_EQ(namesIn(dir.native()), std::set<std::string>{"full"});
}

TEST(Folder, WritesThePiecesInOrderAndReadsThemBackFromTheMedium)
{
    TempFolder dir;
    const Folder folder = Folder::open(dir.path());
    std::vector<unsigned char> bytes(100000);
    // i * 7 alone repeats every 256 bytes, so 4096-byte pieces in the wrong order would look
    // alike. The second term adds one for each 256 bytes: byte 0 is 0 and byte 4096 is 16.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 256);
    std::vector<std::pair<std::size_t, std::size_t>> handed;
    ASSERT_TRUE(writeFile(folder, "0001.bmp", bytes.data(), bytes.size(), 4096,
                                 [&](std::size_t from, std::size_t to) { handed.emplace_back(from, to); }));
    EXPECT_EQ(handed.front(), std::make_pair(std::size_t(0), std::size_t(4096)));
    // The ranges handed over are half open: the first is 0 to 4096, and the last ends at the full
    // 100000, which is no multiple of 4096.
    EXPECT_EQ(handed.back().second, bytes.size());
    EXPECT_EQ(fs::file_size(dir.native() / "0001.bmp"), bytes.size());

    // Comes before the reading, so that the bytes are on the medium to be read, and before
    // allocatedBytes, since a filesystem that delays allocation may count too few blocks until
    // then.
    writeOutVolume(folder);
    // The next multiple of the alignment above the size, with a whole unit to spare if the size is
    // itself a multiple. An alignment of 4096, for example, would give 25 * 4096 = 102400.
    const std::size_t capacity = (bytes.size() + kReadAlignment) / kReadAlignment * kReadAlignment;
    const Pages read = allocatePages(capacity);
    ASSERT_EQ(readFile(folder, "0001.bmp", read.get(), capacity), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.get()));
    EXPECT_GE(allocatedBytes(folder, "0001.bmp"), bytes.size());
}

// A rename between making the batch folder and writing into it cannot send the files elsewhere:
// on Linux the handle follows the folder; on Windows the folder cannot be renamed while held.
TEST(Folder, WritesFollowTheFolderNotItsOldName)
{
    TempFolder dir;
    // The parent Folder is a temporary, gone after this statement; made has to work without it.
    const Folder made = Folder::open(dir.path()).makeFolder("kuzu000");
    std::error_code renamed;
    // The error_code form does not throw, so a refused rename picks the branch below instead of
    // ending the test.
    fs::rename(dir.native() / "kuzu000", dir.native() / "moved", renamed);
    const unsigned char bytes[] = {1, 2, 3};
    if (renamed) {
        writeFile(made, "0001.bmp", bytes, sizeof bytes, 2);
        EXPECT_TRUE(fs::exists(dir.native() / "kuzu000" / "0001.bmp"));
        return;
    }
    // A decoy at the old name: a write that looked the path up again would land here instead of in
    // "moved".
    fs::create_directory(dir.native() / "kuzu000");
    writeFile(made, "0001.bmp", bytes, sizeof bytes, 2);
    EXPECT_TRUE(fs::exists(dir.native() / "moved" / "0001.bmp"));
    EXPECT_FALSE(fs::exists(dir.native() / "kuzu000" / "0001.bmp"));
}

#ifdef _WIN32
TEST(Folder, TakesForwardSlashesAsWindowsDoesAndNamesItWithBackslashes)
{
    TempFolder dir;
    std::string forward = dir.path();
    std::replace(forward.begin(), forward.end(), '\\', '/');
    EXPECT_EQ(Folder::open(forward).path(), dir.path() + "\\");
}
#endif

TEST(Folder, TheProgramFolderHoldsTheProgram)
{
    const std::string folder = programFolderPath();
    // Names are appended to the folder directly below, so it must end with the separator.
    ASSERT_EQ(folder.back(), kPathSeparator);
    EXPECT_TRUE(fs::exists(TempFolder::pathOf(folder + "engine_tests")) || fs::exists(TempFolder::pathOf(folder + "engine_tests.exe")))
        << folder;
}

TEST(Folder, ListsEveryEntryAndTellsPlainFiles)
{
    TempFolder dir;
    fs::create_directory(dir.native() / "sub");
    std::ofstream(dir.native() / "0001.bmp").put('x');
    // pathOf takes the bytes as UTF-8 on Windows, so the name listed can match the literal below.
    std::ofstream(dir.native() / TempFolder::pathOf("テスト.txt")).put('x');
    std::set<std::pair<std::string, bool>> found;
    for (const Folder::Entry &entry : Folder::open(dir.path()).entries())
        found.emplace(entry.name, entry.isFile);
    // Equality of the whole sets also fails on an extra entry, such as "." or "..".
    EXPECT_EQ(found, (std::set<std::pair<std::string, bool>>{{"sub", false}, {"0001.bmp", true}, {"テスト.txt", true}}));
}

} // namespace
