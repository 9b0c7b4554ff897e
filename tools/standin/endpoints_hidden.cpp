/*
 * Answers the hidden-mode and secret-space requests from per-user state held in memory, and writes
 * hidden flags into the shared drive tree. A request first meets a scripted reply, then the
 * session lookup, and then its handler, which runs with the state mutex held. A key check stores a
 * token in the user's state, and the later switch or token check compares what the client sends
 * with it. The same object serves tests through the HiddenModeStandin interface, so both sides see
 * one state. Installing has to come before the accessor, which looks the object up in the
 * service's state.
 */
#include "tools/standin/endpoints_hidden.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <functional>
#include <mutex>

namespace standin {

namespace {

const QString kSettingPath = QStringLiteral("/os_mac/user/setting");
const QString kKeyCheckPath = QStringLiteral("/app/1.0/os_mac/21.6.0/user/security_key_check");
const QString kSwitchPath = QStringLiteral("/os_mac/ufile/hiddenswitch");
const QString kHiddenFilesPath = QStringLiteral("/os_mac/ufile/hiddenfiles");
const QString kTokenCheckPath = QStringLiteral("/proapi/3.0/index.php");
constexpr qint64 kKeyRefused = 40101;
const QString kHiddenStateKey = QStringLiteral("hidden");

// The form flow and the JSON flow keep separate tokens and flags here. Switching shown leaves
// hiddenMode alone, and the reverse.
struct UserHiddenState {
    QString securityKey;
    QString token; // the last token handed out for the form key check (one switch each)
    QString checkedToken; // the same token, kept for the token check after the switch used it
    QString secretToken; // the secret-space token of the JSON key check (kept until the next one)
    bool shown = false;
    bool hiddenMode = false; // switched by the JSON hidden switch
};

class HiddenModeImpl : public HiddenModeStandin {
public:
    void setSecurityKey(const QString &userID, const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        // Replaces the key alone. Tokens already handed out and the two flags stay as they are.
        m_users[userID].securityKey = key;
    }
    bool hasSecurityKey(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        // value() returns a default state for an unknown user, so asking does not add the user to
        // the hash.
        return !m_users.value(userID).securityKey.isEmpty();
    }
    bool acceptsSecurityKey(const QString &userID, const QString &key) const override
    {
        std::lock_guard lock(m_mutex);
        const QString held = m_users.value(userID).securityKey;
        // The empty test comes first so that a user without a key does not match an empty
        // argument.
        return !held.isEmpty() && held == key;
    }
    void setShown(const QString &userID, bool shown) override
    {
        std::lock_guard lock(m_mutex);
        m_users[userID].shown = shown;
    }
    bool isShown(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        return m_users.value(userID).shown;
    }
    void refuseSwitches(const QString &message) override
    {
        std::lock_guard lock(m_mutex);
        // One message for all users. It stops both switch forms and both hide forms, while the
        // setting, the key checks and the token check go on answering.
        m_refusal = message;
    }
    bool acceptsSecretToken(const QString &userID, const QString &token) const override
    {
        std::lock_guard lock(m_mutex);
        const QString held = m_users.value(userID).secretToken;
        return !held.isEmpty() && held == token;
    }
    bool hiddenMode(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        return m_users.value(userID).hiddenMode;
    }
    QStringList deviceIDs() const override
    {
        std::lock_guard lock(m_mutex);
        return m_deviceIDs;
    }

    void install(VexoService &service);
    // Has to be called before the routes can run, because they read m_tree without the mutex. The
    // weak pointer does not keep the tree alive; once it is gone, hide requests are refused.
    void setTree(std::weak_ptr<RemoteTree> tree) { m_tree = std::move(tree); }

private:
    // Puts the text under both "message" and "error". "errno" is added for a nonzero number and
    // left out otherwise.
    static QJsonObject hiddenRefused(const QString &message, qint64 errorNumber = 0)
    {
        QJsonObject o{{QStringLiteral("state"), false}, {QStringLiteral("message"), message}, {QStringLiteral("error"), message}};
        if (errorNumber)
            o.insert(QStringLiteral("errno"), errorNumber);
        return o;
    }
    static bool isJSON(const httplib::Request &request)
    {
        // Searches within the header so that a value with parameters, such as "application/json;
        // charset=utf-8", also counts. A missing header reads as empty and means a form.
        return request.get_header_value("Content-Type").find("application/json") != std::string::npos;
    }
    // The JSON key check: the key as typed and the device it was typed on.
    QJsonObject jsonKeyCheck(const QJsonObject &body, UserHiddenState &state)
    {
        // Recorded before the key is compared, so refused checks are listed too. A body without
        // device_id adds an empty string, which keeps one list item per check that gets here.
        m_deviceIDs << body.value(QLatin1String("device_id")).toString();
        // A missing security_key reads as an empty string, which would equal the key of a user who
        // has none; hence the empty test. A refusal leaves the previous secret token valid.
        if (state.securityKey.isEmpty() || body.value(QLatin1String("security_key")).toString() != state.securityKey)
            return hiddenRefused(QStringLiteral("安全密钥错误"), kKeyRefused);
        state.secretToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QJsonObject{{QStringLiteral("state"), true},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), state.secretToken}}}};
    }
    // The token check of the hidden-mode form: the last token of a form key check, "en" 1 when
    // the user has a security key, "need_passwd" while hidden mode is off.
    static QJsonObject formTokenCheck(const files::Params &params, const UserHiddenState &state)
    {
        // Compares with checkedToken because the switch clears token. After a key check gives T
        // and a switch with show=1 uses it up, a check of T still passes here.
        if (state.checkedToken.isEmpty() || params.value(QStringLiteral("token")) != state.checkedToken
            || params.value(QStringLiteral("column")) != QLatin1String("file_hidden"))
            return hiddenRefused(QStringLiteral("安全令牌已失效"), kKeyRefused);
        return QJsonObject{{QStringLiteral("state"), true},
                           {QStringLiteral("en"), state.securityKey.isEmpty() ? 0 : 1},
                           {QStringLiteral("need_passwd"), !state.shown}};
    }
    // The form hide request: user_id (the session's own), fid (identifiers joined by ","), hidden.
    QJsonObject formHiddenFiles(const files::Params &params, const AuthUser &user)
    {
        const auto tree = m_tree.lock();
        // The scripted refusal wins over parameter errors, so a test sees its message even for a
        // malformed request.
        if (!m_refusal.isEmpty())
            return hiddenRefused(m_refusal);
        const QString hiddenValue = params.value(QStringLiteral("hidden"));
        // Empty parts are dropped: "12,,15," gives 12 and 15, and an empty fid gives no
        // identifiers, which is refused below.
        const QStringList ids = params.value(QStringLiteral("fid")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (params.value(QStringLiteral("user_id")) != user.userID)
            return hiddenRefused(QStringLiteral("未登录"));
        if (!tree || ids.isEmpty() || (hiddenValue != QLatin1String("1") && hiddenValue != QLatin1String("0")))
            return hiddenRefused(QStringLiteral("参数错误"));
        // An unknown identifier does not stop the loop. For "1,2,3" with 2 unknown, 1 and 3 are
        // changed and the reply is still a refusal, so a refusal does not mean that nothing
        // changed.
        bool all = true;
        for (const QString &id : ids) {
            if (!tree->exists(id)) {
                all = false;
                continue;
            }
            tree->update(id, [&](RemoteEntry &e) { e.hidden = hiddenValue == QLatin1String("1"); });
        }
        return all ? QJsonObject{{QStringLiteral("state"), true}} : hiddenRefused(QStringLiteral("部分文件不存在"));
    }
    std::optional<AuthUser> userOf(VexoService &service, const httplib::Request &request) const
    {
        return authStandin(service).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")));
    }

    // Guards m_users, m_refusal and m_deviceIDs. The handlers already run with it held and it is
    // not recursive, so a handler must use the members directly; calling a public method such as
    // isShown() would lock it twice.
    mutable std::mutex m_mutex;
    QHash<QString, UserHiddenState> m_users;
    QString m_refusal;
    QStringList m_deviceIDs; // of the JSON key checks, in order
    std::weak_ptr<RemoteTree> m_tree;
};

void HiddenModeImpl::install(VexoService &service)
{
    // Every endpoint answers the user of the request's live session, or refuses.
    using Handler = std::function<QJsonObject(const httplib::Request &, const files::Params &, const AuthUser &)>;
    // The routes outlive this call, so they copy this pointer, the path and the handler instead of
    // referring to locals.
    VexoService *serviceRef = &service;
    const auto route = [this, serviceRef](const QString &role, const QString &method, const QString &path, Handler handler) {
        // Escaping makes the dots in paths such as "/app/1.0/" match literally, and the "$" keeps
        // a longer path from matching.
        serviceRef->route(role, method, QRegularExpression::escape(path) + QStringLiteral("$"),
                          [this, serviceRef, path, handler](const httplib::Request &request, httplib::Response &response) {
                              // Comes before the session lookup, so a scripted reply is given
                              // without a session as well, and the handler neither runs nor
                              // changes any state.
                              if (const auto tree = m_tree.lock(); tree && files::answerScripted(*tree, path, response))
                                  return;
                              const files::Params params(request);
                              const auto user = userOf(*serviceRef, request);
                              if (!user) {
                                  files::reply(params, response, hiddenRefused(QStringLiteral("未登录")));
                                  return;
                              }
                              // Held over the whole handler, so checking a token and using it up
                              // are one step. Two simultaneous switches with the same token cannot
                              // both succeed.
                              std::lock_guard lock(m_mutex);
                              files::reply(params, response, handler(request, params, *user));
                          });
    };
    route(QStringLiteral("proapi"), QStringLiteral("GET"), kSettingPath, [this](const httplib::Request &, const files::Params &, const AuthUser &user) {
        const UserHiddenState state = m_users.value(user.userID);
        // shown is reported twice, as the number show and the string hide_flag; hiddenMode
        // likewise gives hidden_mode and file_show_mode.
        const QJsonObject data{{QStringLiteral("valid_type"), state.securityKey.isEmpty() ? 0 : 1},
                               {QStringLiteral("show"), state.shown ? 1 : 0},
                               {QStringLiteral("hidden_mode"), state.hiddenMode ? 1 : 0},
                               {QStringLiteral("hide_flag"), state.shown ? QStringLiteral("1") : QStringLiteral("0")},
                               {QStringLiteral("file_show_mode"), state.hiddenMode ? 1 : 0}};
        return QJsonObject{{QStringLiteral("state"), true}, {QStringLiteral("data"), data}};
    });
    route(QStringLiteral("passport"), QStringLiteral("POST"), kKeyCheckPath, [this](const httplib::Request &request, const files::Params &params, const AuthUser &user) {
        UserHiddenState &state = m_users[user.userID];
        // Both clients post to the same path, and the content type picks the flow. A body that is
        // not a JSON object parses to an empty one and is refused for its missing key.
        if (isJSON(request))
            return jsonKeyCheck(QJsonDocument::fromJson(params.rawBody).object(), state);
        // The digest is lower-case hex and the comparison is case-sensitive, so an upper-case
        // digest is refused.
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(state.securityKey.toUtf8(), QCryptographicHash::Md5).toHex());
        // An empty key has a digest too, so a user without a key has to be refused separately.
        if (state.securityKey.isEmpty() || params.value(QStringLiteral("passwd")) != expected
            || params.value(QStringLiteral("client")) != QLatin1String("mac"))
            return hiddenRefused(QStringLiteral("安全密钥错误"));
        state.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The second copy outlasts the switch, which clears the first. A new form check replaces
        // both.
        state.checkedToken = state.token;
        return QJsonObject{{QStringLiteral("state"), true},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), state.token}}}};
    });
    route(QStringLiteral("proapi"), QStringLiteral("GET"), kSwitchPath, [this](const httplib::Request &, const files::Params &params, const AuthUser &user) {
        if (params.value(QStringLiteral("user_id")) != user.userID)
            return hiddenRefused(QStringLiteral("未登录"));
        // Stands before the token is used up, so after a scripted refusal the same token still
        // works once the message is cleared.
        if (!m_refusal.isEmpty())
            return hiddenRefused(m_refusal);
        UserHiddenState &state = m_users[user.userID];
        // Anything other than "1", a missing value included, means hide. Hiding asks for no token
        // and leaves an unused one valid.
        const bool show = params.value(QStringLiteral("show")) == QLatin1String("1");
        if (show) {
            // A token switches once, and only the last one handed out.
            if (state.token.isEmpty() || params.value(QStringLiteral("safe_pwd")) != state.token)
                return hiddenRefused(QStringLiteral("安全密钥验证已失效"));
            state.token.clear();
        }
        state.shown = show;
        return QJsonObject{{QStringLiteral("state"), true}};
    });
    // The secret space's JSON forms.
    route(QStringLiteral("my"), QStringLiteral("GET"), kTokenCheckPath, [this](const httplib::Request &request, const files::Params &params, const AuthUser &user) {
        if (params.value(QStringLiteral("method")) != QLatin1String("check_secret_token"))
            return hiddenRefused(QStringLiteral("未知方法"));
        // The two flows share this method name. A token parameter selects the form check; without
        // it the secret token is expected in the X-Secret-Token header.
        if (params.values.contains(QStringLiteral("token")))
            return formTokenCheck(params, m_users.value(user.userID));
        const QString held = m_users.value(user.userID).secretToken;
        // A missing header reads as empty, so the empty test keeps it from matching a user who
        // holds no secret token.
        if (held.isEmpty() || QString::fromStdString(request.get_header_value("X-Secret-Token")) != held)
            return hiddenRefused(QStringLiteral("安全令牌已失效"), kKeyRefused);
        return QJsonObject{{QStringLiteral("state"), true}};
    });
    route(QStringLiteral("proapi"), QStringLiteral("POST"), kSwitchPath, [this](const httplib::Request &, const files::Params &params, const AuthUser &user) {
        const QJsonObject body = QJsonDocument::fromJson(params.rawBody).object();
        if (!m_refusal.isEmpty())
            return hiddenRefused(m_refusal);
        // Requires a JSON number: {"hidden": 1} passes, while true, "1" or a missing value is
        // refused.
        if (!body.value(QLatin1String("hidden")).isDouble())
            return hiddenRefused(QStringLiteral("参数错误"));
        m_users[user.userID].hiddenMode = body.value(QLatin1String("hidden")).toInt() != 0;
        return QJsonObject{{QStringLiteral("state"), true}};
    });
    route(QStringLiteral("proapi"), QStringLiteral("POST"), kHiddenFilesPath, [this](const httplib::Request &request, const files::Params &params, const AuthUser &user) {
        if (!isJSON(request))
            return formHiddenFiles(params, user);
        const QJsonObject body = QJsonDocument::fromJson(params.rawBody).object();
        const auto tree = m_tree.lock();
        if (!m_refusal.isEmpty())
            return hiddenRefused(m_refusal);
        // Here hidden must be true or false, unlike the number the switch takes. An empty file_ids
        // array is accepted and succeeds without changing anything, whereas the form refuses an
        // empty list.
        if (!tree || !body.value(QLatin1String("file_ids")).isArray() || !body.value(QLatin1String("hidden")).isBool())
            return hiddenRefused(QStringLiteral("参数错误"));
        const bool hidden = body.value(QLatin1String("hidden")).toBool();
        bool all = true;
        for (const QJsonValue &id : body.value(QLatin1String("file_ids")).toArray()) {
            // Identifiers may come as strings or numbers, so "12" and 12 name the same entry.
            const QString fileID = id.isString() ? id.toString() : QString::number(id.toInteger());
            if (!tree->exists(fileID)) {
                all = false;
                continue;
            }
            // Takes effect at once, even if a later identifier is unknown and the reply becomes a
            // refusal.
            tree->update(fileID, [hidden](RemoteEntry &e) { e.hidden = hidden; });
        }
        return all ? QJsonObject{{QStringLiteral("state"), true}} : hiddenRefused(QStringLiteral("部分文件不存在"));
    });
}

} // namespace

} // namespace standin

// Lets a QVariant carry the pointer. The macro has to stand outside any namespace, which is why
// standin is closed and reopened around it.
Q_DECLARE_METATYPE(std::shared_ptr<standin::HiddenModeStandin>)

namespace standin {

void installHiddenModeEndpoints(VexoService &service)
{
    auto hidden = std::make_shared<HiddenModeImpl>();
    // The tree is set before the routes exist, so no request can read m_tree while it is being
    // assigned.
    hidden->setTree(RemoteTree::of(service));
    hidden->install(service);
    std::lock_guard lock(service.state().mutex);
    // Stored as a pointer to the interface because the accessor asks the QVariant for exactly that
    // type; with HiddenModeImpl it would get a null pointer. This copy also keeps the object alive
    // for the routes, which hold a bare this.
    service.state().values[kHiddenStateKey] = QVariant::fromValue(std::shared_ptr<HiddenModeStandin>(hidden));
}

HiddenModeStandin &hiddenModeStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    // The reference stays valid after the temporary pointer is gone because the service's state
    // still owns the object.
    return *service.state().values.at(kHiddenStateKey).value<std::shared_ptr<HiddenModeStandin>>();
}

} // namespace standin
