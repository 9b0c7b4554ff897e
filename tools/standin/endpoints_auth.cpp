// The login side of the stand-in service (see endpoints_auth.h): construction, sessions and users,
// user information, logout and the routes. Signed logins are in endpoints_auth_login.cpp, the QR
// code in endpoints_auth_qrcode.cpp.
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_auth_p.h"

#include "tools/standin/service.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QVariant>

#include <mutex>

namespace standin {

// Builds the account anew on each call, so changing the returned value affects no other copy.
AuthUser AuthStandin::demoUser()
{
    AuthUser user;
    user.userID = QStringLiteral("1001");
    user.account = QStringLiteral("demo@example.com");
    user.password = QStringLiteral("halvern-demo");
    user.mobile = QStringLiteral("13800000000");
    user.userName = QStringLiteral("演示用户");
    user.face = QStringLiteral("/face/1001.png"); // on the thumbnail host (endpoints_avatars.cpp)
    user.mark = 1;
    user.mark3 = 1;
    // 30 days of 86400 seconds, so 2592000 seconds after the call; the expiry moves with the clock
    // and does not go stale.
    user.expire = QDateTime::currentSecsSinceEpoch() + 30 * 86400;
    // 2^40 bytes in total (1 TiB), of which the next line marks 2^38 (256 GiB) as used, a quarter.
    user.sizeTotal = 1099511627776LL;
    user.sizeUsed = 274877906944LL;
    return user;
}

namespace authside {

// Holds plain text with literal dots, so it must be escaped before it becomes part of a route
// pattern, as install() does.
const QString kPassportPrefix = QStringLiteral("/app/1.0/os_mac/1.0");

QMap<QString, QString> cookies(const httplib::Request &request)
{
    return cookieJar(QString::fromStdString(request.get_header_value("Cookie")));
}

// Scans the users in order and returns a copy of the first match, so the result stays usable after
// the lock is released. It takes no lock itself; the handlers below hold m_mutex while they reach
// it.
std::optional<AuthUser> AuthStandinImpl::userWhere(const std::function<bool(const AuthUser &)> &match) const
{
    for (const AuthUser &user : m_users) {
        if (match(user))
            return user;
    }
    return std::nullopt;
}

// Opens a new session and returns the reply that carries its cookies. It changes m_sessions
// without locking, so the caller must hold m_mutex. Earlier sessions of the same user stay valid,
// since each login gets its own SEID.
QJsonObject AuthStandinImpl::loginReply(const AuthUser &user)
{
    Session session;
    session.userID = user.userID;
    // Kept as text because sessionUserOf() compares it with the third part of the UID cookie as
    // text.
    session.uidTime = QString::number(QDateTime::currentSecsSinceEpoch());
    session.cid = randomHex(8);
    session.kid = randomHex(8);
    const QString seid = randomHex(16);
    m_sessions.insert(seid, session);
    // These four values must match what sessionUserOf() checks. User 1001 logging in at 1700000000
    // gets the UID "1001_A1_1700000000".
    const QJsonObject cookie{{QStringLiteral("UID"), QStringLiteral("%1_A1_%2").arg(user.userID, session.uidTime)},
                             {QStringLiteral("SEID"), seid},
                             {QStringLiteral("CID"), session.cid},
                             {QStringLiteral("KID"), session.kid}};
    const QJsonObject data{{QStringLiteral("user_id"), user.userID.toLongLong()},
                           {QStringLiteral("user_name"), user.userName},
                           {QStringLiteral("mobile"), user.mobile},
                           {QStringLiteral("face"), faceAddress(user)},
                           {QStringLiteral("cookie"), cookie}};
    return {{QStringLiteral("state"), 1}, {QStringLiteral("data"), data}};
}

std::optional<AuthUser> AuthStandinImpl::sessionUser(const httplib::Request &request) const
{
    return sessionUserOf(cookies(request));
}

// Finds the session by SEID, then requires UID, CID and KID to agree with what loginReply()
// stored. One mismatch or missing cookie means no user. Call it with m_mutex held.
std::optional<AuthUser> AuthStandinImpl::sessionUserOf(const QMap<QString, QString> &jar) const
{
    auto it = m_sessions.find(jar.value(QStringLiteral("SEID")));
    if (it == m_sessions.end())
        return std::nullopt;
    // UID "<user_id>_<any>_<time>": the client may have rewritten the middle part.
    const QStringList uid = jar.value(QStringLiteral("UID")).split(QLatin1Char('_'));
    // The size test comes first so that at(2) stays in range. "1001_X9_1700000000" passes for the
    // session above, but an underscore inside the middle part would shift the time to index 3 and
    // fail.
    if (uid.size() < 3 || uid.at(0) != it->userID || uid.at(2) != it->uidTime)
        return std::nullopt;
    if (jar.value(QStringLiteral("CID")) != it->cid || jar.value(QStringLiteral("KID")) != it->kid)
        return std::nullopt;
    const QString userID = it->userID;
    // A session whose user is no longer in m_users also ends as not logged in.
    return userWhere([&](const AuthUser &u) { return u.userID == userID; });
}

void AuthStandinImpl::baseInfo(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    const auto user = sessionUser(request);
    if (!user)
        return reply(response, authFailure(40101, QStringLiteral("未登录")));
    // Here the face is an object with face_m, while loginReply() and loginInfo() send it as a
    // plain string. The vip flag is derived: a mark3 of 1 gives 1, and 0 or less gives 0.
    const QJsonObject data{{QStringLiteral("user_id"), user->userID.toLongLong()},
                           {QStringLiteral("user_name"), user->userName},
                           {QStringLiteral("mobile"), user->mobile},
                           {QStringLiteral("face"), QJsonObject{{QStringLiteral("face_m"), faceAddress(*user)}}},
                           {QStringLiteral("vip"), user->mark3 > 0 ? 1 : 0},
                           {QStringLiteral("mark3"), user->mark3}};
    reply(response, {{QStringLiteral("state"), 1}, {QStringLiteral("data"), data}});
}

// Unlike baseInfo(), this reply uses a boolean state, and its refusal carries a message but no
// code.
void AuthStandinImpl::loginInfo(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    const auto user = sessionUser(request);
    if (!user)
        return reply(response, {{QStringLiteral("state"), false}, {QStringLiteral("message"), QStringLiteral("未登录")}});
    QJsonObject data{{QStringLiteral("user_name"), user->userName},
                     {QStringLiteral("face"), faceAddress(*user)},
                     {QStringLiteral("mobile"), user->mobile},
                     {QStringLiteral("mark"), user->mark},
                     {QStringLiteral("mark3"), user->mark3},
                     {QStringLiteral("sapce"),
                      QJsonObject{{QStringLiteral("1"), QJsonObject{{QStringLiteral("size_total"), QString::number(user->sizeTotal)},
                                                                    {QStringLiteral("size_used"), QString::number(user->sizeUsed)}}}}}};
    // Without an expiry the key is left out altogether, not sent as null or 0.
    if (user->expire)
        data.insert(QStringLiteral("expire"), *user->expire);
    reply(response, {{QStringLiteral("state"), true}, {QStringLiteral("data"), data}});
}

// Ends only the session named by the request's SEID; other logins of the same user go on.
// Repeating the call with the same cookies gets the 40101 refusal.
void AuthStandinImpl::logout(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    if (!sessionUser(request))
        return reply(response, authFailure(40101, QStringLiteral("未登录")));
    m_sessions.remove(cookies(request).value(QStringLiteral("SEID")));
    reply(response, {{QStringLiteral("state"), 1}});
}

void AuthStandinImpl::checkSSO(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    // This check speaks the other way round: state 0 is a valid session.
    if (!sessionUser(request)) {
        return reply(response, {{QStringLiteral("state"), 1}, {QStringLiteral("code"), 40101},
                                {QStringLiteral("message"), QStringLiteral("未登录")}});
    }
    reply(response, {{QStringLiteral("state"), 0}, {QStringLiteral("message"), QStringLiteral("ok")}});
}

// Turns a face path into a full address. A face that does not begin with a slash is returned as it
// stands, as is any face before install() has set m_service. Otherwise the path is appended to
// m_avatarBase, or to the "thumb" role's address when that is empty; the base should not end in a
// slash, or the result has two.
QString AuthStandinImpl::faceAddress(const AuthUser &user) const
{
    if (!m_service || !user.face.startsWith(QLatin1Char('/')))
        return user.face;
    QString base;
    {
        // The lock order is m_mutex, then m_avatarMutex; taking them the other way round elsewhere
        // could deadlock. The inner scope releases this one before baseUrl() is called.
        std::lock_guard lock(m_avatarMutex); // callers may hold m_mutex
        base = m_avatarBase;
    }
    return (base.isEmpty() ? m_service->baseUrl(QStringLiteral("thumb")).toString() : base) + user.face;
}

// The routes capture this and m_service keeps a bare pointer, so both this object and the service
// must outlive the handlers.
void AuthStandinImpl::install(VexoService &service)
{
    m_service = &service;
    using Request = httplib::Request;
    using Response = httplib::Response;
    const QString passport = QStringLiteral("passport");
    // Route paths are patterns, so the dots are escaped: "/logout/logout" becomes
    // "/app/1\.0/os_mac/1\.0/logout/logout".
    auto path = [](const QString &suffix) { return QRegularExpression::escape(kPassportPrefix + suffix); };
    service.route(passport, QStringLiteral("POST"), path(QStringLiteral("/login/getSign")),
                  [this](const Request &, Response &res) { getSign(res); });
    service.route(passport, QStringLiteral("POST"), path(QStringLiteral("/login/login")),
                  [this](const Request &req, Response &res) { passwordLogin(req, res); });
    service.route(passport, QStringLiteral("POST"), path(QStringLiteral("/code/sms/mobile")),
                  [this](const Request &req, Response &res) { sendSMSCode(req, res); });
    service.route(passport, QStringLiteral("POST"), path(QStringLiteral("/login/sms")),
                  [this](const Request &req, Response &res) { smsLogin(req, res); });
    service.route(passport, QStringLiteral("POST"), path(QStringLiteral("/login/qrcode")),
                  [this](const Request &req, Response &res) { qrLogin(req, res); });
    service.route(passport, QStringLiteral("GET"), path(QStringLiteral("/user/base_info")),
                  [this](const Request &req, Response &res) { baseInfo(req, res); });
    service.route(passport, QStringLiteral("GET"), path(QStringLiteral("/logout/logout")),
                  [this](const Request &req, Response &res) { logout(req, res); });
    service.route(passport, QStringLiteral("GET"), path(QStringLiteral("/check/sso")),
                  [this](const Request &req, Response &res) { checkSSO(req, res); });

    const QString qrcode = QStringLiteral("qrcode");
    service.route(qrcode, QStringLiteral("GET"), QStringLiteral("/api/1\\.0/os_mac/1\\.0/token"),
                  [this](const Request &, Response &res) { qrToken(res); });
    service.route(qrcode, QStringLiteral("GET"), QStringLiteral("/api/1\\.0/os_mac/1\\.0/qrcode"),
                  [this](const Request &req, Response &res) { qrImage(req, res); });
    // The closing "/?" accepts the path with or without its trailing slash.
    service.route(qrcode, QStringLiteral("GET"), QStringLiteral("/get/status/?"),
                  [this](const Request &req, Response &res) { qrStatus(req, res); });

    service.route(QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/os_mac/user/login_info"),
                  [this](const Request &req, Response &res) { loginInfo(req, res); });
}

} // namespace authside

} // namespace standin

// This macro has to stand at global scope and before the type is first used with QVariant, which
// is why the namespace is closed and reopened around it.
Q_DECLARE_METATYPE(std::shared_ptr<standin::AuthStandin>)

namespace standin {

namespace {
const QString kAuthStateKey = QStringLiteral("auth");
}

// Call it once per service: the stored pointer owns the object that the routes point at, and a
// second call would replace it.
void installAuthEndpoints(VexoService &service)
{
    auto auth = std::make_shared<authside::AuthStandinImpl>();
    auth->install(service);
    std::lock_guard lock(service.state().mutex);
    // Converted to the base pointer before storing, because authStandin() asks the QVariant for
    // exactly that type.
    service.state().values[kAuthStateKey] = QVariant::fromValue(std::shared_ptr<AuthStandin>(auth));
}

// Requires installAuthEndpoints() to have run, as at() expects the key to exist. The reference is
// valid while the service's state keeps its pointer; the lock covers the lookup only, not later
// use of the object.
AuthStandin &authStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kAuthStateKey).value<std::shared_ptr<AuthStandin>>();
}

} // namespace standin
