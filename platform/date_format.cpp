/*
 * Builds one pattern from the locale's long date and long time formats by deleting the weekday and
 * time zone tokens and shortening the month name, then has the locale render the moment with it.
 */
#include "platform/date_format.h"

#include <QRegularExpression>

namespace platform {

namespace {

// Trims spaces and list punctuation left at either end once a token is gone.
QString trimSeparators(QString format)
{
    static const QRegularExpression ends(QStringLiteral("^[\\s,，、]+|[\\s,，、]+$"));
    return format.remove(ends);
}

} // namespace

QString mediumDateTimeString(const QDateTime &moment, const QLocale &locale)
{
    // Three or four d's in a row are a weekday; "d" and "dd" are day numbers and stay.
    static const QRegularExpression weekday(QStringLiteral("(?<!d)d{3,4}(?!d)"));
    static const QRegularExpression timeZone(QStringLiteral("(?<![A-Za-z'])t+(?![A-Za-z'])"));
    QString date = locale.dateFormat(QLocale::LongFormat);
    date.remove(weekday);
    date = trimSeparators(date);
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(timeZone);
    time = trimSeparators(time);
    return locale.toString(moment, date + QLatin1Char(' ') + time);
}

} // namespace platform
