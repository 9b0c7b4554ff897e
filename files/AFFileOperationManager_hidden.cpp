// Hidden mode's requests: the account's settings, the security-key check and the switch.
//
//   getUserSetting                         GET  proapi    /os_mac/user/setting        → valid_type, show
//   getUserHiddenModeSettingWithCompletion GET  proapi    /os_mac/user/setting        → hide_flag, file_show_mode
//   verifySecurityPassword                 POST passport  …/user/security_key_check   passwd = MD5(key) → token
//   switchHiddenMode                       GET  proapi    /os_mac/ufile/hiddenswitch  user_id, show[, safe_pwd]
//
// The key itself never leaves the client; its digest, the token and the cookies are logged only
// in their redacted form.
#include "files/AFFileOperationManager_p.h"

#include "model/AFFileConstants.h"
#include "model/AFLogRedaction.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFLogRedaction.h"
#include "platform/crypto.h"
#include "platform/percent_encoding.h"

// Builds the GET and POST requests behind hidden mode and turns their replies into typed results,
// each reported through a completion wrapped by guarded. Both setting reads ask the same endpoint
// and share settingReply, which sorts out transport, empty, malformed and refused replies before
// the caller's lambda sees an object. The security check yields a token that switchHiddenMode can
// send on as safe_pwd. Nothing is kept between those two calls, so the caller has to carry the
// token from one to the other.
Q_LOGGING_CATEGORY(lcHiddenModeRequests, "halvern.files.hiddenmode")

using namespace affiles;

namespace {

const QString kUserSettingPath = QStringLiteral("/os_mac/user/setting");
const QString kSecurityKeyCheckPath = QStringLiteral("/app/1.0/os_mac/21.6.0/user/security_key_check");
const QString kHiddenSwitchPath = QStringLiteral("/os_mac/ufile/hiddenswitch");
const QString kNotSignedIn = QStringLiteral("用户未登录");

// The reply's "message" text, or `fallback` when it has none.
QString messageText(const QJsonObject &reply, const QString &fallback)
{
    // toString gives an empty string for a missing "message" and also for one that is not text, so
    // {"message": 5} ends in the fallback too.
    const QString message = reply.value(QLatin1String("message")).toString();
    return message.isEmpty() ? fallback : message;
}

// The settings reply shared by both setting reads: an empty body is 1012 "服务器返回数据为空", a
// body that is not JSON the parse error, "state" false 1013 with the reply's "error" or
// "获取用户设置失败"; `accepted` reads an accepted reply.
AFNetworkManager::DataCompletion settingReply(FailureHandler fail, std::function<void(const QJsonObject &)> accepted)
{
    const QString emptyText = QStringLiteral("服务器返回数据为空");
    // The callbacks are captured by copy because the reply arrives after this function has
    // returned. One reply leads to a single call, either fail or accepted, as each failing branch
    // returns.
    return [fail, accepted, emptyText](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        if (error) {
            qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("[用户设置] 获取用户设置失败: %1").arg(error->localizedDescription);
            fail(error);
            return;
        }
        // The optional is tested before it is dereferenced; an absent body and a zero-length one
        // count as the same failure.
        if (!data || data->isEmpty()) {
            qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("[用户设置] 服务器返回数据为空");
            fail(generalError(AFErrorEmptyReply, emptyText));
            return;
        }
        const JsonReply reply = parseJson(*data);
        if (reply.error) {
            qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("[用户设置] JSON解析失败: %1").arg(reply.error->localizedDescription);
            fail(reply.error);
            return;
        }
        // JSON can be valid and still not be an object, an array for example, and then has no keys
        // to read. It shares the empty body's error code and differs in its text.
        if (!reply.isObject) {
            qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("[用户设置] 数据格式错误");
            fail(generalError(AFErrorEmptyReply, QStringLiteral("数据格式错误")));
            return;
        }
        // QJsonValue::toBool would give false for anything but a JSON boolean, even the number 1,
        // so "state" goes through the boolean rule these file requests share.
        if (!AFReplyValue::boolValue(reply.object.value(QLatin1String("state")), AFFileReplyBoolRule)) {
            // The log shows the raw "error" field, which is blank when it is missing or not text,
            // while the caller's error has a fallback text.
            qCWarning(lcHiddenModeRequests).noquote()
                << QStringLiteral("[用户设置] 服务器返回错误: %1").arg(reply.object.value(QLatin1String("error")).toString());
            fail(generalError(AFErrorServiceReported, replyErrorText(reply.object, QStringLiteral("获取用户设置失败"))));
            return;
        }
        accepted(reply.object);
    };
}

} // namespace

QString AFFileOperationManager::urlEncode(const QString &text)
{
    // Percent-encoded text is plain ASCII, so the Latin-1 conversion loses nothing, whatever
    // characters the input had.
    return QString::fromLatin1(platform::percentEncode(text));
}

// Reports valid_type as text and show as an integer. On failure they are an empty string and 0,
// and 0 is also a possible real value, so a caller has to test the error first.
void AFFileOperationManager::getUserSetting(UserSettingCompletion completion)
{
    // The completion is moved from here on; later code may use done only.
    auto done = guarded(std::move(completion));
    const auto user = signedInUser();
    if (!user) {
        done(QString(), 0, generalError(AFErrorNotLoggedIn, kNotSignedIn));
        return;
    }
    auto fail = [done](const platform::OptionalError &error) { done(QString(), 0, error); };
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::ProAPI, kUserSettingPath), QStringLiteral("GET"),
        {{QStringLiteral("Cookie"), AFLoginCookieHeader(user)}}, std::nullopt,
        settingReply(fail, [done, fail](const QJsonObject &reply) {
            // A missing or non-object "data" is an error in this read, whereas
            // getUserHiddenModeSettingWithCompletion goes on with defaults.
            const QJsonValue data = reply.value(QLatin1String("data"));
            if (!data.isObject()) {
                qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("[用户设置] 数据格式错误");
                fail(generalError(AFErrorEmptyReply, QStringLiteral("数据格式错误")));
                return;
            }
            const QJsonObject settings = data.toObject();
            const QJsonValue validType = settings.value(QLatin1String("valid_type"));
            // A missing or null valid_type counts as "0": {"data":{"valid_type":null}} reports "0"
            // and no error.
            const QString flag = validType.isUndefined() || validType.isNull() ? QStringLiteral("0")
                                                                               : AFReplyValue::stringValue(validType);
            done(flag, AFReplyValue::integerValue(settings.value(QLatin1String("show"))), std::nullopt);
        }));
}

// Shares the endpoint with getUserSetting but takes other fields from the reply. The signed-in
// check is only a gate here, as the request itself uses nothing from the user, and its failure has
// the code AFErrorNoCurrentUser instead of AFErrorNotLoggedIn.
void AFFileOperationManager::getUserHiddenModeSettingWithCompletion(HiddenModeSettingCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (!signedInUser()) {
        done(QVariant(), 0, generalError(AFErrorNoCurrentUser, kNotSignedIn));
        return;
    }
    auto fail = [done](const platform::OptionalError &error) { done(QVariant(), 0, error); };
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::ProAPI, kUserSettingPath), QStringLiteral("GET"), {}, std::nullopt,
        settingReply(fail, [done](const QJsonObject &reply) {
            // toObject turns a missing or non-object "data" into an empty object, so such a reply
            // still completes without an error and with the flag "0".
            const QJsonObject settings = reply.value(QLatin1String("data")).toObject();
            const QJsonValue flag = settings.value(QLatin1String("hide_flag"));
            // The flag keeps its JSON type: text stays text and a number stays a number, while a
            // missing or null one becomes the text "0". Callers must be ready for either type.
            done(flag.isUndefined() || flag.isNull() ? QVariant(QStringLiteral("0")) : flag.toVariant(),
                 AFReplyValue::integerValue(settings.value(QLatin1String("file_show_mode"))), std::nullopt);
        }));
}

// Exchanges the key for a token. A signed-in user is not required: the login cookies are added
// when there are some, and the request goes out without them otherwise.
void AFFileOperationManager::verifySecurityPassword(const QString &securityKey, TokenCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (securityKey.isEmpty()) {
        done(QString(), generalError(AFErrorInvalidArgument, QStringLiteral("安全密钥不能为空")));
        return;
    }
    const QString failedText = QStringLiteral("安全密钥验证失败");
    const QString url = AFServiceHosts::address(AFServiceHosts::Role::Passport, kSecurityKeyCheckPath);
    // The digest is taken over the key's UTF-8 bytes. It is 32 hex digits, which percent-encoding
    // leaves unchanged, so the body reads passwd=<32 digits>&client=mac.
    const QByteArray body = "passwd=" + platform::percentEncode(platform::crypto::md5Hex(securityKey.toUtf8())) + "&client=mac";
    AFNetworkManager::Headers headers{{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
    if (const auto user = signedInUser(); user && !user->loginCookiesDictionary().isEmpty())
        headers.insert(QStringLiteral("Cookie"), AFLoginCookieHeader(user));
    // The body and the headers hold the digest and the login cookies, so a log line added here
    // needs the same redaction wrappers.
    qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("[安全验证API] 表单参数: %1").arg(AFLogRedaction::formText(QString::fromLatin1(body)));
    qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("[安全验证API] 请求URL: %1").arg(AFLogRedaction::url(url));
    qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("[安全验证API] 完整请求头: %1").arg(AFLogRedaction::headers(headers));
    auto fail = [done](const platform::OptionalError &error) { done(QString(), error); };
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("POST"), headers, body,
        [done, fail, failedText](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (error) {
                qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("[安全验证API] 网络请求失败: %1").arg(error->localizedDescription);
                fail(error);
                return;
            }
            // An absent body becomes an empty one and goes on to parseJson; unlike settingReply,
            // this method has no empty-reply error of its own.
            const QByteArray bytes = data.value_or(QByteArray());
            qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("[安全验证API] 服务器响应: %1").arg(AFRedactedLogText(QString::fromUtf8(bytes)));
            const JsonReply reply = parseJson(bytes);
            if (reply.error) {
                qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("[安全验证API] JSON解析失败: %1").arg(reply.error->localizedDescription);
                fail(reply.error);
                return;
            }
            qCInfo(lcHiddenModeRequests).noquote()
                << QStringLiteral("[安全验证API] 解析后的响应: %1").arg(AFRedactedDescription(reply.object.toVariantMap()));
            if (!AFReplyValue::boolValue(reply.object.value(QLatin1String("state")), AFFileReplyBoolRule)) {
                const QString message = messageText(reply.object, failedText);
                qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("[安全验证API] 验证失败，错误消息: %1").arg(message);
                // In this method AFErrorNotLoggedIn means that the service did not accept the key;
                // it says nothing about whether a user is signed in.
                fail(generalError(AFErrorNotLoggedIn, message));
                return;
            }
            // "data" is read leniently: if it is missing, the token is looked up in an empty
            // object and the completion still runs without an error.
            const QJsonObject tokenData = reply.object.value(QLatin1String("data")).toObject();
            done(AFReplyValue::stringValue(tokenData.value(QLatin1String("token"))), std::nullopt);
        });
}

void AFFileOperationManager::switchHiddenMode(bool show, const QString &token, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    const auto user = signedInUser();
    if (!user) {
        done(false, generalError(AFErrorNoCurrentUser, kNotSignedIn));
        return;
    }
    const QString failedText = QStringLiteral("切换隐藏模式失败");
    QueryItems query{{QStringLiteral("user_id"), userIdentifier(user)},
                     {QStringLiteral("show"), show ? QStringLiteral("1") : QStringLiteral("0")}};
    // The token matters only for turning the mode on. With show true and token "abc" the query
    // ends in show=1&safe_pwd=abc; with show false it ends in show=0 and the token is dropped.
    if (show && !token.isEmpty())
        query.append({QStringLiteral("safe_pwd"), token});
    AFNetworkManager::sharedManager()->sendRequest(
        withQuery(AFServiceHosts::address(AFServiceHosts::Role::ProAPI, kHiddenSwitchPath), query), QStringLiteral("GET"),
        {}, std::nullopt,
        jsonObjectReply(failureOf(done), generalError(AFErrorServiceRefused, failedText), [done, failedText](const QJsonObject &reply) {
            // A refusal carries the reply's "message" when there is one, otherwise the fixed text.
            if (!AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFFileReplyBoolRule)) {
                done(false, generalError(AFErrorServiceRefused, messageText(reply, failedText)));
                return;
            }
            done(true, std::nullopt);
        }));
}
