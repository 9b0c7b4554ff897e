#include "tools/standin/endpoints_hidden.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QHash>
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
const QString kStateKey = QStringLiteral("hidden");

struct UserHiddenState {
    QString securityKey;
    QString token; // the last token handed out
    bool shown = false;
};

class HiddenModeImpl : public HiddenModeStandin {
public:
    void setSecurityKey(const QString &userID, const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        m_users[userID].securityKey = key;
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
        m_refusal = message;
    }

    void install(VexoService &service);

private:
    static QJsonObject refused(const QString &message)
    {
        return {{QStringLiteral("state"), false}, {QStringLiteral("message"), message}, {QStringLiteral("error"), message}};
    }
    std::optional<AuthUser> userOf(VexoService &service, const httplib::Request &request) const
    {
        return authStandin(service).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")));
    }

    mutable std::mutex m_mutex;
    QHash<QString, UserHiddenState> m_users;
    QString m_refusal;
};

void HiddenModeImpl::install(VexoService &service)
{
    // Every endpoint answers the user of the request's live session, or refuses.
    using Handler = std::function<QJsonObject(const files::Params &, const AuthUser &)>;
    VexoService *serviceRef = &service;
    const auto route = [this, serviceRef](const QString &role, const QString &method, const QString &path, Handler handler) {
        serviceRef->route(role, method, QRegularExpression::escape(path) + QStringLiteral("$"),
                          [this, serviceRef, handler](const httplib::Request &request, httplib::Response &response) {
                              const files::Params params(request);
                              const auto user = userOf(*serviceRef, request);
                              if (!user) {
                                  files::reply(params, response, refused(QStringLiteral("未登录")));
                                  return;
                              }
                              std::lock_guard lock(m_mutex);
                              files::reply(params, response, handler(params, *user));
                          });
    };
    route(QStringLiteral("proapi"), QStringLiteral("GET"), kSettingPath, [this](const files::Params &, const AuthUser &user) {
        const UserHiddenState state = m_users.value(user.userID);
        const QJsonObject data{{QStringLiteral("valid_type"), state.securityKey.isEmpty() ? 0 : 1},
                               {QStringLiteral("show"), state.shown ? 1 : 0}};
        return QJsonObject{{QStringLiteral("state"), true}, {QStringLiteral("data"), data}};
    });
    route(QStringLiteral("passport"), QStringLiteral("POST"), kKeyCheckPath, [this](const files::Params &params, const AuthUser &user) {
        UserHiddenState &state = m_users[user.userID];
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(state.securityKey.toUtf8(), QCryptographicHash::Md5).toHex());
        if (state.securityKey.isEmpty() || params.value(QStringLiteral("passwd")) != expected
            || params.value(QStringLiteral("client")) != QLatin1String("mac"))
            return refused(QStringLiteral("安全密钥错误"));
        state.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QJsonObject{{QStringLiteral("state"), true},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), state.token}}}};
    });
    route(QStringLiteral("proapi"), QStringLiteral("GET"), kSwitchPath, [this](const files::Params &params, const AuthUser &user) {
        if (params.value(QStringLiteral("user_id")) != user.userID)
            return refused(QStringLiteral("未登录"));
        if (!m_refusal.isEmpty())
            return refused(m_refusal);
        UserHiddenState &state = m_users[user.userID];
        const bool show = params.value(QStringLiteral("show")) == QLatin1String("1");
        if (show) {
            // A token switches once, and only the last one handed out.
            if (state.token.isEmpty() || params.value(QStringLiteral("safe_pwd")) != state.token)
                return refused(QStringLiteral("安全密钥验证已失效"));
            state.token.clear();
        }
        state.shown = show;
        return QJsonObject{{QStringLiteral("state"), true}};
    });
}

} // namespace

} // namespace standin

Q_DECLARE_METATYPE(std::shared_ptr<standin::HiddenModeStandin>)

namespace standin {

void installHiddenModeEndpoints(VexoService &service)
{
    auto hidden = std::make_shared<HiddenModeImpl>();
    hidden->install(service);
    std::lock_guard lock(service.state().mutex);
    service.state().values[kStateKey] = QVariant::fromValue(std::shared_ptr<HiddenModeStandin>(hidden));
}

HiddenModeStandin &hiddenModeStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kStateKey).value<std::shared_ptr<HiddenModeStandin>>();
}

} // namespace standin
