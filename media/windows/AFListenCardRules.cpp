/*
 * Turns an item map into the texts and cover address of a card, using fallbacks where values are
 * missing. The functions keep no state and depend on the item alone.
 */
#include "media/windows/AFListenCardRules.h"

#include "model/AFReplyValue.h"

#include <initializer_list>

namespace AFListenCardRules {

namespace {

// The first key the item holds with a value (a null value counts as absent).
std::optional<QVariant> firstPresent(const QVariantMap &item, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto it = item.constFind(QLatin1String(key));
        // An empty string still counts as a value and ends the search, so a later key or the
        // fallback text is not tried.
        if (it != item.constEnd() && it->isValid() && !it->isNull())
            return *it;
    }
    return std::nullopt;
}

} // namespace

QString titleText(const QVariantMap &item)
{
    const auto value = firstPresent(item, {"song_title", "title", "name", "n"});
    if (!value)
        return QStringLiteral("未知音频");
    QString title = AFReplyValue::stringValue(*value);
    const QString name = AFReplyValue::stringValue(item.value(QStringLiteral("n")));
    // The values are compared, not the keys, so a song_title equal to n is shortened as well. Only
    // the last extension goes: "a.b.mp3" becomes "a.b".
    if (item.contains(QStringLiteral("n")) && title == name && title.contains(QLatin1Char('.')))
        title.truncate(title.lastIndexOf(QLatin1Char('.')));
    return title;
}

QString artistText(const QVariantMap &item)
{
    const auto value = firstPresent(item, {"artist", "singer", "album"});
    return value ? AFReplyValue::stringValue(*value) : QStringLiteral("未知艺术家");
}

QString durationText(const QVariantMap &item)
{
    const QVariant d = item.value(QStringLiteral("d"));
    const qint64 seconds = d.isValid() ? AFReplyValue::integerValue(d) : 0;
    if (seconds <= 0)
        return QStringLiteral("--:--");
    // 3725 seconds gives 3725 / 60 = 62 and a remainder of 5, shown as "62:05".
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QUrl> coverAddress(const QVariantMap &item)
{
    const QString text = AFReplyValue::stringValue(item.value(QStringLiteral("ico"))).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Strict mode makes malformed text invalid instead of letting QUrl repair it.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

} // namespace AFListenCardRules
