#pragma once

// A main window over the stand-in service with a signed-in session of the demo user, for the drive
// page's frame and hidden mode.
#include "browser/AFDrivePageState.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/BrowserState.h"
#include "browser/AFDrivePage.h"
#include "fileactions/AFDriveFileActions.h"
#include "model/AFUserInfo.h"
#include "app/AFDataCenter.h"
#include "platform/ui/alert.h"
#include "tests/browser/main_window_service_test.h"
#include "tests/support/main_loop.h"
#include "tools/standin/endpoints_auth.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <functional>

namespace drivetest {

using namespace std::chrono_literals;

class DrivePageTest : public mainwindowtest::MainWindowServiceTest {
protected:
    void SetUp() override
    {
        MainWindowServiceTest::SetUp();
        auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001},
                                                        {QStringLiteral("user_name"), QStringLiteral("演示用户")}});
        user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
        AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    }

    // A window whose drive page shows page 1 of the root.
    void open(QSize size = QSize(1200, 750))
    {
        makeWindow(size, [this](AFMainWindowController::Options &options) {
            options.openURL = [this](const QUrl &url) { openedURLs << url; };
        });
        window->showWindow();
        ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == QLatin1String("0") && listings() > 0; }));
        tests::spinFor(20ms);
    }

    // The window's drive page and the file actions attached to it.
    AFDrivePage &drive() const { return window->page<AFDrivePage>(); }
    AFDriveFileActions &actions() const { return window->page<AFDriveFileActions>(); }

    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->window()->findChild<T *>(name);
    }

    // The index of the drive row of that name (-1 when none).
    int rowOf(const QString &name) const
    {
        const QVariantList rows = drive().fileDataArray();
        for (int i = 0; i < rows.size(); ++i)
            if (AFDriveRowRecord::rowName(rows.at(i)) == name)
                return i;
        return -1;
    }

    int listings() const { return int(requests(QStringLiteral("webapi"), QStringLiteral("/files")).size()); }

    // Runs `act` on each turn of the main loop (inside modal loops too) until it returns true.
    void whenReady(std::function<bool()> act)
    {
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
            if (act())
                timer->deleteLater();
        });
        timer->start();
    }
    // Presses the button titled `title` of the next alert and keeps its texts.
    void answerAlert(const QString &title, QStringList *texts = nullptr)
    {
        whenReady([title, texts] {
            QMessageBox *box = platform::ui::currentAlertDialog();
            if (!box || !box->isVisible())
                return false;
            if (texts)
                *texts << box->text() + QLatin1Char('|') + box->informativeText();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == title) {
                    button->click();
                    return true;
                }
            }
            return false;
        });
    }

    // With HALVERN_SCREENSHOT_DIR naming a folder, draws the window into "<name>.png" there.
    void snapshot(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
        if (folder.isEmpty() || !window)
            return;
        QDir().mkpath(folder);
        window->window()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    QList<QUrl> openedURLs;
};

} // namespace drivetest
