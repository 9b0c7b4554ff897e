// QR-code login: token, image, status polling and the cookie exchange.
//
//   loginWithQRCodeCompletion: token → image → AFQRCodeURLGeneratedNotification → polling
//   polling: a tick every 5 s; ticks 1-24 check the status, tick 25 expires the code (1003)
//   status "0"/"1" wait, "2" → fetchLoginCookiesWithQRCodeInfo, anything else ends the login
//   A newer QR-code login, a password/SMS login or a stop silences the running poll: its answers
//   are dropped and its completion is never called.
#include "account/AFAuthenticationManager_p.h"
#include "account/AFAccountSharedInstances_p.h"

#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "model/AFLogRedaction.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/percent_encoding.h"

#include <QRandomGenerator>

#include <atomic>

using namespace afauth;

namespace {


// Read once, when startPollingQRCodeStatusWithUID creates its timer, so a new value reaches the
// next poll and leaves a running one at its old pace. At 5000 ms, tick 1 and the expiring tick 25
// lie 24 × 5 = 120 s apart; a shorter interval shortens the life of the code in the same
// proportion.
std::atomic<qint64> g_pollIntervalMs{5000};

// Every value put into a query goes through here, because a raw "&", "=" or "+" in a uid or sign
// would change how the query is split. The encoded text is plain ASCII, so reading it as Latin-1
// loses nothing.
QString escaped(const QString &value) { return QString::fromLatin1(platform::percentEncode(value)); }

} // namespace

// Zero or a negative interval restores the 5000 ms default, so a caller can undo an override by
// passing 0.
void account_detail::setQRCodePollInterval(std::chrono::milliseconds interval)
{
    g_pollIntervalMs = interval.count() > 0 ? interval.count() : 5000;
}

// Draws each character separately from the operating system's random source. bounded(62) gives an
// index from 0 to 61, so the index stays inside the alphabet of 26 + 26 + 10 characters. A length
// of 0 or less gives an empty string, as the loop does not run.
QString AFAuthenticationManager::generateRandomString(int length)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString text;
    text.reserve(qMax(length, 0));
    for (int i = 0; i < length; ++i)
        text += alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))));
    return text;
}

// Runs token, image and polling as a chain of callbacks, each started only when the one before it
// succeeded. The callbacks hold a shared pointer, so the manager lives until the token and image
// replies are in; the poll that follows holds it only weakly.
void AFAuthenticationManager::loginWithQRCodeCompletion(UserCompletion completion)
{
    // Each start replaces the previous one: the running poll is silenced at once (its answers
    // while the new code is fetched would otherwise still end the older login), and a token or
    // image that arrives for an older start is dropped so that it cannot replace the newer poll.
    stopPolling();
    // The number is copied into both callbacks and compared on arrival. If one start takes 4 and a
    // second takes 5 while the first token is still on its way, the late reply finds 4 != 5 and
    // returns, without calling the first completion.
    const quint64 generation = ++m_qrLoginGeneration;
    fetchQRCodeTokenWithCompletion([self = shared_from_this(), generation, completion](
                                       const QString &uid, const QString &time, const QString &sign,
                                       const platform::OptionalError &error) {
        if (generation != self->m_qrLoginGeneration)
            return;
        if (error) {
            if (completion)
                completion(nullptr, error);
            return;
        }
        self->fetchQRCodeImageWithUID(uid, time, sign, [self, generation, uid, time, sign, completion](
                                                           const QByteArray &image, const platform::OptionalError &error) {
            // Checked again because a newer start can also come in while the image is loading,
            // after the token check has passed.
            if (generation != self->m_qrLoginGeneration)
                return;
            if (error) {
                if (completion)
                    completion(nullptr, error);
                return;
            }
            // The image leaves the manager only through this notification. The completion stays
            // silent here, since a code that can be shown is not yet a login; it is reserved for
            // the outcome of the poll.
            platform::NotificationCenter::defaultCenter().post(AFQRCodeURLGeneratedNotification, nullptr,
                                                               {{QStringLiteral("uid"), uid},
                                                                {QStringLiteral("time"), time},
                                                                {QStringLiteral("sign"), sign},
                                                                {QStringLiteral("image"), image}});
            self->startPollingQRCodeStatusWithUID(uid, time, sign, completion);
        });
    });
}

// Delivers either three non-empty strings without an error, or three empty strings with one.
// Without a completion the reply is dropped.
void AFAuthenticationManager::fetchQRCodeTokenWithCompletion(TokenCompletion completion)
{
    performUnifiedHTTPRequest(
        qrCodeURL(QStringLiteral("/api/1.0/os_mac/1.0/token")), QStringLiteral("GET"), std::nullopt, std::nullopt,
        false, false, [completion](const QVariant &result, const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error)
                return completion({}, {}, {}, error);
            // A reply that is not an object becomes an empty map, which has no "state" and so
            // takes the refusal branch with the fallback text.
            const QVariantMap reply = mapValue(result);
            if (isSuccessReply(reply)) {
                const QVariantMap data = mapValue(reply.value(QStringLiteral("data")));
                const QString uid = stringValue(data.value(QStringLiteral("uid")));
                const QString time = stringValue(data.value(QStringLiteral("time")));
                const QString sign = stringValue(data.value(QStringLiteral("sign")));
                // The status check sends all three values, so a token that lacks one is refused
                // here and not at the first tick, after an image has already been shown.
                if (uid.isEmpty() || time.isEmpty() || sign.isEmpty())
                    return completion({}, {}, {}, makeError(AFQRCodeErrorDomain, AFQRCodeErrorTokenIncomplete, QStringLiteral("获取二维码参数失败")));
                return completion(uid, time, sign, std::nullopt);
            }
            completion({}, {}, {}, makeError(AFQRCodeErrorDomain, AFQRCodeErrorTokenRefused, replyMessage(reply, QStringLiteral("获取二维码token失败"))));
        });
}

// The two unnamed parameters are the time and sign of the token. The image request needs only the
// uid and the device id; the signature is kept in step with the other calls of the chain.
void AFAuthenticationManager::fetchQRCodeImageWithUID(const QString &uid, const QString &, const QString &,
                                                      ImageCompletion completion)
{
    // Both values are filled in by one arg call, which replaces in a single pass. Chained calls
    // would search the inserted text again and could take an escape such as "%3A" in the uid for a
    // place marker.
    const QString query = QStringLiteral("qrfrom=1&client=6&uid=%1&device_id=%2").arg(escaped(uid), escaped(getMacAddress()));
    downloadImageFromURL(qrCodeURL(QStringLiteral("/api/1.0/os_mac/1.0/qrcode?") + query), std::move(completion));
}

// Hands over the raw bytes of the reply undecoded, so whether they form a displayable image is for
// the receiver to find out.
void AFAuthenticationManager::downloadImageFromURL(const QString &url, ImageCompletion completion)
{
    performUnifiedHTTPRequest(url, QStringLiteral("GET"), std::nullopt, std::nullopt, false, true,
                              [completion](const QVariant &result, const platform::OptionalError &error) {
                                  if (!completion)
                                      return;
                                  if (error)
                                      return completion(QByteArray(), error);
                                  completion(result.toByteArray(), std::nullopt);
                              });
}

// Ends the poll without telling its completion, so a caller that has an outcome to report must
// call the completion itself. It may be called with no poll running or several times in a row.
void AFAuthenticationManager::stopPolling()
{
    if (m_qrCodePollingTimer) {
        m_qrCodePollingTimer->cancel();
        m_qrCodePollingTimer.reset();
    }
    // Cancelling stops further ticks but cannot recall a status request already sent. This flag is
    // what makes handleQRCodeStatus drop the answer to such a request.
    m_shouldStopPolling = true;
}

// Starts a fresh poll and replaces a running one. The manager owns the timer, and the tick refers
// to both only weakly, so neither is kept alive by the poll itself.
void AFAuthenticationManager::startPollingQRCodeStatusWithUID(const QString &uid, const QString &time,
                                                              const QString &sign, UserCompletion completion)
{
    if (m_qrCodePollingTimer) {
        m_qrCodePollingTimer->cancel();
        m_qrCodePollingTimer.reset();
    }
    m_shouldStopPolling = false;
    // Counting starts over with each code; a count carried over from the previous poll would
    // expire the new code early.
    m_pollTicks = 0;

    std::weak_ptr<AFAuthenticationManager> weak = weak_from_this();
    // The tick must know its own timer, but the timer is created from the tick. The shared box is
    // captured empty and filled after creation; it holds a weak pointer, because a strong one
    // would make the timer own itself through its handler and never be freed.
    auto timerRef = std::make_shared<std::weak_ptr<platform::DispatchTimer>>();
    auto tick = [weak, timerRef, uid, time, sign, completion] {
        const std::shared_ptr<platform::DispatchTimer> timer = timerRef->lock();
        const std::shared_ptr<AFAuthenticationManager> self = weak.lock();
        if (!timer)
            return;
        // The flag alone is not enough: a newer poll sets it back to false, so a leftover tick of
        // the replaced timer is recognised only by comparing timers.
        if (!self || self->m_shouldStopPolling || self->m_qrCodePollingTimer != timer) {
            timer->cancel();
            return;
        }
        ++self->m_pollTicks;
        // With an expiry tick of 25, tick 24 still sends a check and tick 25 falls through to the
        // expiry below. Ticks do not wait for earlier answers, so two checks can be under way at
        // once when the service is slow.
        if (self->m_pollTicks < kQRCodeExpiryTick) {
            // The answer carries the timer that asked for it, so handleQRCodeStatus can tell an
            // answer of this poll from one of its predecessor. Held weakly, it does not prolong
            // the life of a poll that has ended.
            std::weak_ptr<platform::DispatchTimer> checking = timer;
            self->checkQRCodeStatusWithUID(uid, time, sign, [weak, checking, uid, completion](
                                                                const QString &status, const QVariant &,
                                                                const platform::OptionalError &error) {
                const std::shared_ptr<AFAuthenticationManager> self = weak.lock();
                const std::shared_ptr<platform::DispatchTimer> timer = checking.lock();
                if (self && timer)
                    self->handleQRCodeStatus(timer, uid, status, error, completion);
            });
            return;
        }
        // Stopping comes before the completion, so that a completion which starts another login is
        // not undone by a stop that follows it.
        self->stopPolling();
        if (completion)
            completion(nullptr, makeError(AFQRCodeErrorDomain, AFQRCodeErrorExpired, QStringLiteral("二维码已过期，请重新获取")));
    };
    auto timer = platform::DispatchTimer::create(platform::DispatchQueue::main(),
                                                 std::chrono::milliseconds(g_pollIntervalMs.load()), tick, true);
    *timerRef = timer;
    m_qrCodePollingTimer = timer;
    // Started last: a tick that ran before the box was filled would find no timer and do nothing,
    // and one that ran before the member was set would take itself for a replaced poll and cancel.
    timer->resume();
}

// Decides after each answer whether the poll goes on. Returning without stopPolling means the next
// tick asks again; each other path stops first and then reports or moves on to the cookie
// exchange.
void AFAuthenticationManager::handleQRCodeStatus(const std::shared_ptr<platform::DispatchTimer> &timer,
                                                 const QString &uid, const QString &status,
                                                 const platform::OptionalError &error, UserCompletion completion)
{
    // An answer for a poll that was stopped or replaced in the meantime has no effect.
    if (m_shouldStopPolling || m_qrCodePollingTimer != timer)
        return;
    // One failed check ends the login; there is no retry at the next tick. A refused status query
    // arrives here as an error too, because checkQRCodeStatusWithUID turns it into one.
    if (error) {
        stopPolling();
        if (completion)
            completion(nullptr, error);
        return;
    }
    if (status == QLatin1String("0") || status == QLatin1String("1"))
        return;
    // Stopped before the exchange begins, so that a second "2" from an overlapping check is
    // dropped and the cookies are not requested twice.
    stopPolling();
    if (status == QLatin1String("2")) {
        fetchLoginCookiesWithQRCodeInfo({{QStringLiteral("uid"), uid}}, completion);
        return;
    }
    // This text stands for any status other than the two below. All three cases share the code
    // AFQRCodeErrorEnded, so a caller can tell them apart only by the description.
    QString description = QStringLiteral("二维码已失效或被取消");
    if (status == QLatin1String("-1"))
        description = QStringLiteral("二维码已超时");
    else if (status == QLatin1String("-2"))
        description = QStringLiteral("已在手机端取消登录");
    if (completion)
        completion(nullptr, makeError(AFQRCodeErrorDomain, AFQRCodeErrorEnded, description));
}

// Passes on the status as text, together with the reply's "user_info", which the poll ignores. It
// does not judge the status itself; that is left to handleQRCodeStatus.
void AFAuthenticationManager::checkQRCodeStatusWithUID(const QString &uid, const QString &time, const QString &sign,
                                                       StatusCompletion completion)
{
    const QString query = QStringLiteral("uid=%1&time=%2&sign=%3").arg(escaped(uid), escaped(time), escaped(sign));
    performUnifiedHTTPRequest(
        qrCodeURL(QStringLiteral("/get/status/?") + query), QStringLiteral("GET"), std::nullopt, std::nullopt, false,
        false, [completion](const QVariant &result, const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error)
                return completion(QString(), QVariant(), error);
            const QVariantMap reply = mapValue(result);
            if (isSuccessReply(reply)) {
                const QVariantMap data = mapValue(reply.value(QStringLiteral("data")));
                return completion(stringValue(data.value(QStringLiteral("status"))),
                                  data.value(QStringLiteral("user_info")), std::nullopt);
            }
            completion(QString(), QVariant(), makeError(AFQRCodeErrorDomain, AFQRCodeErrorStatusRefused, replyMessage(reply, QStringLiteral("查询状态失败"))));
        });
}

// Trades a confirmed uid for login cookies, then uses the cookie to fetch the full user
// information. Failure of the first step fails the login; failure of the second still signs the
// user in with the data from the first.
void AFAuthenticationManager::fetchLoginCookiesWithQRCodeInfo(const QVariantMap &info, UserCompletion completion)
{
    const QString uid = stringValue(info.value(QStringLiteral("uid")));
    if (uid.isEmpty()) {
        platform::runOnMain([completion] {
            if (completion)
                completion(nullptr, makeError(AFQRCodeErrorDomain, AFQRCodeErrorMissingUID, QStringLiteral("获取Cookie时缺少UID")));
        });
        return;
    }
    const QString mac = getMacAddress();
    // "passwd" holds 16 fresh random characters, not anything the user typed. "device_id" comes
    // from getMacAddress, as in the image request, so both name the same device.
    const QVariantMap form{{QStringLiteral("account"), uid},
                           {QStringLiteral("passwd"), generateRandomString(16)},
                           {QStringLiteral("network"), QStringLiteral("5")},
                           {QStringLiteral("app"), QStringLiteral("Mac")},
                           {QStringLiteral("device_id"), mac},
                           {QStringLiteral("mac"), mac},
                           {QStringLiteral("device"), getHostName()}};
    performUnifiedHTTPRequest(
        passportURL(QStringLiteral("/app/1.0/os_mac/1.0/login/qrcode")), QStringLiteral("POST"), form, std::nullopt,
        false, false, [self = shared_from_this(), completion](const QVariant &result, const platform::OptionalError &error) {
            // Captures by reference, so it may be used only while this callback runs. The nested
            // callback further down runs later and must call the completion directly.
            auto fail = [&](const platform::Error &e) {
                if (completion)
                    completion(nullptr, e);
            };
            if (error)
                return fail(*error);
            const QVariantMap reply = mapValue(result);
            if (!isSuccessReply(reply))
                return fail(makeError(AFQRCodeErrorDomain, AFQRCodeErrorLoginRefused, replyMessage(reply, QStringLiteral("获取Cookie失败"))));
            const QVariantMap data = mapValue(reply.value(QStringLiteral("data")));
            const std::optional<QString> cookie = cookieStringFromLoginData(data);
            if (!cookie)
                return fail(makeError(AFQRCodeErrorDomain, AFQRCodeErrorCookieMissing, QStringLiteral("登录成功但Cookie数据为空")));
            // Built from the exchange reply before the second request is sent, so that there is a
            // usable user to fall back on if that request fails.
            UserPtr basic = AFUserInfo::userInfoWithDictionary(data);
            basic->setCookie(*cookie);
            qCInfo(lcAuth).noquote() << QStringLiteral("🔄 [QR登录] 开始获取完整用户信息...");
            self->fetchUserBaseInfoWithCookie(*cookie, [self, basic, cookie, completion](
                                                           const std::optional<QVariantMap> &dictionary,
                                                           const platform::OptionalError &error) {
                if (dictionary && !error) {
                    qCInfo(lcAuth).noquote()
                        << QStringLiteral("✅ [QR登录] 获取到完整用户信息: %1").arg(AFRedactedDescription(*dictionary));
                    UserPtr user = AFUserInfo::userInfoWithDictionary(*dictionary);
                    // The user is built from a different reply than the one that supplied the
                    // cookie, so the cookie is added by hand. Without it the saved session would
                    // count as not logged in.
                    user->setCookie(*cookie);
                    self->finishQRCodeLogin(user, completion);
                    return;
                }
                // There is also a failure to report when neither a dictionary nor an error
                // arrived, so the completion below is never given the basic user without an error.
                const platform::Error failure =
                    error ? *error : makeError(AFAuthUserInfoErrorDomain, AFAuthUserInfoErrorNoData, QStringLiteral("响应中没有用户数据"));
                qCWarning(lcAuth).noquote()
                    << QStringLiteral("⚠️ [QR登录] 获取完整用户信息失败: %1，使用基础信息").arg(failure.localizedDescription);
                // The cookie is good even though the details are missing, so the session is saved
                // and announced. Unlike finishQRCodeLogin, this path schedules no restart and
                // posts the login notification itself.
                self->m_currentUser = basic;
                self->saveUserSession();
                AFDataCenter::sharedDataCenter()->saveUserInfo(basic);
                if (self->m_qrCodePollingTimer)
                    self->stopPolling();
                platform::NotificationCenter::defaultCenter().post(
                    AFUserDidLoginNotification, nullptr,
                    {{QStringLiteral("user"), QVariant::fromValue(basic)}, {QStringLiteral("loginMode"), QStringLiteral("qrcode")}});
                // User and error are both set here. A caller that looks only at the error would
                // take a completed login for a failed one.
                if (completion)
                    completion(basic, failure);
            });
        });
}

// Stores the session before anything else, because the restarted process can only pick up what has
// been saved. No login notification is posted here; verifyAutoLoginUserInfo posts one once the
// session has been verified.
void AFAuthenticationManager::finishQRCodeLogin(const UserPtr &user, UserCompletion completion)
{
    m_currentUser = user;
    saveUserSession();
    AFDataCenter::sharedDataCenter()->saveUserInfo(user);
    // When handleQRCodeStatus led here, it had already stopped its poll, so a timer found now
    // belongs to a code requested during the exchange and is no longer needed.
    if (m_qrCodePollingTimer)
        stopPolling();
    qCInfo(lcAuth).noquote()
        << QStringLiteral("✅ [登录] 登录成功: userName=%1, userID=%2").arg(user->userName(), user->userIDString());
    qCInfo(lcAuth).noquote() << QStringLiteral("🔄 [登录] 即将重启应用以确保数据完整性");
    if (completion)
        completion(user, std::nullopt);
    // Comes last, so the completion has run in this process before the restart is set in motion.
    scheduleRestart();
}
