#pragma once

#include "model/AFUserService.h"

#include <memory>
#include <mutex>

// The process-wide user service. Its login is a placeholder that signs in a fixed test user after
// half a second; the real logins are AFAuthenticationManager's. Saving and clearing post
// AFUserDidLoginNotification / AFUserDidLogoutNotification. The user is kept under the
// preference "AFUserInfo" (its own key, not the session's).
class AFUserServiceImpl : public AFUserService, public std::enable_shared_from_this<AFUserServiceImpl> {
public:
    static std::shared_ptr<AFUserServiceImpl> sharedService();

    AFUserServiceImpl();
    ~AFUserServiceImpl() override;

    // AFUserService
    void saveUserInfo(const UserPtr &user) override;
    void clearUserInfo() override;
    UserPtr getCurrentUser() const override;
    void loginWithCompletion(LoginCompletion completion) override;
    void logoutWithCompletion(LogoutCompletion completion) override;
    UserPtr currentUser() const override;
    void setCurrentUser(const UserPtr &user) override;
    bool isLoggedIn() const override;

    void saveUserInfoWithEnhancedValidation(const UserPtr &user);
    void saveUserInfoLegacy(const UserPtr &user);

    void loadUserData();
    void persistUserData();
    void clearPersistedUserData();

private:
    mutable std::mutex m_mutex;
    UserPtr m_currentUser;
};
