#pragma once

// A main window against the stand-in service with a signed-in session, for the drive area's
// transfer lists; alerts are answered by a helper that records what they said.
#include "app/AFDataCenter.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "platform/ui/alert.h"
#include "tests/files/files_test_support.h"
#include "tests/support/main_loop.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_history.h"
#include "transfer/AFTransferTestSeams.h"
#include "transferpages/AFLocalDownloadsPage.h"
#include "transferpages/AFUploadListPage.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace transferpagestest {

using namespace std::chrono_literals;

// Presses the button titled `answer` of every alert that shows while it lives, and records
// "message|informative text" of each.
class AlertAnswerer {
public:
    explicit AlertAnswerer(QString answer = QStringLiteral("确定")) : m_answer(std::move(answer))
    {
        // A timer also fires inside a nested event loop, so an alert that blocks its caller can
        // still be answered.
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QMessageBox *box = platform::ui::currentAlertDialog();
            if (!box || !box->isVisible())
                return;
            shown << box->text() + QLatin1Char('|') + box->informativeText();
            // When no title matches, the first button is pressed so that the alert still closes;
            // if two buttons share the title, the later one wins.
            QAbstractButton *chosen = nullptr;
            for (QAbstractButton *button : box->buttons())
                if (button->text() == m_answer)
                    chosen = button;
            (chosen ? chosen : box->buttons().first())->click();
        });
        m_timer.start();
    }
    void setAnswer(const QString &answer) { m_answer = answer; }
    QStringList shown;

private:
    QString m_answer;
    QTimer m_timer;
};

class TransferPagesTest : public filestest::FilesServiceTest {
protected:
    void SetUp() override
    {
        FilesServiceTest::SetUp();
        AFTransferTestSeams::resetSharedState();
        const QString cookie = standin::authStandin(service).openSession(kUserID);
        signIn(kUserID, cookie);
        sessionCookie = cookie;
    }

    void TearDown() override
    {
        // The window goes while the shared state and the notification center it was given still
        // exist; the short spin lets queued events run before the reset.
        window.reset();
        tests::spinFor(1ms);
        AFTransferTestSeams::resetSharedState();
        FilesServiceTest::TearDown();
    }

    void open()
    {
        AFMainWindowController::Options options;
        options.notificationCenter = &center;
        options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
        // Links are collected in `opened` instead of reaching a browser.
        options.openURL = [this](const QUrl &url) { opened << url; };
        window = std::make_unique<AFMainWindowController>(std::move(options));
        bool refreshed = false;
        QObject::connect(window.get(), &AFMainWindowController::globalDataRefreshed, [&refreshed] { refreshed = true; });
        window->windowDidLoad();
        window->window()->resize(1200, 750);
        window->window()->show();
        // The login refresh shows the drive page; the pages under test open after it.
        ASSERT_TRUE(tests::spinUntil([&] { return refreshed; }));
        tests::spinFor(100ms);
    }

    standin::UploadHistoryStandin &history() { return standin::uploadHistory(service); }
    AFUploadListPage &uploadList() { return window->page<AFUploadListPage>(); }
    AFLocalDownloadsPage &localDownloads() { return window->page<AFLocalDownloadsPage>(); }
    QVariantList uploadRows()
    {
        const AFUploadListState &list = uploadList().state();
        return list.uploadListData ? *list.uploadListData : QVariantList();
    }
    QList<standin::RecordedRequest> historyRequests(const QString &path) const
    {
        // The clean request is recorded under proapi, the other history paths under webapi.
        return requests(path == QLatin1String("/os_mac/history/clean") ? QStringLiteral("proapi") : QStringLiteral("webapi"), path);
    }
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->window()->findChild<T *>(name);
    }

    static inline const QString kUserID = QStringLiteral("1001");
    QString sessionCookie;
    // Declared before `window`, so it outlives the window that was given its address.
    platform::NotificationCenter center;
    std::unique_ptr<AFMainWindowController> window;
    QList<QUrl> opened;
};

} // namespace transferpagestest
