/*
 * Checks the bytes of an encoded BMP picture and what happens when such a picture is written to a
 * folder. The encoding tests look at the bytes in memory, or at one saved copy for the header. The
 * writing tests go through save, which hands those bytes to writeFile, and errorOf, which turns a
 * thrown failure into text to compare. Two of them fill a small mounted volume, and skip
 * themselves where it cannot be mounted.
 */
#include "BmpFile.h"

#include "FileWriting.h"
#include "Folder.h"
#include "Picture.h"
#include "PieceSize.h"
#include "ScratchVolume.h"
#include "TestImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// Gives an empty array for a file that cannot be opened as well as for an empty one, so callers
// check the size or the whole content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes from the last byte to the first, shifting by eight bits each time: the bytes 42 4D give
// 0x4D, then 0x4D42. The caller must keep offset + size within bytes, and size at 4 or less.
quint32 littleEndian(const QByteArray &bytes, int offset, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes[offset + i]);
    return value;
}

Folder folderAt(const QTemporaryDir &dir)
{
    return Folder::open(dir.path().toStdString());
}

// A file's bytes written as a run writes them.
void save(const BmpFile &file, const Folder &folder, const std::string &name)
{
    writeFile(folder, name, file.bytes().data(), file.bytes().size(), PieceSize::kPiece);
}

// Only std::runtime_error becomes text; an exception of another type goes on and fails the test.
std::string errorOf(const BmpFile &file, const Folder &folder, const std::string &name)
{
    try {
        save(file, folder, name);
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return "no error";
}

struct HeaderField
{
    int offset;
    int size;
    quint32 value;
};

class BmpHeader : public testing::TestWithParam<HeaderField>
{
protected:
    // Runs once before the suite's first case, so the picture is written and read a single time.
    // The bytes outlive the temporary folder, which goes when this function returns.
    static void SetUpTestSuite()
    {
        QTemporaryDir dir;
        save(TestImage().file(), folderAt(dir), "0001.bmp");
        written = readAll(dir.filePath(QStringLiteral("0001.bmp")));
    }
    static inline QByteArray written;
};

TEST_P(BmpHeader, FieldHasItsValue)
{
    // An ASSERT, so that a short or empty read ends the case before littleEndian indexes past the
    // end.
    ASSERT_EQ(written.size(), 2116854);
    const HeaderField &field = GetParam();
    EXPECT_EQ(littleEndian(written, field.offset, field.size), field.value) << "offset " << field.offset;
}

// The sizes hang together: 14 + 40 header bytes put the pixels at 54, 840 * 630 * 4 makes 2116800
// pixel bytes, and the sum is 2116854. The height is positive, which in a BMP means rows stored
// from the bottom up.
INSTANTIATE_TEST_SUITE_P(
    OfTheTestImage, BmpHeader,
    testing::Values(HeaderField{0, 2, 0x4D42}, HeaderField{2, 4, 2116854}, HeaderField{6, 2, 0}, HeaderField{8, 2, 0},
                    HeaderField{10, 4, 54}, HeaderField{14, 4, 40}, HeaderField{18, 4, 840}, HeaderField{22, 4, 630},
                    HeaderField{26, 2, 1}, HeaderField{28, 2, 32}, HeaderField{30, 4, 0},
                    HeaderField{34, 4, 2116800}, HeaderField{38, 4, 0}, HeaderField{42, 4, 0},
                    HeaderField{46, 4, 0}, HeaderField{50, 4, 0}));

// Four distinct colours show where each pixel lands and in which byte order; the top byte, which
// no file carries, is set to show that it is dropped.
struct TwoByTwo
{
    std::uint32_t pixels[4] = {0xFF111213, 0xFF212223, 0xFF313233, 0xFF414243}; // top row first
};

BmpFile twoByTwo()
{
    return BmpFile(TwoByTwo().pixels, 2, 2);
}

TEST(BmpFile, StoresTheBottomRowFirstAsBlueGreenRedZero)
{
    const BmpFile file = twoByTwo();
    // Pixel 2, 0xFF313233, starts the bottom row, so it comes first, as 33 32 31 00.
    const QByteArray expected = QByteArray::fromHex("33323100" "43424100" "13121100" "23222100");
    const auto &bytes = file.bytes();
    ASSERT_EQ(bytes.size(), 54u + 16u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bytes.data()) + 54, 16).toHex(), expected.toHex());
}

TEST(BmpFile, UpdateEncodesOnlyTheGivenArea)
{
    TwoByTwo picture;
    BmpFile file(picture.pixels, 2, 2);
    picture.pixels[3] = 0x00AABBCC;
    // Changed too, but outside the area given to update: its old bytes 13121100 must still be
    // there.
    picture.pixels[0] = 0x00DDEEFF;
    file.update(picture.pixels, Area{1, 1, 1, 1});
    const auto &bytes = file.bytes();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bytes.data()) + 54, 16).toHex(),
              QByteArray("33323100" "ccbbaa00" "13121100" "23222100"));
}

TEST(BmpFile, TheFirstStoredPixelIsTheBottomLeftOne)
{
    std::vector<std::uint32_t> picture(840 * 630, 0);
    // Row 629, column 0: the bottom left pixel, in pure red, so ff stands third in its four bytes.
    picture[629 * 840] = 0x00FF0000;
    const BmpFile file(picture.data(), 840, 630);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(file.bytes().data()) + 54, 8).toHex(), QByteArray("0000ff0000000000"));
}

// A file is always made new: one already there, a run's own or not, stays as it is.
TEST(BmpFile, NeverWritesOverAFileAlreadyThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0001.bmp"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(200, 'x'));
    old.close();
    EXPECT_EQ(errorOf(twoByTwo(), folderAt(dir), "0001.bmp"), "Cannot create file \"" + path.toStdString() + "\". File exists");
    EXPECT_EQ(readAll(path), QByteArray(200, 'x'));
}

TEST(BmpFile, AFileThatCannotBeCreatedNamesThePathAndTheReason)
{
    QTemporaryDir dir;
    const Folder folder = folderAt(dir);
    const BmpFile file = twoByTwo();
    const std::string path = dir.path().toStdString();
    EXPECT_EQ(errorOf(file, folder, "kuzu000/0001.bmp"),
              "Cannot create file \"" + path + "/kuzu000/0001.bmp\". No such file or directory");
    // A folder holds the name this time, and the reason expected is still that it exists.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("0002.bmp")));
    EXPECT_EQ(errorOf(file, folder, "0002.bmp"), "Cannot create file \"" + path + "/0002.bmp\". File exists");
}

TEST(BmpFile, AFullDiskStopsTheWriteWithThePathAndKeepsWhatWasWritten)
{
    QTemporaryDir dir;
    // At 1 MiB the volume holds about half of the file. Declared after dir, it is destroyed first,
    // while the folder it is mounted on still exists.
    ScratchVolume volume(ScratchVolume::Tmpfs, dir.path(), 1 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const TestImage image;
    const QString path = dir.filePath(QStringLiteral("0001.bmp"));
    EXPECT_EQ(errorOf(image.file(), folderAt(dir), "0001.bmp"),
              "Cannot write file \"" + path.toStdString() + "\". No space left on device");
    const QByteArray partial = readAll(path);
    EXPECT_GT(partial.size(), 0);
    EXPECT_LT(partial.size(), 2116854);
    // What was kept must be a true beginning of the file, not merely something shorter.
    EXPECT_EQ(partial, QByteArray(reinterpret_cast<const char *>(image.file().bytes().data()), partial.size()));
}

// Files are reserved whole before they are written, and ext4 keeps whatever part of a reservation
// it could make when the disk runs out: a file that failed must not hold space past its bytes,
// hidden from its size, on the kind of volume users have.
TEST(BmpFile, AFileThatFailsOnAFullExt4VolumeHoldsNoSpaceBeyondItsBytes)
{
    QTemporaryDir dir;
    ScratchVolume volume(ScratchVolume::Ext4, dir.path(), 8 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const TestImage image;
    // Opened after the mount, so that it is the volume's folder and not the one the mount covers.
    const Folder folder = folderAt(dir);
    QString failed;
    // Four files need 8467416 bytes and the volume has 8388608, so at most three fit; ten only
    // bounds the loop.
    for (int serial = 1; failed.isEmpty() && serial <= 10; ++serial) {
        if (errorOf(image.file(), folder, TestImage::fileName(serial)) != "no error")
            failed = dir.filePath(QString::fromStdString(TestImage::fileName(serial)));
    }
    ASSERT_FALSE(failed.isEmpty()) << "ten files fitted on an 8 MB volume without filling it";
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(failed).constData(), &status), 0);
    constexpr qint64 kBlock = 4096;
    // st_blocks counts units of 512 bytes. The size is rounded up to whole blocks: 5000 bytes may
    // take 8192, which is 16 units, and no more.
    EXPECT_LE(qint64(status.st_blocks) * 512, (qint64(status.st_size) + kBlock - 1) / kBlock * kBlock)
        << "size " << status.st_size;
}

} // namespace
