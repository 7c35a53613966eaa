/*
 * Checks folder handling against real temporary directories: how paths are shown in messages, what
 * creating, querying and removing do with names already in use, and that writes stay with an
 * opened folder when it is renamed. Failures are compared by their whole message, so the wording,
 * the quoting and the system's reason are part of what is tested. Each test that touches the disk
 * makes its own directory, so none depends on another.
 */
#include "Folder.h"

#include "BatchError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Turns a thrown std::runtime_error into its text. When nothing is thrown the result is "no
// error", which fails the comparison with an expected message; exceptions of other types pass
// through to the test framework.
std::string failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return "no error";
}

struct ShownCase
{
    QByteArray path;
    const char *shown;
};

class DisplayPath : public testing::TestWithParam<ShownCase>
{
};

TEST_P(DisplayPath, KeepsUtf8AndEscapesEveryOtherByte)
{
    EXPECT_EQ(displayPath(GetParam().path).toStdString(), GetParam().shown);
}

// Bytes that form no valid UTF-8 become \xNN, while ASCII stays as it is even inside a broken
// sequence: in the Shift-JIS pair 83 65, the 83 is escaped and the 65 shows as "e". A backslash is
// itself escaped as \x5C, so a typed "\xE9" cannot be mistaken for the byte E9. The last row is a
// valid four-byte character and stays whole.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayPath,
    testing::Values(ShownCase{"/home/u/tools/", "/home/u/tools/"},
                    ShownCase{"/home/u/テスト dir/", "/home/u/テスト dir/"},
                    ShownCase{"/home/u/caf\xE9/", "/home/u/caf\\xE9/"},                     // Latin-1
                    ShownCase{"/old/\x83\x65\x83\x58\x83\x67/", "/old/\\x83e\\x83X\\x83g/"}, // テスト in Shift-JIS
                    ShownCase{"/a\\xE9/", "/a\\x5CxE9/"},                                  // typed, not a byte
                    ShownCase{"/\xC0\xAF/", "/\\xC0\\xAF/"},                                // overlong '/'
                    ShownCase{"/\xED\xA0\x80/", "/\\xED\\xA0\\x80/"},                       // a surrogate
                    ShownCase{"/\xE3\x83", "/\\xE3\\x83"},                                  // cut short
                    ShownCase{"/\xF0\x9F\x93\x81/", "/\xF0\x9F\x93\x81/"}));

TEST(Folder, AFolderThatCannotBeOpenedNamesItselfAndTheReason)
{
    QTemporaryDir dir;
    const QByteArray gone = QFile::encodeName(dir.path()) + "/gone\xE9/";
    // The path is opened with a trailing slash, but the message names it without one.
    EXPECT_EQ(failureOf([&] { Folder::open(gone); }),
              "Cannot open folder \"" + dir.path().toStdString() + "/gone\\xE9\". No such file or directory");
}

TEST(Folder, MakeFolderRefusesEveryNameThatExists)
{
    QTemporaryDir dir;
    const Folder folder = Folder::open(QFile::encodeName(dir.path()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("taken")), dir.filePath(QStringLiteral("link"))));
    // The link leads to a folder, yet its name is refused just as the folder's own is.
    for (const char *name : {"taken", "link"}) {
        EXPECT_EQ(failureOf([&] { folder.makeFolder(name); }),
                  "Cannot create folder \"" + dir.filePath(QString::fromLatin1(name)).toStdString() + "\". File exists");
    }
    // For the same names this variant gives a false result where makeFolder() throws.
    EXPECT_FALSE(folder.makeFolderIfFree("taken"));
    EXPECT_FALSE(folder.makeFolderIfFree("link"));

    const Folder made = folder.makeFolder("free");
    EXPECT_EQ(made.path(), QFile::encodeName(dir.path()) + "/free/");
    EXPECT_EQ(folder.holds("free"), Folder::Holds::Folder);
}

TEST(Folder, TellsWhatStandsAtAName)
{
    QTemporaryDir dir;
    const Folder folder = Folder::open(QFile::encodeName(dir.path()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("taken")), dir.filePath(QStringLiteral("link"))));
    // The target is never made, so the link itself exists but leads nowhere; that must still not
    // be reported as a free name.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("dangling"))));
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::pair<const char *, Folder::Holds> table[] = {
        {"taken", Folder::Holds::Folder},
        {"link", Folder::Holds::Folder}, // counts as taken, as the user sees a folder there
        {"dangling", Folder::Holds::Other},
        {"file", Folder::Holds::Other},
        {"free", Folder::Holds::Nothing},
    };
    for (const auto &[name, holds] : table)
        EXPECT_EQ(folder.holds(name), holds) << name;
}

TEST(Folder, RemovesAFolderOnlyWhileItIsEmpty)
{
    QTemporaryDir dir;
    const Folder folder = Folder::open(QFile::encodeName(dir.path()));
    const Folder full = folder.makeFolder("full");
    const unsigned char bytes[] = {1};
    full.writeFile("0001.bmp", bytes, sizeof bytes, 1);
    (void)folder.makeFolder("empty");
    // The folder still holds a file, so it has to survive this call, and the call must not throw;
    // the empty one below goes.
    folder.removeEmptyFolder("full");
    folder.removeEmptyFolder("empty");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("full")});
}

// A rename between making the batch folder and writing into it cannot send the files elsewhere.
TEST(Folder, WritesFollowTheFolderNotItsOldName)
{
    QTemporaryDir dir;
    const Folder made = Folder::open(QFile::encodeName(dir.path())).makeFolder("kuzu000");
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("kuzu000"), QStringLiteral("moved")));
    // A new folder takes the old name, so a write that looked the path up again would succeed in
    // the wrong place instead of failing. The two checks at the end tell these apart.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("kuzu000")));
    const unsigned char bytes[] = {1, 2, 3};
    made.writeFile("0001.bmp", bytes, sizeof bytes, 2);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("moved/0001.bmp"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("kuzu000/0001.bmp"))));
}

TEST(Folder, TheProgramFolderIsTheExecutablesOwn)
{
    EXPECT_EQ(programFolderPath(), QFile::encodeName(QCoreApplication::applicationDirPath()) + "/");
}

} // namespace
