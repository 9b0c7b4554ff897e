#include "account/AFAuthenticationManager.h"

#include "app/AFConstants.h"
#include "app/AFDataCenter.h"
#include "app/AFSharedInstance.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "platform/notification_center.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAuth, "halvern.account.auth")

namespace {
AFSharedInstance<AFAuthenticationManager> &instance()
{
    static AFSharedInstance<AFAuthenticationManager> shared;
    return shared;
}
} // namespace

std::shared_ptr<AFAuthenticationManager> AFAuthenticationManager::sharedManager()
{
    return instance().get([] { return std::make_shared<AFAuthenticationManager>(); });
}

void AFAuthenticationManager::resetForTesting() { instance().reset(); }

void AFAuthenticationManager::logout()
{
    qCInfo(lcAuth).noquote() << QStringLiteral("[AFAuthenticationManager] 退出登录");
    AFDataCenter::sharedDataCenter()->clearUserInfo();
    AFNetworkManager::sharedManager()->clearAllCookies();
    platform::NotificationCenter::defaultCenter().post(AFUserDidLogoutNotification, this);
}

std::optional<QByteArray> AFAuthenticationManager::encryptWithEcVexo(const QByteArray &data, QString *token)
{
    return AFCryptoUtility::ecVexoEncode(data, token);
}

std::optional<QByteArray> AFAuthenticationManager::decryptWithEcVexo(const QByteArray &data)
{
    return AFCryptoUtility::ecVexoDecode(data);
}
