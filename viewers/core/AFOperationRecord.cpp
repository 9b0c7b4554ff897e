/*
 * Builds a history record from one JSON item and derives the texts, icon name and play progress
 * shown for it. recordWithDictionary reads the item through small helpers over AFReplyValue, so
 * the other methods work on typed fields and do not touch the JSON again. createDate is derived
 * from createTime while the record is built; code that sets createTime later has to set createDate
 * too, because the formatted time comes from the date alone.
 */
#include "viewers/core/AFOperationRecord.h"

#include "model/AFReplyValue.h"

#include <algorithm>
#include <cmath>

namespace {

QString text(const QJsonObject &item, const char *key)
{
    // A null result becomes an empty but non-null string, so the plain text fields of a built
    // record are not null.
    const QString value = AFReplyValue::stringValue(item.value(QLatin1String(key)));
    return value.isNull() ? QString(QLatin1String("")) : value;
}

std::optional<QString> optionalText(const QJsonObject &item, const char *key)
{
    return AFReplyValue::textValue(item.value(QLatin1String(key)));
}

qint64 integer(const QJsonObject &item, const char *key)
{
    return AFReplyValue::integerValue(item.value(QLatin1String(key)));
}

double real(const QJsonObject &item, const char *key)
{
    return AFReplyValue::doubleValue(item.value(QLatin1String(key))).value_or(0.0);
}

} // namespace

// Gives a default record a valid date that agrees with its createTime of 0.
AFOperationRecord::AFOperationRecord() : createDate(dateOf(0)) {}

QDateTime AFOperationRecord::dateOf(double seconds)
{
    // Times far outside any calendar (or not numbers at all) are held to a range the date type
    // covers, so that a wild value cannot overflow the conversion.
    constexpr double kLimit = 1e13; // about 300,000 years either way
    // Finiteness is checked first because clamp would pass NaN through; NaN and both infinities
    // become 0, the start of 1970. The limit of 1e13 seconds is 1e16 milliseconds, well inside the
    // qint64 range of about 9.2e18, so the cast below cannot overflow.
    const double held = std::isfinite(seconds) ? std::clamp(seconds, -kLimit, kLimit) : 0.0;
    return QDateTime::fromMSecsSinceEpoch(qint64(held * 1000.0), QTimeZone::utc());
}

AFOperationRecord AFOperationRecord::recordWithDictionary(const QJsonObject &item)
{
    AFOperationRecord r;
    r.recordId = text(item, "id");
    r.fileId = text(item, "file_id");
    r.parentId = text(item, "parent_id");
    r.fileName = text(item, "file_name");
    r.parentName = text(item, "parent_name");
    r.fileCategory = integer(item, "file_category");
    r.fileType = integer(item, "file_type");
    r.fileSize = integer(item, "file_size");
    r.sha1 = text(item, "sha1");
    r.pickCode = text(item, "pick_code");
    r.ico = text(item, "ico");
    r.operationType = integer(item, "type");
    r.behaviorType = text(item, "behavior_type");
    r.userId = integer(item, "user_id");
    r.createTime = real(item, "create_time");
    // Has to follow the reading of createTime, from which it is computed.
    r.createDate = dateOf(r.createTime);
    r.thumb = optionalText(item, "thumb");
    r.thumbL = optionalText(item, "thumb_l");
    r.dImg = optionalText(item, "d_img");
    r.muc = optionalText(item, "muc");
    r.currentTime = integer(item, "current_time");
    r.playedEnd = AFReplyValue::boolValue(item.value(QLatin1String("played_end")),
                                          AFReplyValue::BoolRule::AfterSignAndZeros);
    r.lastTime = real(item, "last_time");
    r.playLong = integer(item, "play_long");
    r.vdi = integer(item, "vdi");
    return r;
}

QString AFOperationRecord::formattedCreateTime() const
{
    return formattedCreateTime(QTimeZone::systemTimeZone());
}

QString AFOperationRecord::formattedCreateTime(const QTimeZone &zone) const
{
    // createDate is in UTC, so it is converted first: 23:30 UTC reads "07:30" in a zone eight
    // hours ahead.
    return createDate.toTimeZone(zone).toString(QStringLiteral("HH:mm"));
}

QString AFOperationRecord::devicePlatform() const
{
    return QStringLiteral("Windows");
}

QString AFOperationRecord::fileIconName() const
{
    static const struct {
        const char *image;
        std::initializer_list<const char *> extensions;
    } table[] = {
        {"file_image", {"jpg", "png", "gif", "bmp"}},
        {"file_video", {"mp4", "avi", "mkv", "mov"}},
        {"file_audio", {"mp3", "wav", "flac", "aac"}},
        {"file_document", {"doc", "docx", "pdf", "txt"}},
    };
    // An empty ico, or an extension that is in no row, passes through the whole table and ends at
    // "file_unknown".
    for (const auto &row : table) {
        for (const char *extension : row.extensions) {
            if (ico == QLatin1String(extension))
                return QString::fromLatin1(row.image);
        }
    }
    return QStringLiteral("file_unknown");
}

QString AFOperationRecord::formattedFileSize() const
{
    constexpr qint64 kKB = 1024;
    constexpr qint64 kMB = kKB * 1024;
    constexpr qint64 kGB = kMB * 1024;
    // Each unit starts at exactly 1024 of the one below, so 1536 bytes give 1536 / 1024 = "1.5
    // KB". The unit is chosen before rounding, which is why one byte under a gigabyte prints as
    // "1024.0 MB".
    if (fileSize < kKB)
        return QStringLiteral("%1 B").arg(fileSize);
    if (fileSize < kMB)
        return QStringLiteral("%1 KB").arg(double(fileSize) / double(kKB), 0, 'f', 1);
    if (fileSize < kGB)
        return QStringLiteral("%1 MB").arg(double(fileSize) / double(kMB), 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(fileSize) / double(kGB), 0, 'f', 2);
}

QString AFOperationRecord::operationDescription() const
{
    switch (operationType) {
    case ImageViewed: return QStringLiteral("浏览图片");
    case VideoWatched: return QStringLiteral("浏览视频");
    case AudioListened: return QStringLiteral("浏览音频");
    case DocumentRead: return QStringLiteral("浏览文档");
    default: return QStringLiteral("未知操作");
    }
}

double AFOperationRecord::playProgress() const
{
    // Checked before the division, since a zero length would give infinity or NaN.
    if (playLong <= 0)
        return 0.0;
    // The casts keep the fraction, so 30 of 120 gives 0.25; a position past the end, such as 130
    // of 120, is held to 1.0.
    return std::min(1.0, double(currentTime) / double(playLong));
}
