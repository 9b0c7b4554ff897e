#include "platform/content_type.h"

namespace platform {

namespace {

constexpr QLatin1StringView kCharset("charset");

// Blanks as a header knows them (ASCII only).
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

// The charset value that a "charset" at `at` starts ("charset = \"x\""), or an empty view when
// what follows is not one.
QStringView charsetValueAt(QStringView value, qsizetype at)
{
    qsizetype i = at + kCharset.size();
    const qsizetype n = value.size();
    while (i < n && isBlank(value[i]))
        ++i;
    if (i >= n || value[i] != QLatin1Char('='))
        return {};
    ++i;
    while (i < n && isBlank(value[i]))
        ++i;
    if (i < n && value[i] == QLatin1Char('"'))
        ++i;
    const qsizetype start = i;
    while (i < n && value[i] != QLatin1Char('"') && value[i] != QLatin1Char(';') && !isBlank(value[i]))
        ++i;
    return value.sliced(start, i - start);
}

} // namespace

ContentTypeParts splitContentType(QStringView value)
{
    ContentTypeParts parts;
    const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
    parts.mimeType = (semicolon < 0 ? value : value.first(semicolon)).trimmed().toString().toLower();
    // The first "charset" followed by "=" and a value, wherever it stands.
    for (qsizetype at = value.indexOf(kCharset, 0, Qt::CaseInsensitive); at >= 0;
         at = value.indexOf(kCharset, at + 1, Qt::CaseInsensitive)) {
        const QStringView charset = charsetValueAt(value, at);
        if (!charset.isEmpty()) {
            parts.charset = charset.toString().toLower();
            break;
        }
    }
    return parts;
}

} // namespace platform
