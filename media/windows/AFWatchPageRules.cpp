/*
 * Turns a tab index into a request address, a reply body into a list of entries, and an entry into
 * the texts, cover address and file record a card needs. Nothing here keeps changing state, so the
 * functions can be called in any order. A request address is built from the tab table; the reply
 * then goes through read, which picks the reader by tab index, and both readers reject unusable
 * bodies through object. The card functions take one entry map and use present to choose between
 * alternative keys.
 */
#include "media/windows/AFWatchPageRules.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace AFWatchTabs {

bool isTab(qint64 index)
{
    return index >= 0 && index < kTabCount;
}

const AFWatchTab &tab(qint64 index)
{
    // The position in this list is the tab index, so the collection entry must stay at
    // kCollectionTab (1) and the length must match kTabCount. The list is static and const, so
    // returned references stay valid.
    static const QList<AFWatchTab> tabs{
        {QStringLiteral("最近观看"), QStringLiteral("/multimedia/recent_watch"),
         {{QStringLiteral("channel_id"), QStringLiteral("5")},
          {QStringLiteral("limit"), QStringLiteral("20")},
          {QStringLiteral("offset"), QStringLiteral("0")}}},
        {QStringLiteral("自建合集"), QStringLiteral("/multimedia/collection_watch"),
         {{QStringLiteral("offset"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("20")}}},
        {QStringLiteral("最近添加"), QStringLiteral("/multimedia/watch"),
         {{QStringLiteral("channel_id"), QStringLiteral("5")},
          {QStringLiteral("sort"), QStringLiteral("1")},
          {QStringLiteral("limit"), QStringLiteral("20")},
          {QStringLiteral("offset"), QStringLiteral("0")}}},
        {QStringLiteral("还未看过"), QStringLiteral("/multimedia/watch"),
         {{QStringLiteral("channel_id"), QStringLiteral("5")},
          {QStringLiteral("sort"), QStringLiteral("2")},
          {QStringLiteral("visit_type"), QStringLiteral("2")},
          {QStringLiteral("limit"), QStringLiteral("20")},
          {QStringLiteral("offset"), QStringLiteral("0")}}},
    };
    return tabs[isTab(index) ? index : 0];
}

QString buildURLWithBase(const QString &base, const platform::QueryItems &params)
{
    if (params.isEmpty())
        return base;
    // A base of "/list" continues with "?limit=20", while "/list?a=1" continues with "&limit=20".
    return base + (base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QString::fromLatin1(platform::formEncode(params));
}

QString addressForTab(qint64 index)
{
    const AFWatchTab &t = tab(index);
    return buildURLWithBase(AFServiceHosts::address(AFServiceHosts::Role::WebAPI, t.path), t.query);
}

} // namespace AFWatchTabs

namespace AFWatchReplies {

namespace {

std::optional<QJsonObject> object(const std::optional<QByteArray> &body)
{
    // A missing body and an empty one both count as no object, as do a parse error and a top-level
    // array below.
    if (!body || body->isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QVariantList entriesOf(const QJsonArray &array)
{
    QVariantList out;
    out.reserve(array.size());
    // Elements that are not objects are dropped, so the result can be shorter than the array.
    for (const QJsonValue &value : array)
        if (value.isObject())
            out << value.toObject().toVariantMap();
    return out;
}

} // namespace

AFWatchListReply readVideoList(const std::optional<QByteArray> &body)
{
    AFWatchListReply reply;
    const auto json = object(body);
    if (!json)
        return reply;
    const QJsonValue state = json->value(QStringLiteral("state"));
    // A missing or null state is refused here, before the conversion to bool; the reply then keeps
    // its default outcome, Failed.
    if (state.isUndefined() || state.isNull() || !AFReplyValue::boolValue(state, AFReplyValue::BoolRule::FirstCharacter))
        return reply;
    reply.outcome = AFWatchListReply::Outcome::List;
    // Each lookup on a missing or mistyped value yields an undefined value or an empty object, so
    // no step needs its own check. The outcome is already List, so a reply without an array clears
    // the tab.
    const QJsonValue list = json->value(QStringLiteral("data")).toObject().value(QStringLiteral("list"));
    if (list.isArray())
        reply.entries = entriesOf(list.toArray());
    return reply;
}

AFWatchListReply readCollectionList(const std::optional<QByteArray> &body)
{
    AFWatchListReply reply;
    const auto json = object(body);
    if (!json || AFReplyValue::integerValue(json->value(QStringLiteral("state"))) != 1)
        return reply;
    const QJsonValue data = json->value(QStringLiteral("data"));
    QJsonArray array;
    if (data.isObject() && data.toObject().value(QStringLiteral("list")).isArray())
        array = data.toObject().value(QStringLiteral("list")).toArray();
    else if (data.isArray())
        array = data.toArray();
    reply.entries = entriesOf(array);
    // Decided on the filtered entries: an array such as [1, 2] holds no objects and therefore
    // counts as Empty.
    reply.outcome = reply.entries.isEmpty() ? AFWatchListReply::Outcome::Empty : AFWatchListReply::Outcome::List;
    return reply;
}

AFWatchListReply read(qint64 tab, const std::optional<QByteArray> &body)
{
    // An index outside the tabs is read as a video list, which agrees with tab falling back to tab
    // 0.
    return tab == AFWatchTabs::kCollectionTab ? readCollectionList(body) : readVideoList(body);
}

} // namespace AFWatchReplies

namespace AFWatchCardRules {

namespace {

bool present(const QVariantMap &map, const QString &key)
{
    // A JSON null arrives as a valid but null variant, so both checks are needed. An empty string
    // still counts as present.
    const auto it = map.constFind(key);
    return it != map.cend() && it->isValid() && !it->isNull();
}

QString text(const QVariantMap &map, const QString &key)
{
    return AFReplyValue::stringValue(map.value(key));
}

// The first key present; the second is read only when the first is absent.
QString textThen(const QVariantMap &map, const QString &first, const QString &second)
{
    return present(map, first) ? text(map, first) : text(map, second);
}

} // namespace

QString titleText(const QVariantMap &entry)
{
    if (present(entry, QStringLiteral("title")))
        return text(entry, QStringLiteral("title"));
    if (present(entry, QStringLiteral("file_name")))
        return text(entry, QStringLiteral("file_name"));
    return QStringLiteral("未知视频");
}

QString durationText(const QVariantMap &entry)
{
    if (!present(entry, QStringLiteral("duration")))
        return QStringLiteral("--:--");
    const qint64 seconds = AFReplyValue::integerValue(entry.value(QStringLiteral("duration")));
    // Both parts are padded to two digits and there is no hour part: 45 seconds gives "00:45".
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString dateText(const QVariantMap &entry)
{
    QVariant value;
    if (present(entry, QStringLiteral("updated_time")))
        value = entry.value(QStringLiteral("updated_time"));
    else if (present(entry, QStringLiteral("created_time")))
        value = entry.value(QStringLiteral("created_time"));
    else
        return QString();
    // The time is in seconds and may have a fraction; an unreadable value counts as 0, the epoch.
    // The day shown is the one in local time.
    const double seconds = AFReplyValue::doubleValue(value).value_or(0);
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)).toString(QStringLiteral("MM-dd"));
}

std::optional<QString> coverAddress(const QVariantMap &entry)
{
    // A "cover_url" that is present but empty gives no address, even if "thumb" has one.
    const QString address = textThen(entry, QStringLiteral("cover_url"), QStringLiteral("thumb"));
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

AFFileNodePtr videoNode(const QVariantMap &entry)
{
    const QString fileID = textThen(entry, QStringLiteral("file_id"), QStringLiteral("fid"));
    const QString pickCode = textThen(entry, QStringLiteral("pick_code"), QStringLiteral("pc"));
    // Both identifiers are required: an entry with "file_id" but neither "pick_code" nor "pc"
    // gives nullptr.
    if (fileID.isEmpty() || pickCode.isEmpty())
        return nullptr;
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(fileID);
    node->setPickCode(pickCode);
    // Unlike titleText, this prefers "file_name" over "title" and has no fixed fallback, so the
    // name can be empty.
    node->setFileName(present(entry, QStringLiteral("file_name")) ? text(entry, QStringLiteral("file_name"))
                                                                  : text(entry, QStringLiteral("title")));
    node->setIsDirectory(false);
    return node;
}

} // namespace AFWatchCardRules
