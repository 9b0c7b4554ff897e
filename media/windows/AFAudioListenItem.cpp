/*
 * Reads one JSON reply object into plain fields, once, in the constructor, and derives the display
 * texts from those fields anew on each call. Absent or null cover texts stay empty optionals,
 * which lets thumbnailURL() try its sources in order and fall through to the next one, down to a
 * fixed image name.
 */
#include "media/windows/AFAudioListenItem.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "platform/percent_encoding.h"

#include <QDateTime>

const QString AFAudioListenItem::kPlaceholderImageName = QStringLiteral("audioshelf_default_thumbnail_vertical");

namespace {

std::optional<QString> optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return AFReplyValue::textValue(v); // a value that is no text nor number reads as none
}

bool usable(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// Only the value is percent-encoded; the key goes in as given, so it must already be fit for a
// query string.
QString coverAddress(const QString &key, const QString &value)
{
    const QString base = AFServiceHosts::baseAddress(AFServiceHosts::Role::Thumb);
    return base + QStringLiteral("/?ct=cover&ac=base&") + key + QLatin1Char('=') + QString::fromLatin1(platform::percentEncode(value))
           + QStringLiteral("&size=1440");
}

} // namespace

AFAudioListenItem::AFAudioListenItem(const QJsonObject &d)
{
    itemId = AFReplyValue::integerValue(d.value(QStringLiteral("id")));
    userId = AFReplyValue::integerValue(d.value(QStringLiteral("user_id")));
    channelId = AFReplyValue::integerValue(d.value(QStringLiteral("channel_id")));
    parentId = AFReplyValue::integerValue(d.value(QStringLiteral("parent_id")));
    filesCount = AFReplyValue::integerValue(d.value(QStringLiteral("files_count")));
    fileSize = AFReplyValue::integerValue(d.value(QStringLiteral("file_size")));
    createdTime = AFReplyValue::doubleValue(d.value(QStringLiteral("created_time"))).value_or(0);
    updatedTime = AFReplyValue::doubleValue(d.value(QStringLiteral("updated_time"))).value_or(0);
    cover = optionalText(d, "cover");
    coverSha1 = optionalText(d, "cover_sha1");
    coverUrl = optionalText(d, "cover_url");
    pickCode = optionalText(d, "pick_code");

    // The first present title key wins, a null one included.
    if (const auto value = AFReplyValue::firstPresent(d, {"song_title", "title", "name", "n"}))
        title = AFReplyValue::stringValue(*value);
    static const QStringList kAudioExtensions{QStringLiteral(".mp3"), QStringLiteral(".m4a"), QStringLiteral(".flac"),
                                              QStringLiteral(".wav"), QStringLiteral(".aac")};
    // The lower-case copy serves the comparison only, so the title keeps its case: "Song.MP3"
    // becomes "Song". The loop stops at the first match, so "a.mp3.wav" loses one extension and
    // becomes "a.mp3".
    const QString lower = title.toLower();
    for (const QString &extension : kAudioExtensions) {
        if (lower.endsWith(extension)) {
            title.truncate(title.lastIndexOf(QLatin1Char('.')));
            break;
        }
    }
}

QString AFAudioListenItem::formattedFileCount() const
{
    if (filesCount == 0)
        return QStringLiteral("空");
    return QStringLiteral("%1个").arg(filesCount);
}

QString AFAudioListenItem::formattedFileSize() const
{
    if (fileSize == 0)
        return QStringLiteral("0 B");
    if (fileSize < 1024)
        return QStringLiteral("%1 B").arg(double(fileSize), 0, 'f', 0);
    static const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    // Sizes below 1024 have returned above, so counting starts at KB: 1536 gives "1.5 KB", and
    // 5242880 is 5120 KB, divided once more to "5.0 MB".
    double size = double(fileSize) / 1024.0;
    int unit = 1;
    // TB is the last entry of kUnits, so the index must stop at 4; larger sizes just grow in
    // number, as in "2048.0 TB".
    while (size >= 1024.0 && unit < 4) {
        size /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(size, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

// A createdTime of 0, the field's default, shows as the start of 1970 in local time: "1970-01-01
// 08:00" at UTC+8.
QString AFAudioListenItem::formattedCreateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(qint64(createdTime * 1000.0)).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString AFAudioListenItem::thumbnailURL() const
{
    // Filters coverUrl and cover only; pickCode and coverSha1 need just be present and not empty.
    const auto notPlaceholder = [](const std::optional<QString> &text) {
        return usable(text) && !text->contains(QStringLiteral("placeholder"));
    };
    if (notPlaceholder(coverUrl))
        return *coverUrl;
    // Sent under the same key as pickCode, so cover wins when both are set.
    if (notPlaceholder(cover))
        return coverAddress(QStringLiteral("pick_code"), *cover);
    if (usable(pickCode))
        return coverAddress(QStringLiteral("pick_code"), *pickCode);
    if (usable(coverSha1))
        return coverAddress(QStringLiteral("sha1"), *coverSha1);
    return kPlaceholderImageName;
}
