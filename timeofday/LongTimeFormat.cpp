#include "LongTimeFormat.h"
#include "TimeOfDay.h"

#include <QRegularExpression>

QString longTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (format.contains(QLatin1Char('s')))
        return format;
    // Seconds follow the minutes with the separator the locale puts between hours and minutes.
    static const QRegularExpression hoursAndMinutes(QStringLiteral("([hH]{1,2})([^hHm]*)m{1,2}"));
    return format.replace(hoursAndMinutes, QStringLiteral("\\1\\2mm\\2ss"));
}

QString formatTimeOfDay(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, longTimeFormat(locale));
}

std::string currentTimeOfDay()
{
    // QLocale::system() follows LC_TIME; a locale rebuilt from its name would not.
    const QLocale system = QLocale::system();
    return formatTimeOfDay(QTime::currentTime(), system).toStdString();
}
