/*
 * Runs a table of locales and times through formatTimeOfDay and compares the text, then checks the
 * format string for Japan by itself.
 */
#include "LongTimeFormat.h"

#include <gtest/gtest.h>

namespace {

struct TimeCase
{
    const char *locale;
    QTime time;
    const char *expected;
};

class TimeOfDayTest : public testing::TestWithParam<TimeCase>
{
};

TEST_P(TimeOfDayTest, WritesSecondsInTheLocalesOwnWayWithoutAZone)
{
    const TimeCase &c = GetParam();
    // toStdString() gives UTF-8, so the Korean row matches only if this source is compiled as
    // UTF-8 too.
    EXPECT_EQ(formatTimeOfDay(c.time, QLocale(QString::fromLatin1(c.locale))).toStdString(), c.expected);
}

// The hour is what varies: 9 stays "9" in ja_JP but is "09" in de_DE, and 21 becomes "9" with PM
// in en_US.
INSTANTIATE_TEST_SUITE_P(Locales, TimeOfDayTest,
                         testing::Values(TimeCase{"ja_JP", QTime(9, 5, 7), "9:05:07"},
                                         TimeCase{"ja_JP", QTime(21, 6, 52), "21:06:52"},
                                         TimeCase{"en_US", QTime(9, 5, 7), "9:05:07 AM"},
                                         TimeCase{"en_US", QTime(21, 6, 52), "9:06:52 PM"},
                                         TimeCase{"de_DE", QTime(9, 5, 7), "09:05:07"},
                                         TimeCase{"ko_KR", QTime(9, 5, 7), "오전 9:05:07"},
                                         TimeCase{"C", QTime(9, 5, 7), "09:05:07"}));

TEST(TimeOfDay, FormatForJapanHasNoKanjiAndNoZone)
{
    EXPECT_EQ(longTimeFormat(QLocale(QLocale::Japanese, QLocale::Japan)).toStdString(), "H:mm:ss");
}

} // namespace
