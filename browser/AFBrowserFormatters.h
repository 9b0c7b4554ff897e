#pragma once

#include <QDateTime>
#include <QString>

// The window's text formatters: sizes, transferred/total sizes, speeds and row dates.
namespace AFBrowserFormatters {

QString formatFileSize(qint64 bytes);
QString formatProgressSize(qint64 bytes, qint64 totalBytes);
QString formatSpeed(double bytesPerSecond);
// "--" for no date; "HH:mm:ss" on the same day as `now`, "MM-dd HH:mm" in the same year,
// else "yyyy-MM-dd HH:mm", in the local time zone.
QString formatFileDate(const QDateTime &date, const QDateTime &now);
QString formatFileDate(const QDateTime &date);

} // namespace AFBrowserFormatters
