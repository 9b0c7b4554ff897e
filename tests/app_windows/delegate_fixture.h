#pragma once

#include "account/AFAuthenticationManager.h"
#include "app/AFContractTestSuite.h"
#include "app/AFDifferentialTester.h"
#include "app/windows/AFAppDelegate.h"
#include "launch/AFCoreServices.h"
#include "model/AFServiceHosts.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "tests/app/fresh_state.h"
#include "transfer/AFTransferManager.h"
#include "tests/support/main_loop.h"
#include "tools/standin/service.h"
#include "net/AFNetTestSeams.h"
#include "app/AFAppTestSeams.h"
#include "account/AFAccountTestSeams.h"
#include "transfer/AFTransferTestSeams.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

#include <memory>

namespace tests {

// A delegate against an in-process stand-in service (every host role on 127.0.0.1), whose quit
// sequence records the exit instead of ending the test process.
class DelegateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A first launch, also when an earlier case of this process quit (which closes the
        // request client's session) or left tasks and preferences behind.
        startFromFreshInstall();
        AFNetTestSeams::restartSharedInstances();
        AFTransferTestSeams::resetSharedState();
        AFAccountTestSeams::restartSharedInstances();
        AFAppTestSeams::resetSharedState();
        ASSERT_TRUE(service.start());
        // Stopping the stand-in before its accept loop runs can hang; start only once it answers.
        ASSERT_TRUE(waitUntilServing());
        service.exportEnvironment();
        qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
        AFAppDelegate::setCoreServiceRegistration(&AFCoreServices::registerCoreServices);
        delegate = std::make_unique<AFAppDelegate>();
        delegate->setExitHandler([this](int code) { exitCode = code; });
        delegate->setForceStateWait(std::chrono::milliseconds(10));
    }

    void TearDown() override
    {
        delegate.reset();
        spinFor(std::chrono::milliseconds(1));
        service.stop();
    }

    bool waitUntilServing()
    {
        QNetworkAccessManager network;
        bool answered = false;
        for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
            QNetworkReply *reply = network.get(QNetworkRequest(
                QUrl(service.baseUrl(QStringLiteral("version")).toString() + QStringLiteral("/_standin/status"))));
            spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(2));
            answered = reply->isFinished() && reply->error() == QNetworkReply::NoError;
            reply->deleteLater();
        }
        service.clearRequests();
        return answered;
    }

    // The version the stand-in offers and its upgrade type.
    void offerVersion(const QString &code, qint64 type)
    {
        std::lock_guard<std::mutex> lock(service.state().mutex);
        service.state().values[QStringLiteral("upgrade.version_code")] = code;
        service.state().values[QStringLiteral("upgrade.version_type")] = type;
    }

    int versionRequests() const
    {
        int count = 0;
        for (const auto &request : service.requests())
            count += request.path.endsWith(QStringLiteral("/api/getVer")) ? 1 : 0;
        return count;
    }

    // Waits until both launch checks have answered (the daily prompt runs 2 s after launch).
    bool launchAndWaitForChecks()
    {
        bool forcedAnswered = false;
        bool dailyAnswered = false;
        QObject::connect(delegate.get(), &AFAppDelegate::forceUpgradeCheckFinished, [&](bool) { forcedAnswered = true; });
        QObject::connect(delegate.get(), &AFAppDelegate::autoUpgradeCheckFinished, [&] { dailyAnswered = true; });
        delegate->applicationDidFinishLaunching();
        return spinUntil([&] { return forcedAnswered; }) && (delegate->hasCheckedForceUpgrade() || spinUntil([&] {
                                                                 return dailyAnswered;
                                                             }));
    }

    standin::VexoService service;
    std::unique_ptr<AFAppDelegate> delegate;
    std::optional<int> exitCode;
};

} // namespace tests
