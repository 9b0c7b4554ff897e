#pragma once

// Header only (the test binary links the app and model folders): the stand-in service on
// 127.0.0.1 with every host role of the client pointed at it, and a user with a live session of
// it signed in.
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/cookie_store.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

namespace tests {

// What the service received on `path`, in order.
inline QList<standin::RecordedRequest> requestsTo(const standin::VexoService &service, const QString &path)
{
    QList<standin::RecordedRequest> out;
    for (const auto &r : service.requests())
        if (r.path == path)
            out << r;
    return out;
}

class SignedInService {
public:
    SignedInService() = default;
    // A service made with these options (https, say).
    explicit SignedInService(standin::VexoService::Options options) : service(std::move(options)) {}

    // Starts the service, points the hosts at it and signs `userID` in; false when it did not start.
    bool start(const QString &userID = QStringLiteral("1001"))
    {
        if (!service.start())
            return false;
        service.exportEnvironment();
        qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
        platform::sharedCookieStore()->deleteAllCookies();
        tree = standin::RemoteTree::of(service);
        auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), userID.toLongLong()},
                                                        {QStringLiteral("user_name"), QStringLiteral("演示用户")}});
        user->setCookie(standin::authStandin(service).openSession(userID));
        AFDataCenter::sharedDataCenter()->setCurrentUser(user);
        return true;
    }

    QList<standin::RecordedRequest> requests(const QString &path) const { return requestsTo(service, path); }

    standin::VexoService service;
    std::shared_ptr<standin::RemoteTree> tree;
};

// `count` files of `folder` ("<prefix>000.txt", ...) put in the recycle bin, the first one
// deleted last; their identifiers in the order the bin lists them.
inline QStringList seedRecycled(standin::RemoteTree &tree, int count, const QString &folder = QStringLiteral("0"),
                                const QString &prefix = QStringLiteral("f"))
{
    QStringList ids;
    for (int i = 0; i < count; ++i) {
        const QString id = tree.addFile(folder, QStringLiteral("%1%2.txt").arg(prefix).arg(i, 3, 10, QLatin1Char('0')), 100 + i);
        tree.recycle(id);
        tree.update(id, [i](standin::RemoteEntry &e) { e.recycleTime = 1700000000 - i; });
        ids << id;
    }
    return ids;
}

} // namespace tests
