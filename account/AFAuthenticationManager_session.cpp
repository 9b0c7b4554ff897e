// The session side: archive, automatic login, verification at login_info, full user
// information, logout, the session check and the demonstration sign-in.
#include "account/AFAuthenticationManager_p.h"

#include "account/AFAutoLoginManager.h"
#include "model/AFLoginCookie.h"
#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "model/AFLogRedaction.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "platform/notification_center.h"
#include "platform/percent_encoding.h"
#include "platform/url_session.h"
#include "platform/user_defaults.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace afauth;

namespace {


platform::UserDefaults &prefs() { return platform::UserDefaults::standardUserDefaults(); }

// Sends through the request client and answers exactly once, also when the client has no
// session to send with.
void sendThroughClient(const QString &url, const QString &method, const AFNetworkManager::Headers &headers,
                       AFNetworkManager::DataCompletion completion)
{
    // The client may report a failure through the callback and return no task as well. The flag
    // records that, so the fallback below does not answer a second time. It is shared because the
    // callback can outlive this function.
    auto called = std::make_shared<bool>(false);
    auto task = AFNetworkManager::sharedManager()->sendRequest(
        url, method, headers, std::nullopt,
        [called, completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            *called = true;
            if (completion)
                completion(data, error);
        });
    if (task) {
        task->resume();
    } else if (!*called) {
        platform::runOnMain([completion] {
            if (completion)
                completion(std::nullopt, makeError(AFNetworkErrorDomain, AFNetworkErrorNoData, QStringLiteral("服务器返回空数据")));
        });
    }
}

// An error that carries no answer of the service about the request: the transport failed (no
// connection, a timeout, a connection lost) or the service failed with a server error.
bool isWithoutTheServicesVerdict(const platform::Error &error)
{
    if (error.domain == platform::kURLErrorDomain)
        return true;
    // A status of 503 counts as no verdict, while 403 is an answer about the request. An error
    // without a "statusCode" reads as 0 and so counts as a verdict.
    return error.is(AFErrorDomain, AFErrorServer) && error.userInfo.value(QStringLiteral("statusCode")).toInt() >= 500;
}

// The reply's JSON object, or nothing.
std::optional<QVariantMap> jsonObject(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // An array or a bare value can be valid JSON without a parse error, so the object test is
    // needed as well.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

// An explicit JSON null counts as missing, so callers fall back in the same way for both.
bool isPresent(const QVariantMap &map, const QString &key)
{
    return map.contains(key) && map.value(key).isValid() && !map.value(key).isNull();
}

// Keeps a member that arrives as an object or a list from being read as a number.
bool isNumberOrString(const QVariant &value)
{
    return AFReplyValue::isNumber(value) || value.typeId() == QMetaType::QString;
}

} // namespace

// ---- session archive ------------------------------------------------------------------------------

bool AFAuthenticationManager::restoreSession()
{
    // Loads the stored user into memory without asking the service and without a notification. On
    // any failure m_currentUser keeps its value. attemptAutoLoginWithCompletion relies on the
    // result for a handed-over session, so this has to run before it.
    const QByteArray data = prefs().dataForKey(AFUserDefaultsKeyUserInfo);
    if (data.isEmpty())
        return false;
    std::optional<platform::Error> error;
    auto user = platform::unarchivedObjectOfClass<AFUserInfo>(data, {AFUserInfo::archiveClassName()}, &error);
    if (error || !user)
        return false;
    m_currentUser = user;
    return true;
}

void AFAuthenticationManager::saveUserSession()
{
    // Without a user nothing is written, and an archive from earlier stays; removing it is the
    // task of clearUserSession. A failed archiving likewise leaves the earlier one in place.
    if (!m_currentUser)
        return;
    std::optional<platform::Error> error;
    const QByteArray data = platform::archivedData(*m_currentUser, &error);
    if (error || data.isEmpty())
        return;
    prefs().setData(data, AFUserDefaultsKeyUserInfo);
    prefs().synchronize();
}

// Removes the stored copy only. The user in memory stays until clearLocalLoginInfo resets it.
void AFAuthenticationManager::clearUserSession()
{
    prefs().removeObject(AFUserDefaultsKeyUserInfo);
    prefs().synchronize();
}

// ---- automatic login ------------------------------------------------------------------------------

void AFAuthenticationManager::saveAutoLoginInfo(bool remember, const UserPtr &user)
{
    // With remember false nothing is written and an existing record is left alone;
    // clearAutoLoginInfo is the call that removes it.
    if (remember && user)
        AFAutoLoginManager::sharedManager()->saveAutoLoginInfo(user);
}

void AFAuthenticationManager::clearAutoLoginInfo() { AFAutoLoginManager::sharedManager()->clearAutoLoginInfo(); }

bool AFAuthenticationManager::hasValidAutoLoginInfo() const
{
    return AFAutoLoginManager::sharedManager()->hasValidAutoLoginInfo();
}

// Tries the automatic-login record first and the handed-over session second, both through
// verifyAutoLoginUserInfo. Without a completion it returns before the hand-over marker is touched,
// so the marker remains for a later call.
void AFAuthenticationManager::attemptAutoLoginWithCompletion(UserCompletion completion)
{
    if (!completion)
        return;
    // The hand-over is one-time: a relaunched process uses it up here whichever way it signs in.
    const bool handedOver = takeRelaunchHandoff();
    const auto autoLogin = AFAutoLoginManager::sharedManager();
    if (!autoLogin->hasValidAutoLoginInfo()) {
        // The marker carries no session, only the permission to use the one in m_currentUser. That
        // user must already have been restored and must have a cookie; otherwise the result is the
        // same as having no record.
        if (handedOver && m_currentUser && !m_currentUser->cookie().isEmpty()) {
            qCInfo(lcAuth).noquote() << QStringLiteral("[AFAuthenticationManager] 重启后验证登录会话");
            verifyAutoLoginUserInfo(m_currentUser, completion);
            return;
        }
        completion(nullptr, makeError(AFAuthenticationErrorDomain, AFAuthenticationErrorNoSavedLogin, QStringLiteral("没有保存的自动登录信息")));
        return;
    }
    const UserPtr saved = autoLogin->getSavedAutoLoginInfo();
    // The record must also yield a user id and a cookie, since the cookie authenticates the
    // verification and the id is carried into the new user. An unusable record is removed, so the
    // next launch reports that there is none.
    if (!saved || !saved->hasUserID() || saved->cookie().isEmpty()) {
        autoLogin->clearAutoLoginInfo();
        completion(nullptr, makeError(AFAuthenticationErrorDomain, AFAuthenticationErrorInvalidSavedLogin, QStringLiteral("保存的登录信息无效")));
        return;
    }
    verifyAutoLoginUserInfo(saved, [completion](const UserPtr &user, const platform::OptionalError &error) {
        if (error) {
            // A record goes only when the service judged it: one that could not be verified for
            // want of the service (no network, the service failing) serves the next launch.
            if (!isWithoutTheServicesVerdict(*error))
                AFAutoLoginManager::sharedManager()->clearAutoLoginInfo();
            completion(nullptr, error);
            return;
        }
        qCInfo(lcAuth).noquote()
            << QStringLiteral("[DEBUG] AFAuthenticationManager 自动登录验证成功，通知已由verifyAutoLoginUserInfo发送");
        completion(user, std::nullopt);
    });
}

// Builds a new user from the reply and leaves the saved one unchanged. The id and the cookie are
// taken from the saved user and never from the reply. The time is passed in, so the login date and
// the expiry test use the same instant.
AFAuthenticationManager::UserPtr AFAuthenticationManager::userFromLoginInfo(const UserPtr &saved,
                                                                            const QVariantMap &data, qint64 now)
{
    auto user = std::make_shared<AFUserInfo>();
    if (saved) {
        user->setUserID(saved->userID());
        user->setCookie(saved->cookie());
    }
    user->setLastLoginDate(QDateTime::fromSecsSinceEpoch(now));

    // Only a missing or null member falls back to the saved text. An empty string in the reply
    // counts as present and replaces it.
    auto textOr = [&](const QString &key, const QString &fallback) {
        return isPresent(data, key) ? stringValue(data.value(key)) : fallback;
    };
    user->setUserName(textOr(QStringLiteral("user_name"), saved ? saved->userName() : QString()));
    user->setAvatarURL(textOr(QStringLiteral("face"), saved ? saved->avatarURL() : QString()));
    user->setMobile(textOr(QStringLiteral("mobile"), saved ? saved->mobile() : QString()));

    const QVariant markValue = data.value(QStringLiteral("mark"));
    const qint64 fallbackMark = isNumberOrString(markValue) ? integerValue(markValue) : 0;
    const QVariant mark3Value = data.value(QStringLiteral("mark3"));
    // "mark3" takes precedence, and "mark" steps in when it is missing, of another type or zero.
    // With "mark3" 0 and "mark" 3 the result is 3; with "mark3" 5 and "mark" 3 it is 5.
    qint64 mark = isNumberOrString(mark3Value) ? integerValue(mark3Value) : 0;
    if (mark == 0)
        mark = fallbackMark;
    user->setMark3(mark);
    // Derived from the mark chosen above, so the level and the stored mark cannot disagree.
    user->setVipLevel(AFUserInfo::vipLevelFromType(mark));

    if (isPresent(data, QStringLiteral("expire"))) {
        const qint64 expire = integerValue(data.value(QStringLiteral("expire")));
        user->setVipExpireDate(QDateTime::fromSecsSinceEpoch(expire));
        // The second of expiry itself still counts as valid: with an expiry of 1000, a time of
        // 1000 is not expired and 1001 is.
        user->setIsExpired(now > expire);
    } else {
        // Without an expiry time the user counts as expired, and no expiry date is set.
        user->setIsExpired(true);
    }

    // Both spellings are looked up as keys of the reply; "sapce" wins when it is present and not
    // null, and "space" is read otherwise.
    const QVariant space = isPresent(data, QStringLiteral("sapce")) ? data.value(QStringLiteral("sapce"))
                                                                    : data.value(QStringLiteral("space"));
    // The figures sit two levels down, under the key "1". mapValue returns an empty map for a
    // missing level, so an absent part simply leaves both sizes unset.
    const QVariantMap figures = mapValue(mapValue(space).value(QStringLiteral("1")));
    const QVariant total = figures.value(QStringLiteral("size_total"));
    const QVariant used = figures.value(QStringLiteral("size_used"));
    // Only a non-empty string is taken as a size. A value of another type is passed over, and the
    // new user keeps its initial figure, so an unreadable size does not overwrite it with zero.
    if (total.metaType().id() == QMetaType::QString && !total.toString().isEmpty())
        user->setTotalSpace(integerValue(total));
    if (used.metaType().id() == QMetaType::QString && !used.toString().isEmpty())
        user->setUsedSpace(integerValue(used));
    return user;
}

// Asks the service whether the saved cookie still holds and, if so, makes the refreshed user
// current. A failure leaves m_currentUser as it was. A success changes the user in memory and
// announces it but does not write the archive.
void AFAuthenticationManager::verifyAutoLoginUserInfo(const UserPtr &savedUser, UserCompletion completion)
{
    if (!savedUser || savedUser->cookie().isEmpty()) {
        if (completion)
            completion(nullptr, makeError(AFAuthenticationErrorDomain, AFAuthenticationErrorInvalidSavedLogin, QStringLiteral("Cookie信息无效")));
        return;
    }
    const AFNetworkManager::Headers headers{{QStringLiteral("Cookie"), AFLoginCookieHeader(*savedUser)}};
    sendThroughClient(
        proapiURL(QStringLiteral("/os_mac/user/login_info")), QStringLiteral("GET"), headers,
        [self = shared_from_this(), savedUser, completion](const std::optional<QByteArray> &bytes,
                                                           const platform::OptionalError &error) {
            // Errors made in this callback carry AFAuthenticationErrorDomain.
            // isWithoutTheServicesVerdict does not list that domain, so automatic login clears its
            // record on them, while transport errors are passed through unchanged and keep it.
            auto fail = [&](const platform::Error &e) {
                if (completion)
                    completion(nullptr, e);
            };
            if (error)
                return fail(*error);
            if (!bytes || bytes->isEmpty())
                return fail(makeError(AFAuthenticationErrorDomain, AFAuthenticationErrorUnreadableReply, QStringLiteral("响应数据为空")));
            const std::optional<QVariantMap> reply = jsonObject(*bytes);
            if (!reply)
                return fail(makeError(AFAuthenticationErrorDomain, AFAuthenticationErrorUnreadableReply, QStringLiteral("JSON解析失败")));
            // Here a true "state" means success, the reverse of checkLoginStatusWithCompletion,
            // where 0 does. The boolean rule lets the text "1" count as true.
            if (!AFReplyValue::boolValue(reply->value(QStringLiteral("state")), kReplyBoolRule)) {
                const QString message = stringValue(reply->value(QStringLiteral("message")));
                return fail(makeError(AFAuthenticationErrorDomain, AFAuthenticationErrorVerificationRefused,
                                      QStringLiteral("Cookie验证失败: %1")
                                          .arg(message.isEmpty() ? QStringLiteral("未知错误") : message)));
            }
            const QVariant data = reply->value(QStringLiteral("data"));
            // An empty list in place of the object is refused as well; it could not supply any of
            // the members userFromLoginInfo looks for.
            if (data.metaType().id() != QMetaType::QVariantMap)
                return fail(makeError(AFAuthenticationErrorDomain, AFAuthenticationErrorMissingUserData, QStringLiteral("响应中缺少用户数据")));

            const UserPtr user = userFromLoginInfo(savedUser, data.toMap(), nowSeconds());
            // Set before the notification and the completion, so that whoever reacts to either
            // already finds the verified user in the manager.
            self->m_currentUser = user;
            qCInfo(lcAuth).noquote() << QStringLiteral("[DEBUG] AFAuthenticationManager 发送登录成功通知(updateUserInfo)");
            platform::NotificationCenter::defaultCenter().post(AFUserDidLoginNotification, self.get(),
                                                               {{QStringLiteral("user"), QVariant::fromValue(user)}});
            if (completion)
                completion(user, std::nullopt);
        });
}

// ---- full user information ------------------------------------------------------------------------

void AFAuthenticationManager::fetchUserBaseInfoWithCookie(const QString &cookie, DictionaryCompletion completion)
{
    // Each outcome goes through this one step, so the completion runs on the main thread whichever
    // thread the session calls back on. It is copied into the callback, which outlives this
    // function.
    auto deliver = [completion](const std::optional<QVariantMap> &dictionary, const platform::OptionalError &error) {
        platform::runOnMain([completion, dictionary, error] {
            if (completion)
                completion(dictionary, error);
        });
    };
    if (cookie.isEmpty()) {
        deliver(std::nullopt, makeError(AFAuthUserInfoErrorDomain, AFAuthUserInfoErrorEmptyCookie, QStringLiteral("Cookie为空")));
        return;
    }
    const QString address = passportURL(QStringLiteral("/app/1.0/os_mac/1.0/user/base_info"));
    qCInfo(lcAuth).noquote() << QStringLiteral("🌐 [获取用户信息] 请求URL: %1").arg(AFLogRedaction::url(address));
    // The cookie is what proves the login, so only its redacted form may go to the log. The
    // address and the reply are redacted in the same way.
    qCInfo(lcAuth).noquote() << QStringLiteral("🌐 [获取用户信息] Cookie: %1").arg(AFLogRedaction::cookieHeader(cookie));

    platform::URLRequest request{QUrl(address)};
    request.httpMethod = QStringLiteral("GET");
    request.setValue(cookie, QStringLiteral("Cookie"));
    request.setValue(QStringLiteral("application/json"), QStringLiteral("Accept"));
    // With cookie handling on, the session's cookie store could add to or replace the header set
    // above, and the request might then speak for another login.
    request.httpShouldHandleCookies = false;
    // The shared session, not the request client (no user agent, no encoding), behind the same
    // gate for the login cookie.
    auto task = AFLoginCookieGate::sharedSession()->dataTask(
        request, [deliver](const QByteArray &data, const platform::URLResponsePtr &, const platform::OptionalError &error) {
            if (error) {
                qCWarning(lcAuth).noquote()
                    << QStringLiteral("❌ [获取用户信息] 网络错误: %1").arg(error->localizedDescription);
                return deliver(std::nullopt, error);
            }
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
            if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
                // For valid JSON that is not an object the parser reports no error, so its own
                // text would say nothing useful and a fixed reason is given instead.
                const QString reason = parseError.error != QJsonParseError::NoError
                                           ? parseError.errorString()
                                           : QStringLiteral("not a JSON object");
                qCWarning(lcAuth).noquote() << QStringLiteral("❌ [获取用户信息] JSON解析失败: %1").arg(reason);
                return deliver(std::nullopt, makeError(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError, reason));
            }
            const QVariantMap reply = document.object().toVariantMap();
            qCInfo(lcAuth).noquote() << QStringLiteral("📦 [获取用户信息] 响应: %1").arg(AFRedactedDescription(reply));
            // Success is exactly 1 here. Any other number is a refusal, even one that would read
            // as true under the boolean rule.
            if (integerValue(reply.value(QStringLiteral("state"))) == 1) {
                const QVariant data = reply.value(QStringLiteral("data"));
                // A success without a user object is reported as an error, so a receiver that gets
                // no error can rely on having a dictionary.
                if (data.metaType().id() != QMetaType::QVariantMap) {
                    qCWarning(lcAuth).noquote() << QStringLiteral("⚠️ [获取用户信息] 响应中没有data字段");
                    return deliver(std::nullopt, makeError(AFAuthUserInfoErrorDomain, AFAuthUserInfoErrorNoData, QStringLiteral("响应中没有用户数据")));
                }
                const QVariantMap user = data.toMap();
                qCInfo(lcAuth).noquote() << QStringLiteral("✅ [获取用户信息] 成功获取用户数据");
                for (const QString &key : {QStringLiteral("user_name"), QStringLiteral("face"), QStringLiteral("vip"),
                                           QStringLiteral("mark3")}) {
                    qCInfo(lcAuth).noquote() << QStringLiteral("📦 [获取用户信息] %1=%2")
                                                    .arg(key, AFRedactedDescription(user.value(key)));
                }
                return deliver(user, std::nullopt);
            }
            const QString message = stringValue(reply.value(QStringLiteral("message")));
            qCWarning(lcAuth).noquote() << QStringLiteral("❌ [获取用户信息] 失败: %1").arg(message);
            // The service's own message is preferred as the error text; the fixed text is used
            // only when the message is empty.
            deliver(std::nullopt,
                    makeError(AFAuthUserInfoErrorDomain, AFAuthUserInfoErrorRefused, message.isEmpty() ? QStringLiteral("获取用户信息失败") : message));
        });
    // Without a task the callback above would never run, so the failure is delivered here and the
    // caller still gets its answer.
    if (task)
        task->resume();
    else
        deliver(std::nullopt, makeError(AFNetworkErrorDomain, AFNetworkErrorNoData, QStringLiteral("服务器返回空数据")));
}

// ---- logout ---------------------------------------------------------------------------------------

void AFAuthenticationManager::logout()
{
    // The request must go first, because it takes its cookie from m_currentUser, which the next
    // call resets. Nothing waits for the reply, so the local logout also succeeds without a
    // network.
    sendLogoutToServer();
    clearLocalLoginInfo();
}

void AFAuthenticationManager::sendLogoutToServer()
{
    // Without a user there is no session to end at the service; logout still goes on to clear the
    // local data.
    if (!m_currentUser)
        return;
    AFNetworkManager::Headers headers;
    const QString cookie = AFLoginCookieHeader(*m_currentUser);
    // With an empty cookie the header is left out altogether, and the request is still sent.
    if (!cookie.isEmpty())
        headers.insert(QStringLiteral("Cookie"), cookie);
    // Fire and forget: the reply is read and dropped.
    sendThroughClient(passportURL(QStringLiteral("/app/1.0/os_mac/1.0/logout/logout")), QStringLiteral("GET"), headers,
                      [](const std::optional<QByteArray> &data, const platform::OptionalError &) {
                          if (data)
                              jsonObject(*data);
                      });
}

// Removes the login from memory, the archive, the automatic-login record, the hand-over marker,
// the data centre and the cookie store. Leaving one of them out would let traces of the old
// session reach the next launch or the next request.
void AFAuthenticationManager::clearLocalLoginInfo()
{
    qCInfo(lcAuth).noquote() << QStringLiteral("[AFAuthenticationManager] 退出登录");
    m_currentUser.reset();
    clearUserSession();
    clearAutoLoginInfo();
    // The marker refers to the session that has just been dropped, so it must not remain for a
    // relaunched process to act on.
    prefs().removeObject(AFRelaunchSessionHandoffKey);
    AFDataCenter::sharedDataCenter()->clearUserInfo();
    AFNetworkManager::sharedManager()->clearAllCookies();
    // Posted last, so that observers find the login already gone when they read the manager or the
    // stores.
    platform::NotificationCenter::defaultCenter().post(AFUserDidLogoutNotification);
}

// ---- session check and the small helpers ----------------------------------------------------------

void AFAuthenticationManager::checkLoginStatusWithCompletion(CheckCompletion completion)
{
    if (!m_currentUser || m_currentUser->cookie().isEmpty()) {
        if (completion)
            completion(false, QStringLiteral("未登录"), makeError(AFAuthenticationErrorDomain, AFAuthenticationErrorNotLoggedIn, QStringLiteral("未登录")));
        return;
    }
    QString address = passportURL(QStringLiteral("/app/1.0/os_mac/1.0/check/sso"));
    const QString mac = getMacAddress();
    // The parameter is left off when no address is known, rather than sent empty. The escape keeps
    // colons and similar characters from disturbing the query.
    if (!mac.isEmpty())
        address = QStringLiteral("%1?device_id=%2").arg(address, QString::fromLatin1(platform::percentEncode(mac)));
    const AFNetworkManager::Headers headers{{QStringLiteral("Cookie"), AFLoginCookieHeader(*m_currentUser)}};
    sendThroughClient(address, QStringLiteral("GET"), headers,
                      [completion](const std::optional<QByteArray> &bytes, const platform::OptionalError &error) {
                          if (!completion)
                              return;
                          if (error)
                              return completion(false, QString(), error);
                          // Missing bytes, an empty body and unreadable JSON all end up as no
                          // reply. They share one error code, and only the text chosen below tells
                          // an empty answer from an unreadable one.
                          const std::optional<QVariantMap> reply =
                              bytes && !bytes->isEmpty() ? jsonObject(*bytes) : std::nullopt;
                          if (!reply) {
                              const QString text = bytes && !bytes->isEmpty() ? QStringLiteral("JSON解析失败")
                                                                              : QStringLiteral("响应数据为空");
                              return completion(false, QString(), makeError(AFAuthenticationErrorDomain, AFAuthenticationErrorUnreadableStatus, text));
                          }
                          const QString message = stringValue(reply->value(QStringLiteral("message")));
                          // This endpoint reports a valid session with "state" 0, unlike the login
                          // and user-information replies, where 1 means success. The shared
                          // success test must therefore not be used here.
                          if (integerValue(reply->value(QStringLiteral("state"))) == 0)
                              return completion(true, message, std::nullopt);
                          // The code of the error is the service's own "code", placed in
                          // AFAuthenticationErrorDomain, so it is not limited to the constants
                          // this program defines.
                          completion(false, message,
                                     makeError(AFAuthenticationErrorDomain, int(integerValue(reply->value(QStringLiteral("code")))),
                                               message));
                      });
}

// Sends no request: it answers from isLoggedIn within the call itself, on the caller's thread. To
// have the service confirm the session, use checkLoginStatusWithCompletion.
void AFAuthenticationManager::refreshSessionWithCompletion(SuccessCompletion completion)
{
    if (completion)
        completion(isLoggedIn(), std::nullopt);
}

// Signs in a fixed demonstration user after one second without contacting the service. The wait
// runs on a background queue and the rest on the main thread. The manager is held weakly, so if it
// is gone by then the completion is not called.
void AFAuthenticationManager::simulateLoginSuccess(UserCompletion completion)
{
    std::weak_ptr<AFAuthenticationManager> weak = weak_from_this();
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)
        ->after(std::chrono::seconds(1), [weak, completion] {
            platform::runOnMain([weak, completion] {
                auto self = weak.lock();
                if (!self)
                    return;
                // No cookie is set, so checkLoginStatusWithCompletion reports this user as not
                // logged in and restartApplication writes no hand-over marker for it.
                auto user = std::make_shared<AFUserInfo>();
                user->setUserID(QStringLiteral("demo_user_001"));
                user->setUserName(QStringLiteral("演示用户"));
                user->setEmail(QStringLiteral("demo@example.com"));
                // 1099511627776 bytes are 1024^4, or 1 TiB, and 274877906944 are 256 × 1024^3, or
                // 256 GiB, so the demonstration account appears one quarter full.
                user->setTotalSpace(1099511627776LL);
                user->setUsedSpace(274877906944LL);
                self->m_currentUser = user;
                // Writes to the same key as a real login, so an archived session from earlier is
                // replaced by the demonstration user.
                self->saveUserSession();
                platform::NotificationCenter::defaultCenter().post(AFUserDidLoginNotification, nullptr,
                                                                   {{QStringLiteral("user"), QVariant::fromValue(user)}});
                if (completion)
                    completion(user, std::nullopt);
            });
        });
}
