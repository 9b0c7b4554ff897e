// Hiding items and the hidden-mode token check.
//
//   switchFileHiddenStatus       POST proapi /os_mac/ufile/hiddenfiles  user_id, fid (joined by ","), hidden
//   checkHiddenModeStatusWithToken GET my   /proapi/3.0/index.php       method=check_secret_token, token,
//                                                                        client=ios, column=file_hidden
//
// Values go through urlEncode (the strict escaper), so the commas between identifiers travel
// encoded. The token is never logged in clear.
#include "files/AFFileOperationManager_p.h"

#include "model/AFFileConstants.h"
#include "model/AFLogRedaction.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFLogRedaction.h"

// Hides or shows a batch of files and asks whether a token still calls for a password. Both
// methods check their arguments first, build an encoded request and report through a guarded
// completion, and both read the reply's "state" through isStateTrue. They do not depend on each
// other and share no state here. The log category is only declared at this point; its single
// definition is in files/AFFileOperationManager_hidden.cpp, and a second one would clash at link
// time.
Q_DECLARE_LOGGING_CATEGORY(lcHiddenModeRequests)

using namespace affiles;

namespace {

bool isStateTrue(const QJsonObject &reply)
{
    return AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFFileReplyBoolRule);
}

} // namespace

void AFFileOperationManager::checkHiddenModeStatusWithToken(const QString &token, NeedsPasswordCompletion completion)
{
    auto done = guarded(std::move(completion));
    // Only a null string is refused. An empty string that is not null passes this test and is sent
    // as "token=".
    if (token.isNull()) {
        done(false, generalError(AFErrorInvalidArgument, QStringLiteral("Token不能为空")));
        return;
    }
    // The path already opens the query with "?", so the other parameters are joined with "&". The
    // arg call binds to the second literal alone and cannot touch the address.
    const QString url = AFServiceHosts::address(AFServiceHosts::Role::My, QStringLiteral("/proapi/3.0/index.php?method=check_secret_token"))
                        + QStringLiteral("&token=%1&client=ios&column=file_hidden").arg(urlEncode(token));
    // One error serves both for failures found by jsonObjectReply and for a refused reply, so the
    // service's own message is not passed on.
    const platform::Error refused = generalError(AFErrorServiceRefused, QStringLiteral("获取隐藏模式状态失败"));
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("GET"), {}, std::nullopt, jsonObjectReply(failureOf(done), refused, [done, refused](const QJsonObject &reply) {
            // Both conditions must hold: a true "state" with "en" at 0 is still refused, and
            // need_passwd is then not looked at.
            if (!isStateTrue(reply) || AFReplyValue::integerValue(reply.value(QLatin1String("en"))) != 1) {
                done(false, refused);
                return;
            }
            // False without an error means that no password is needed; false with an error means
            // that the answer is unknown. For {"state":true,"en":1,"need_passwd":false} the
            // completion gets false and no error.
            done(AFReplyValue::boolValue(reply.value(QLatin1String("need_passwd")), AFFileReplyBoolRule), std::nullopt);
        }));
}

// Sends the whole list in one request and reports one result for it, so a failure does not tell
// which file caused it.
void AFFileOperationManager::switchFileHiddenStatus(const QStringList &fileIDs, bool hidden, BoolCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (fileIDs.isEmpty()) {
        done(false, generalError(AFErrorInvalidArgument, QStringLiteral("文件ID列表不能为空")));
        return;
    }
    const auto user = signedInUser();
    if (!user) {
        done(false, generalError(AFErrorNotLoggedIn, QStringLiteral("用户未登录")));
        return;
    }
    const QString tag = QStringLiteral("[switchFileHiddenStatus]");
    const QString url = AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/ufile/hiddenfiles"));
    const QString userID = userIdentifier(user);
    // The three values must go into one arg call, which fills the markers in a single pass. For
    // user 7 and files 12 and 34 the body is user_id=7&fid=12%2C34&hidden=1. With chained calls,
    // the "%2" inside "%2C" would be taken for a marker and replaced by the next value.
    const QString body = QStringLiteral("user_id=%1&fid=%2&hidden=%3")
                             .arg(urlEncode(userID), urlEncode(fileIDs.join(QLatin1Char(','))), hidden ? QStringLiteral("1") : QStringLiteral("0"));
    AFNetworkManager::Headers headers{{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
    // The Cookie header is left out when there are no login cookies, so no empty header is sent.
    if (!user->loginCookiesDictionary().isEmpty())
        headers.insert(QStringLiteral("Cookie"), AFLoginCookieHeader(user));
    qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("%1 请求URL: %2").arg(tag, AFLogRedaction::url(url));
    qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("%1 请求参数: %2").arg(tag, AFLogRedaction::formText(body));
    qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("%1 用户ID: %2").arg(tag, userID);
    qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("%1 文件IDs: %2").arg(tag, fileIDs.join(QLatin1Char(',')));
    const QString failedText = QStringLiteral("切换文件隐藏状态失败");
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("POST"), headers, body.toUtf8(),
        [done, tag, failedText](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (error) {
                qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("%1 请求失败: %2").arg(tag, error->localizedDescription);
                done(false, error);
                return;
            }
            const QByteArray bytes = data.value_or(QByteArray());
            qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("%1 响应数据: %2").arg(tag, AFRedactedLogText(QString::fromUtf8(bytes)));
            const JsonReply reply = parseJson(bytes);
            if (reply.error) {
                qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("%1 JSON解析失败: %2").arg(tag, reply.error->localizedDescription);
                done(false, reply.error);
                return;
            }
            qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("%1 解析后的响应: %2").arg(tag, AFRedactedDescription(reply.object.toVariantMap()));
            // A reply that is valid JSON but not an object fails the first test and ends in the
            // failure branch below.
            if (reply.isObject && isStateTrue(reply.object)) {
                qCInfo(lcHiddenModeRequests).noquote() << QStringLiteral("%1 操作成功").arg(tag);
                done(true, std::nullopt);
                return;
            }
            // The reply's text is preferred, and a missing or non-text "message" falls back to the
            // fixed one.
            const QString message = reply.object.value(QLatin1String("message")).toString();
            const QString text = message.isEmpty() ? failedText : message;
            qCWarning(lcHiddenModeRequests).noquote() << QStringLiteral("%1 操作失败: %2").arg(tag, text);
            done(false, generalError(AFErrorServiceRefused, text));
        });
}
