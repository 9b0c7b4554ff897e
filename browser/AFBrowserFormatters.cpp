/*
 * Renders sizes, speeds and dates as short display text, with no state kept between calls and the
 * clock read only by the one-argument formatFileDate().
 */
#include "browser/AFBrowserFormatters.h"

namespace AFBrowserFormatters {

QString formatFileSize(qint64 bytes)
{
    // Negative counts end here too, so the unsigned conversion below only sees values from 1024
    // up.
    if (bytes <= 1023)
        return QString::asprintf("%lld B", static_cast<long long>(bytes));
    const quint64 n = quint64(bytes);
    const double value = double(n);
    constexpr quint64 kKB = 1ull << 10, kMB = 1ull << 20, kGB = 1ull << 30, kTB = 1ull << 40, kPB = 1ull << 50;
    // The unit is chosen before rounding: 1536 gives "1.50 KB", and 1048575 still counts as KB and
    // prints "1024.00 KB".
    if (n < kMB)
        return QString::asprintf("%.2f KB", value / double(kKB));
    if (n < kGB)
        return QString::asprintf("%.2f MB", value / double(kMB));
    if (n < kTB)
        return QString::asprintf("%.2f GB", value / double(kGB));
    if (n < kPB)
        return QString::asprintf("%.2f TB", value / double(kTB));
    return QString::asprintf("%.2f PB", value / double(kPB));
}

QString formatProgressSize(qint64 bytes, qint64 totalBytes)
{
    return formatFileSize(bytes) + QLatin1Char('/') + formatFileSize(totalBytes);
}

QString formatSpeed(double bytesPerSecond)
{
    // KB/s is the smallest unit, so 512 bytes per second reads "0.5 KB/s".
    if (bytesPerSecond < 1048576.0)
        return QString::asprintf("%.1f KB/s", bytesPerSecond / 1024.0);
    return QString::asprintf("%.1f MB/s", bytesPerSecond / 1048576.0);
}

QString formatFileDate(const QDateTime &date, const QDateTime &now)
{
    if (!date.isValid())
        return QStringLiteral("--");
    // Both times become local before they are compared, so "today" means the calendar day and not
    // the last 24 hours.
    const QDateTime local = date.toLocalTime();
    const QDateTime today = now.toLocalTime();
    if (local.date() == today.date())
        return local.toString(QStringLiteral("HH:mm:ss"));
    if (local.date().year() == today.date().year())
        return local.toString(QStringLiteral("MM-dd HH:mm"));
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString formatFileDate(const QDateTime &date)
{
    return formatFileDate(date, QDateTime::currentDateTime());
}

} // namespace AFBrowserFormatters
