#include "TestImage.h"

#include "Folder.h"
#include "JapaneseFont.h"

#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlack = 0xFF000000;

QByteArray bytesOf(const BmpFile &file)
{
    return QByteArray(reinterpret_cast<const char *>(file.bytes().data()), qsizetype(file.bytes().size()));
}

TEST(TestImage, TheStampFaceIsOneWithJapaneseGlyphs)
{
    EXPECT_EQ(QFontInfo(japaneseFont(27)).family().toStdString(), "IPAPGothic");
}

TEST(TestImage, IsRedWithARedRingAndABlackGridOnEightPixels)
{
    const QImage picture = TestImage().picture();
    ASSERT_EQ(picture.size(), QSize(840, 630));
    ASSERT_EQ(picture.format(), QImage::Format_RGB32);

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

TEST(TestImage, TheStampIsRedOnABlackBoxFromFiftyFifty)
{
    TestImage image;
    const QImage before = image.picture();
    QTemporaryDir dir;
    image.stampAndSave(1000, Folder::open(QFile::encodeName(dir.path())));
    const QImage &after = image.picture();

    EXPECT_EQ(after.pixel(50, 50), kBlack);
    QRect changed;
    bool anyRed = false;
    for (int y = 0; y < 630; ++y)
        for (int x = 0; x < 840; ++x)
            if (after.pixel(x, y) != before.pixel(x, y)) {
                changed |= QRect(x, y, 1, 1);
                anyRed |= after.pixel(x, y) == kRed;
            }
    EXPECT_EQ(changed.topLeft(), QPoint(50, 50));
    EXPECT_GE(changed.height(), 27);
    EXPECT_LT(changed.height(), 40);
    EXPECT_GT(changed.width(), 40);
    EXPECT_LT(changed.width(), 100);
    EXPECT_TRUE(anyRed) << "no glyph drawn";
}

// Each file gets only the stamp's box encoded again; it must still hold the whole
// picture as it now is, also where a wide serial leaves its box under a narrow one.
TEST(TestImage, EveryFileHoldsThePictureAsItIsAfterItsStamp)
{
    QTemporaryDir dir;
    const Folder folder = Folder::open(QFile::encodeName(dir.path()));
    TestImage image;
    for (int serial : {1, 2, 11, 111, 1000, 1, 999, 7}) {
        image.stampAndSave(serial, folder);
        QFile written(dir.filePath(QString::fromLatin1(TestImage::fileName(serial))));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        ASSERT_EQ(written.readAll(), bytesOf(BmpFile(image.picture()))) << serial;
    }
}

TEST(TestImage, TwoFilesOfARunDifferOnlyInsideTheStampBox)
{
    QTemporaryDir dir;
    const Folder folder = Folder::open(QFile::encodeName(dir.path()));
    TestImage image;
    image.stampAndSave(1, folder);
    const QImage first = image.picture();
    image.stampAndSave(2, folder);
    const QImage second = image.picture();
    int differing = 0;
    for (int y = 0; y < 630; ++y)
        for (int x = 0; x < 840; ++x)
            if (first.pixel(x, y) != second.pixel(x, y)) {
                ++differing;
                ASSERT_TRUE(QRect(50, 50, 100, 40).contains(x, y)) << x << "," << y;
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
    EXPECT_EQ(TestImage::fileName(GetParam().serial).toStdString(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialFileName,
                         testing::Values(NameCase{1, "0001.bmp"}, NameCase{7, "0007.bmp"}, NameCase{42, "0042.bmp"},
                                         NameCase{999, "0999.bmp"}, NameCase{1000, "1000.bmp"}));

} // namespace
