#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

// The locale's time of day with seconds and without a time zone ("9:05:07" in
// Japan, "9:05:07 AM" in the US, "09:05:07" in Germany). Qt's long format adds
// the zone and, for Japanese, writes 時分秒, so it is built from the short one.
QString longTimeFormat(const QLocale &locale);
QString formatTimeOfDay(const QTime &time, const QLocale &locale);
