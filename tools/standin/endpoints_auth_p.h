/*
 * Answers login requests from in-memory tables of users, sessions, SMS codes and QR tokens, which
 * a test can steer and inspect through the AuthStandin interface while the servers run. A POST
 * body passes through formBody and parseForm, field picks out single values, and reply sends the
 * JSON answer. Signed forms need a blob from getSign first, and a QR token must have been answered
 * with status 2 before qrLogin exchanges it. Password, SMS and QR logins as well as openSession
 * all end in loginReply. One mutex guards the tables, a second one only the avatar base.
 */
#pragma once

// The login side of the stand-in service, shared by its source files: the implementation of
// AuthStandin (endpoints_auth.h) and the small helpers its handlers share. Private to the
// stand-in.
//
//   endpoints_auth.cpp         construction, sessions and users, user information, logout,
//                              routes, the service's lookup
//   endpoints_auth_login.cpp   sign blobs, signed forms, password login, SMS code and login
//   endpoints_auth_qrcode.cpp  QR-code token, image, status and cookie exchange

#include "tools/standin/endpoints_auth.h"

#include "tools/standin/ec_road.h"
#include "tools/standin/http_server.h"
#include "tools/standin/text_util.h"

#include <httplib.h>

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <deque>
#include <mutex>

namespace standin {

class VexoService;

namespace authside {

// Reads "a=1&b=2" the way common web servers do: "+" is a space, %XX an escaped byte.
inline QList<QPair<QString, QString>> parseForm(const QByteArray &text) { return readWebFormPairs(text); }

// The first of several equal names wins: "a=1&a=2" gives "1" for a. A missing field and an empty
// one both come back empty, so callers cannot tell them apart.
inline QString field(const QList<QPair<QString, QString>> &fields, const QString &name)
{
    for (const auto &f : fields) {
        if (f.first == name)
            return f.second;
    }
    return {};
}

// Takes the text behind the first "?" from the request target, still escaped, so that parseForm
// does the decoding and its rule for "+" applies. Without a "?" the result is empty.
inline QByteArray rawQuery(const httplib::Request &request)
{
    const auto question = request.target.find('?');
    return question == std::string::npos ? QByteArray() : QByteArray::fromStdString(request.target.substr(question + 1));
}

// A POST body, EC-decoded when the client encoded it (k_ec in the query).
inline std::optional<QByteArray> formBody(const httplib::Request &request) { return ecPostBody(request); }

// Splits at the first "=" only, so a value may contain more of them: "SEID=ab=" gives "ab=".
// Pieces without "=" or starting with it are dropped. Unlike in field, the last of several equal
// names wins.
inline QMap<QString, QString> cookieJar(const QString &header)
{
    QMap<QString, QString> result;
    for (const QString &piece : header.split(QLatin1Char(';'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq > 0)
            result.insert(piece.left(eq).trimmed(), piece.mid(eq + 1).trimmed());
    }
    return result;
}

// Refusals normally go out with HTTP status 200 as well; a client has to look at "state" in the
// body, 1 for success and 0 for failure.
inline void reply(httplib::Response &response, const QJsonObject &body, int status = 200)
{
    replyJson(response, QJsonDocument(body).toJson(QJsonDocument::Compact), status);
}

inline QJsonObject authFailure(int code, const QString &message)
{
    return {{QStringLiteral("state"), 0}, {QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

// ---- the state -----------------------------------------------------------------------------------

struct Session {
    // The SEID is not a member, since it is the key in m_sessions. restoreSessions fills this
    // struct by position, so a change in the order of members must be made there too.
    QString userID;
    QString uidTime;
    QString cid;
    QString kid;
};

// A token moves from confirmedUser to decided to consumed. A confirmation alone is not enough for
// qrLogin: the client must also have asked for the status and been answered 2.
struct QRToken {
    QString uid;
    // Wall-clock seconds that the client must send back with the uid and sign; the token's age is
    // measured from issuedAt instead.
    qint64 time = 0;
    QString sign;
    std::chrono::milliseconds issuedAt{0}; // on the service's QR clock
    // This token's own copy, used up by its status requests, so a later scriptQRStatuses does not
    // affect it.
    QList<int> script;
    QString confirmedUser; // set once a phone confirmed
    bool decided = false;  // status 2 was answered
    bool consumed = false; // exchanged for cookies
};

class AuthStandinImpl final : public AuthStandin {
public:
    // The demo user is there from the start, so logins and QR confirmations without a named user
    // work before any addUser.
    AuthStandinImpl() { m_users.append(demoUser()); }

    void setAvatarBase(const QString &base) override
    {
        // A mutex of its own lets code that already holds m_mutex reach the base without locking
        // m_mutex twice.
        std::lock_guard lock(m_avatarMutex);
        m_avatarBase = base;
    }
    void addUser(const AuthUser &user) override
    {
        std::lock_guard lock(m_mutex);
        // Existing entries are not compared, so keeping user IDs unique is up to the caller.
        m_users.append(user);
    }
    QString smsCode(const QString &mobile) const override
    {
        std::lock_guard lock(m_mutex);
        // value() gives an empty pair for an unknown number. The same happens after a successful
        // SMS login, which removes the entry.
        return m_smsCodes.value(mobile).first;
    }
    QString smsCountry(const QString &mobile) const override
    {
        std::lock_guard lock(m_mutex);
        return m_smsCodes.value(mobile).second;
    }
    void scriptQRStatuses(const QList<int> &statuses) override
    {
        std::lock_guard lock(m_mutex);
        m_script = statuses;
    }
    bool confirmQRCode(const QString &uid, const QString &userID) override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tokens.find(uid);
        if (it == m_tokens.end())
            return false;
        // The user ID is not checked here; an unknown one shows up later, when qrLogin answers
        // 40005. For a scripted token this only names the user, as the script still decides the
        // status.
        it->confirmedUser = userID.isEmpty() ? demoUser().userID : userID;
        return true;
    }
    void setAutoConfirmQRAfter(std::chrono::milliseconds delay) override
    {
        std::lock_guard lock(m_mutex);
        // Read at each status request, so unlike a script it also affects tokens already issued.
        m_autoConfirm = delay;
    }
    void setQRClock(QRClock clock) override
    {
        std::lock_guard lock(m_mutex);
        // qrToken and qrStatusLocked call the clock without testing it, so it must not be empty.
        // They call it with m_mutex held, so it must not call back into this object. Tokens keep
        // the issuedAt of the old clock; set a new clock before issuing tokens, or their ages mean
        // nothing.
        m_qrClock = clock ? std::move(clock) : steadyClock();
    }
    QStringList issuedQRTokens() const override
    {
        std::lock_guard lock(m_mutex);
        return m_tokenOrder;
    }
    int activeSessionCount() const override
    {
        std::lock_guard lock(m_mutex);
        return int(m_sessions.size());
    }
    void endAllSessions() override
    {
        std::lock_guard lock(m_mutex);
        m_sessions.clear();
    }
    QJsonObject sessionsJson() const override
    {
        std::lock_guard lock(m_mutex);
        QJsonObject saved;
        // Keyed by SEID; the four member names must stay the same as those restoreSessions reads.
        for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it)
            saved.insert(it.key(), QJsonObject{{QStringLiteral("user"), it->userID}, {QStringLiteral("uidTime"), it->uidTime},
                                               {QStringLiteral("cid"), it->cid}, {QStringLiteral("kid"), it->kid}});
        return saved;
    }
    // Adds to the sessions already there and replaces one with the same SEID. Users have to be
    // added before this call, since sessions of unknown users are skipped.
    void restoreSessions(const QJsonObject &saved) override
    {
        std::lock_guard lock(m_mutex);
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            Session session{o.value(QStringLiteral("user")).toString(), o.value(QStringLiteral("uidTime")).toString(),
                            o.value(QStringLiteral("cid")).toString(), o.value(QStringLiteral("kid")).toString()};
            const bool known = userWhere([&](const AuthUser &u) { return u.userID == session.userID; }).has_value();
            if (known && !it.key().isEmpty() && !session.uidTime.isEmpty() && !session.cid.isEmpty() && !session.kid.isEmpty())
                m_sessions.insert(it.key(), session);
        }
    }
    int rejectedSignatures() const override
    {
        std::lock_guard lock(m_mutex);
        return m_rejected;
    }
    int issuedSignBlobs() const override
    {
        std::lock_guard lock(m_mutex);
        return m_blobsIssued;
    }
    QList<QPair<QString, QString>> lastForm(const QString &pathSuffix) const override
    {
        std::lock_guard lock(m_mutex);
        // The key is the exact text the handler stored, such as "code/sms/mobile" or
        // "login/qrcode"; any other gives an empty list.
        return m_lastForms.value(pathSuffix);
    }
    QString openSession(const QString &userID) override
    {
        std::lock_guard lock(m_mutex);
        const auto user = userWhere([&](const AuthUser &u) { return u.userID == userID; });
        if (!user)
            return {};
        // Going through loginReply makes this session the same way as a real login; the cookie
        // values are then taken from data.cookie of its answer.
        const QJsonObject cookie = loginReply(*user).value(QStringLiteral("data")).toObject().value(QStringLiteral("cookie")).toObject();
        QStringList pairs;
        for (const char *name : {"UID", "SEID", "CID", "KID"})
            pairs << QString::fromLatin1(name) + QLatin1Char('=') + cookie.value(QString::fromLatin1(name)).toString();
        return pairs.join(QStringLiteral("; "));
    }
    std::optional<AuthUser> userForCookieHeader(const QString &cookieHeader) const override
    {
        std::lock_guard lock(m_mutex);
        return sessionUserOf(cookieJar(cookieHeader));
    }

    void install(VexoService &service);

private:
    // Handlers run on the servers' threads; each takes m_mutex for what it touches.
    void getSign(httplib::Response &response);
    void passwordLogin(const httplib::Request &request, httplib::Response &response);
    void sendSMSCode(const httplib::Request &request, httplib::Response &response);
    void smsLogin(const httplib::Request &request, httplib::Response &response);
    void qrToken(httplib::Response &response);
    void qrImage(const httplib::Request &request, httplib::Response &response);
    void qrStatus(const httplib::Request &request, httplib::Response &response);
    void qrLogin(const httplib::Request &request, httplib::Response &response);
    void baseInfo(const httplib::Request &request, httplib::Response &response);
    void loginInfo(const httplib::Request &request, httplib::Response &response);
    void logout(const httplib::Request &request, httplib::Response &response);
    void checkSSO(const httplib::Request &request, httplib::Response &response);

    // The decoded form of a signed POST when its signature over `signedField` + time verifies.
    std::optional<QList<QPair<QString, QString>>> verifiedForm(const httplib::Request &request,
                                                               const QString &signedField, const QString &pathSuffix,
                                                               httplib::Response &response);
    // Called with m_mutex already held, so it must not lock it again.
    QJsonObject loginReply(const AuthUser &user);
    std::optional<AuthUser> sessionUser(const httplib::Request &request) const;
    std::optional<AuthUser> sessionUserOf(const QMap<QString, QString> &jar) const;
    // Callers hold m_mutex. The user is returned by value, so it stays usable when m_users changes
    // later.
    std::optional<AuthUser> userWhere(const std::function<bool(const AuthUser &)> &match) const;
    int qrStatusLocked(QRToken &token);
    static QRClock steadyClock();

    // A face given as a path lies on the avatar base (the service's thumbnail host unless set); a
    // full address stays as it is.
    QString faceAddress(const AuthUser &user) const;

    VexoService *m_service = nullptr;
    mutable std::mutex m_avatarMutex;
    QString m_avatarBase; // under m_avatarMutex
    // Guards the members below. It is not recursive: a method that holds it must not call a public
    // method that locks it. Mutable, so that const getters can lock it.
    mutable std::mutex m_mutex;
    QList<AuthUser> m_users;
    std::deque<QByteArray> m_blobs; // newest first
    // Counts every blob handed out, so it goes on rising after m_blobs has reached its limit.
    int m_blobsIssued = 0;
    int m_rejected = 0;
    QHash<QString, QPair<QString, QString>> m_smsCodes; // mobile -> (code, country)
    QHash<QString, Session> m_sessions;                // by SEID
    QHash<QString, QRToken> m_tokens;
    // Keeps the order of issue, which the hash above does not.
    QStringList m_tokenOrder;
    QList<int> m_script;
    std::chrono::milliseconds m_autoConfirm{0};
    // Set from the start, so the clock can be called even if setQRClock never was.
    QRClock m_qrClock = steadyClock();
    QHash<QString, QList<QPair<QString, QString>>> m_lastForms;
};

} // namespace authside

} // namespace standin
