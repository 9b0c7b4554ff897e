/*
 * Asks the version service whether a newer release exists and records the answer in the shared
 * manager. checkForUpdateWithMethod() builds an address with a time-based token, sends the request
 * and passes the reply to handleCheckReply(), which compares the announced version with the
 * running one. Process state and version info are updated before the completion runs, so the
 * callback can read them from the manager.
 */
#include "settings/AFUpgradeManager.h"
#include "settings/AFSettingsSharedInstances_p.h"

#include "model/AFReplyValue.h"
#include "model/AFSharedInstance.h"
#include "net/AFNetworkManager.h"
#include "model/AFServiceHosts.h"
#include "platform/crypto.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QVersionNumber>

Q_LOGGING_CATEGORY(lcUpgrade, "halvern.upgrade")

AFSharedInstance<AFUpgradeManager> &settings_detail::upgradeManagerHolder()
{
    static AFSharedInstance<AFUpgradeManager> holder;
    return holder;
}

namespace {

const QString kAppOS = QStringLiteral("Halvern_macOS_Intel");
// The salt shared with the version-check service is configuration: the preference
// "AFUpgradeTokenSalt", with this value when it is not set.
const QString kTokenSaltKey = QStringLiteral("AFUpgradeTokenSalt");
const QString kDefaultTokenSalt = QStringLiteral("hv7Q2mXk9LpR4tWz1");

QString tokenSalt()
{
    const QString configured = platform::UserDefaults::standardUserDefaults().stringForKey(kTokenSaltKey);
    return configured.isEmpty() ? kDefaultTokenSalt : configured;
}

// The leading decimal digits of a version part, with an optional sign, after leading blanks;
// 0 without digits.
qint64 leadingInteger(const QString &part)
{
    // For example, "12beta" gives 12, " -3" gives -3 and "beta" gives 0.
    int i = 0;
    while (i < part.size() && (part[i] == QLatin1Char(' ') || part[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == QLatin1Char('+') || part[i] == QLatin1Char('-'))) {
        negative = part[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    bool any = false;
    // isDigit() also accepts decimal digits of other scripts, for which subtracting '0' would give
    // a wrong value, hence the ASCII bound.
    while (i < part.size() && part[i].isDigit() && part[i].unicode() < 128) {
        any = true;
        // Below this limit, value * 10 + 9 still fits in 64 bits. Once it is reached, later digits
        // are passed over, so a very long number stops growing instead of overflowing.
        if (value < (std::numeric_limits<qint64>::max() - 9) / 10)
            value = value * 10 + (part[i].unicode() - '0');
        ++i;
    }
    if (!any)
        return 0;
    return negative ? -value : value;
}

} // namespace

std::shared_ptr<AFUpgradeManager> AFUpgradeManager::sharedManager()
{
    return settings_detail::upgradeManagerHolder().get([] { return std::make_shared<AFUpgradeManager>(); });
}

QString AFUpgradeManager::systemVersion() const
{
    // Missing parts count as 0, so "12" becomes "12.0.0".
    const QVersionNumber version = QVersionNumber::fromString(QSysInfo::productVersion());
    return QStringLiteral("%1.%2.%3").arg(version.majorVersion()).arg(version.minorVersion()).arg(version.microVersion());
}

QString AFUpgradeManager::currentAppVersion() const
{
    const QString version = platform::Bundle::mainBundle().shortVersionString();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

QString AFUpgradeManager::buildCheckUpdateURL(qint64 time, const QString &systemVersion)
{
    // The token is the SHA-1 of kAppOS, salt and time joined by hyphens. The query must carry the
    // same time, or the service cannot arrive at the same token.
    const QString token =
        platform::crypto::sha1Hex(QStringLiteral("%1-%2-%3").arg(kAppOS, tokenSalt()).arg(time).toUtf8());
    // The values go in as they are (no percent-encoding), as the service expects.
    const QString query = QStringLiteral("ac=get&os_ver=%1&app_os=%2&time=%3&token=%4")
                              .arg(systemVersion, kAppOS)
                              .arg(time)
                              .arg(token);
    return AFServiceHosts::address(AFServiceHosts::Role::Version, QStringLiteral("/1/mac/1.0.0/api/getVer?") + query);
}

QString AFUpgradeManager::buildCheckUpdateURL() const
{
    return buildCheckUpdateURL(QDateTime::currentSecsSinceEpoch(), systemVersion());
}

void AFUpgradeManager::checkForUpdateWithMethod(qint64 method, CheckCompletion completion)
{
    Q_UNUSED(method);
    m_currentProcess = 1;
    const QString url = buildCheckUpdateURL();
    // The callback's copy keeps the manager alive until the reply is handled, even if the holder
    // is reset meanwhile. shared_from_this() throws std::bad_weak_ptr for an instance that no
    // shared_ptr owns.
    auto self = shared_from_this();
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("GET"), {}, std::nullopt, {.canEcEncode = false},
        [self, completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            self->handleCheckReply(data, error, completion);
        });
}

void AFUpgradeManager::handleCheckReply(const std::optional<QByteArray> &data, const platform::OptionalError &error,
                                        const CheckCompletion &completion)
{
    // Version info from an earlier check stays in place here and in the unreadable case below.
    if (error) {
        m_currentProcess = 2;
        qCInfo(lcUpgrade).noquote() << QStringLiteral("[AFUpgradeManager] 检查更新失败: %1").arg(error->localizedDescription);
        if (completion)
            completion(false, nullptr, error);
        return;
    }
    QJsonParseError parseError;
    // A reply without data is parsed as empty bytes, which is a parse error, so it ends in the
    // unreadable-reply branch along with non-objects and a false state.
    const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()), &parseError);
    const QJsonObject root = document.object();
    if (parseError.error != QJsonParseError::NoError || !document.isObject()
        || !AFReplyValue::boolValue(root.value(QStringLiteral("state")), AFReplyValue::BoolRule::AfterSignAndZeros)) {
        m_currentProcess = 2;
        if (completion)
            completion(false, nullptr,
                       platform::Error(AFUpgradeManagerErrorDomain, AFUpgradeManagerErrorUnreadableReply, QStringLiteral("解析更新信息失败")));
        return;
    }
    auto info = AFVersionInfo::fromReplyData(root.value(QStringLiteral("data")).toObject().toVariantMap());
    m_currentVersionInfo = info;
    if (isNeedUpdateFromVersion(currentAppVersion(), info->versionCode)) {
        m_currentProcess = 4;
        if (completion)
            completion(true, info, std::nullopt);
        return;
    }
    m_currentProcess = 3;
    // The info was stored before the comparison and is dropped again, so an up-to-date answer
    // leaves no version behind, not even one from an earlier check.
    m_currentVersionInfo.reset();
    if (completion)
        completion(false, nullptr, std::nullopt);
}

bool AFUpgradeManager::isNeedUpdateFromVersion(const QString &fromVersion, const QString &toVersion)
{
    if (fromVersion.isNull() || toVersion.isNull())
        return false;
    const QString a = fromVersion.trimmed();
    const QString b = toVersion.trimmed();
    if (a == b)
        return false;
    const QStringList partsA = a.split(QLatin1Char('.'));
    const QStringList partsB = b.split(QLatin1Char('.'));
    // The shorter version is filled up with zeros, so "1.2" and "1.2.0" come out equal.
    const qsizetype count = std::max(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 valueA = i < partsA.size() ? leadingInteger(partsA.at(i)) : 0;
        const qint64 valueB = i < partsB.size() ? leadingInteger(partsB.at(i)) : 0;
        // The first differing part decides, as a number and not as text: from "1.9" to "1.10"
        // compares 9 with 10 and gives true, while "2.0" to "1.9.9" stops at 2 against 1 and gives
        // false.
        if (valueA < valueB)
            return true;
        if (valueA > valueB)
            return false;
    }
    // Reached when the texts differ but their numbers do not, as with "1.2" and "1.2b".
    return false;
}
