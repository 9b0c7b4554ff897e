/*
 * Turns recycle-bin replies into row records and makes the page numbers, texts and request bodies
 * that go with them. A reply body passes through parseListReply, which hands each object in its
 * data to recordFromEntry. The item count it reads can then go through totalPages to pagesToShow,
 * with gapBetween deciding where the shown numbers leave a hole. The functions keep no state
 * between calls, so callers hold the current page and the ticks themselves.
 */
#include "fileactions/AFRecycleBinRecords.h"

#include "model/AFReplyValue.h"
#include "platform/percent_encoding.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace AFRecycleBinRecords {

namespace {

// A number as its decimal text, a text as it is, anything else `fallback`.
QString identifierText(const QJsonValue &value, const QString &fallback)
{
    // Identifiers may arrive as text or as numbers and leave here as text. A missing key reads as
    // undefined and takes the fallback, as do null, booleans, arrays and objects.
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return AFReplyValue::stringValue(value);
    return fallback;
}

// The fallback covers a missing key only: a key that is present with a JSON null keeps that null.
QVariant valueOr(const QJsonObject &entry, const char *key, const QVariant &fallback)
{
    const auto it = entry.constFind(QLatin1String(key));
    return it == entry.constEnd() ? fallback : it->toVariant();
}

} // namespace

QVariantMap recordFromEntry(const QJsonObject &entry, const QString &missingParentID)
{
    QVariantMap record{
        {QStringLiteral("id"), identifierText(entry.value(QLatin1String("id")), QString(QLatin1String("")))},
        {QStringLiteral("fileName"), valueOr(entry, "file_name", QStringLiteral("未知文件"))},
        {QStringLiteral("fileSize"), valueOr(entry, "file_size", 0)},
        {QStringLiteral("type"), valueOr(entry, "type", QStringLiteral("1"))},
        {QStringLiteral("ico"), valueOr(entry, "ico", QString(QLatin1String("")))},
        {QStringLiteral("parentId"), identifierText(entry.value(QLatin1String("cid")), missingParentID)},
        {QStringLiteral("parentName"), valueOr(entry, "parent_name", QStringLiteral("根目录"))},
        {QStringLiteral("deleteTime"), valueOr(entry, "dtime", QString(QLatin1String("")))},
        {QStringLiteral("pickCode"), valueOr(entry, "pick_code", QString(QLatin1String("")))},
        {QStringLiteral("sha1"), valueOr(entry, "sha1", QString(QLatin1String("")))},
    };
    // These two keys are left out of the record when the entry lacks them, so a reader can tell
    // "absent" from a default.
    if (entry.contains(QLatin1String("play_long")))
        record.insert(QStringLiteral("playLong"), entry.value(QLatin1String("play_long")).toVariant());
    if (entry.contains(QLatin1String("thumb_url")))
        record.insert(QStringLiteral("thumbUrl"), entry.value(QLatin1String("thumb_url")).toVariant());
    return record;
}

// The checks run from the outside in: valid JSON object, then no `errno`, then the rows. Each
// early return leaves the later fields at their defaults.
ListReply parseListReply(const QByteArray &body, const QString &missingParentID)
{
    ListReply reply;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        reply.outcome = ListReply::Outcome::NotJSON;
        reply.message = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object");
        return reply;
    }
    const QJsonObject object = document.object();
    // Its presence alone marks a failure, whatever its value.
    if (object.contains(QLatin1String("errno"))) {
        reply.outcome = ListReply::Outcome::ServiceError;
        reply.message = AFReplyValue::stringValue(object.value(QLatin1String("error")));
        return reply;
    }
    reply.outcome = ListReply::Outcome::Rows;
    reply.totalCount = AFReplyValue::integerValue(object.value(QLatin1String("count")));
    reply.rbPass = AFReplyValue::integerValue(object.value(QLatin1String("rb_pass")));
    const QJsonValue data = object.value(QLatin1String("data"));
    if (!data.isArray()) {
        // A missing `data` is accepted as an empty page without the flag; null, text or an object
        // sets it. The counts read above are kept either way.
        reply.dataNotArray = !data.isUndefined();
        return reply;
    }
    const QJsonArray entries = data.toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        // QJsonDocument holds only an array or an object at its top, so the entry is wrapped in an
        // array and the brackets are cut off again: 5 becomes [5], then 5. This comes before the
        // object check, so a skipped entry can still be logged.
        if (i < 2)
            reply.loggedEntries << QString::fromUtf8(QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        if (!entry.isObject()) {
            ++reply.skippedEntries;
            continue;
        }
        reply.rows << recordFromEntry(entry.toObject(), missingParentID);
    }
    return reply;
}

qint64 totalPages(qint64 count, qint64 pageSize)
{
    if (count <= 0 || pageSize <= 0)
        return 0;
    // Adding pageSize - 1 rounds the division up: 80 items at 40 a page give 119 / 40 = 2, and 81
    // give 120 / 40 = 3.
    return (count + pageSize - 1) / pageSize;
}

QList<qint64> pagesToShow(qint64 currentPage, qint64 totalPages)
{
    QList<qint64> pages;
    if (totalPages <= 0)
        return pages;
    if (totalPages <= 7) {
        for (qint64 page = 1; page <= totalPages; ++page)
            pages << page;
        return pages;
    }
    // Near the start the window is fixed at 2 to 5, so page 3 of 10 shows 1 2 3 4 5 10.
    qint64 start = 2;
    qint64 end = 5;
    if (currentPage >= 5) {
        // Page 1 and the last page are added separately, so the window stops one short of the
        // last. Page 6 of 10 gives 4 to 8; page 9 of 10 gives start 6 and end 9, keeping four
        // pages before the last.
        end = std::min(totalPages - 1, currentPage + 2);
        start = currentPage >= totalPages - 3 ? totalPages - 4 : currentPage - 2;
    }
    pages << 1;
    for (qint64 page = start; page <= end; ++page)
        pages << page;
    pages << totalPages;
    return pages;
}

bool gapBetween(qint64 previousShown, qint64 page)
{
    // A previous page of 0 means nothing has been shown yet, so no gap comes before the first
    // number. After 1, page 2 gives no gap and page 4 does.
    return previousShown > 0 && page >= previousShown + 2;
}

qint64 jumpTarget(const QString &typed, qint64 totalPages)
{
    const qint64 page = AFReplyValue::integerValue(QVariant(typed));
    // The inner max keeps the upper limit at 1 even with no pages. With 5 pages, "12" leads to 5
    // and "0" to 1.
    return std::max<qint64>(1, std::min(page, std::max<qint64>(1, totalPages)));
}

QString formatDateTime(const QVariant &value, const QTimeZone &zone)
{
    if (!value.isValid() || value.isNull())
        return QString(QLatin1String(""));
    const bool isText = value.typeId() == QMetaType::QString;
    const QString text = isText ? value.toString() : AFReplyValue::stringValue(value);
    if (isText && text.isEmpty())
        return QString(QLatin1String(""));
    const std::optional<double> seconds = isText || AFReplyValue::isNumber(value) ? AFReplyValue::doubleValue(value)
                                                                                   : std::nullopt;
    // Values that give no positive number come back as their text, so "0" stays "0".
    if (!seconds || *seconds <= 0)
        return text;
    // The cast drops any fraction of a second: 1700000000.9 in UTC gives "2023-11-14 22:13".
    return QDateTime::fromSecsSinceEpoch(qint64(*seconds), zone).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString formatFileSize(qint64 bytes)
{
    // The limits are whole byte counts, each one below the next unit: 1023 gives "1023 B" and 1536
    // gives "1.5 KB". Negative values also land here.
    if (bytes <= 1023)
        return QString::asprintf("%lld B", static_cast<long long>(bytes));
    const double value = double(bytes);
    if (bytes <= 1048575)
        return QString::asprintf("%.1f KB", value / 1024.0);
    if (bytes <= 1073741823)
        return QString::asprintf("%.1f MB", value / 1048576.0);
    return QString::asprintf("%.2f GB", value / 1073741824.0);
}

SelectAllState selectAllState(qsizetype tickedCount, qsizetype rowCount)
{
    // Testing for no ticks first makes an empty page Off, although 0 >= 0 would otherwise read as
    // On.
    if (tickedCount <= 0)
        return SelectAllState::Off;
    return tickedCount >= rowCount ? SelectAllState::On : SelectAllState::Mixed;
}

namespace {

QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

QByteArray restoreBody(const QStringList &ids) { return compact({{QStringLiteral("rid"), QJsonArray::fromStringList(ids)}}); }

QByteArray removeBody(const QStringList &ids)
{
    return compact({{QStringLiteral("action"), QStringLiteral("remove")}, {QStringLiteral("rid"), QJsonArray::fromStringList(ids)}});
}

QByteArray cleanBody() { return compact({{QStringLiteral("action"), QStringLiteral("clean")}}); }

QByteArray identifierList(const QStringList &ids)
{
    QByteArray list;
    for (const QString &id : ids)
        list += platform::percentEncode(id) + ',';
    return list;
}

QByteArray formBody(const QString &userID, const QStringList &ids)
{
    return "user_id=" + platform::percentEncode(userID) + "&tid=" + identifierList(ids);
}

} // namespace AFRecycleBinRecords
