#pragma once

// The recycle-bin and shared-files pages against the stand-in service: a signed-in demo user, the
// remote tree's recycle bin, the requests the stand-in received, the log, and alerts answered
// as they appear.
#include "tests/mainwindow/main_window_service_fixture.h"

#include "mainwindow/AFMainWindowPages_p.h"
#include "mainwindow/AFRecycleBinPage.h"

#include "platform/test_seams.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/signed_in_service.h"
#include "platform/ui/table_view.h"
#include "tools/standin/remote_tree.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

namespace mainwindowtest {

// Every log line while it lives.
class LogCapture {
public:
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handle); lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    static int count(const QString &fragment)
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text) { lines() << text; }
    QtMessageHandler m_previous = nullptr;
};

using tests::AlertAnswerer;

class RecycleBinTest : public ServiceWindowTest {
protected:
    void SetUp() override
    {
        ServiceWindowTest::SetUp();
        platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
    }

    QStringList seedRecycled(int count, const QString &folder = QStringLiteral("0"), const QString &prefix = QStringLiteral("f"))
    {
        return tests::seedRecycled(*tree, count, folder, prefix);
    }

    QList<standin::RecordedRequest> requests(const QString &path) const { return tests::requestsTo(service, path); }
    int listRequests() const { return int(requests(QStringLiteral("/os_mac/rb")).size()); }

    // The window with the recycle bin open; the first list reply is shown when `expectedRows` >= 0.
    AFMainWindowController *openPage(int expectedRows = -1)
    {
        AFMainWindowController *controller = make();
        show(controller);
        controller->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
        if (expectedRows >= 0) {
            EXPECT_TRUE(tests::spinUntil([&] { return listRequests() > 0 && bin(controller).state().recycleBinItems.size() == expectedRows; }));
        }
        return controller;
    }

    static AFRecycleBinPage &bin(AFMainWindowController *controller) { return controller->page<AFRecycleBinPage>(); }

    static platform::ui::TableView *table(AFMainWindowController *controller)
    {
        return controller->window()->findChild<platform::ui::TableView *>(QStringLiteral("recycleBinTableView"));
    }

    static QStringList itemIDs(AFMainWindowController *controller)
    {
        QStringList ids;
        for (const QVariant &item : bin(controller).state().recycleBinItems)
            ids << item.toMap().value(QStringLiteral("id")).toString();
        return ids;
    }

    // Reloads the page and waits until the reply has been read (or refused).
    void reloadAndWait(AFMainWindowController *controller)
    {
        const int before = listRequests();
        bin(controller).loadRecycleBinData();
        ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before; }));
        tests::spinFor(std::chrono::milliseconds(150));
    }
};

} // namespace mainwindowtest
