// Hidden mode's requests: the account's settings, the security-key check and the switch.
//
//   getUserSetting          GET  proapi    /os_mac/user/setting           → valid_type, show
//   verifySecurityPassword  POST passport  …/user/security_key_check      passwd = MD5(key) → token
//   switchHiddenMode        GET  proapi    /os_mac/ufile/hiddenswitch     user_id, show[, safe_pwd]
//
// The key itself never leaves the client, and neither it, its digest nor the token is logged.
#include "files/AFFileOperationManager_p.h"

#include "model/AFFileConstants.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "platform/crypto.h"

using namespace affiles;

namespace {

const QString kUserSettingPath = QStringLiteral("/os_mac/user/setting");
const QString kSecurityKeyCheckPath = QStringLiteral("/app/1.0/os_mac/21.6.0/user/security_key_check");
const QString kHiddenSwitchPath = QStringLiteral("/os_mac/ufile/hiddenswitch");
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8");
const QString kNotSignedIn = QStringLiteral("用户未登录");

bool isStateTrue(const QJsonObject &reply)
{
    return AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFFileReplyBoolRule);
}

// The reply's "message" text, or `fallback` when it has none.
QString messageText(const QJsonObject &reply, const QString &fallback)
{
    const QString message = reply.value(QLatin1String("message")).toString();
    return message.isEmpty() ? fallback : message;
}

} // namespace

void AFFileOperationManager::getUserSetting(UserSettingCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (!signedInUser()) {
        done(QString(), 0, generalError(AFErrorNotLoggedIn, kNotSignedIn));
        return;
    }
    const QString failedText = QStringLiteral("获取用户设置失败");
    auto fail = [done](const platform::OptionalError &error) { done(QString(), 0, error); };
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::ProAPI, kUserSettingPath), QStringLiteral("GET"), {}, std::nullopt,
        nonEmptyJsonObjectReply(fail, generalError(AFErrorServer, QStringLiteral("服务器返回数据为空")),
                                generalError(AFErrorServer, QStringLiteral("数据格式错误")),
                                [done, failedText](const QJsonObject &reply) {
                                    const QJsonValue data = reply.value(QLatin1String("data"));
                                    if (!isStateTrue(reply) || !data.isObject()) {
                                        done(QString(), 0, generalError(AFErrorServer, replyErrorText(reply, failedText)));
                                        return;
                                    }
                                    const QJsonObject settings = data.toObject();
                                    const QJsonValue validType = settings.value(QLatin1String("valid_type"));
                                    const QString flag = validType.isUndefined() || validType.isNull()
                                                             ? QStringLiteral("0")
                                                             : AFReplyValue::stringValue(validType);
                                    done(flag, AFReplyValue::integerValue(settings.value(QLatin1String("show"))), std::nullopt);
                                }));
}

void AFFileOperationManager::verifySecurityPassword(const QString &securityKey, TokenCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (securityKey.isEmpty()) {
        done(QString(), generalError(AFErrorInvalidArgument, QStringLiteral("安全密钥不能为空")));
        return;
    }
    const QString failedText = QStringLiteral("安全密钥验证失败");
    const QByteArray body = formBody({{QStringLiteral("passwd"), platform::crypto::md5Hex(securityKey.toUtf8())},
                                      {QStringLiteral("client"), QStringLiteral("mac")}});
    auto fail = [done](const platform::OptionalError &error) { done(QString(), error); };
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::Passport, kSecurityKeyCheckPath), QStringLiteral("POST"),
        {{QStringLiteral("Content-Type"), kFormContentType}}, body,
        jsonObjectReply(fail, generalError(AFErrorServer, failedText), [done, failedText](const QJsonObject &reply) {
            if (!isStateTrue(reply)) {
                done(QString(), generalError(AFErrorServer, messageText(reply, failedText)));
                return;
            }
            const QJsonObject data = reply.value(QLatin1String("data")).toObject();
            done(AFReplyValue::stringValue(data.value(QLatin1String("token"))), std::nullopt);
        }));
}

void AFFileOperationManager::switchHiddenMode(bool show, const QString &token, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    const auto user = signedInUser();
    if (!user) {
        done(false, generalError(AFErrorNotLoggedIn, kNotSignedIn));
        return;
    }
    const QString failedText = QStringLiteral("切换隐藏模式失败");
    QueryItems query{{QStringLiteral("user_id"), userIdentifier(user)},
                     {QStringLiteral("show"), show ? QStringLiteral("1") : QStringLiteral("0")}};
    if (show && !token.isEmpty())
        query.append({QStringLiteral("safe_pwd"), token});
    AFNetworkManager::sharedManager()->sendRequest(
        withQuery(AFServiceHosts::address(AFServiceHosts::Role::ProAPI, kHiddenSwitchPath), query), QStringLiteral("GET"),
        {}, std::nullopt,
        jsonObjectReply(failureOf(done), generalError(AFErrorServer, failedText), [done, failedText](const QJsonObject &reply) {
            if (!isStateTrue(reply)) {
                done(false, generalError(AFErrorServer, messageText(reply, failedText)));
                return;
            }
            done(true, std::nullopt);
        }));
}
