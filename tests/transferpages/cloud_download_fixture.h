#pragma once

// The cloud-download page in a main window against the stand-in service: the signed-in user's
// task list on the offline-task host, the requests it received, and the page's rows.
#include "tests/transferpages/transfer_pages_fixture.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"
#include "offline/AFOfflineTestSeams.h"
#include "platform/test_seams.h"
#include "platform/ui/table_view.h"
#include "tests/support/screenshot.h"
#include "tools/standin/endpoints_offline.h"
#include "transferpages/AFCloudDownloadPage.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>

namespace transferpagestest {

class CloudDownloadPageTest : public TransferPagesTest {
protected:
    void SetUp() override
    {
        TransferPagesTest::SetUp();
        AFOfflineTestSeams::resetSharedState();
        AFSimpleFileOpenManager::resetSharedManager();
        platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
    }

    void TearDown() override
    {
        TransferPagesTest::TearDown();
        AFOfflineTestSeams::resetSharedState();
        AFSimpleFileOpenManager::resetSharedManager();
    }

    standin::OfflineStandin &offline() { return standin::offlineStandin(service); }
    AFCloudDownloadPage &page() { return window->page<AFCloudDownloadPage>(); }
    // The shell's context, as the pages see it.
    AFMainWindowContext &context() { return window->page<AFDrivePage>().context(); }
    platform::ui::TableView *table() { return page().state().linkTaskTableView; }

    // A task of the user in the stand-in, moved to `status` (0 leaves it waiting); its info hash.
    QString seed(const QString &name, qint64 status = 0, const QString &folder = QStringLiteral("0"))
    {
        const QString hash = offline().addTask(kUserID, QStringLiteral("https://files.example.com/") + name, folder);
        if (status != 0)
            offline().setTaskStatus(kUserID, hash, status);
        return hash;
    }

    // The requests of the offline-task host of one action.
    QList<standin::RecordedRequest> taskRequests(const QString &action) const
    {
        QList<standin::RecordedRequest> out;
        for (const auto &r : requests(QStringLiteral("offline"), QStringLiteral("/lixian/")))
            if (r.queryValue(QStringLiteral("ac")) == action)
                out << r;
        return out;
    }
    int listRequests() const { return int(taskRequests(QStringLiteral("task_lists")).size()); }

    QStringList names()
    {
        QStringList out;
        for (const AFCloudDownloadRecords::TaskRow &row : page().state().linkTaskDataArray)
            out << row.record().value(QStringLiteral("fileName")).toString();
        return out;
    }

    // Shows the page from the common-functions panel and waits for the reply of its first load.
    void showPage(int expectedRows)
    {
        if (!window)
            open();
        const int before = listRequests();
        window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("云下载"));
        ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before; }));
        ASSERT_TRUE(tests::spinUntil([&] { return page().state().answeredTicket == page().state().loadTicket; }));
        ASSERT_EQ(names().size(), expectedRows) << names().join(QLatin1Char(',')).toStdString();
        tests::spinFor(50ms);
    }

    // Loads the list again and waits for its reply to be shown.
    void reload()
    {
        const int before = listRequests();
        page().loadLinkTaskList();
        ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before; }));
        ASSERT_TRUE(tests::spinUntil([&] { return page().state().answeredTicket == page().state().loadTicket; }));
        tests::spinFor(50ms);
    }

    QWidget *cell(qint64 row, const QString &column) { return table() ? table()->cellView(row, column) : nullptr; }
    QStringList buttonsOf(qint64 row)
    {
        QStringList out;
        if (QWidget *actions = cell(row, QStringLiteral("actions")))
            for (QPushButton *button : actions->findChildren<QPushButton *>())
                out << button->objectName().mid(int(qstrlen("linkTask"))) + (button->isVisible() ? QString() : QStringLiteral("(hidden)"));
        return out;
    }

    // Clicks "删除" of every alert that shows while it lives, ticking "同时删除网盘文件" when asked.
    struct DeleteAnswerer {
        explicit DeleteAnswerer(bool alsoFiles)
        {
            timer.setInterval(10);
            QObject::connect(&timer, &QTimer::timeout, [this, alsoFiles] {
                QMessageBox *box = platform::ui::currentAlertDialog();
                if (!box || !box->isVisible())
                    return;
                shown << box->text() + QLatin1Char('|') + box->informativeText();
                if (auto *check = box->findChild<QCheckBox *>(QStringLiteral("deleteDriveFilesCheckbox")))
                    check->setChecked(alsoFiles);
                QAbstractButton *chosen = box->buttons().first();
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == QStringLiteral("删除"))
                        chosen = button;
                chosen->click();
            });
            timer.start();
        }
        QStringList shown;
        QTimer timer;
    };
};

} // namespace transferpagestest
