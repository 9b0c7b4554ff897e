/*
 * Holds the signed-in user in memory and mirrors it to the preferences as an archive. Construction
 * restores the stored user, and saving or clearing updates memory first, then the preferences,
 * then posts the notification, so observers that ask the service find the new state. A feature
 * flag read at each save picks the validating or the plain path. The mutex guards the pointer to
 * the user, not the fields of the user object, which callers share.
 */
#include "account/AFUserServiceImpl.h"
#include "account/AFAccountSharedInstances_p.h"

#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "app/AFFeatureFlagManager.h"
#include "model/AFSharedInstance.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QLoggingCategory>

#include <chrono>

AFSharedInstance<AFUserServiceImpl> &account_detail::userServiceHolder()
{
    // Allocated and not deleted, so the holder stays usable while other static objects are being
    // destroyed at exit.
    static auto *holder = new AFSharedInstance<AFUserServiceImpl>();
    return *holder;
}

namespace {
Q_LOGGING_CATEGORY(lcUserService, "halvern.account.userservice")

using account_detail::defaults;
} // namespace

std::shared_ptr<AFUserServiceImpl> AFUserServiceImpl::sharedService()
{
    return account_detail::userServiceHolder().get([] { return std::make_shared<AFUserServiceImpl>(); });
}

AFUserServiceImpl::AFUserServiceImpl()
{
    // Registered before loading, because loadUserData unarchives an object of this class.
    AFUserInfo::registerCodableClass();
    loadUserData();
}

AFUserServiceImpl::~AFUserServiceImpl() = default;

AFUserService::UserPtr AFUserServiceImpl::currentUser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentUser;
}

void AFUserServiceImpl::setCurrentUser(const UserPtr &user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_currentUser = user;
}

AFUserService::UserPtr AFUserServiceImpl::getCurrentUser() const
{
    return currentUser();
}

bool AFUserServiceImpl::isLoggedIn() const
{
    // One copy of the pointer serves both tests, so a logout on another thread can't change the
    // user between them.
    const UserPtr user = currentUser();
    return user && !user->userIDString().isEmpty();
}

// ---- Storage -----------------------------------------------------------------------------------

void AFUserServiceImpl::loadUserData()
{
    auto &prefs = defaults();
    const QVariant stored = prefs.objectForKey(AFUserServiceUserInfoKey);
    if (stored.isNull())
        return;
    if (stored.metaType().id() != QMetaType::QByteArray)
        return; // a value of another kind is ignored and left in place
    std::optional<platform::Error> error;
    auto user = platform::unarchivedObjectOfClass<AFUserInfo>(stored.toByteArray(), {AFUserInfo::archiveClassName()},
                                                              &error);
    if (error || !user) {
        qCWarning(lcUserService).noquote()
            << QStringLiteral("❌ AFUserService: 加载用户数据失败: %1")
                   .arg(error ? error->localizedDescription : QStringLiteral("unexpected class"));
        // An archive that can't be read is removed, so the next start finds nothing stored instead
        // of failing on it again. The current user stays unset.
        clearPersistedUserData();
        return;
    }
    setCurrentUser(user);
    qCInfo(lcUserService).noquote() << QStringLiteral("✅ AFUserService: 已加载用户数据 (用户ID: %1)").arg(user->userIDString());
}

// Makes the preferences match the current user: no user erases the stored entry. If archiving
// fails, the earlier entry stays as it was while memory already holds the new user.
void AFUserServiceImpl::persistUserData()
{
    const UserPtr user = currentUser();
    if (!user) {
        clearPersistedUserData();
        return;
    }
    std::optional<platform::Error> error;
    const QByteArray data = platform::archivedData(*user, &error);
    if (error || data.isEmpty()) {
        qCWarning(lcUserService).noquote()
            << QStringLiteral("❌ AFUserService: 持久化用户数据失败: %1").arg(error ? error->localizedDescription : QString());
        return;
    }
    auto &prefs = defaults();
    prefs.setData(data, AFUserServiceUserInfoKey);
    // A failed write is only logged. The user stays current in memory, and the caller isn't told.
    if (!prefs.synchronize())
        qCWarning(lcUserService).noquote() << QStringLiteral("❌ AFUserService: 持久化用户数据失败: %1")
                                                  .arg(QStringLiteral("preferences could not be written"));
}

void AFUserServiceImpl::clearPersistedUserData()
{
    auto &prefs = defaults();
    prefs.removeObject(AFUserServiceUserInfoKey);
    prefs.synchronize();
}

// ---- Saving and clearing -----------------------------------------------------------------------

void AFUserServiceImpl::saveUserInfo(const UserPtr &user)
{
    if (AFFeatureFlagManager::sharedManager()->isFeatureEnabled(AFFeatureEnhancedUserService))
        saveUserInfoWithEnhancedValidation(user);
    else
        saveUserInfoLegacy(user);
}

// A missing user or one without an ID is refused before anything changes: the current user and the
// stored entry stay, and no notification goes out.
void AFUserServiceImpl::saveUserInfoWithEnhancedValidation(const UserPtr &user)
{
    if (!user) {
        qCWarning(lcUserService).noquote() << QStringLiteral("❌ AFUserService: 尝试保存空的用户信息");
        return;
    }
    if (!user->hasUserID()) {
        qCWarning(lcUserService).noquote() << QStringLiteral("❌ AFUserService: 用户ID不能为空");
        return;
    }
    if (user->userName().isEmpty()) {
        qCWarning(lcUserService).noquote() << QStringLiteral("⚠️ AFUserService: 用户名为空，使用用户ID作为默认值");
        // Changes the caller's own object, not a copy. A user with ID "12345" and an empty name
        // gets the name "12345".
        user->setUserName(user->userIDString());
    }
    setCurrentUser(user);
    persistUserData();
    platform::NotificationCenter::defaultCenter().post(AFUserDidLoginNotification, nullptr,
                                                       {{QStringLiteral("user"), QVariant::fromValue(user)}});
    qCInfo(lcUserService).noquote() << QStringLiteral("✅ AFUserService: 用户信息已保存 (用户ID: %1)").arg(user->userIDString());
}

// Stores what it is given without checks; a null user makes persistUserData erase the stored
// entry. The notification carries no "user" value here, unlike on the validating path, so
// observers can't count on that value.
void AFUserServiceImpl::saveUserInfoLegacy(const UserPtr &user)
{
    setCurrentUser(user);
    persistUserData();
    platform::NotificationCenter::defaultCenter().post(AFUserDidLoginNotification);
}

void AFUserServiceImpl::clearUserInfo()
{
    qCInfo(lcUserService).noquote() << QStringLiteral("🧹 AFUserService: 清除用户信息");
    setCurrentUser(nullptr);
    clearPersistedUserData();
    platform::NotificationCenter::defaultCenter().post(AFUserDidLogoutNotification);
}

// ---- Login and logout --------------------------------------------------------------------------

void AFUserServiceImpl::loginWithCompletion(LoginCompletion completion)
{
    // Needs an instance owned by a shared_ptr, as sharedService() gives. The weak pointer lets the
    // service go away during the delay; the completion is then not called.
    std::weak_ptr<AFUserServiceImpl> weak = weak_from_this();
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Default)
        ->after(std::chrono::milliseconds(500), [weak, completion = std::move(completion)] {
            // Saving, the login notification and the completion run on the main thread, although
            // the delay is spent on a global queue.
            platform::runOnMain([weak, completion] {
                const auto self = weak.lock();
                if (!self)
                    return;
                auto user = std::make_shared<AFUserInfo>();
                user->setUserID(QStringLiteral("12345"));
                user->setUserName(QStringLiteral("测试用户"));
                self->saveUserInfo(user);
                // Called after the save, so the completion can already read the new user through
                // getCurrentUser().
                if (completion)
                    completion(true, std::nullopt);
                qCInfo(lcUserService).noquote() << QStringLiteral("✅ AFUserService: 登录完成，用户信息已保存");
            });
        });
}

// Unlike login, this finishes before it returns: the completion runs on the caller's thread, after
// the user has been cleared and the notification posted.
void AFUserServiceImpl::logoutWithCompletion(LogoutCompletion completion)
{
    clearUserInfo();
    if (completion)
        completion(true);
    qCInfo(lcUserService).noquote() << QStringLiteral("✅ AFUserService: 登出完成");
}
