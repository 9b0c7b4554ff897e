#pragma once

#include <QString>

#include <functional>
#include <memory>

class AFUserInfo;

// The automatic-login record: the signed-in user's identifier and login cookie string, kept in
// the preferences (AF_AUTO_LOGIN_INFO, AF_AUTO_LOGIN_TIME; the preferences file is readable by
// the user only) and valid for 30 days from the save, in either direction of the clock.
// Stateless apart from the preferences; safe from any thread.
class AFAutoLoginManager {
public:
    static constexpr double kValiditySeconds = 2592000.0; // 30 days

    static std::shared_ptr<AFAutoLoginManager> sharedManager();

    // Ignored without a user or identifier.
    void saveAutoLoginInfo(const std::shared_ptr<AFUserInfo> &user);
    // The saved user (identifier and cookie only); clears an expired or undecodable record.
    std::shared_ptr<AFUserInfo> getSavedAutoLoginInfo();
    void clearAutoLoginInfo();
    bool hasValidAutoLoginInfo() const;
    bool isAutoLoginInfoExpired() const;
    double lastLoginTimestamp() const;
    QString debugStatusInfo();

    // The clock, in seconds since 1970 with fractions (the system clock by default).
    void setClock(std::function<double()> now);

private:
    double now() const;
    std::function<double()> m_now;
};
