// Paths as Windows users type them: one full path, made once, for the check, the handle, the
// names inside and what is shown.

#include "BatchError.h"
#include "FileWriting.h"
#include "Folder.h"
#include "TempFolder.h"
#include "WindowsPath.h"
#include "WindowsText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The current folder set for one test, and set back after it.
class CurrentFolder
{
public:
    explicit CurrentFolder(const fs::path &folder) : m_before(fs::current_path()) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(m_before); }
    CurrentFolder(const CurrentFolder &) = delete;
    CurrentFolder &operator=(const CurrentFolder &) = delete;

private:
    fs::path m_before;
};

struct PathCase
{
    std::string given; // "@" stands for the test's folder, "%" for its drive ("C:")
    std::string full;
};

void PrintTo(const PathCase &c, std::ostream *out)
{
    *out << c.given;
}

std::string expanded(std::string text, const std::string &base)
{
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, base);
    for (std::size_t at; (at = text.find('%')) != std::string::npos;)
        text.replace(at, 1, base.substr(0, 2));
    return text;
}

class GivenPaths : public testing::TestWithParam<PathCase>
{
};

} // namespace

// The current folder is @\sub, which holds the folder "inner".
TEST_P(GivenPaths, AreMadeFullOnceAndWrittenIntoAsShown)
{
    TempFolder dir;
    fs::create_directories(dir.native() / "sub" / "inner");
    const CurrentFolder current(dir.native() / "sub");
    const PathCase c = GetParam();
    const std::string base = dir.path();
    const Folder folder = Folder::open(expanded(c.given, base));
    const std::string full = expanded(c.full, base);
    EXPECT_EQ(folder.path(), full.ends_with('\\') ? full : full + "\\");
    const unsigned char bytes[] = {1, 2, 3};
    writeFile(folder.makeFolder("kuzu000"), "0001.bmp", bytes, sizeof bytes, 3);
    EXPECT_EQ(fs::file_size(TempFolder::pathOf(full) / "kuzu000" / "0001.bmp"), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GivenPaths,
    testing::Values(PathCase{"%", "@\\sub"}, // the drive's current folder, not its root
                    PathCase{"%inner", "@\\sub\\inner"},  // relative to that folder
                    PathCase{"inner", "@\\sub\\inner"},
                    PathCase{"inner ", "@\\sub\\inner"},  // "set X=inner " in a batch file
                    PathCase{"inner.", "@\\sub\\inner"},
                    PathCase{"inner. .", "@\\sub\\inner"},
                    PathCase{"..\\sub\\.\\inner", "@\\sub\\inner"},
                    PathCase{"@/sub/inner/", "@\\sub\\inner\\"},
                    PathCase{"\\\\?\\@\\sub\\inner", "\\\\?\\@\\sub\\inner"})); // taken as it stands

TEST(WindowsPath, ASharesPathIsMadeFullAndGivenThePrefix)
{
    EXPECT_EQ(fullPath("\\\\srv\\share\\x. \\y"), "\\\\srv\\share\\x. \\y");
    EXPECT_EQ(fullPath("//srv/share/x "), "\\\\srv\\share\\x");
    EXPECT_EQ(systemPath("\\\\srv\\share\\x"), L"\\\\?\\UNC\\srv\\share\\x");
    EXPECT_EQ(systemPath("C:\\x"), L"\\\\?\\C:\\x");
    EXPECT_EQ(systemPath("\\\\?\\C:\\x."), L"\\\\?\\C:\\x.");
}

TEST(WindowsPath, TheSystemsLiteralFormIsShownAsUsersTypeIt)
{
    EXPECT_EQ(userPath(L"\\\\?\\UNC\\srv\\share\\x\\"), "\\\\srv\\share\\x\\");
    EXPECT_EQ(userPath(L"\\\\?\\C:\\x\\"), "C:\\x\\");
    EXPECT_EQ(userPath(L"C:\\x\\"), "C:\\x\\");
    // Without the prefix these would name another folder.
    EXPECT_EQ(userPath(L"\\\\?\\C:\\x.\\"), "\\\\?\\C:\\x.\\");
    EXPECT_EQ(userPath(L"\\\\?\\C:\\x "), "\\\\?\\C:\\x ");
}

// A missing folder given with a dot at its end is named as the folder the system looked for.
TEST(WindowsPath, AFailureNamesTheFullPath)
{
    TempFolder dir;
    const CurrentFolder current(dir.native());
    try {
        (void)Folder::open("missing.");
        FAIL() << "opened a missing folder";
    } catch (const BatchError &error) {
        EXPECT_EQ(std::string(error.what()).find("Cannot open folder \"" + dir.path() + "\\missing\". "), 0u) << error.what();
    }
}
