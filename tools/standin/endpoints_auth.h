#pragma once

// The stand-in service's login side: passport (sign blob, password login, SMS code and login,
// QR-code cookie exchange, user information, logout, session check), QR-code host (token, image,
// status) and the proapi host's login_info.
//
// Sign blobs are real libsigvexo parameter blobs; every signed form is checked against the
// signature the library computes for the blob the service handed out, over
// MD5(account or mobile + time), with the time within five minutes of the service's clock.
// Forms and queries are read as a typical web server reads them ("+" is a space), so a client
// that does not escape its values is caught. Sessions live in memory: a login makes one (cookies
// UID "<user_id>_A1_<time>", SEID, CID, KID), logout ends it.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace standin {

class VexoService;

struct AuthUser {
    QString userID;
    QString account;       // password login name
    QString password;      // in clear; the service compares SHA-1
    QString mobile;
    QString userName;
    QString face;
    qint64 mark = 0;
    qint64 mark3 = 0;
    std::optional<qint64> expire; // membership end, seconds since 1970
    qint64 sizeTotal = 0;
    qint64 sizeUsed = 0;
};

class AuthStandin {
public:
    // The built-in user (id "1001", account "demo@example.com", password "halvern-demo", mobile
    // "13800000000").
    static AuthUser demoUser();

    virtual ~AuthStandin() = default;

    virtual void addUser(const AuthUser &user) = 0;

    // ---- SMS ----
    // The code and country of the last code sent to a mobile number (empty when none).
    virtual QString smsCode(const QString &mobile) const = 0;
    virtual QString smsCountry(const QString &mobile) const = 0;

    // ---- QR codes ----
    // Status answers for the tokens issued from now on, in order (the last one repeats). Empty:
    // the natural course (0 until confirmed, 2 after, -1 after five minutes).
    virtual void scriptQRStatuses(const QList<int> &statuses) = 0;
    // A phone confirms the code as `userID` (the demo user when empty).
    virtual bool confirmQRCode(const QString &uid, const QString &userID = {}) = 0;
    // Confirms every code by itself: scanned (1) after half the delay, confirmed (2) as the demo
    // user after the whole delay. Zero turns it off.
    virtual void setAutoConfirmQRAfter(std::chrono::milliseconds delay) = 0;
    // The clock QR codes age by (their expiry and the delays above): the steady clock, or one a
    // test moves on by hand. An empty function puts the steady clock back.
    using QRClock = std::function<std::chrono::milliseconds()>;
    virtual void setQRClock(QRClock clock) = 0;
    virtual QStringList issuedQRTokens() const = 0;

    // ---- sessions and checks ----
    virtual int activeSessionCount() const = 0;
    virtual void endAllSessions() = 0;
    // Signed forms whose signature, time or escaping did not verify.
    virtual int rejectedSignatures() const = 0;
    virtual int issuedSignBlobs() const = 0;
    // The form fields (decoded) of the last signed request per path suffix ("login/login", ...).
    virtual QList<QPair<QString, QString>> lastForm(const QString &pathSuffix) const = 0;

    // ---- sessions for the other endpoint modules ----
    // Opens a session for a known user as a login does; returns its login cookie text
    // ("UID=...; SEID=...; CID=...; KID=..."), or an empty text for an unknown user.
    virtual QString openSession(const QString &userID) = 0;
    // The user whose live session a Cookie header names.
    virtual std::optional<AuthUser> userForCookieHeader(const QString &cookieHeader) const = 0;
    // The live sessions as JSON, and those of such a text taken back (a local run keeps them
    // across its starts, so that an automatic login finds its session again). Sessions of users
    // the stand-in does not know, or that are not whole, are left out.
    virtual QJsonObject sessionsJson() const = 0;
    virtual void restoreSessions(const QJsonObject &saved) = 0;

    // Where users' pictures given as paths ("/face/1001.png") are served: the thumbnail host
    // when empty (the default), or another base such as "https://avatars.<object store host>".
    virtual void setAvatarBase(const QString &base) = 0;
};

// The login side of `service` (made when its endpoints are installed).
AuthStandin &authStandin(VexoService &service);

} // namespace standin
