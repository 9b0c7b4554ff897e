#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace platform {

// A moment in the locale's medium date and time style, the style between Qt's short and long
// formats: the long date without the weekday, with abbreviated month names, and the long time
// without the time zone ("2023年11月14日 22:13:20", "Nov 14, 2023 10:13:20 PM").
QString mediumDateTimeString(const QDateTime &moment, const QLocale &locale = QLocale());

} // namespace platform
