/*
 * Reads a Content-Range value into numbers, or into nothing when a part is malformed.
 * parseContentRange cuts the text at the first slash and the first dash and gives each piece to
 * parseDecimal. One refused piece refuses the whole value, so a caller gets no half-filled range.
 */
#include "platform/content_range.h"

#include <limits>

namespace platform {

namespace {

std::optional<qint64> parseDecimal(QStringView text) {
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Tests before multiplying, since signed overflow is undefined. With 922337203685477580
        // read so far, a next digit 7 just fits, while 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<ContentRange> parseContentRange(const QString &value) {
    const QString text = value.trimmed();
    if (!text.startsWith(QLatin1String("bytes "), Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(6).trimmed();
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const QStringView span = rest.left(slash);
    const QStringView totalText = rest.mid(slash + 1);
    const qsizetype dash = span.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return std::nullopt;
    const auto first = parseDecimal(span.left(dash));
    const auto last = parseDecimal(span.mid(dash + 1));
    if (!first || !last || *first > *last)
        return std::nullopt;
    ContentRange range{*first, *last, -1};
    if (totalText != QLatin1String("*")) {
        const auto total = parseDecimal(totalText);
        // `last` is inclusive and counts from zero: 0-99/100 passes, 0-100/100 does not.
        if (!total || *last >= *total)
            return std::nullopt;
        range.total = *total;
    }
    return range;
}

} // namespace platform
