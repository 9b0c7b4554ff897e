#pragma once

#include "net/AFNetworkManager.h"
#include "platform/cookie_store.h"
#include "tests/net/net_test_support.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

namespace nettest {

struct Reply {
    bool done = false;
    bool onMain = false;
    std::optional<QByteArray> data;
    QList<platform::HTTPCookie> cookies;
    QVariant result;
    platform::OptionalError error;
};

// A stand-in server with every host role under it, and a fresh request client for each test.
class NetworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<AFNetworkManager> manager() { return AFNetworkManager::sharedManager(); }
    QString address(const QString &role, const QString &pathAndQuery) const;

    // Full form of sendRequest; waits for the completion.
    Reply send(const QString &url, const QString &method, const AFNetworkManager::Headers &headers = {},
               const std::optional<QByteArray> &body = std::nullopt,
               const AFNetworkManager::RequestOptions &options = AFNetworkManager::RequestOptions());
    Reply request(const QString &url, int method, const QVariantMap &parameters = {});

    tests::StubServer server;
};

} // namespace nettest
