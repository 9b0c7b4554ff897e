// The community API client (see AFZadididAPI.h).
#include "social/core/AFZadididAPI.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/percent_encoding.h"
#include "social/core/AFZadididText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcZadididAPI, "halvern.social.api")

namespace {

using Role = AFServiceHosts::Role;

const QString kListPath = QStringLiteral("/api/1.0/web/1.0/topic/index");
const QString kCreatePath = QStringLiteral("/api/1.0/ios/1.0/topic/create");
const QString kLikePath = QStringLiteral("/api/1.0/ios/1.0/topic/like");
const QString kStarPath = QStringLiteral("/api/1.0/ios/1.0/my_star/star");
const QString kCommentsPath = QStringLiteral("/api/1.0/ios/1.0/topic/get_reply_list");
const QString kReplyPath = QStringLiteral("/api/1.0/ios/1.0/topic/reply");
const QString kHotTopicsPath = QStringLiteral("/api/1.0/ios/1.0/subject/sub_list");

constexpr int kLoggedLegends = 3;
constexpr qsizetype kLoggedListUnits = 30;

platform::Error clientError(const QString &message)
{
    return platform::Error(AFZadididAPIErrorDomain, AFZadididAPIErrorCode, message);
}

// A reply that is no JSON object. Its description never reaches the interface: pages show their
// own texts for a failed request.
platform::Error parseError(const QString &detail)
{
    // The detail travels under NSDebugDescription, and legendsFromReply reads it back under that
    // same key for its warning. Renaming the key on one side would leave the log line without its
    // reason.
    return platform::Error(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError,
                           QStringLiteral("The data couldn’t be read because it isn’t in the correct format."),
                           {{QStringLiteral("NSDebugDescription"), detail}});
}

// The reply as a JSON object, or the parse error.
struct ParsedReply {
    QJsonObject object;
    platform::OptionalError error;
};

ParsedReply parseReply(const std::optional<QByteArray> &data)
{
    QJsonParseError status{};
    // A missing body becomes an empty byte array, which is not valid JSON, so it takes the same
    // parse-error path as a damaged one.
    const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()), &status);
    if (status.error != QJsonParseError::NoError)
        return {{}, parseError(status.errorString())};
    // QJsonDocument also accepts an array at the top level: "[1,2]" passes the syntax test above
    // and is turned away here.
    if (!document.isObject())
        return {{}, parseError(QStringLiteral("The reply is not a JSON object."))};
    return {document.object(), std::nullopt};
}

QJsonArray listOf(const QJsonValue &data)
{
    // Each Qt conversion yields an empty value on a type mismatch, so data that is null, a text or
    // an object without list reads as an empty array and not as a failure. With {"list":[7,8]} the
    // result is [7,8].
    return data.toObject().value(QLatin1String("list")).toArray();
}

QByteArray compact(const QJsonObject &body) { return QJsonDocument(body).toJson(QJsonDocument::Compact); }

const AFNetworkManager::Headers kJSONHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};

void get(const QString &url, AFNetworkManager::DataCompletion handler)
{
    AFNetworkManager::sharedManager()->sendRequest(url, QStringLiteral("GET"), {}, std::nullopt, std::move(handler));
}

void postJSON(const QString &path, const QJsonObject &body, AFNetworkManager::DataCompletion handler)
{
    AFNetworkManager::sharedManager()->sendRequest(AFServiceHosts::address(Role::Community, path), QStringLiteral("POST"),
                                                   kJSONHeaders, compact(body), std::move(handler));
}

// Like, star and comment posting: the boolean reading of "state" (false without one).
AFNetworkManager::DataCompletion stateAnswer(AFZadididAPI::BoolCompletion completion)
{
    return [completion = std::move(completion)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        if (!completion)
            return;
        // The order matters: a request error is passed on before the body is looked at, then a
        // parse error, and only a readable object gets as far as state. A false with no error
        // therefore means that the service answered and its state did not read as true.
        if (error)
            return completion(false, error);
        const ParsedReply reply = parseReply(data);
        if (reply.error)
            return completion(false, reply.error);
        completion(AFReplyValue::boolValue(reply.object.value(QLatin1String("state")),
                                           AFReplyValue::BoolRule::AfterSignAndZeros),
                   std::nullopt);
    };
}

void deliverLater(AFZadididAPI::ListCompletion completion, std::optional<AFZadididAPI::LegendList> legends,
                  platform::OptionalError error)
{
    platform::runOnMain([completion = std::move(completion), legends = std::move(legends), error = std::move(error)] {
        if (legends && !error)
            qCInfo(lcZadididAPI).noquote() << QStringLiteral("[江湖API] 返回 %1 条数据给调用方").arg(legends->size());
        if (completion)
            completion(legends, error);
    });
}

// The list reply: a client error as it came, else what the body reads as; delivered on a later turn.
void handleListReply(const std::optional<QByteArray> &data, const platform::OptionalError &error,
                     AFZadididAPI::ListCompletion completion)
{
    if (error) {
        qCWarning(lcZadididAPI).noquote() << QStringLiteral("[江湖] ❌ 请求失败: %1").arg(error->localizedDescription);
        return deliverLater(std::move(completion), std::nullopt, error);
    }
    AFZadididAPI::LegendListReply reply = AFZadididAPI::legendsFromReply(data.value_or(QByteArray()));
    deliverLater(std::move(completion), std::move(reply.legends), std::move(reply.error));
}

} // namespace

// Keeps the pairs in order, repeated names included, and leaves the escaping to formEncode. A
// value that textValue cannot render falls back to QVariant's own text. The pairs option 0 and tid
// "a&b" become option=0&tid=a%26b.
QString AFZadididAPI::queryStringFromParameters(const Parameters &parameters)
{
    platform::QueryItems items;
    for (const auto &[name, value] : parameters)
        items << qMakePair(name, AFReplyValue::textValue(value).value_or(value.toString()));
    return QString::fromLatin1(platform::formEncode(items));
}

QString AFZadididAPI::legendListAddress(const QString &tid, qint64 option)
{
    // The option comes first and is in every address, while tid joins only when it is not empty:
    // ("", 1) ends in ?option=1 and ("57", 0) in ?option=0&tid=57.
    Parameters parameters{{QStringLiteral("option"), option}};
    if (!tid.isEmpty())
        parameters << qMakePair(QStringLiteral("tid"), QVariant(tid));
    return AFServiceHosts::address(Role::Community, kListPath) + QLatin1Char('?') + queryStringFromParameters(parameters);
}

QString AFZadididAPI::publishedContent(const QString &content, const QStringList &tags)
{
    // The tags are read once from content, before anything is appended. With content "hi #a#" and
    // tags a and b the result is "hi #a# #b#"; a tag listed twice in tags and absent from content
    // is appended twice.
    const QStringList written = AFZadididText::tagsInText(content);
    QString text = content;
    for (const QString &tag : tags) {
        if (!written.contains(tag))
            text += QStringLiteral(" #%1#").arg(tag);
    }
    return text;
}

// Works in stages, each of which can end the reading with an error: parse, state test, presence of
// data, then the records. The result holds either a list or an error, not both. It sends nothing,
// so a body can be read without a request.
AFZadididAPI::LegendListReply AFZadididAPI::legendsFromReply(const QByteArray &data)
{
    const ParsedReply reply = parseReply(data);
    if (reply.error) {
        qCWarning(lcZadididAPI).noquote() << QStringLiteral("[江湖] ❌ JSON解析失败: %1")
                                                 .arg(reply.error->userInfo.value(QStringLiteral("NSDebugDescription")).toString());
        return {std::nullopt, reply.error};
    }
    const QJsonObject &object = reply.object;
    if (lcZadididAPI().isDebugEnabled()) {
        qCDebug(lcZadididAPI).noquote() << QStringLiteral("[江湖] 响应数据: %1")
                                               .arg(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    // A reply without state counts as success here, while stateAnswer reads a missing state as
    // false. A body with data alone is therefore a good list reply, and a state that reads as
    // false ends in the error below even when data is present.
    const bool success = !object.contains(QLatin1String("state"))
                         || AFReplyValue::boolValue(object.value(QLatin1String("state")), AFReplyValue::BoolRule::AfterSignAndZeros);
    if (!success) {
        // The service's own wording becomes the error message, with error looked up before msg;
        // the fixed text stands in only when neither is there.
        const std::optional<QJsonValue> message = AFReplyValue::firstPresent(object, {"error", "msg"});
        const QString text = message ? AFReplyValue::stringValue(*message) : QStringLiteral("请求失败");
        qCWarning(lcZadididAPI).noquote() << QStringLiteral("[江湖] ❌ API返回错误: %1").arg(text);
        return {std::nullopt, clientError(text)};
    }
    // Tests only that the member exists: data that is null or has no list passes and yields an
    // empty list with no error.
    if (!object.contains(QLatin1String("data"))) {
        qCWarning(lcZadididAPI).noquote() << QStringLiteral("[江湖] ❌ 响应中没有data字段");
        return {std::nullopt, clientError(QStringLiteral("数据解析失败"))};
    }
    const QJsonArray items = listOf(object.value(QLatin1String("data")));
    qCInfo(lcZadididAPI).noquote() << QStringLiteral("[江湖API] 返回 %1 条数据").arg(items.size());
    LegendList legends;
    legends.reserve(items.size());
    // One time serves the whole reply. AFZadididLegend takes it as the creation time of a post
    // that carries none, so such posts of one page get equal times instead of drifting apart
    // during the loop.
    const QDateTime parsedAt = QDateTime::currentDateTimeUtc();
    for (const QJsonValue &item : items) {
        // Elements that are not objects are skipped, so the count logged at the end can be lower
        // than the first one: an object, the number 5 and another object log 3 items and 2
        // records.
        if (item.isObject())
            legends << std::make_shared<AFZadididLegend>(item.toObject(), parsedAt);
    }
    for (qsizetype i = 0; i < legends.size() && i < kLoggedLegends; ++i) {
        const AFZadididLegend &legend = *legends.at(i);
        // The three-argument arg fills all markers in one pass, so a post whose text holds "%3" is
        // logged as it stands and does not swallow the user name.
        qCInfo(lcZadididAPI).noquote() << QStringLiteral("[江湖API] 传说[%1]: %2... by %3")
                                              .arg(legend.legendId(),
                                                   AFZadididText::prefixUnits(legend.content(), kLoggedListUnits),
                                                   legend.userName());
    }
    qCInfo(lcZadididAPI).noquote() << QStringLiteral("[江湖API] ✅ 成功解析 %1 条传说").arg(legends.size());
    return {std::move(legends), std::nullopt};
}

void AFZadididAPI::fetchLegendsWithTid(const QString &tid, qint64 option, ListCompletion completion) const
{
    const QString url = legendListAddress(tid, option);
    qCInfo(lcZadididAPI).noquote() << QStringLiteral("[江湖API] 请求传说列表: %1").arg(url);
    fetchLegendsFromURL(url, std::move(completion));
}

void AFZadididAPI::fetchLegendsWithPage(qint64, const QString &type, ListCompletion completion) const
{
    // These types are answered before the method returns, whereas a fetched list arrives on a
    // later turn. A caller must be ready for its completion to run inside this call.
    if (type == QLatin1String("recent") || type == QLatin1String("star") || type == QLatin1String("my")) {
        if (completion)
            completion(LegendList(), std::nullopt);
        return;
    }
    fetchLegendsWithTid(QString(), 1, std::move(completion));
}

void AFZadididAPI::fetchLegendsFromURL(const QString &url, ListCompletion completion) const
{
    get(url, [completion = std::move(completion)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        handleListReply(data, error, completion);
    });
}

void AFZadididAPI::publishLegendWithContent(const QString &content, const QStringList &tags, LegendCompletion completion) const
{
    const QJsonObject body{{QStringLiteral("content"), publishedContent(content, tags)}, {QStringLiteral("visible"), 1}};
    postJSON(kCreatePath, body,
             [completion = std::move(completion)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                 if (!completion)
                     return;
                 if (error)
                     return completion(nullptr, error);
                 const ParsedReply reply = parseReply(data);
                 if (reply.error)
                     return completion(nullptr, reply.error);
                 // Unlike in a list reply, state is not looked at: the post counts as published
                 // exactly when data is an object, and null, a list or a missing member all give
                 // the same fixed error.
                 const QJsonValue posted = reply.object.value(QLatin1String("data"));
                 if (!posted.isObject())
                     return completion(nullptr, clientError(QStringLiteral("发布失败")));
                 completion(std::make_shared<AFZadididLegend>(posted.toObject()), std::nullopt);
             });
}

void AFZadididAPI::toggleLikeLegend(const QString &tid, bool isLike, BoolCompletion completion) const
{
    postJSON(kLikePath, {{QStringLiteral("tid"), tid}, {QStringLiteral("is_like"), isLike ? 1 : 0}},
             stateAnswer(std::move(completion)));
}

void AFZadididAPI::toggleStarLegend(const QString &tid, bool isStar, BoolCompletion completion) const
{
    postJSON(kStarPath, {{QStringLiteral("tid"), tid}, {QStringLiteral("is_star"), isStar ? 1 : 0}},
             stateAnswer(std::move(completion)));
}

void AFZadididAPI::postCommentToLegend(const QString &tid, const QString &content, BoolCompletion completion) const
{
    postJSON(kReplyPath, {{QStringLiteral("tid"), tid}, {QStringLiteral("content"), content}},
             stateAnswer(std::move(completion)));
}

void AFZadididAPI::fetchCommentsForLegend(const QString &tid, qint64 page, ObjectsCompletion completion) const
{
    // Page 1 sends offset=0&limit=20 and page 3 sends offset=40&limit=20. Nothing clamps the page,
    // so 0 would send offset=-20.
    const Parameters parameters{{QStringLiteral("tid"), tid},
                                {QStringLiteral("offset"), (page - 1) * kCommentPageSize},
                                {QStringLiteral("limit"), kCommentPageSize}};
    // The two-argument arg fills both markers in one pass, so a percent escape inside the address
    // or the query, such as %26, is not taken for a marker.
    const QString url = QStringLiteral("%1?%2").arg(AFServiceHosts::address(Role::Community, kCommentsPath),
                                                    queryStringFromParameters(parameters));
    get(url, [completion = std::move(completion)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        if (!completion)
            return;
        if (error)
            return completion(std::nullopt, error);
        const ParsedReply reply = parseReply(data);
        if (reply.error)
            return completion(std::nullopt, reply.error);
        if (!reply.object.contains(QLatin1String("data")))
            return completion(std::nullopt, clientError(QStringLiteral("获取评论失败")));
        completion(listOf(reply.object.value(QLatin1String("data"))), std::nullopt);
    });
}

void AFZadididAPI::fetchHotTopicsWithCompletion(ObjectsCompletion completion) const
{
    get(AFServiceHosts::address(Role::Community, kHotTopicsPath),
        [completion = std::move(completion)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error)
                return completion(std::nullopt, error);
            const ParsedReply reply = parseReply(data);
            // When the reply parsed but has no data, reply.error is empty: the caller gets neither
            // objects nor an error and has to test objects itself.
            if (reply.error || !reply.object.contains(QLatin1String("data")))
                return completion(std::nullopt, reply.error);
            completion(listOf(reply.object.value(QLatin1String("data"))), std::nullopt);
        });
}
