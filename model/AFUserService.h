#pragma once

#include "platform/error.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AFUserInfo;

// The user service of the dependency container: one current user, kept in memory and in the
// preferences. Registered under the protocol name "AFUserService".
class AFUserService {
public:
    using UserPtr = std::shared_ptr<AFUserInfo>;
    using LoginCompletion = std::function<void(bool success, std::optional<platform::Error> error)>;
    using LogoutCompletion = std::function<void(bool success)>;

    static QString protocolName() { return QStringLiteral("AFUserService"); }

    virtual ~AFUserService() = default;
    virtual void saveUserInfo(const UserPtr &user) = 0;
    virtual void clearUserInfo() = 0;
    virtual UserPtr getCurrentUser() const = 0;
    virtual void loginWithCompletion(LoginCompletion completion) = 0;
    virtual void logoutWithCompletion(LogoutCompletion completion) = 0;
    virtual UserPtr currentUser() const = 0;
    virtual void setCurrentUser(const UserPtr &user) = 0;
    virtual bool isLoggedIn() const = 0;
};
