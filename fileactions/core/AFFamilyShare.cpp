/*
 * Builds the requests of the family share and turns their raw replies into plain outcome values,
 * so no function here starts the next step itself. A caller takes a Request from a builder, hands
 * it to send(), and passes the completion's body and error to the matching reply function. The
 * reply functions test the transport error first, then whether the body is a JSON object, and only
 * then the state and the fields they need. Nothing is kept between calls, so a share_id found in
 * one reply has to be carried by the caller into inviteRequest().
 */
#include "fileactions/core/AFFamilyShare.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "platform/percent_encoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

namespace {

Q_LOGGING_CATEGORY(lcFamilyShare, "halvern.fileactions.familyshare")

using Role = AFServiceHosts::Role;
constexpr auto kBoolRule = AFReplyValue::BoolRule::FirstCharacter;

const QString kSharePath = QStringLiteral("/usershare/share");
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8");
const QString kSafeKeyRefused = QStringLiteral("99");

// The reply as a JSON object, or nothing for a body that is not one.
std::optional<QJsonObject> objectOf(const std::optional<QByteArray> &data)
{
    // A missing body is parsed as an empty one, which is a parse error, so absent, empty and
    // malformed replies leave the same way. A body such as [] parses but is no object, and the
    // second test turns it down.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool stateOf(const QJsonObject &reply) { return AFReplyValue::boolValue(reply.value(QLatin1String("state")), kBoolRule); }

// toObject() yields an empty object when "data" is absent or of another type, so dataText() then
// finds no key and returns nothing.
QJsonObject dataOf(const QJsonObject &reply) { return reply.value(QLatin1String("data")).toObject(); }

// A member of "data" as text, or nothing when absent or without a text form.
std::optional<QString> dataText(const QJsonObject &reply, const char *key)
{
    const QJsonObject data = dataOf(reply);
    if (!data.contains(QLatin1String(key)))
        return std::nullopt;
    return AFReplyValue::textValue(data.value(QLatin1String(key)));
}

QString errorOf(const QJsonObject &reply) { return AFReplyValue::stringValue(reply.value(QLatin1String("error"))); }

QString descriptionOf(const platform::OptionalError &error) { return error ? error->localizedDescription : QString(); }

} // namespace

namespace AFFamilyShare {

Request shareRequest(const QString &fileID, const std::optional<QString> &safePassword)
{
    platform::QueryItems fields{{QStringLiteral("file_id"), fileID},
                                {QStringLiteral("share_opt"), QStringLiteral("1")},
                                {QStringLiteral("ignore_warn"), QStringLiteral("0")}};
    // The test is for presence, not for content: an empty but given password still sends an empty
    // safe_pwd field.
    if (safePassword)
        fields.append({QStringLiteral("safe_pwd"), *safePassword});
    return {QStringLiteral("POST"), AFServiceHosts::address(Role::WebAPI, kSharePath),
            {{QStringLiteral("Content-Type"), kFormContentType}}, platform::formEncode(fields)};
}

Request lookupRequest(const QString &fileID)
{
    const QUrl url = platform::urlByAppendingQueryItems(AFServiceHosts::url(Role::WebAPI, QStringLiteral("/usershare/shareinfo")),
                                                        {{QStringLiteral("file_id"), fileID}});
    // FullyEncoded keeps the escapes of file_id in the text; a prettier form could decode some of
    // them again.
    return {QStringLiteral("GET"), url.toString(QUrl::FullyEncoded), {}, std::nullopt};
}

Request inviteRequest(const QString &shareID)
{
    return {QStringLiteral("POST"), AFServiceHosts::address(Role::WebAPI, QStringLiteral("/usershare/invite")),
            {{QStringLiteral("Content-Type"), kFormContentType}},
            platform::formEncode(platform::QueryItems{{QStringLiteral("share_id"), shareID}})};
}

Request endRequest(const QString &fileID)
{
    // A QVariantMap iterates in key order, so the body runs file_id, ignore_warn, share_opt
    // whatever the order written here. shareRequest() uses a list and keeps its written order.
    QVariantMap fields{{QStringLiteral("file_id"), fileID},
                       {QStringLiteral("share_opt"), QStringLiteral("2")},
                       {QStringLiteral("ignore_warn"), QStringLiteral("0")}};
    return {QStringLiteral("POST"), AFServiceHosts::address(Role::WebAPI, kSharePath), {}, formEncodedDataFromDictionary(fields)};
}

QByteArray formEncodedDataFromDictionary(const QVariantMap &fields)
{
    platform::QueryItems items;
    // A value without a text form, such as a nested map, becomes an empty string, and its key is
    // still sent.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        items.append({it.key(), it.value().toString()});
    return platform::formEncode(items);
}

void send(const Request &request, Completion completion)
{
    // The body is left out of the log on purpose: for a share request it can hold safe_pwd.
    qCInfo(lcFamilyShare).noquote() << QStringLiteral("[家庭共享] %1 %2").arg(request.method, AFLogRedaction::url(request.url));
    AFNetworkManager::sharedManager()->sendRequest(request.url, request.method, request.headers, request.body, std::move(completion));
}

ShareOutcome shareReply(const std::optional<QByteArray> &data, const platform::OptionalError &error, bool withSafePassword)
{
    const QString failed = QStringLiteral("设置共享失败");
    if (error)
        return {ShareOutcome::Next::ShowError, {}, QStringLiteral("设置共享失败: %1").arg(descriptionOf(error))};
    const std::optional<QJsonObject> reply = objectOf(data);
    if (!reply) {
        qCInfo(lcFamilyShare).noquote() << QStringLiteral("[设置共享] 响应不是JSON");
        return {ShareOutcome::Next::ShowError, {}, withSafePassword ? failed : QStringLiteral("解析响应失败")};
    }
    // A true state settles the branch: without a usable share_id the result is an error, and errno
    // is not consulted any more.
    if (stateOf(*reply)) {
        if (const std::optional<QString> shareID = dataText(*reply, "share_id"); shareID && !shareID->isEmpty())
            return {ShareOutcome::Next::FetchInviteLink, *shareID, {}};
        qCInfo(lcFamilyShare).noquote() << QStringLiteral("[设置共享] 响应中没有share_id");
        return {ShareOutcome::Next::ShowError, {}, QStringLiteral("获取分享ID失败")};
    }
    // For example, state false with errno "99" gives AskSafePassword on the first try. The same
    // reply to a request that already carried a password falls through to ShowError, which keeps
    // the caller from prompting in a loop.
    if (!withSafePassword && AFReplyValue::stringValue(reply->value(QLatin1String("errno"))) == kSafeKeyRefused)
        return {ShareOutcome::Next::AskSafePassword, {}, {}};
    const QString message = errorOf(*reply);
    return {ShareOutcome::Next::ShowError, {}, message.isEmpty() ? failed : message};
}

std::optional<QString> lookupReply(const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    if (error) {
        qCInfo(lcFamilyShare).noquote() << QStringLiteral("[查询共享信息] 请求失败: %1").arg(descriptionOf(error));
        return std::nullopt;
    }
    const std::optional<QJsonObject> reply = objectOf(data);
    if (!reply) {
        qCInfo(lcFamilyShare).noquote() << QStringLiteral("[查询共享信息] 响应不是JSON");
        return std::nullopt;
    }
    const std::optional<QString> shareID = dataText(*reply, "share_id");
    // Both conditions are required, so a share_id that comes with a false state is not used. All
    // failures return the same empty optional; only the log tells them apart.
    if (!stateOf(*reply) || !shareID || shareID->isEmpty()) {
        qCInfo(lcFamilyShare).noquote() << QStringLiteral("[查询共享信息] 失败: errno=%1, error=%2")
                                               .arg(AFReplyValue::stringValue(reply->value(QLatin1String("errno"))), errorOf(*reply));
        return std::nullopt;
    }
    qCInfo(lcFamilyShare).noquote() << QStringLiteral("[查询共享信息] 成功: share_id=%1, share_uid=%2, file_name=%3")
                                           .arg(*shareID, dataText(*reply, "share_uid").value_or(QString()),
                                                dataText(*reply, "file_name").value_or(QString()));
    return shareID;
}

InviteOutcome inviteReply(const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    const QString failed = QStringLiteral("获取分享链接失败");
    if (error)
        return {false, {}, {}, QStringLiteral("获取分享链接失败: %1").arg(descriptionOf(error))};
    const std::optional<QJsonObject> reply = objectOf(data);
    // An unreadable reply and a refused one give the same fixed text; the reply's own "error"
    // member is not shown for an invite.
    if (!reply || !stateOf(*reply))
        return {false, {}, {}, failed};
    const std::optional<QString> address = dataText(*reply, "invite_url");
    if (!address || address->isEmpty())
        return {false, {}, {}, failed};
    // Only the address is essential. A missing invite_code leaves that field empty and the outcome
    // is still ok.
    return {true, *address, dataText(*reply, "invite_code").value_or(QString()), {}};
}

EndOutcome endReply(const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    if (error) {
        qCInfo(lcFamilyShare).noquote() << QStringLiteral("[取消共享] 请求失败: %1").arg(descriptionOf(error));
        return {EndOutcome::Next::ShowFailure, descriptionOf(error)};
    }
    const std::optional<QJsonObject> reply = objectOf(data);
    if (!reply) {
        qCInfo(lcFamilyShare).noquote() << QStringLiteral("[取消共享] 响应不是JSON");
        return {EndOutcome::Next::Nothing, {}};
    }
    // errno is read as a number here, while shareReply() compares it as text. A true state alone
    // is not enough: state true with errno 5 ends in ShowFailure with the reply's error text.
    const qint64 errorNumber = AFReplyValue::integerValue(reply->value(QLatin1String("errno")));
    if (stateOf(*reply) && errorNumber == 0)
        return {EndOutcome::Next::Ended, {}};
    const QString message = errorOf(*reply);
    // The number is filled in before the message, so a "%1" inside the server's text is not
    // mistaken for a placeholder.
    qCInfo(lcFamilyShare).noquote() << QStringLiteral("[取消共享] 失败: errno=%1, error=%2").arg(errorNumber).arg(message);
    return {EndOutcome::Next::ShowFailure, message.isEmpty() ? QStringLiteral("未知错误") : message};
}

QString linkText(const QString &inviteURL, const QString &userID)
{
    // The two-argument arg() fills both places in one pass. Chained calls would search the
    // inserted address again, and an escape in it such as "%20" could be taken for a placeholder.
    return QStringLiteral("%1#%2邀请你加入共享文件夹").arg(inviteURL, userID);
}

} // namespace AFFamilyShare
