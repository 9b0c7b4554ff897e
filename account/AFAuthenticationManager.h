#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AFUserInfo;
namespace platform {
class DispatchTimer;
} // namespace platform

// Posted (no object) when a QR code image has arrived: "uid", "time", "sign" (texts) and "image"
// (the encoded image bytes, a QByteArray that a view turns into a picture).
inline const QString AFQRCodeURLGeneratedNotification = QStringLiteral("AFQRCodeURLGeneratedNotification");
// The one-time hand-over of a fresh interactive session to the relaunched process (a dictionary
// with "pid" of the process that relaunched and "time" in seconds since 1970).
inline const QString AFRelaunchSessionHandoffKey = QStringLiteral("AFRelaunchSessionHandoff");

// The process-wide authentication service: password, SMS-code and QR-code login, the session
// archive, automatic login, logout, the session check and the relaunch after a login.
//
// Signed logins (password, SMS code, SMS login):
//   getSign → install the blob in libsigvexo → sign MD5(account + time) → POST the form
//   → completeLogin (cookie string, currentUser, session, data center) → relaunch 0.5 s later
// QR-code login:
//   token → image → AFQRCodeURLGeneratedNotification → status every 5 s (24 checks)
//   → "2": login/qrcode (cookies) → base_info (full user) → relaunch 0.5 s later
//                                   → base_info fails: basic user, login notification, no relaunch
// Relaunch:
//   restartApplication: hand-over marker → start <bundle>/bin/Halvern --relaunched-from <pid>
//   → quit; the new process: waitForRelaunchedParent → single instance → attemptAutoLogin
//   (automatic-login record, else the hand-over, verified at login_info).
//
// Entry points and completions are on the main thread; every completion runs exactly once.
class AFAuthenticationManager : public std::enable_shared_from_this<AFAuthenticationManager> {
public:
    using UserPtr = std::shared_ptr<AFUserInfo>;
    using UserCompletion = std::function<void(const UserPtr &user, const platform::OptionalError &error)>;
    using SuccessCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using SignCompletion = std::function<void(const QString &sign, const platform::OptionalError &error)>;
    // A null QVariant stands for "nothing". With the image flag the result is the image's bytes.
    using ResultCompletion = std::function<void(const QVariant &result, const platform::OptionalError &error)>;
    using ImageCompletion = std::function<void(const QByteArray &image, const platform::OptionalError &error)>;
    using TokenCompletion = std::function<void(const QString &uid, const QString &time, const QString &sign,
                                               const platform::OptionalError &error)>;
    using StatusCompletion =
        std::function<void(const QString &status, const QVariant &userInfo, const platform::OptionalError &error)>;
    using DictionaryCompletion =
        std::function<void(const std::optional<QVariantMap> &dictionary, const platform::OptionalError &error)>;
    using CheckCompletion =
        std::function<void(bool success, const QString &message, const platform::OptionalError &error)>;
    // Starts a program detached; the pid, or nothing with `error` set.
    using Launcher = std::function<std::optional<qint64>(const QString &program, const QStringList &arguments,
                                                         std::optional<platform::Error> *error)>;

    static std::shared_ptr<AFAuthenticationManager> sharedManager();
    // Makes the request client's session sign-out (401, account-status words) this manager's
    // logout. Done when the manager is created and by the launch registrations.
    static void installSessionSignOut();

    AFAuthenticationManager(); // restores the archived session
    ~AFAuthenticationManager();
    AFAuthenticationManager(const AFAuthenticationManager &) = delete;
    AFAuthenticationManager &operator=(const AFAuthenticationManager &) = delete;

    // ---- state ---------------------------------------------------------------------------------
    UserPtr currentUser() const { return m_currentUser; }
    void setCurrentUser(const UserPtr &user) { m_currentUser = user; }
    bool isLoggedIn() const { return m_currentUser != nullptr; }
    bool shouldStopPolling() const { return m_shouldStopPolling; }
    void setShouldStopPolling(bool stop) { m_shouldStopPolling = stop; }
    std::shared_ptr<platform::DispatchTimer> qrCodePollingTimer() const { return m_qrCodePollingTimer; }
    bool isSigVexoInitialized() const { return m_sigVexoInitialized; }

    // ---- signed logins -------------------------------------------------------------------------
    void loginWithAccount(const QString &account, const QString &password, UserCompletion completion);
    void loginWithAccount(const QString &account, const QString &password, const QString &country,
                          const QString &codeId, UserCompletion completion);
    // `country` is the two-letter country of the calling code the user picked ("CN" when empty).
    void sendSMSCodeToMobile(const QString &mobile, const QString &country, SuccessCompletion completion);
    void loginWithMobile(const QString &mobile, const QString &verifyCode, UserCompletion completion);
    void loginWithMobile(const QString &mobile, const QString &verifyCode, const QString &country,
                         const QString &codeId, UserCompletion completion);

    void fetchLoginDataSignWithCompletion(SignCompletion completion);
    bool initSigVexoWithData(const QByteArray &blob);
    std::optional<QString> calcSignVexoWithData(const QString &message);
    // The message that is signed: MD5 (32 lower-case hex digits) of `account` followed by `time`.
    static QString signedMessage(const QString &account, qint64 time);

    // ---- device identity and helpers -----------------------------------------------------------
    QString getMacAddress() const;
    QString getHostName() const;
    static QString standardizeUIDFormat(const QString &uid);
    // "UID=..; SEID=..; CID=..; KID=..; user_id=..;" from a login reply's `data`; nothing without
    // a `cookie` object.
    static std::optional<QString> cookieStringFromLoginData(const QVariantMap &data);
    // "name=value" pairs joined with "&", each value escaped by the strict escaper.
    static QByteArray formBody(const QVariantMap &parameters);

    // ---- the request routine -------------------------------------------------------------------
    void performUnifiedHTTPRequest(const QString &url, const QString &method,
                                   const std::optional<QVariantMap> &parameters,
                                   const std::optional<QByteArray> &bodyData, bool needsECVexo, bool expectsImage,
                                   ResultCompletion completion);
    std::optional<QByteArray> encryptWithEcVexo(const QByteArray &data, QString *token);
    std::optional<QByteArray> decryptWithEcVexo(const QByteArray &data);

    // ---- QR-code login -------------------------------------------------------------------------
    void loginWithQRCodeCompletion(UserCompletion completion);
    void fetchQRCodeTokenWithCompletion(TokenCompletion completion);
    void fetchQRCodeImageWithUID(const QString &uid, const QString &time, const QString &sign,
                                 ImageCompletion completion);
    void downloadImageFromURL(const QString &url, ImageCompletion completion);
    void startPollingQRCodeStatusWithUID(const QString &uid, const QString &time, const QString &sign,
                                         UserCompletion completion);
    void checkQRCodeStatusWithUID(const QString &uid, const QString &time, const QString &sign,
                                  StatusCompletion completion);
    void fetchLoginCookiesWithQRCodeInfo(const QVariantMap &info, UserCompletion completion);
    static QString generateRandomString(int length);
    // Invalidates and drops the polling timer and sets shouldStopPolling.
    void stopPolling();
    // The status interval is 5 s; a code expires at this tick.
    static constexpr int kQRCodeExpiryTick = 25;

    // ---- session -------------------------------------------------------------------------------
    bool restoreSession();
    void saveUserSession();
    void clearUserSession();
    void attemptAutoLoginWithCompletion(UserCompletion completion);
    void verifyAutoLoginUserInfo(const UserPtr &savedUser, UserCompletion completion);
    void saveAutoLoginInfo(bool remember, const UserPtr &user);
    void clearAutoLoginInfo();
    bool hasValidAutoLoginInfo() const;
    void fetchUserBaseInfoWithCookie(const QString &cookie, DictionaryCompletion completion);
    void logout();
    void sendLogoutToServer();
    void clearLocalLoginInfo();
    void checkLoginStatusWithCompletion(CheckCompletion completion);
    void refreshSessionWithCompletion(SuccessCompletion completion);
    void simulateLoginSuccess(UserCompletion completion);
    // The user built from a login_info reply's `data` on top of the saved user.
    static UserPtr userFromLoginInfo(const UserPtr &savedUser, const QVariantMap &data, qint64 nowSeconds);

    // ---- relaunch ------------------------------------------------------------------------------
    // Starts <bundle>/bin/Halvern with "--relaunched-from <pid>" (an argument vector, no shell),
    // leaves the hand-over marker for it, and quits through the termination handler. A launch
    // that fails leaves the application running (and removes the marker).
    void restartApplication();
    static QString relaunchExecutablePath();
    static QStringList relaunchArguments(qint64 oldProcessId);
    // For the relaunched process, before its single-instance check: with "--relaunched-from
    // <pid>" in `arguments`, waits (at most `timeout`) until that process has ended. The pid, or
    // nothing when the process was not relaunched.
    static std::optional<qint64> waitForRelaunchedParent(const QStringList &arguments,
                                                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The pid given by "--relaunched-from" to waitForRelaunchedParent in this process.
    static std::optional<qint64> relaunchedFromProcessId();
    // How the old process quits (the application core's normal quit path; by default the Qt
    // application's quit) and how the new one is started (platform::launchDetached).
    static void setTerminationHandler(std::function<void()> handler);
    // A hand-over older than this is ignored.
    static constexpr qint64 kHandoffMaxAgeSeconds = 60;

private:
    enum class LoginKind { Password, SMS };
    using SignedFormBuilder = std::function<QVariantMap(const QString &time, const QString &sign)>;
    using ReplyHandler = std::function<void(const QVariant &result, const platform::OptionalError &error)>;

    void sendSignedForm(const QString &signedText, const QString &path, SignedFormBuilder builder,
                        ReplyHandler handler);
    void completeLogin(const QVariant &result, const platform::OptionalError &error, LoginKind kind,
                       UserCompletion completion);
    void finishQRCodeLogin(const UserPtr &user, UserCompletion completion);
    void handleQRCodeStatus(const std::shared_ptr<platform::DispatchTimer> &timer, const QString &uid,
                            const QString &status, const platform::OptionalError &error, UserCompletion completion);
    void scheduleRestart();
    bool takeRelaunchHandoff();
    QString countryForSMSLogin(const QString &mobile, const QString &country) const;

    bool m_sigVexoInitialized = false;
    bool m_shouldStopPolling = false;
    UserPtr m_currentUser;
    std::shared_ptr<platform::DispatchTimer> m_qrCodePollingTimer;
    int m_pollTicks = 0;
    quint64 m_qrLoginGeneration = 0; // the latest loginWithQRCodeCompletion
    QVariantMap m_smsCountryByMobile; // the country each mobile number's code was requested for
};
