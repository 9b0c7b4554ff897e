// The upload API's frame: the shared instance, addresses, shared helpers and the user key.
#include "upload/AFVexoUploadAPI_p.h"

#include "app/AFDataCenter.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "net/AFLogRedaction.h"
#include "platform/log_output.h"
#include "platform/never_destroyed.h"
#include "upload/AFMainLoopTimers.h"
#include "upload/AFOSSUploadManager.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>

#include <mutex>

Q_LOGGING_CATEGORY(lcUpload, "halvern.upload")

// ---- addresses ----------------------------------------------------------------------------------

QString AFVexoInitUploadURL() { return AFServiceHosts::address(AFServiceHosts::Role::Upload, QStringLiteral("/4.0/initupload.php")); }

QString AFVexoGetUploadInfoURL()
{
    return AFServiceHosts::address(AFServiceHosts::Role::Upload, QStringLiteral("/3.0/getuploadinfo.php"));
}

QString AFVexoGetUploadUserInfoURL()
{
    return AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/user/info"));
}

QString AFVexoUploadCreateFolderURL()
{
    return AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/ufile/add_path"));
}

QString AFOSSDefaultEndpointHost()
{
    const QUrl base(AFServiceHosts::baseAddress(AFServiceHosts::Role::OSS));
    QString host = base.host().toLower();
    // port() is -1 when the base address names none; a named 8443 gives "host:8443".
    if (base.port() != -1)
        host += QLatin1Char(':') + QString::number(base.port());
    return host;
}

QString AFVexoHomePageURL()
{
    QUrl site(AFServiceHosts::baseAddress(AFServiceHosts::Role::Site));
    site.setScheme(QStringLiteral("http"));
    QString text = site.toString();
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return text;
}

// ---- helpers ------------------------------------------------------------------------------------

namespace afupload {

platform::Error makeError(int code, const QString &message, const QVariantMap &userInfo)
{
    return platform::Error(AFVexoUploadAPIErrorDomain, code, message, userInfo);
}

// Has the shape of Foundation's own error for malformed JSON, the Cocoa domain with code 3840, and
// carries the parser's detail under NSDebugDescription.
platform::Error jsonParseError(const QString &detail)
{
    return platform::Error(QStringLiteral("NSCocoaErrorDomain"), 3840,
                           QStringLiteral("The data couldn’t be read because it isn’t in the correct format."),
                           {{QStringLiteral("NSDebugDescription"), detail}});
}

// Has two outcomes: an object, with `error` left untouched, or nothing, with `error` filled in.
std::optional<QJsonObject> jsonObject(const QByteArray &data, platform::OptionalError &error)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError) {
        error = jsonParseError(parse.errorString());
        return std::nullopt;
    }
    // Well-formed JSON such as an array is refused here, since the result is read by member name.
    if (!document.isObject()) {
        error = jsonParseError(QStringLiteral("the reply is not a JSON object"));
        return std::nullopt;
    }
    return document.object();
}

std::shared_ptr<AFUserInfo> signedInUser()
{
    std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || !user->hasUserID())
        return nullptr;
    return user;
}

// Joins the cookies in key order, as QMap iterates: b=2 and a=1 give "a=1; b=2".
QString loginCookieHeader(const AFUserInfo &user)
{
    // Every request of an upload asks for it: the header is made again only when the user's
    // cookie string changed since the last one.
    struct Made {
        std::mutex mutex;
        QString cookie;
        QString header;
    };
    static platform::NeverDestroyed<Made> last;
    const QString cookie = user.cookie();
    {
        std::lock_guard lock(last->mutex);
        // A null last->cookie means nothing was made yet. Qt compares null and empty strings as
        // equal, so without the isNull test a user with an empty cookie would match on the first
        // call.
        if (cookie == last->cookie && !last->cookie.isNull())
            return last->header;
    }
    // Built without the lock, so two threads may do it at once; the cookie and its header are
    // stored together under the lock, which keeps the pair matched.
    const QMap<QString, QString> cookies = user.loginCookiesDictionary();
    QStringList pairs;
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    QString header = pairs.join(QStringLiteral("; "));
    std::lock_guard lock(last->mutex);
    // Stores a null cookie as a non-null empty string, so that it too counts as already made.
    last->cookie = cookie.isNull() ? QStringLiteral("") : cookie;
    last->header = header;
    return header;
}

// The caller is not told when the cookie is left out; getUserKeyWithCompletion then sends its
// request without it.
void addLoginCookie(AFVexoUploadAPI::Headers &headers, const AFUserInfo &user, const QString &address)
{
    const QString cookie = loginCookieHeader(user);
    if (cookie.isEmpty())
        return;
    // The login cookie goes only where the service's own hosts are, over https.
    if (!AFServiceHosts::acceptsLoginCookie(QUrl(address))) {
        logWarning(QStringLiteral("[上传API] 不向非服务主机发送登录Cookie: %1").arg(QUrl(address).host()));
        return;
    }
    headers.insert(QStringLiteral("Cookie"), cookie);
}

void logInfo(const QString &line) { platform::logLine(QtInfoMsg, lcUpload(), line); }

void logWarning(const QString &line) { platform::logLine(QtWarningMsg, lcUpload(), line); }

} // namespace afupload

// ---- the shared instance ------------------------------------------------------------------------

std::shared_ptr<AFVexoUploadAPI> AFVexoUploadAPI::sharedAPI()
{
    return afupload::uploadAPIHolder().get([] {
        return std::make_shared<AFVexoUploadAPI>(AFNetworkManager::sharedManager(), AFOSSUploadManager::sharedManager());
    });
}

AFVexoUploadAPI::AFVexoUploadAPI(std::shared_ptr<AFNetworkManager> networkManager,
                                 std::shared_ptr<AFOSSUploadManager> ossManager)
    : m_networkManager(std::move(networkManager)), m_ossManager(std::move(ossManager))
{
}

std::optional<QString> AFVexoUploadAPI::getAppVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

// Returns an empty string when no token could be made; that is the only sign of failure a caller
// gets.
QString AFVexoUploadAPI::generateECVexoTokenWithUserId(const QString &userId, double timestamp, qint64 fileSize,
                                                       const QString &fileHash, const QString &preId,
                                                       const QString &version)
{
    // The id and the timestamp are narrowed to 32 bits: an id that is not a number becomes 0, and
    // a timestamp of 1700000000.9 becomes 1700000000. The timestamp must be neither negative nor
    // beyond 4294967295, where the conversion is undefined.
    const std::optional<QString> token = AFCryptoUtility::ecVexoGetToken(
        quint32(userId.toLongLong()), quint32(timestamp), fileSize, fileHash, preId, version);
    return token.value_or(QString());
}

// Sends no request: it writes a log line and reports success before returning, on the caller's
// thread. The record is built for the log alone.
void AFVexoUploadAPI::notifyOSSUploadComplete(const QVariantMap &parameters, const QString &sha1, qint64 fileSize,
                                              SuccessCompletion completion)
{
    const QVariantMap record{{QStringLiteral("bucket"), parameters.value(QStringLiteral("bucket"))},
                             {QStringLiteral("object"), parameters.value(QStringLiteral("object"))},
                             {QStringLiteral("size"), fileSize},
                             {QStringLiteral("sha1"), sha1},
                             {QStringLiteral("status"), QStringLiteral("success")}};
    afupload::logInfo(QStringLiteral("[上传API] OSS上传完成: %1 (%2)").arg(sha1, AFLogRedaction::parameters(record)));
    if (completion)
        completion(true, std::nullopt);
}

// ---- user key -----------------------------------------------------------------------------------

void AFVexoUploadAPI::getUserKeyWithCompletion(TextCompletion completion)
{
    // A signed-out caller gets its answer before this method returns; otherwise the completion
    // runs from the network reply.
    const std::shared_ptr<AFUserInfo> user = afupload::signedInUser();
    if (!user) {
        if (completion)
            completion(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorNotLoggedIn, QStringLiteral("用户未登录")));
        return;
    }
    // The same string is checked for the cookie and then requested, so the host that was checked
    // is the host that is asked.
    const QString address = AFVexoGetUploadUserInfoURL();
    Headers headers;
    afupload::addLoginCookie(headers, *user, address);
    afupload::logInfo(QStringLiteral("[上传API] 获取userkey: GET %1").arg(AFLogRedaction::url(address)));

    // A reminder in the log ten seconds after the request went, answered or not; the request runs
    // on. The reminders of a folder's files, sent a few milliseconds apart, share their timer.
    static platform::NeverDestroyed<afupload::ReplyReminders> reminders(
        std::chrono::seconds(10), std::chrono::milliseconds(250), [](bool answered) {
            afupload::logWarning(answered ? QStringLiteral("[上传API] 获取userkey请求已发出10秒（已收到响应）")
                                          : QStringLiteral("[上传API] 获取userkey请求已发出10秒，仍未收到响应"));
        });
    // Shared by the reminder and the reply callback, which have no fixed order; atomic in case
    // they run on different threads.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    reminders->add(answered);

    m_networkManager->sendRequest(
        address, QStringLiteral("GET"), headers, std::nullopt,
        [user, answered, completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // Set before anything else, so that a failed request also counts as answered.
            answered->store(true);
            // Captures by reference, which holds because it is only called inside this callback;
            // keep it out of deferred work.
            auto finish = [&](const std::optional<QString> &key, const platform::OptionalError &e) {
                if (completion)
                    completion(key, e);
            };
            if (error)
                return finish(std::nullopt, error);
            if (!data || data->isEmpty())
                return finish(std::nullopt,
                              afupload::makeError(AFVexoUploadAPIErrorUnusableReply, QStringLiteral("响应数据为空")));
            platform::OptionalError parseError;
            const std::optional<QJsonObject> reply = afupload::jsonObject(*data, parseError);
            if (!reply)
                return finish(std::nullopt, parseError);

            const QJsonValue keyValue = reply->value(QStringLiteral("userkey"));
            // A key that is not a JSON string goes through textValue; if that yields nothing, the
            // key is empty and the reply is handled as a failure.
            const QString key = keyValue.isString() ? keyValue.toString() : AFReplyValue::textValue(keyValue).value_or(QString());
            // A non-empty key is accepted without looking at `state`, which only serves to word
            // the failure message.
            if (!key.isEmpty()) {
                // Set on the user object captured when the request went out, even if another user
                // has signed in since.
                user->setUserKey(key);
                // Seconds with a millisecond fraction: 1700000000250 ms becomes 1700000000.25.
                user->setUserKeyTimestamp(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
                afupload::logInfo(QStringLiteral("[上传API] 获取userkey成功: %1").arg(AFLogRedaction::mask(key)));
                return finish(key, std::nullopt);
            }

            QString message;
            const QJsonValue state = reply->value(QStringLiteral("state"));
            // A reply without `state` is worded like one whose state reads as true: by `errno` if
            // present, else as a missing key.
            if (state.isUndefined() || AFReplyValue::boolValue(state, AFReplyValue::BoolRule::FirstCharacter)) {
                message = reply->contains(QStringLiteral("errno"))
                              ? QStringLiteral("错误码: %1").arg(AFReplyValue::textValue(reply->value(QStringLiteral("errno"))).value_or(QString()))
                              : QStringLiteral("响应中未找到userkey");
            } else {
                // toString gives an empty string for a value that is not text, so a numeric
                // `error` falls through to `message` and then to the unknown-error text.
                QString detail = reply->value(QStringLiteral("error")).toString();
                if (detail.isEmpty())
                    detail = reply->value(QStringLiteral("message")).toString();
                if (detail.isEmpty())
                    detail = QStringLiteral("未知错误");
                message = QStringLiteral("服务器返回错误: %1").arg(detail);
            }
            // Comes last so that an expired sign-in replaces whatever message was chosen above;
            // the error code stays the same.
            if (reply->contains(QStringLiteral("errcode"))
                && AFReplyValue::integerValue(reply->value(QStringLiteral("errcode"))) == 401)
                message = QStringLiteral("登录状态失效，请重新登录");
            afupload::logWarning(QStringLiteral("[上传API] 获取userkey失败: %1").arg(message));
            // The whole reply travels in the error for the caller, while the log line above gets
            // the message only.
            finish(std::nullopt, afupload::makeError(AFVexoUploadAPIErrorMissingValue, message,
                                                     {{QStringLiteral("response"), reply->toVariantMap()}}));
        });
}
