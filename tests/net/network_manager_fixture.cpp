/*
 * Drives the shared request client against a local stub server and turns its callbacks into plain
 * return values. SetUp points the host roles at the stub, empties the cookie store and installs a
 * sign-out handler. TearDown restarts the shared instances and removes that handler. Both senders
 * start a request, spin the main loop until the completion has filled a Reply, and return it.
 */
#include "tests/net/network_manager_fixture.h"

#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "net/AFNetTestSeams.h"
#include "app/AFAppTestSeams.h"

namespace nettest {

void NetworkManagerTest::SetUp()
{
    pointHostsAt(server);
    // The store is shared, so a cookie left by an earlier test could travel with this one's
    // requests.
    platform::sharedCookieStore()->deleteAllCookies();
    // The account engine's sign-out as the request client sees it: the user is gone and a logout
    // without a reason is posted before the client's own.
    AFNetworkManager::setSessionSignOutHandler([] {
        AFDataCenter::sharedDataCenter()->clearUserInfo();
        platform::NotificationCenter::defaultCenter().post(AFUserDidLogoutNotification);
    });
}

void NetworkManagerTest::TearDown()
{
    AFNetTestSeams::restartSharedInstances();
    AFNetworkManager::setSessionSignOutHandler(nullptr);
    AFAppTestSeams::resetSharedState();
}

QString NetworkManagerTest::address(const QString &role, const QString &pathAndQuery) const
{
    // Role "webapi" with "/h" gives <server>/webapi/h, matching the path a test registers on the
    // stub.
    return server.baseUrl().toString() + hostPath(role, pathAndQuery);
}

Reply NetworkManagerTest::send(const QString &url, const QString &method, const AFNetworkManager::Headers &headers,
                               const std::optional<QByteArray> &body, const AFNetworkManager::RequestOptions &options)
{
    Reply reply;
    manager()->sendRequest(url, method, headers, body, options,
                           [&](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                               reply.onMain = platform::isMainThread();
                               reply.data = data;
                               reply.error = error;
                               reply.done = true;
                           });
    // Spinning lets the main loop deliver the completion. After a timeout the returned reply still
    // has done == false.
    EXPECT_TRUE(tests::spinUntil([&] { return reply.done; }, std::chrono::seconds(20)));
    return reply;
}

// The method is an AFHTTPMethod number, and the answer arrives in result; data stays unset.
Reply NetworkManagerTest::request(const QString &url, int method, const QVariantMap &parameters)
{
    Reply reply;
    manager()->requestWithURL(url, method, parameters, [&](const QVariant &result, const platform::OptionalError &error) {
        reply.onMain = platform::isMainThread();
        reply.result = result;
        reply.error = error;
        reply.done = true;
    });
    EXPECT_TRUE(tests::spinUntil([&] { return reply.done; }, std::chrono::seconds(30)));
    return reply;
}

} // namespace nettest
