// The transfer page's actions on the window, offscreen: the deletion of a download with its local
// data, the reveal in the file manager, the upload events and the error details of a failed
// folder download.
#include "tests/transferpages/transfer_actions_fixture.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"

#include "tests/support/alert_answerer.h"

using namespace transferpagestest;

namespace {

// Answers the delete confirmations with "删除" (the alerts after them with their one button),
// ticking "同时删除本地文件" first when asked to.
class DeleteAnswerer : public tests::AlertAnswerer {
public:
    explicit DeleteAnswerer(bool tickLocal) : tests::AlertAnswerer(QStringLiteral("删除"))
    {
        // The handler only inspects and prepares the box. Returning AsUsual leaves the pressing of
        // the button to the base class.
        handler = [this, tickLocal](QMessageBox *box) {
            if (auto *check = box->findChild<QCheckBox *>(QStringLiteral("deleteLocalFileCheckbox"))) {
                // The state is read before the box is ticked, because the check includes that it
                // starts unticked. Alerts without this checkbox skip the block, so they do not
                // overwrite the result from the confirmation.
                hadCheckbox = check->text() == QStringLiteral("同时删除本地文件") && !check->isChecked() && check->size() == QSize(200, 20);
                check->setChecked(tickLocal);
            }
            return Handling::AsUsual;
        };
    }
    // Stays false when no confirmation with the checkbox has appeared, so a test can tell that
    // case from a correct box.
    bool hadCheckbox = false;
};

// Runs three deletions through the context menu in one window and checks the task, the
// confirmation text and the data on disk for each. Only the tick decides whether the local data
// goes.
TEST_F(TransferActionsTest, DeletingADownloadKeepsOrRemovesItsLocalData)
{
    // The test waits for the task to leave the shared manager, so the calls have to take effect
    // there and not just be recorded.
    engines->forward = true;
    const QString downloads = tests::TempHome::path() + QStringLiteral("/dl");
    QDir().mkpath(downloads);
    const struct {
        const char *what;
        bool folder;
        bool tick;
    } cases[] = {{"file, box off", false, false}, {"file, box on", false, true}, {"folder, box on", true, true}};
    open();
    page().engines = engines;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The comma is dropped from the name, so "file, box off" becomes "file box off". Each case
        // has its own path, and the file kept by the first cannot disturb the later ones.
        const QString path = downloads + QStringLiteral("/") + QString::fromLatin1(c.what).remove(QLatin1Char(','));
        if (c.folder) {
            QDir().mkpath(path + QStringLiteral("/sub"));
            // Opening a temporary QFile for writing creates an empty file, which is closed when
            // the temporary is destroyed. It sits in a subfolder, so the removal has to be
            // recursive.
            QFile(path + QStringLiteral("/sub/a.txt")).open(QIODevice::WriteOnly);
        } else {
            QFile(path).open(QIODevice::WriteOnly);
        }
        addDownload(QString::fromLatin1(c.what), AFTransferTask::Completed);
        showPage(1);
        const AFTransferTaskPtr task = engineTask(QString::fromLatin1(c.what));
        ASSERT_TRUE(task);
        task->setLocalPath(path);
        if (c.folder)
            task->setItemType(AFTransferTask::Folder);
        // Waiting for exactly one row works because each case ends by waiting for an empty list.
        // Row 0 is then certain to be this case's download.
        ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == 1; }));
        DeleteAnswerer answers(c.tick);
        QMenu *menu = openMenu("downloadTableView", 0);
        ASSERT_TRUE(menu);
        item(menu, "downloadMenuDelete")->trigger();
        menu->hide();
        // The shared pointer held here keeps the task usable for its ID after the manager has let
        // go of it.
        ASSERT_TRUE(tests::spinUntil([&] { return !AFTransferManager::sharedManager()->taskWithID(task->taskID()); }));
        EXPECT_TRUE(answers.hadCheckbox);
        EXPECT_EQ(answers.shown.value(0), QStringLiteral("确认删除|确定要删除下载任务 \"%1\" 吗？").arg(QString::fromLatin1(c.what)));
        if (c.tick) {
            // The files may go later than the task does, so their removal is waited for
            // separately.
            EXPECT_TRUE(tests::spinUntil([&] { return !QFileInfo::exists(path); }));
        } else {
            // That nothing happens cannot be waited for, so a fixed pause gives a wrong deletion
            // time to show up.
            tests::spinFor(300ms);
        }
        EXPECT_EQ(QFileInfo::exists(path), !c.tick);
        ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().isEmpty(); }));
    }
}

// Deletes a folder while files are still being added to it. The removal has to come after the
// engine has stopped the task, or a new file could appear in a folder that is just being emptied.
TEST_F(TransferActionsTest, ARunningFolderDownloadDeletedWithItsFilesLeavesNothing)
{
    engines->forward = true;
    const QString folder = tests::TempHome::path() + QStringLiteral("/dl/album");
    QDir().mkpath(folder);
    addDownload(QStringLiteral("album"), AFTransferTask::Running);
    openPage(1);
    AFTransferTaskPtr task;
    // The task is fetched and prepared inside the settle step: a local path, fifty unfinished
    // children and the running status that the writer below depends on.
    settle([&] {
        task = engineTask(QStringLiteral("album"));
        task->setLocalPath(folder);
        withChildren(task, 50, 0, 0);
        task->setStatus(AFTransferTask::Running);
    });
    // Its children keep writing into the folder until the engine has stopped the task.
    int written = 0;
    // Declared after the objects its callback refers to, so it is destroyed before them and cannot
    // fire on a dead reference.
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        // The writer goes by the task's status alone. It falls silent once the status leaves
        // Running, whether or not the folder still exists.
        if (task->status() != AFTransferTask::Running)
            return;
        // This creates c0.txt, c1.txt and so on, but QFile does not create a parent folder, so a
        // write after the removal cannot bring the folder back by itself.
        QFile(folder + QStringLiteral("/c%1.txt").arg(written++)).open(QIODevice::WriteOnly);
    });
    writer.start(1);
    // At least four writes must have been tried, so the deletion starts with the writer
    // demonstrably at work.
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == 1 && written > 3; }));
    DeleteAnswerer answers(true);
    QMenu *menu = openMenu("downloadTableView", 0);
    ASSERT_TRUE(menu);
    item(menu, "downloadMenuDelete")->trigger();
    menu->hide();
    ASSERT_TRUE(tests::spinUntil([&] { return !QFileInfo::exists(folder); }));
    // The writer's timer is still active during this pause, which gives a late write the chance to
    // happen before the folder is checked again.
    tests::spinFor(100ms);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing written back after the deletion";
    EXPECT_FALSE(AFTransferManager::sharedManager()->taskWithID(task->taskID()));
    // Only the presence of the removal is checked, so other recorded calls do not matter.
    EXPECT_TRUE(engines->calls.contains(QStringLiteral("d:remove:album")));
}

// A refused file deletion must not bring the task back: the task goes, the data stays, and the
// user is told in a second alert.
TEST_F(TransferActionsTest, AFailedLocalDeletionIsShownAfterTheTaskIsGone)
{
    engines->forward = true;
    open();
    page().engines = engines;
    // The download folder itself as a task's path: the deletion refuses it.
    const QString downloads = AFDataCenter::sharedDataCenter()->downloadPath();
    QDir().mkpath(downloads);
    // This file stands for unrelated downloads in the same folder and has to survive the attempt.
    QFile(downloads + QStringLiteral("/other.bin")).open(QIODevice::WriteOnly);
    addDownload(QStringLiteral("whole"), AFTransferTask::Completed);
    showPage(1);
    const AFTransferTaskPtr task = engineTask(QStringLiteral("whole"));
    ASSERT_TRUE(task);
    task->setLocalPath(downloads);
    task->setItemType(AFTransferTask::Folder);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == 1; }));
    DeleteAnswerer answers(true);
    QMenu *menu = openMenu("downloadTableView", 0);
    ASSERT_TRUE(menu);
    item(menu, "downloadMenuDelete")->trigger();
    menu->hide();
    // The first alert is the confirmation and the second the failure report, which comes without
    // any further action from the test.
    ASSERT_TRUE(tests::spinUntil([&] { return answers.shown.size() == 2; }));
    // Only the beginning is compared, leaving the rest of the message free.
    EXPECT_TRUE(answers.shown.at(1).startsWith(QStringLiteral("本地文件删除失败|任务 \"whole\" 已删除")));
    EXPECT_FALSE(AFTransferManager::sharedManager()->taskWithID(task->taskID()));
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("/other.bin")));
}

// Walks through the fallbacks of revealing a file: show the item, else open its folder, else
// report that neither was found. Each case lists what the file manager was asked, which folders
// were opened and how the alert begins.
TEST_F(TransferActionsTest, RevealingADownloadThatMovedAway)
{
    const QString folder = tests::TempHome::path() + QStringLiteral("/dl");
    QDir().mkpath(folder);
    QFile(folder + QStringLiteral("/here.txt")).open(QIODevice::WriteOnly);
    // With "no file manager" the item is still asked for first, and its folder opens only after
    // that fails. For "moved" the parent folder exists, so it opens along with an alert. For "all
    // gone" the parent "nowhere" does not exist either, so only the alert remains.
    const struct {
        const char *name;
        QString path;
        bool fileManagerAnswers;
        QStringList shown;    // items the file manager was asked to show
        QStringList opened;   // folders opened
        const char *alert;
    } cases[] = {
        {"here", folder + QStringLiteral("/here.txt"), true, {folder + QStringLiteral("/here.txt")}, {}, ""},
        {"no file manager", folder + QStringLiteral("/here.txt"), false, {folder + QStringLiteral("/here.txt")}, {folder}, ""},
        {"a folder", folder, true, {}, {folder}, ""},
        {"moved", folder + QStringLiteral("/gone.txt"), true, {}, {folder}, "文件不存在|文件 \"moved\" 不存在，已打开其所在文件夹"},
        {"all gone", folder + QStringLiteral("/nowhere/gone.txt"), true, {}, {},
         "无法打开文件位置|找不到文件或文件夹：\n"},
    };
    for (const auto &c : cases)
        addDownload(QString::fromLatin1(c.name), AFTransferTask::Completed);
    openPage(1);
    // The paths are set on the engine's tasks after the page is open, and the names then give each
    // case its row.
    settle([&] {
        for (const auto &c : cases)
            engineTask(QString::fromLatin1(c.name))->setLocalPath(c.path);
    });
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == int(std::size(cases)); }));
    const QStringList names = texts(window->page<AFTransferPage>().downloadDataArray(), QStringLiteral("fileName"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AlertAnswerer answers;
        // The two records outlive a single case, so they are emptied before each trigger, and the
        // file manager's answer is set before it too.
        shownItems.clear();
        opened.clear();
        fileManagerAnswers = c.fileManagerAnswers;
        QMenu *menu = openMenu("downloadTableView", names.indexOf(QString::fromLatin1(c.name)));
        ASSERT_TRUE(menu);
        item(menu, "downloadMenuLocation")->trigger();
        menu->hide();
        // Some cases expect no alert, which leaves nothing to wait for, so all of them get the
        // same short pause.
        tests::spinFor(50ms);
        EXPECT_EQ(shownItems, c.shown);
        QStringList openedPaths;
        for (const QUrl &url : std::as_const(opened))
            openedPaths << url.toLocalFile();
        EXPECT_EQ(openedPaths, c.opened);
        const QString expected = QString::fromUtf8(c.alert);
        // An empty expectation needs its own branch, because every string starts with the empty
        // string and the prefix check would accept any alert.
        if (expected.isEmpty()) {
            EXPECT_TRUE(answers.shown.isEmpty());
        } else {
            EXPECT_TRUE(answers.shown.value(0).startsWith(expected)) << answers.shown.value(0).toStdString();
        }
    }
}

// Uses the check marks as a probe for what an event does: a refill of the table clears them, while
// an update of a single row leaves them in place.
TEST_F(TransferActionsTest, UploadEventsKeepTheTabInStepOncePerWindow)
{
    addUpload(QStringLiteral("a"), 0);
    addUpload(QStringLiteral("b"), 0);
    openPage(0);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().uploadDataArray().size() == 2; }));
    ASSERT_TRUE(settleTable(table("uploadTableView"))); // a refill still under way would drop the check below
    // The count with one window open is the baseline, both for the repeated registration and for
    // the loss of observers when the window goes.
    const int observers = center.observerCount();
    window->page<AFTransferPage>().registerUploadManagerNotifications();
    window->page<AFTransferPage>().registerUploadManagerNotifications();
    EXPECT_EQ(center.observerCount(), observers) << "registering again registers nothing more";

    QTest::mouseClick(rowCheckbox(table("uploadTableView"), 0), Qt::LeftButton);
    ASSERT_EQ(checks(window->page<AFTransferPage>().uploadDataArray()), (QList<bool>{true, false}));
    const AFTransferTaskPtr first = AFUploadManager::sharedManager()->getUploadTasks().first();
    center.post(AFUploadManagerTaskUpdatedNotification, nullptr, {{AFUploadManagerTaskKey, QVariant::fromValue(first)}});
    tests::spinFor(50ms);
    EXPECT_EQ(checks(window->page<AFTransferPage>().uploadDataArray()), (QList<bool>{true, false})) << "a single-row update keeps the check";
    center.post(QStringLiteral("TestUploadNotification"), nullptr, {{QStringLiteral("test"), QStringLiteral("value")}});
    tests::spinFor(50ms);
    EXPECT_EQ(checks(window->page<AFTransferPage>().uploadDataArray()), (QList<bool>{true, false})) << "the test notification causes nothing";
    for (const QString &name : {AFUploadManagerTaskAddedNotification, AFUploadManagerTaskFailedNotification,
                                AFUploadManagerTaskRemovedNotification}) {
        SCOPED_TRACE(name.toStdString());
        // The refill of the previous round has cleared the checks, so a new one is set each time.
        // In the first round row 0 is still checked from above, giving two selected rows, hence
        // "at least one".
        QTest::mouseClick(rowCheckbox(table("uploadTableView"), 1), Qt::LeftButton);
        ASSERT_GE(AFTransferCellRules::selectedCount(window->page<AFTransferPage>().uploadDataArray()), 1);
        center.post(name, nullptr, {{AFUploadManagerTaskKey, QVariant::fromValue(first)}});
        EXPECT_TRUE(tests::spinUntil([&] { return AFTransferCellRules::selectedCount(window->page<AFTransferPage>().uploadDataArray()) == 0; }));
    }

    // A second window gets the events; the first, destroyed, none (its observers went with it).
    window.reset();
    // Fewer observers than the baseline shows that the destroyed window took its registrations
    // along.
    EXPECT_LT(center.observerCount(), observers);
    open();
    showPage(0);
    // No uploads are added again: the two tasks live in the shared manager and outlast the window.
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().uploadDataArray().size() == 2; }));
    QTest::mouseClick(rowCheckbox(table("uploadTableView"), 0), Qt::LeftButton);
    ASSERT_EQ(AFTransferCellRules::selectedCount(window->page<AFTransferPage>().uploadDataArray()), 1);
    center.post(AFUploadManagerTaskAddedNotification, nullptr, {{AFUploadManagerTaskKey, QVariant::fromValue(first)}});
    // The cleared check shows that the new window registered for the events itself.
    EXPECT_TRUE(tests::spinUntil([&] { return AFTransferCellRules::selectedCount(window->page<AFTransferPage>().uploadDataArray()) == 0; }));
}

// Replaces the page's delayed calls with a list, so the refresh sequence can be inspected and
// advanced by hand without real waiting.
TEST_F(TransferActionsTest, TheDriveListRefreshesAfterAnUploadOnlyOnAFolderListing)
{
    open();
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    // Each request is stored with its delay and does not run until the test calls it.
    page().after = [&](std::chrono::milliseconds delay, std::function<void()> work) { timers.emplace_back(delay, std::move(work)); };
    EXPECT_TRUE(window->driveShowsFolderListing());
    center.post(AFUploadManagerTaskCompletedNotification, nullptr, {});
    ASSERT_TRUE(tests::spinUntil([&] { return !timers.empty(); }));
    EXPECT_EQ(timers.front().first, std::chrono::milliseconds(2000));
    center.post(AFUploadManagerTaskCompletedNotification, nullptr, {});
    tests::spinFor(50ms);
    // The second completion must not add a timer of its own while the first is still pending.
    EXPECT_EQ(timers.size(), 1u) << "a completion during the sequence joins it";

    // On the transfer page no refresh starts.
    window->showTransmissionPage();
    tests::spinFor(50ms);
    EXPECT_FALSE(window->driveShowsFolderListing());
    // The exchange empties the list before the callback runs, so anything it scheduled would land
    // in the fresh list. The old list lives until the end of the statement, which keeps the
    // callback valid while it runs. Ending the sequence matters, because a completion during it
    // would just join and prove nothing.
    std::exchange(timers, {}).front().second(); // the sequence's first reload finds no folder listing and ends
    center.post(AFUploadManagerTaskCompletedNotification, nullptr, {});
    tests::spinFor(50ms);
    // An empty list covers both points: the callback scheduled no further reload, and the new
    // completion started no new sequence.
    EXPECT_TRUE(timers.empty());
}

// Takes the two ways out of the error details in turn: retrying the failed files, then opening the
// detailed log in a window of its own.
TEST_F(TransferActionsTest, AFailedFolderDownloadExplainsItselfAndRetries)
{
    addDownload(QStringLiteral("相册"), AFTransferTask::Failed);
    openPage(1);
    AFTransferTaskPtr task;
    // Three children, one downloaded and two failed, are the numbers that return in the statistics
    // of the alert.
    settle([&] { task = withChildren(engineTask(QStringLiteral("相册")), 3, 1, 2); });
    AFChildErrorMap errors;
    // Both errors share a domain and a code, so the alert must list the two files under one
    // heading instead of two.
    errors.insert(QStringLiteral("c0"), platform::Error(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("超时")));
    errors.insert(QStringLiteral("c1"), platform::Error(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("超时")));
    task->setChildFileErrors(errors);
    {
        AlertAnswerer answers(QStringLiteral("重试失败文件"));
        // The failure is reported by calling the page directly, and the details are expected to
        // appear on their own.
        window->page<AFTransferPage>().transferManagerDidFailTask(task);
        ASSERT_TRUE(tests::spinUntil([&] { return answers.shown.size() == 2; }));
        EXPECT_EQ(answers.shown.at(0), QStringLiteral("文件夹下载错误详情|文件夹下载任务：相册\n\n📊 总体统计：\n• 总文件数：3\n"
                                                      "• 成功下载：1\n• 下载失败：2\n\n❌ 失败文件详情：\n"
                                                      "\n🔸 NSURLErrorDomain (-1001)：\n  - c0.txt\n  - c1.txt\n"));
        EXPECT_EQ(answers.shown.at(1), QStringLiteral("重试已启动|正在重试文件夹 \"相册\" 中的失败文件..."));
        // Choosing the retry must ask the engine exactly once, for the whole folder task and not
        // for each failed child.
        EXPECT_EQ(engines->calls, QStringList{QStringLiteral("d:retry:相册")});
    }
    // The earlier answerer ended with its block, so from here the alert is answered with the log
    // button alone.
    AlertAnswerer answers(QStringLiteral("查看详细日志"));
    window->page<AFTransferPage>().showFolderDownloadErrorDetails(task);
    QWidget *log = nullptr;
    // The log is looked for among the visible top-level windows, since the call that opens it
    // hands back no pointer to it.
    ASSERT_TRUE(tests::spinUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("folderDownloadLogWindow") && w->isVisible())
                log = w;
        return log != nullptr;
    }));
    EXPECT_EQ(log->windowTitle(), QStringLiteral("文件夹下载日志 - 相册"));
    EXPECT_EQ(log->size(), QSize(600, 400));
    EXPECT_EQ(log->minimumSize(), QSize(400, 300));
    auto *text = log->findChild<QPlainTextEdit *>(QStringLiteral("folderDownloadLogText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("文件夹下载详细日志\n任务名称：相册\n")));
    tests::screenshot(log, QStringLiteral("folder-download-log"));
    // A QPointer turns null when its object is destroyed, so the deletion can be observed without
    // touching a dangling pointer.
    QPointer<QWidget> watched(log);
    log->close();
    EXPECT_TRUE(tests::spinUntil([&] { return watched.isNull(); })) << "the log window is deleted on close";
}

} // namespace
