#pragma once

#include "tests/mainwindow/main_window_fixture.h"

#include "files/AFFilesTestSeams.h"
#include "net/AFNetTestSeams.h"
#include "platform/cookie_store.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

namespace mainwindowtest {

// A main window test against an in-process stand-in service that the client's hosts point at.
class ServiceWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_TRUE(service.start());
        service.exportEnvironment();
        qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
        platform::sharedCookieStore()->deleteAllCookies();
        tree = standin::RemoteTree::of(service);
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        AFNetTestSeams::restartSharedInstances();
        AFFilesTestSeams::resetSharedState();
    }

    // Signs the demo user in with a live session of the stand-in; returns the session's cookie text.
    QString signIn()
    {
        auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001},
                                                        {QStringLiteral("user_name"), QStringLiteral("演示用户")}});
        const QString cookie = standin::authStandin(service).openSession(QStringLiteral("1001"));
        user->setCookie(cookie);
        AFDataCenter::sharedDataCenter()->setCurrentUser(user);
        return cookie;
    }

    standin::VexoService service;
    std::shared_ptr<standin::RemoteTree> tree;
};

} // namespace mainwindowtest
