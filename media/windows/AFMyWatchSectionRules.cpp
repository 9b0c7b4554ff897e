/*
 * Turns a strip number into a request address, a reply body into a list of entry maps, and one
 * such map into the title, date, cover and file node that a card or a click needs. Nothing here
 * keeps state apart from a constant strip table, so the functions can be called in any order.
 * Entries stay loosely typed maps, and each reader decides for itself which keys count and what an
 * absent one means.
 */
#include "media/windows/AFMyWatchSectionRules.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace AFMyWatchSectionRules {

namespace {

// A text value; null and other kinds count as absent.
std::optional<QString> text(const QVariantMap &entry, const QString &key)
{
    const QVariant v = entry.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// The first key that holds a string wins, even an empty string: with "file_id" "" and "fid" "7"
// the result is "", and "fid" is not tried.
QString firstText(const QVariantMap &entry, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const auto value = text(entry, QString::fromLatin1(key)))
            return *value;
    return QString();
}

} // namespace

const AFMyWatchStrip &strip(qint64 index)
{
    const QString limit = QString::number(kPageSize);
    // Built on the first call and kept until the program ends, which is why a reference to a row
    // can be handed out.
    static const QList<AFMyWatchStrip> strips{
        {QStringLiteral("还未看过"), QStringLiteral("/multimedia/watch"),
         {{"channel_id", "5"}, {"sort", "2"}, {"visit_type", "2"}, {"limit", limit}, {"offset", "0"}}},
        {QStringLiteral("自建合集"), QStringLiteral("/multimedia/collection_watch"), {{"offset", "0"}, {"limit", limit}}},
        {QStringLiteral("最近观看"), QStringLiteral("/multimedia/recent_watch"), {{"channel_id", "5"}, {"limit", limit}, {"offset", "0"}}},
        {QStringLiteral("最近添加"), QStringLiteral("/multimedia/watch"),
         {{"channel_id", "5"}, {"sort", "1"}, {"limit", limit}, {"offset", "0"}}},
    };
    // An index outside 0 to 3 falls back to the first strip, so the table is not read out of
    // range.
    return strips[index >= 0 && index < kStripCount ? index : 0];
}

QString addressForStrip(qint64 index)
{
    const AFMyWatchStrip &s = strip(index);
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI, s.path + QLatin1Char('?') + QString::fromLatin1(platform::formEncode(s.query)));
}

StripReply readStripReply(const std::optional<QByteArray> &body)
{
    StripReply reply;
    if (!body || body->isEmpty())
        return reply;
    reply.outcome = StripReply::Outcome::Unsuccessful;
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isObject()
        || !AFReplyValue::boolValue(document.object().value(QStringLiteral("state")), AFReplyValue::BoolRule::FirstCharacter))
        return reply;
    reply.outcome = StripReply::Outcome::List;
    // A missing or mistyped "data" or "list" converts to an empty one, so the outcome stays List
    // with no entries. Elements that are not objects are dropped, and later ones move up.
    for (const QJsonValue &v : document.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("list")).toArray())
        if (v.isObject())
            reply.entries << v.toObject().toVariantMap();
    return reply;
}

QString titleText(const QVariantMap &entry)
{
    const QString title = firstText(entry, {"title", "file_name", "n"});
    // Presence decides, not content: an empty "title" is shown as it is, and the fallback needs
    // all three keys to lack a string.
    return text(entry, QStringLiteral("title")) || text(entry, QStringLiteral("file_name")) || text(entry, QStringLiteral("n"))
               ? title
               : QStringLiteral("未知视频");
}

QString dateText(const QVariantMap &entry)
{
    for (const char *key : {"updated_time", "created_time", "update_time", "add_time"}) {
        const QVariant v = entry.value(QString::fromLatin1(key));
        if (!v.isValid() || v.isNull())
            continue;
        const auto seconds = AFReplyValue::doubleValue(v);
        if (!seconds)
            continue;
        // Fractions of a second are cut off, and the date is shown in local time.
        return QDateTime::fromSecsSinceEpoch(qint64(*seconds)).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    return QString();
}

std::optional<QString> coverAddress(const QVariantMap &entry)
{
    // A "cover_url" of null still blocks "thumb", because the key is tested with contains.
    const QString address = entry.contains(QStringLiteral("cover_url")) ? text(entry, QStringLiteral("cover_url")).value_or(QString())
                                                                        : text(entry, QStringLiteral("thumb")).value_or(QString());
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

AFFileNodePtr videoNode(const QVariantMap &entry)
{
    const QString fileID = firstText(entry, {"file_id", "fid"});
    const QString pickCode = firstText(entry, {"pick_code", "pc"});
    if (fileID.isEmpty() || pickCode.isEmpty())
        return nullptr;
    const QString fileName = firstText(entry, {"file_name", "n"});
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(fileID);
    node->setPickCode(pickCode);
    node->setFileName(fileName.isEmpty() ? firstText(entry, {"title"}) : fileName);
    node->setIsDirectory(false);
    return node;
}

} // namespace AFMyWatchSectionRules
