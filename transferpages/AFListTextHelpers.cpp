/*
 * Turns raw reply values and typed text into display strings, addresses and numbers. The two
 * format functions share isNone to answer "--" before any conversion, and leave the wording to
 * AFBrowserFormatters.
 */
#include "transferpages/AFListTextHelpers.h"

#include "browser/AFBrowserFormatters.h"

#include <limits>

namespace AFListTextHelpers {

namespace {

// A JSON null can arrive as a QVariant that is valid yet null; without this test it would convert
// to 0 and show as a real value.
bool isNone(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

} // namespace

QString formatTimestamp(const QVariant &secondsSince1970, const QDateTime &now)
{
    if (isNone(secondsSince1970))
        return QStringLiteral("--");
    const double seconds = secondsSince1970.toDouble();
    // Multiplying before the cast keeps fractions of a second: 1.5 becomes 1500 ms.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0));
    return AFBrowserFormatters::formatFileDate(date, now);
}

QString formatFileSizeFromNumber(const QVariant &bytes)
{
    if (isNone(bytes))
        return QStringLiteral("--");
    return AFBrowserFormatters::formatFileSize(bytes.toLongLong());
}

QString repairedThumbnailAddress(const QString &address)
{
    QString repaired = address;
    if (repaired.startsWith(QLatin1String("http://")) || repaired.startsWith(QLatin1String("https:\\/\\/")))
        repaired.replace(QLatin1String("\\/"), QLatin1String("/"));
    if (repaired.startsWith(QLatin1String("http://")))
        repaired.replace(QLatin1String("http://"), QLatin1String("https://"));
    return repaired;
}

qint64 leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        negative = text.at(i++) == u'-';
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        // Tests before multiplying, so value never overflows: at 922337203685477580 a further 7
        // still fits, while an 8 returns the limit for the sign.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace AFListTextHelpers
