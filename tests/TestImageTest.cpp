#include "TestImage.h"

#include "Folder.h"
#include "ImageFile.h"
#include "JapaneseFont.h"
#include "ReferenceImage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kRed = Picture::kRed;
constexpr std::uint32_t kBlack = Picture::kBlack;

QByteArray bytesOf(const BmpFile &file)
{
    return QByteArray(reinterpret_cast<const char *>(file.bytes().data()), qsizetype(file.bytes().size()));
}

QByteArray sha256(const BmpFile &file)
{
    return QCryptographicHash::hash(bytesOf(file), QCryptographicHash::Sha256).toHex();
}

TEST(TestImage, IsRedWithARedRingAndABlackGridOnEightPixels)
{
    const Picture picture;
    for (int x = 0; x < 840; ++x) {
        ASSERT_EQ(picture.pixel(x, 0), kRed) << x;
        ASSERT_EQ(picture.pixel(x, 629), kRed) << x;
    }
    for (int y = 0; y < 630; ++y) {
        ASSERT_EQ(picture.pixel(0, y), kRed) << y;
        ASSERT_EQ(picture.pixel(839, y), kRed) << y;
    }

    // The grid's phase is free: find the line through the first eight rows and columns,
    // then hold every interior pixel to it: black on a line, red between.
    const auto blackRun = [&](int x, int y, int dx, int dy) {
        for (int i = 0; i < 8; ++i)
            if (picture.pixel(x + i * dx, y + i * dy) != kBlack)
                return false;
        return true;
    };
    int lineX = -1, lineY = -1;
    for (int i = 1; i <= 8; ++i) {
        if (blackRun(1, i, 1, 0))
            lineY = i % 8;
        if (blackRun(i, 1, 0, 1))
            lineX = i % 8;
    }
    ASSERT_GE(lineX, 0);
    ASSERT_GE(lineY, 0);
    for (int y = 1; y < 629; ++y) {
        for (int x = 1; x < 839; ++x) {
            const bool onLine = x % 8 == lineX || y % 8 == lineY;
            ASSERT_EQ(picture.pixel(x, y), onLine ? kBlack : kRed) << x << "," << y;
        }
    }
}

// The program draws its picture and stamps itself, from its own glyph table: both must be, pixel
// for pixel, what Qt drew from the installed IPAPGothic before, so that files keep their bytes.
bool samePixels(const Picture &mine, const QImage &reference, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (mine.pixel(x, y) != (reference.pixel(x, y) & 0x00FFFFFFu))
                return false;
    return true;
}

TEST(TestImage, ThePictureIsTheOneQtDraws)
{
    ASSERT_EQ(QFontInfo(japaneseFont(27)).family().toStdString(), "IPAPGothic") << "the reference needs the font the table came from";
    EXPECT_TRUE(samePixels(Picture(), ReferenceImage().picture(), QRect(0, 0, 840, 630)));
}

TEST(TestImage, EveryStampFromTheGlyphTableIsTheOneQtDrawsFromTheFont)
{
    ReferenceImage reference;
    TestImage image;
    const QRect box(SerialStamp::kBox.left, SerialStamp::kBox.top, SerialStamp::kBox.width, SerialStamp::kBox.height);
    const QRect compared = reference.reach().united(box);
    for (int serial = 1; serial <= TestImage::kMostSerial; ++serial) {
        reference.stamp(serial);
        image.stamp(serial);
        ASSERT_TRUE(samePixels(image.picture(), reference.picture(), compared)) << "serial " << serial;
        if (serial % 1111 == 0) {
            ASSERT_TRUE(samePixels(image.picture(), reference.picture(), QRect(0, 0, 840, 630))) << "serial " << serial;
        }
    }
}

// Anyone can check a file with sha256sum alone; these are also in the README.
TEST(TestImage, FilesHaveTheirKnownChecksums)
{
    TestImage image;
    const std::pair<int, const char *> known[] = {
        {1, "7aa2d36fc91f3fb218de8679656f69544d14f82bfc76cdca5ed6e7c0f3032408"},
        {42, "dfa709c14ac397057d0c6c9588068757c2d053e7b52a5affaa339a461a9871e6"},
        {1000, "aecef5e138067a77d0fea97f83101386b902c10370e6042ca9df3b5535a083f1"}};
    for (const auto &[serial, checksum] : known) {
        image.stamp(serial);
        EXPECT_EQ(sha256(image.file()).toStdString(), checksum) << serial;
    }
}

TEST(TestImage, TheStampIsRedOnABlackBoxFromFiftyFifty)
{
    TestImage image;
    const Picture before;
    image.stamp(1000);
    const Picture &after = image.picture();

    EXPECT_EQ(after.pixel(50, 50), kBlack);
    int left = 840, top = 630, right = -1, bottom = -1;
    bool anyRed = false;
    for (int y = 0; y < 630; ++y)
        for (int x = 0; x < 840; ++x)
            if (after.pixel(x, y) != before.pixel(x, y)) {
                left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
                anyRed |= after.pixel(x, y) == kRed;
                ASSERT_EQ(after.pixel(x, y) & 0x0000FFFFu, 0u) << "not red on black at " << x << "," << y;
            }
    EXPECT_EQ(left, 50);
    EXPECT_EQ(top, 50);
    EXPECT_GE(bottom - top + 1, 27);
    EXPECT_LT(bottom - top + 1, 40);
    EXPECT_GT(right - left + 1, 40);
    EXPECT_LT(right - left + 1, 100);
    EXPECT_TRUE(anyRed) << "no glyph drawn";
}

// Each file gets only the stamp's box encoded again; it must still hold the whole
// picture as it now is, whatever stamp was there before.
TEST(TestImage, EveryFileHoldsThePictureAsItIsAfterItsStamp)
{
    QTemporaryDir dir;
    const Folder folder = Folder::open(QFile::encodeName(dir.path()).toStdString());
    TestImage image;
    for (int serial : {1, 2, 11, 111, 1000, 1, 999, 7}) {
        QFile written(dir.filePath(QString::fromStdString(TestImage::fileName(serial))));
        written.remove(); // the second 0001.bmp: a file is only ever made new
        writeImageFile(image, serial, folder);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        ASSERT_EQ(written.readAll(), bytesOf(BmpFile(image.picture().row(0), 840, 630))) << serial;
    }
}

TEST(TestImage, TwoFilesOfARunDifferOnlyInsideTheStampBox)
{
    TestImage image;
    image.stamp(1);
    const QByteArray first = bytesOf(image.file());
    image.stamp(2);
    const QByteArray second = bytesOf(image.file());
    int differing = 0;
    for (qsizetype at = 0; at < first.size(); ++at) {
        if (first[at] == second[at])
            continue;
        ++differing;
        const qsizetype pixel = (at - 54) / 4;
        const int x = int(pixel % 840), y = 629 - int(pixel / 840);
        ASSERT_TRUE(TestImage::stampReach().contains(x, y)) << x << "," << y;
    }
    EXPECT_GT(differing, 0);
}

struct NameCase
{
    int serial;
    const char *name;
};

class SerialFileName : public testing::TestWithParam<NameCase>
{
};

TEST_P(SerialFileName, IsFourDigits)
{
    EXPECT_EQ(TestImage::fileName(GetParam().serial), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialFileName,
                         testing::Values(NameCase{1, "0001.bmp"}, NameCase{7, "0007.bmp"}, NameCase{42, "0042.bmp"},
                                         NameCase{999, "0999.bmp"}, NameCase{1000, "1000.bmp"}));

} // namespace

namespace {

// A drive that wraps gives back, at one place, bytes a unique run wrote at another: they name the
// file and the offset they were written at, wherever they are cut from it (8 bytes apart) and
// however much; a plain run's files, alike but for their stamps, and bytes of no file name none.
TEST(TestImage, BytesOfAUniqueRunNameTheFileAndOffsetTheyWereWrittenAt)
{
    const TestImage reader(RunId{0x5eed, RunMark{40, 0, false}.field()});
    TestImage writer(reader.run());
    for (const int serial : {1, 17, 40}) {
        writer.stamp(serial);
        const unsigned char *const bytes = writer.file().bytes().data();
        for (const std::size_t offset : {std::size_t(4096), std::size_t(1 << 20), TestImage::kFileSize / 8 * 8 - 4096, std::size_t(1000)}) {
            for (const std::size_t length : {std::size_t(4096), std::size_t(1024)}) {
                const std::optional<TestImage::Origin> origin = reader.originOf(bytes + offset, length);
                ASSERT_TRUE(origin.has_value()) << serial << " at " << offset;
                EXPECT_EQ(origin->serial, serial);
                EXPECT_EQ(origin->offset, offset);
            }
        }
    }
    TestImage plain;
    plain.stamp(3);
    EXPECT_FALSE(TestImage().originOf(plain.file().bytes().data() + 8192, 4096).has_value());
    const std::vector<unsigned char> zeros(4096, 0);
    EXPECT_FALSE(reader.originOf(zeros.data(), zeros.size()).has_value());
    const TestImage otherRun(RunId{0x5eee, RunMark{40, 0, false}.field()});
    EXPECT_FALSE(otherRun.originOf(writer.file().bytes().data() + 8192, 4096).has_value()) << "another run's bytes";
}

} // namespace
