/*
 * Keeps one login record in the preferences as base64 over the user's JSON, with the time of
 * saving beside it. Reading goes back through the same steps: age check, base64, strict UTF-8,
 * then JSON, and a failure at one of them erases both entries. The expiry test and the save take
 * their time from the same replaceable clock, so a test can move both together.
 */
#include "account/AFAutoLoginManager.h"
#include "account/AFAccountSharedInstances_p.h"

#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "model/AFSharedInstance.h"
#include "platform/crypto.h"
#include "platform/date_format.h"
#include "platform/user_defaults.h"

#include <QDateTime>
#include <QLocale>
#include <QStringDecoder>

#include <cmath>

AFSharedInstance<AFAutoLoginManager> &account_detail::autoLoginManagerHolder()
{
    static auto *holder = new AFSharedInstance<AFAutoLoginManager>();
    return *holder;
}

namespace {

using account_detail::defaults;
} // namespace

std::shared_ptr<AFAutoLoginManager> AFAutoLoginManager::sharedManager()
{
    return account_detail::autoLoginManagerHolder().get([] { return std::make_shared<AFAutoLoginManager>(); });
}

void AFAutoLoginManager::setClock(std::function<double()> now)
{
    m_now = std::move(now);
}

double AFAutoLoginManager::now() const
{
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms becomes 1.5 seconds.
    return m_now ? m_now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void AFAutoLoginManager::saveAutoLoginInfo(const std::shared_ptr<AFUserInfo> &user)
{
    if (!user || !user->hasUserID())
        return;
    // An empty result returns before anything is written, so an earlier record and its time stay
    // as they were.
    const QString json = user->toAutoLoginJSON();
    if (json.isEmpty())
        return;
    auto &prefs = defaults();
    prefs.setString(QString::fromLatin1(platform::crypto::base64Encode(json.toUtf8())), AF_AUTO_LOGIN_INFO);
    prefs.setDouble(now(), AF_AUTO_LOGIN_TIME);
    prefs.synchronize();
}

std::shared_ptr<AFUserInfo> AFAutoLoginManager::getSavedAutoLoginInfo()
{
    const QString encoded = defaults().stringForKey(AF_AUTO_LOGIN_INFO);
    if (encoded.isEmpty())
        return nullptr;
    // Age is checked before decoding, so a stale record is dropped without being parsed.
    if (isAutoLoginInfoExpired()) {
        clearAutoLoginInfo();
        return nullptr;
    }
    const std::optional<QByteArray> bytes = platform::crypto::base64Decode(encoded.toLatin1());
    if (!bytes) {
        clearAutoLoginInfo();
        return nullptr;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is assigned to a QString, so hasError() is meaningful
    // only after this line; with auto it would be asked too early.
    const QString json = decoder.decode(*bytes);
    if (decoder.hasError()) {
        clearAutoLoginInfo();
        return nullptr;
    }
    auto user = AFUserInfo::userInfoWithAutoLoginJSON(json);
    if (!user) {
        clearAutoLoginInfo();
        return nullptr;
    }
    return user;
}

void AFAutoLoginManager::clearAutoLoginInfo()
{
    auto &prefs = defaults();
    prefs.removeObject(AF_AUTO_LOGIN_INFO);
    prefs.removeObject(AF_AUTO_LOGIN_TIME);
    prefs.synchronize();
}

bool AFAutoLoginManager::hasValidAutoLoginInfo() const
{
    return !defaults().stringForKey(AF_AUTO_LOGIN_INFO).isEmpty() && !isAutoLoginInfoExpired();
}

bool AFAutoLoginManager::isAutoLoginInfoExpired() const
{
    const double saved = lastLoginTimestamp();
    // Zero counts as no recorded time. NaN needs its own test because comparisons with it are
    // false, so the age check below would never expire it.
    if (saved == 0.0 || std::isnan(saved))
        return true;
    // The limit itself is still valid: saved at 1000, the record holds at 2593000 and is expired
    // at 2593001.
    return std::fabs(now() - saved) > kValiditySeconds;
}

double AFAutoLoginManager::lastLoginTimestamp() const
{
    return defaults().doubleForKey(AF_AUTO_LOGIN_TIME);
}

QString AFAutoLoginManager::debugStatusInfo()
{
    const auto yesNo = [](bool value) { return value ? QStringLiteral("是") : QStringLiteral("否"); };
    QString text = QStringLiteral("[AFAutoLoginManager 状态]\n");
    // Both validity lines are built before getSavedAutoLoginInfo() is called below, since that
    // call may erase the record they describe.
    text += QStringLiteral("有效自动登录信息: %1\n").arg(yesNo(hasValidAutoLoginInfo()));
    text += QStringLiteral("信息是否过期: %1\n").arg(yesNo(isAutoLoginInfoExpired()));
    const double saved = lastLoginTimestamp();
    if (saved > 0) {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(saved * 1000.0)).toLocalTime();
        text += QStringLiteral("上次登录时间: %1\n").arg(platform::mediumDateTimeString(moment));
        // Days with one decimal: 129600 seconds give 1.5. The figure is negative when the clock
        // now stands before the save.
        text += QStringLiteral("距离上次登录: %1天\n").arg(QString::asprintf("%.1f", (now() - saved) / 86400.0));
    } else {
        text += QStringLiteral("上次登录时间: 无记录\n");
    }
    if (const auto user = getSavedAutoLoginInfo()) {
        text += QStringLiteral("保存的用户ID: %1\n").arg(user->userIDString());
        const QString name = user->userName();
        text += QStringLiteral("保存的用户名: %1\n").arg(name.isEmpty() ? QStringLiteral("未知") : name);
        // Reports only the cookie's length, which keeps its content out of the status text.
        text += QStringLiteral("Cookie长度: %1字符").arg(user->cookie().size());
    } else {
        text += QStringLiteral("保存的用户信息: 无");
    }
    return text;
}
