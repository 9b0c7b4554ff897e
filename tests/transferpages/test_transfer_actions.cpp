// The transfer page's actions on the window, offscreen: the context menus for the clicked row and
// what the menu items, row buttons and bulk buttons ask of the engines.
#include "tests/transferpages/transfer_actions_fixture.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"

using namespace transferpagestest;

namespace {

// The menu rules for downloads are checked row by row from one table. Each row's menu is opened,
// its items are compared with the case, and the first item is triggered so that the recorded
// engine calls can be compared too.
TEST_F(TransferActionsTest, DownloadMenuFollowsTheClickedRow)
{
    struct Case {
        const char *name;
        qint64 status;
        const char *title;
        bool enabled;
        bool errorDetail;
        const char *calls; // what choosing the first item asks of the engine
    };
    // Calls are compared as one string joined by single spaces, so order counts: d5 must log
    // "d:retry:d5" before "d:start:d5". The folder row shares status 4 with d4 but expects a
    // retry, because its children are set up below as unfinished.
    const Case cases[] = {
        {"d0", 0, "开始", true, false, "d:start:d0"},
        {"d1", 1, "暂停", true, false, "d:pause:d1"},
        {"d2", 2, "开始", false, false, ""},
        {"d3", 3, "继续", true, false, "d:start:d3"},
        {"d4", 4, "打开", true, false, ""}, // reveals the file instead
        {"d5", 5, "重试", true, false, "d:retry:d5 d:start:d5"},
        {"d6", 6, "开始", false, false, ""},
        {"d7", 7, "重试", true, false, "d:retry:d7 d:start:d7"},
        {"folder", 4, "重试", true, true, "d:retryFolder:folder"},
    };
    for (const Case &c : cases)
        addDownload(QString::fromLatin1(c.name), c.status);
    openPage(1);
    // The statuses are written again on the engine's own tasks once the page is open, so the rows
    // are judged by these values whatever opening the page did to them. The folder gets three
    // children, none downloaded and none failed.
    settle([&] {
        for (const Case &c : cases)
            engineTask(QString::fromLatin1(c.name))->setStatus(c.status);
        withChildren(engineTask(QStringLiteral("folder")), 3, 0, 0);
    });
    AlertAnswerer answers; // "打开" of a file that is not there
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == int(std::size(cases)); }));
    // The row order is read from the page rather than assumed to be the order of adding, which is
    // why the case is then looked up by file name.
    const QVariantList rows = window->page<AFTransferPage>().downloadDataArray();
    for (qint64 row = 0; row < rows.size(); ++row) {
        const QString name = rows.at(row).toMap().value(QStringLiteral("fileName")).toString();
        // The search result is dereferenced directly, so a download added to this test needs an
        // entry in the table as well.
        const Case &c = *std::find_if(std::begin(cases), std::end(cases), [&](const Case &k) { return name == QLatin1String(k.name); });
        SCOPED_TRACE(c.name);
        QMenu *menu = openMenu("downloadTableView", row);
        ASSERT_TRUE(menu);
        QAction *first = item(menu, "downloadMenuFirstItem");
        EXPECT_EQ(first->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(first->isEnabled(), c.enabled);
        EXPECT_EQ(item(menu, "downloadMenuErrorDetail")->isVisible(), c.errorDetail);
        EXPECT_TRUE(item(menu, "downloadMenuLocation")->isEnabled());
        EXPECT_TRUE(item(menu, "downloadMenuDelete")->isEnabled());
        if (QByteArray(c.name) == "d1")
            tests::screenshot(menu, QStringLiteral("download-context-menu"));
        // Clearing after the menu has opened leaves only what the trigger itself asks for in the
        // log.
        engines->calls.clear();
        shownItems.clear();
        // A disabled item is not triggered, so d2 and d6 compare an empty log with their empty
        // string.
        if (first->isEnabled())
            first->trigger();
        // Triggering a QAction from code does not close its menu, so it is hidden by hand before
        // the next row opens one.
        menu->hide();
        EXPECT_EQ(engines->calls.join(QLatin1Char(' ')), QString::fromLatin1(c.calls));
    }
    // Below the last row: everything off.
    QMenu *menu = openMenu("downloadTableView", -1);
    ASSERT_TRUE(menu);
    for (const char *name : {"downloadMenuFirstItem", "downloadMenuLocation", "downloadMenuErrorDetail", "downloadMenuDelete"})
        EXPECT_FALSE(item(menu, name)->isEnabled()) << name;
    menu->hide();
}

// Covers both ways to act on an upload row. The menu's first item and the row button are tried one
// after the other, with the log cleared before each, so a call from one cannot pass for a call
// from the other.
TEST_F(TransferActionsTest, UploadMenuAndRowButtonsReachTheEngineByRowStatus)
{
    const struct {
        const char *name;
        qint64 status;
        const char *title;
        bool enabled;
        const char *menuCalls;
        const char *buttonCalls; // the row's start/pause button, when it has one
    } cases[] = {
        {"u0", 0, "开始", true, "u:start:u0", ""},
        {"u1", 1, "暂停", true, "u:pause:u1", "u:pause:u1"},
        {"u3", 3, "继续", true, "u:start:u3", "u:start:u3"},
        {"u5", 5, "重试", true, "u:start:u5", "u:start:u5"},
        {"u6", 6, "开始", false, "", ""},
    };
    // For a failed upload the row actions expect a plain start (u5 gives "u:start:u5"), whereas a
    // failed download expects a retry followed by a start.
    for (const auto &c : cases)
        addUpload(QString::fromLatin1(c.name), c.status);
    openPage(0);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().uploadDataArray().size() == int(std::size(cases)); }));
    // Here the row number indexes the table directly, so the test also relies on the page listing
    // uploads in the order they were added.
    for (qint64 row = 0; row < qint64(std::size(cases)); ++row) {
        const auto &c = cases[row];
        SCOPED_TRACE(c.name);
        QMenu *menu = openMenu("uploadTableView", row);
        ASSERT_TRUE(menu);
        QAction *first = item(menu, "uploadMenuFirstItem");
        EXPECT_EQ(first->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(first->isEnabled(), c.enabled);
        EXPECT_TRUE(item(menu, "uploadMenuLocation")->isEnabled()); // the file exists
        engines->calls.clear();
        if (first->isEnabled())
            first->trigger();
        menu->hide();
        EXPECT_EQ(engines->calls.join(QLatin1Char(' ')), QString::fromLatin1(c.menuCalls));
        engines->calls.clear();
        // A row with no visible button is skipped and leaves the log empty. For u0 and u6 the
        // empty expectation therefore holds whether the button is absent, hidden or asks for
        // nothing.
        if (QPushButton *button = rowButton("uploadTableView", row, "transferRowStartPauseButton"); button && button->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(engines->calls.join(QLatin1Char(' ')), QString::fromLatin1(c.buttonCalls));
    }
}

// Clicks the real row buttons and expects the same engine calls as the menu gives for these
// states, then checks a row that has fallen behind its task.
TEST_F(TransferActionsTest, DownloadRowButtonsUseTheMenuCallsNotTheTaskAlone)
{
    const std::pair<const char *, qint64> statuses[] = {
        {"running", AFTransferTask::Running}, {"paused", AFTransferTask::Paused}, {"failed", AFTransferTask::Failed},
        {"partial", AFTransferTask::PartiallyCompleted}};
    for (const auto &[name, status] : statuses)
        addDownload(QString::fromLatin1(name), status);
    openPage(1);
    settle([&] {
        for (const auto &[name, status] : statuses)
            engineTask(QString::fromLatin1(name))->setStatus(status);
        // Two children, one downloaded and one failed, make this a partial folder, which is
        // retried as a folder instead of being started.
        withChildren(engineTask(QStringLiteral("partial")), 2, 1, 1);
    });
    const AFTransferTaskPtr partial = engineTask(QStringLiteral("partial"));
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == 4; }));
    // Names are taken once and turned into row numbers for the rest of the test, so the rows must
    // keep their order through the clicks.
    const QStringList names = texts(window->page<AFTransferPage>().downloadDataArray(), QStringLiteral("fileName"));
    const struct {
        const char *name;
        const char *calls;
    } cases[] = {{"running", "d:pause:running"}, {"paused", "d:start:paused"}, {"failed", "d:retry:failed d:start:failed"},
                 {"partial", "d:retryFolder:partial"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 row = names.indexOf(QString::fromLatin1(c.name));
        QPushButton *button = rowButton("downloadTableView", row, "transferRowStartPauseButton");
        ASSERT_TRUE(button && button->isVisible());
        engines->calls.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(engines->calls.join(QLatin1Char(' ')), QString::fromLatin1(c.calls));
    }
    // The row still reads "running" while the engine's task was paused meanwhile: the pause
    // button asks nothing, rather than starting it again.
    const qint64 row = names.indexOf(QStringLiteral("running"));
    // Only the engine's task changes here. The page method is then called directly with the row,
    // without waiting for the table to catch up.
    engineTask(QStringLiteral("running"))->setStatus(AFTransferTask::Paused);
    engines->calls.clear();
    window->page<AFTransferPage>().pauseTransfer(row, true);
    EXPECT_TRUE(engines->calls.isEmpty());
    EXPECT_EQ(partial->status(), AFTransferTask::PartiallyCompleted) << "the row button leaves the task to the engine";
}

// Follows the bulk buttons through three situations: downloads with nothing checked, downloads
// with one row checked, and uploads in six different states.
TEST_F(TransferActionsTest, BulkStartAndPauseOnCheckedRowsOrAll)
{
    const std::pair<const char *, qint64> statuses[] = {{"w", 0}, {"p", 3}, {"f", 5}, {"partial", 7}, {"r", 1}};
    for (const auto &[name, status] : statuses)
        addDownload(QString::fromLatin1(name), status);
    openPage(1);
    settle([&] {
        for (const auto &[name, status] : statuses)
            engineTask(QString::fromLatin1(name))->setStatus(status);
    });
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == 5; }));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("downloadStartAllButton")), Qt::LeftButton);
    // Sorting makes the comparison independent of the order in which the tasks are started. The
    // partial folder and the running task must be absent, and the failed one gets a plain start
    // with no retry, unlike its row button.
    engines->calls.sort();
    EXPECT_EQ(engines->calls, (QStringList{QStringLiteral("d:start:f"), QStringLiteral("d:start:p"), QStringLiteral("d:start:w")}));
    engines->calls.clear();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("downloadPauseAllButton")), Qt::LeftButton);
    // Exactly one pause is expected: the waiting, paused, failed and partial tasks are left alone.
    EXPECT_EQ(engines->calls, QStringList{QStringLiteral("d:pause:r")});

    // One checked row: only its task.
    const qint64 row = texts(window->page<AFTransferPage>().downloadDataArray(), QStringLiteral("fileName")).indexOf(QStringLiteral("p"));
    QCheckBox *box = rowCheckbox(table("downloadTableView"), row);
    ASSERT_TRUE(box);
    QTest::mouseClick(box, Qt::LeftButton);
    // Confirms that the click reached the page's data. Without a registered check the button would
    // act on all the rows, and the next expectation would fail for a misleading reason.
    ASSERT_EQ(AFTransferCellRules::selectedCount(window->page<AFTransferPage>().downloadDataArray()), 1);
    engines->calls.clear();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("downloadStartAllButton")), Qt::LeftButton);
    // The waiting and failed tasks could start as well, so their absence shows that the check
    // narrows the action.
    EXPECT_EQ(engines->calls, QStringList{QStringLiteral("d:start:p")});

    // Uploads: waiting and paused start, failed and cancelled retry, the others stay.
    for (const auto &[name, status] : {std::pair{"uw", 0}, {"up", 3}, {"uf", 5}, {"uc", 6}, {"ud", 4}, {"ur", 1}})
        addUpload(QString::fromLatin1(name), status);
    showPage(0);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().uploadDataArray().size() == 6; }));
    engines->calls.clear();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("uploadStartAllButton")), Qt::LeftButton);
    // The calls are waited for instead of being read straight after the click.
    ASSERT_TRUE(tests::spinUntil([&] { return engines->calls.size() == 4; }));
    // This list is not sorted, so the order is part of the check: uw, up, uf, uc, as they were
    // added. A failed upload gets "u:retry" here, while its row button asks for "u:start".
    EXPECT_EQ(engines->calls, (QStringList{QStringLiteral("u:start:uw"), QStringLiteral("u:start:up"), QStringLiteral("u:retry:uf"),
                                           QStringLiteral("u:retry:uc")}));
}

// With no tasks at all, each bulk button has to answer with one alert of its own and leave the
// engines untouched.
TEST_F(TransferActionsTest, BulkActionsOnAnEmptyTabSayWhyAndDoNothing)
{
    openPage(1);
    AlertAnswerer answers;
    for (const char *name : {"downloadPauseAllButton", "downloadStartAllButton", "downloadDeleteAllButton"}) {
        // The count is taken before the click, so the wait ends only when this click's alert has
        // come up, and the three alerts are recorded in the order of the loop.
        const auto before = answers.shown.size();
        QTest::mouseClick(find<QPushButton>(QString::fromLatin1(name)), Qt::LeftButton);
        ASSERT_TRUE(tests::spinUntil([&] { return answers.shown.size() == before + 1; }));
    }
    // Each entry is the alert's title and its text, joined by "|".
    EXPECT_EQ(answers.shown, (QStringList{QStringLiteral("没有可暂停的任务|当前没有选中或没有下载任务可以暂停。"),
                                          QStringLiteral("没有可开始的任务|当前没有选中或没有下载任务可以开始。"),
                                          QStringLiteral("没有可删除的任务|当前没有选中或没有下载任务可以删除。")}));
    EXPECT_TRUE(engines->calls.isEmpty());
}

} // namespace
