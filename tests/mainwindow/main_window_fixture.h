#pragma once

// A main window controller per test, on a notification centre of the test's own, with fresh
// shared instances; controls are found by object name.
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"

#include "app/AFDataCenter.h"
#include "files/AFFileStateManager.h"
#include "media/AFAudioPlayerManager.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "tests/app/fresh_state.h"
#include "tests/support/main_loop.h"
#include "transfer/AFDownloadQueueManager.h"
#include "transfer/AFTransferManager.h"
#include "files/AFFilesTestSeams.h"
#include "transfer/AFTransferTestSeams.h"
#include "media/AFMediaTestSeams.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mainwindowtest {

using namespace std::chrono_literals;

inline std::shared_ptr<AFUserInfo> makeUser(const QString &cookie = QStringLiteral("UID=secret-cookie-value"))
{
    return AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 4242},
                                               {QStringLiteral("user_name"), QStringLiteral("alice")},
                                               {QStringLiteral("cookie"), cookie}});
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hosted web pages: no sandbox and no GPU offscreen, the stand-in's own certificate
        // accepted, and hosts that are never the real ones.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --ignore-certificate-errors");
        for (const char *role : {"ALBUM", "CREDENTIALS", "VIP", "SITE", "LIFE", "MESSAGE", "WEBAPI", "FEEDBACK"})
            qputenv((QByteArray("HALVERN_HOST_") + role).constData(), "https://127.0.0.1:1");
        tests::startFromFreshInstall();
        AFTransferTestSeams::resetSharedState();
        AFFilesTestSeams::resetSharedState();
        AFMediaTestSeams::resetSharedState();
        once = std::make_shared<AFMainWindowProcessOnce>();
    }

    void TearDown() override
    {
        controllers.clear();
        tests::spinFor(1ms);
        AFTransferTestSeams::resetSharedState();
    }

    AFMainWindowController *make(AFMainWindowController::Options options = {})
    {
        if (!options.notificationCenter)
            options.notificationCenter = &center;
        if (!options.processOnce)
            options.processOnce = once;
        controllers.push_back(std::make_unique<AFMainWindowController>(std::move(options)));
        return controllers.back().get();
    }

    // Shows the window and lets its layout settle.
    static void show(AFMainWindowController *controller)
    {
        controller->showWindow();
        tests::spinFor(10ms);
    }

    static QWidget *child(AFMainWindowController *controller, const char *name)
    {
        return controller->window()->findChild<QWidget *>(QString::fromUtf8(name));
    }

    // The view's rectangle in the window's content view, top-left origin.
    static QRect inContent(AFMainWindowController *controller, const char *name)
    {
        QWidget *view = child(controller, name);
        QWidget *content = child(controller, "windowContentView");
        if (!view || !content)
            return {};
        return QRect(view->mapTo(content, QPoint(0, 0)), view->size());
    }

    platform::NotificationCenter center;
    platform::NotificationCenter otherCenter;
    std::shared_ptr<AFMainWindowProcessOnce> once;
    std::vector<std::unique_ptr<AFMainWindowController>> controllers;
};

} // namespace mainwindowtest
