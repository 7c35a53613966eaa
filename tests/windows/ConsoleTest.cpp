// What the Windows command line hands the shells that read it and the people who start it from
// Explorer: its output in their code page, and what its console twin does as Explorer starts it.

#include "CodePageText.h"
#include "ExplorerStart.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

struct CodePageCase
{
    unsigned codePage;
    std::string text; // UTF-8
    std::string bytes; // what a shell reading that code page gets
};

void PrintTo(const CodePageCase &c, std::ostream *out)
{
    *out << "code page " << c.codePage << ": " << c.text;
}

std::string cannotBeWritten(unsigned codePage)
{
    return "bmpfill: this line cannot be written in code page " + std::to_string(codePage) +
           ", which lacks a character of it (after \"chcp 65001\" it is written in UTF-8)";
}

class InCodePage : public testing::TestWithParam<CodePageCase>
{
};

} // namespace

TEST_P(InCodePage, IsWhatTheShellReadsOrSaysItCannotBe)
{
    const CodePageCase c = GetParam();
    EXPECT_EQ(textInCodePage(c.text, c.codePage), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, InCodePage,
    testing::Values(
        // A Japanese Windows: Shift-JIS, whose 0x5C is the backslash (shown there as a yen sign).
        CodePageCase{932, "D:\\テスト\\kuzu000\n", "D:\\\x83\x65\x83\x58\x83\x67\\kuzu000\n"},
        // A real yen sign would be written by best fit as that backslash, naming the folder "1" in
        // "x"; and "ü" as "u", naming "Zurich". Each line alone says it cannot be written.
        CodePageCase{932, "D:\\x¥1\\kuzu000\n12:00:00 - 12:00:01\n", cannotBeWritten(932) + "\n12:00:00 - 12:00:01\n"},
        CodePageCase{932, "D:\\Zürich\\kuzu000\n", cannotBeWritten(932) + "\n"},
        CodePageCase{932, "bmpfill: --count takes a whole number from 1 to 9999\n",
                     "bmpfill: --count takes a whole number from 1 to 9999\n"},
        // An English Windows, with and without a console (its OEM and ANSI code pages).
        CodePageCase{1252, "D:\\Zürich\\kuzu000\n", "D:\\Z\xFCrich\\kuzu000\n"},
        CodePageCase{1252, "D:\\テスト\\kuzu000\n", cannotBeWritten(1252) + "\n"},
        CodePageCase{437, "D:\\Zürich\\kuzu000\n", "D:\\Z\x81rich\\kuzu000\n"},
        // After chcp 65001, UTF-8 as it stands; and a text that does not end its line.
        CodePageCase{65001, "D:\\x¥1\\テスト\n", "D:\\x¥1\\テスト\n"},
        CodePageCase{932, "テスト", "\x83\x65\x83\x58\x83\x67"}, CodePageCase{932, "", ""}));

// What Explorer's two ways of starting the twin look like, and what the twin does for each. A
// console that holds another program (cmd, PowerShell, a batch file) is the user's, and whatever
// is typed there is the command line's, even a folder alone.
TEST(TwinStart, ExplainsOnlyToAConsoleOfItsOwn)
{
    struct Case
    {
        std::size_t arguments;
        bool droppedFolder;
        bool alone;
        TwinStart expected;
    };
    for (const Case &c : {Case{1, false, true, TwinStart::SayWhatItIs}, Case{2, true, true, TwinStart::SayHowToCheckFolder},
                          Case{2, false, true, TwinStart::CommandLine}, Case{3, false, true, TwinStart::CommandLine},
                          Case{1, false, false, TwinStart::Window}, Case{2, true, false, TwinStart::CommandLine},
                          Case{3, false, false, TwinStart::CommandLine}})
        EXPECT_EQ(twinStart(c.arguments, c.droppedFolder, c.alone), c.expected)
            << c.arguments << " arguments, " << (c.droppedFolder ? "a folder, " : "") << (c.alone ? "alone" : "shared");
}

// A dropped folder is one argument that names an existing folder: not a file, a name that is not
// there, an option, or a folder with anything beside it.
TEST(TwinStart, TellsADroppedFolder)
{
    TempFolder dir;
    std::filesystem::create_directory(dir.native() / L"テスト");
    std::ofstream(dir.native() / "file") << "x";
    const std::string folder = dir / "テスト";
    EXPECT_TRUE(isDroppedFolder({"bmpfill.com", folder}));
    EXPECT_TRUE(isDroppedFolder({"bmpfill.com", dir.path()}));
    EXPECT_FALSE(isDroppedFolder({"bmpfill.com", dir / "file"}));
    EXPECT_FALSE(isDroppedFolder({"bmpfill.com", dir / "nowhere"}));
    EXPECT_FALSE(isDroppedFolder({"bmpfill.com", "--help"}));
    EXPECT_FALSE(isDroppedFolder({"bmpfill.com", "/?"}));
    EXPECT_FALSE(isDroppedFolder({"bmpfill.com"}));
    EXPECT_FALSE(isDroppedFolder({"bmpfill.com", "--verify", folder}));
    EXPECT_FALSE(isDroppedFolder({"bmpfill.com", folder, folder}));
}

// The text names the command to type for that folder, in both languages, and the window's program.
TEST(TwinStart, SaysHowToCheckTheFolder)
{
    const std::string said = twinExplanation("D:\\tools\\bmpfill.com", "E:\\テスト");
    const std::string command = "  \"D:\\tools\\bmpfill.com\" --verify \"E:\\テスト\"\n";
    const std::size_t first = said.find(command);
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_NE(said.find(command, first + 1), std::string::npos) << "the English half lacks the command: " << said;
    EXPECT_NE(said.find("bmpfill.exe にドロップ"), std::string::npos) << said;
    EXPECT_NE(said.find("drop the folder onto bmpfill.exe"), std::string::npos) << said;
    const std::string plain = twinExplanation("D:\\tools\\bmpfill.com", "");
    EXPECT_NE(plain.find("  \"D:\\tools\\bmpfill.com\" --help\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("double-click bmpfill.exe"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("--verify"), std::string::npos) << plain;
}
