#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Texts of the service-paged lists (recent receives, cloud-download tasks) from raw reply values.
namespace AFListTextHelpers {

// "--" for no value; else the seconds since 1970 as the drive list writes dates (today, this
// year, older), against `now`.
QString formatTimestamp(const QVariant &secondsSince1970, const QDateTime &now = QDateTime::currentDateTime());
// "--" for no value; else the byte count as the drive list writes sizes.
QString formatFileSizeFromNumber(const QVariant &bytes);
// A thumbnail address as the service sends it, made usable: the escaped form ("https:\/\/…") is
// unescaped, and plain http becomes https.
QString repairedThumbnailAddress(const QString &address);
// The integer a typed text begins with (leading spaces and a sign allowed), 0 when it does not
// begin with a number: "5ab" gives 5.
qint64 leadingInteger(const QString &text);

} // namespace AFListTextHelpers
