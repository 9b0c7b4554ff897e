// The transfer page's actions on the window, offscreen: the context menus for the clicked row,
// what the menu items, row buttons and bulk buttons ask of the engines, the deletion of a download
// with its local data, the upload events, the reveal in the file manager and the error details of
// a failed folder download.
#include "tests/transferpages/transfer_page_fixture.h"

#include "model/AFFileNode.h"
#include "platform/ui/table_view.h"
#include "tests/support/screenshot.h"
#include "transferpages/AFTransferCellRules.h"
#include "transferpages/AFTransferEngineCalls.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine.h"
#include "upload/AFUploadManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

using namespace transferpagestest;

namespace {

// The engines as the page reaches them, with every call recorded as "d:start:name" (downloads)
// or "u:retry:name" (uploads); the calls go on to the real engines when `forward` is set.
class RecordingEngines : public AFTransferEngineCalls {
public:
    void callDownloadEngine(EngineCall call, const AFTransferTaskPtr &task) override
    {
        calls << QStringLiteral("d:%1:%2").arg(AFTransferActionRules::engineCallName(call), task->taskName());
        if (forward)
            AFTransferEngineCalls::callDownloadEngine(call, task);
    }
    void callUploadEngine(EngineCall call, const AFTransferTaskPtr &task) override
    {
        calls << QStringLiteral("u:%1:%2").arg(AFTransferActionRules::engineCallName(call), task->taskName());
        if (forward)
            AFTransferEngineCalls::callUploadEngine(call, task);
    }
    using AFTransferEngineCalls::callDownloadEngine;
    using AFTransferEngineCalls::callUploadEngine;
    QStringList calls;
    bool forward = false;
};

class TransferActionsTest : public TransferPageWithUploadsTest {
protected:
    void openPage(qint64 tab)
    {
        open();
        page().engines = engines;
        page().showItemInFileManager = [this](const QString &path) {
            shownItems << path;
            return fileManagerAnswers;
        };
        showPage(tab);
    }

    AFTransferTaskPtr addUpload(const QString &name, qint64 status)
    {
        const auto uploads = AFUploadManager::sharedManager();
        uploads->setMaxConcurrentUploads(0); // added tasks wait
        const QString path = tests::TempHome::path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        file.close();
        uploads->addUploadTask(name, path, QStringLiteral("0"), 0);
        const AFTransferTaskPtr task = uploads->getUploadTasks().last();
        task->setStatus(status);
        return task;
    }

    static AFTransferTaskPtr engineTask(const QString &name)
    {
        for (const AFTransferTaskPtr &task : AFTransferManager::sharedManager()->allTasks())
            if (task->taskName() == name)
                return task;
        return nullptr;
    }

    // The window starts what it finds waiting when it loads (and the stand-in address fails);
    // once that has settled, `arrange` gives the engine's tasks the state under test and the
    // download rows are rebuilt from them.
    void settle(const std::function<void()> &arrange)
    {
        tests::spinFor(1200ms);
        tests::spinUntil([] {
            for (const AFTransferTaskPtr &task : AFTransferManager::sharedManager()->allTasks())
                if (task->status() == AFTransferTask::Running || task->status() == AFTransferTask::Verifying)
                    return false;
            return true;
        }, 3s);
        arrange();
        window->refreshDownloadTable();
        tests::spinFor(50ms);
    }

    static AFTransferTaskPtr withChildren(const AFTransferTaskPtr &task, qint64 children, qint64 completed, qint64 failed)
    {
        task->setItemType(AFTransferTask::Folder);
        AFFileNodeList files;
        for (qint64 i = 0; i < children; ++i)
            files << AFFileNode::create(QStringLiteral("c%1").arg(i), QStringLiteral("0"), QStringLiteral("c%1.txt").arg(i));
        task->setChildFiles(files);
        task->setCompletedChildCount(completed);
        task->setFailedChildCount(failed);
        return task;
    }

    // The table's menu as it opens over `row` (below the last row when -1).
    QMenu *openMenu(const char *tableName, qint64 row)
    {
        platform::ui::TableView *t = table(tableName);
        if (!t)
            return nullptr;
        const int y = row >= 0 ? t->rowViewportPosition(int(row)) + 5 : t->viewport()->height() - 2;
        const QPoint pos(150, y);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, t->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(t->viewport(), &event);
        auto *menu = t->findChild<QMenu *>(QString::fromLatin1(tableName).replace(QStringLiteral("View"), QStringLiteral("ContextMenu")));
        return menu && menu->isVisible() ? menu : nullptr;
    }

    static QAction *item(QMenu *menu, const char *name) { return menu->findChild<QAction *>(QString::fromLatin1(name)); }

    QPushButton *rowButton(const char *tableName, qint64 row, const char *name)
    {
        platform::ui::TableView *t = table(tableName);
        QWidget *cell = t ? t->cellView(row, QStringLiteral("action")) : nullptr;
        return cell ? cell->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    }

    std::shared_ptr<RecordingEngines> engines = std::make_shared<RecordingEngines>();
    QStringList shownItems;
    bool fileManagerAnswers = true;
};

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
    settle([&] {
        for (const Case &c : cases)
            engineTask(QString::fromLatin1(c.name))->setStatus(c.status);
        withChildren(engineTask(QStringLiteral("folder")), 3, 0, 0);
    });
    AlertAnswerer answers; // "打开" of a file that is not there
    ASSERT_TRUE(tests::spinUntil([&] { return window->downloadDataArray().size() == int(std::size(cases)); }));
    const QVariantList rows = window->downloadDataArray();
    for (qint64 row = 0; row < rows.size(); ++row) {
        const QString name = rows.at(row).toMap().value(QStringLiteral("fileName")).toString();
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
        engines->calls.clear();
        shownItems.clear();
        if (first->isEnabled())
            first->trigger();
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
    for (const auto &c : cases)
        addUpload(QString::fromLatin1(c.name), c.status);
    openPage(0);
    ASSERT_TRUE(tests::spinUntil([&] { return window->uploadDataArray().size() == int(std::size(cases)); }));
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
        if (QPushButton *button = rowButton("uploadTableView", row, "transferRowStartPauseButton"); button && button->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(engines->calls.join(QLatin1Char(' ')), QString::fromLatin1(c.buttonCalls));
    }
}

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
        withChildren(engineTask(QStringLiteral("partial")), 2, 1, 1);
    });
    const AFTransferTaskPtr partial = engineTask(QStringLiteral("partial"));
    ASSERT_TRUE(tests::spinUntil([&] { return window->downloadDataArray().size() == 4; }));
    const QStringList names = texts(window->downloadDataArray(), QStringLiteral("fileName"));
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
    engineTask(QStringLiteral("running"))->setStatus(AFTransferTask::Paused);
    engines->calls.clear();
    window->pauseTransfer(row, true);
    EXPECT_TRUE(engines->calls.isEmpty());
    EXPECT_EQ(partial->status(), AFTransferTask::PartiallyCompleted) << "the row button leaves the task to the engine";
}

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
    ASSERT_TRUE(tests::spinUntil([&] { return window->downloadDataArray().size() == 5; }));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("downloadStartAllButton")), Qt::LeftButton);
    engines->calls.sort();
    EXPECT_EQ(engines->calls, (QStringList{QStringLiteral("d:start:f"), QStringLiteral("d:start:p"), QStringLiteral("d:start:w")}));
    engines->calls.clear();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("downloadPauseAllButton")), Qt::LeftButton);
    EXPECT_EQ(engines->calls, QStringList{QStringLiteral("d:pause:r")});

    // One checked row: only its task.
    const qint64 row = texts(window->downloadDataArray(), QStringLiteral("fileName")).indexOf(QStringLiteral("p"));
    QCheckBox *box = rowCheckbox(table("downloadTableView"), row);
    ASSERT_TRUE(box);
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_EQ(AFTransferCellRules::selectedCount(window->downloadDataArray()), 1);
    engines->calls.clear();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("downloadStartAllButton")), Qt::LeftButton);
    EXPECT_EQ(engines->calls, QStringList{QStringLiteral("d:start:p")});

    // Uploads: waiting and paused start, failed and cancelled retry, the others stay.
    for (const auto &[name, status] : {std::pair{"uw", 0}, {"up", 3}, {"uf", 5}, {"uc", 6}, {"ud", 4}, {"ur", 1}})
        addUpload(QString::fromLatin1(name), status);
    showPage(0);
    ASSERT_TRUE(tests::spinUntil([&] { return window->uploadDataArray().size() == 6; }));
    engines->calls.clear();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("uploadStartAllButton")), Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return engines->calls.size() == 4; }));
    EXPECT_EQ(engines->calls, (QStringList{QStringLiteral("u:start:uw"), QStringLiteral("u:start:up"), QStringLiteral("u:retry:uf"),
                                           QStringLiteral("u:retry:uc")}));
}

TEST_F(TransferActionsTest, BulkActionsOnAnEmptyTabSayWhyAndDoNothing)
{
    openPage(1);
    AlertAnswerer answers;
    for (const char *name : {"downloadPauseAllButton", "downloadStartAllButton", "downloadDeleteAllButton"}) {
        const auto before = answers.shown.size();
        QTest::mouseClick(find<QPushButton>(QString::fromLatin1(name)), Qt::LeftButton);
        ASSERT_TRUE(tests::spinUntil([&] { return answers.shown.size() == before + 1; }));
    }
    EXPECT_EQ(answers.shown, (QStringList{QStringLiteral("没有可暂停的任务|当前没有选中或没有下载任务可以暂停。"),
                                          QStringLiteral("没有可开始的任务|当前没有选中或没有下载任务可以开始。"),
                                          QStringLiteral("没有可删除的任务|当前没有选中或没有下载任务可以删除。")}));
    EXPECT_TRUE(engines->calls.isEmpty());
}

// Answers the delete confirmations with "删除" (the alerts after them with their one button),
// ticking "同时删除本地文件" first when asked to.
class DeleteAnswerer : public AlertAnswerer {
public:
    explicit DeleteAnswerer(bool tickLocal) : AlertAnswerer(QStringLiteral("删除"))
    {
        prepare = [this, tickLocal](QMessageBox *box) {
            if (auto *check = box->findChild<QCheckBox *>(QStringLiteral("deleteLocalFileCheckbox"))) {
                hadCheckbox = check->text() == QStringLiteral("同时删除本地文件") && !check->isChecked() && check->size() == QSize(200, 20);
                check->setChecked(tickLocal);
            }
        };
    }
    bool hadCheckbox = false;
};

TEST_F(TransferActionsTest, DeletingADownloadKeepsOrRemovesItsLocalData)
{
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
        const QString path = downloads + QStringLiteral("/") + QString::fromLatin1(c.what).remove(QLatin1Char(','));
        if (c.folder) {
            QDir().mkpath(path + QStringLiteral("/sub"));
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
        ASSERT_TRUE(tests::spinUntil([&] { return window->downloadDataArray().size() == 1; }));
        DeleteAnswerer answers(c.tick);
        QMenu *menu = openMenu("downloadTableView", 0);
        ASSERT_TRUE(menu);
        item(menu, "downloadMenuDelete")->trigger();
        menu->hide();
        ASSERT_TRUE(tests::spinUntil([&] { return !AFTransferManager::sharedManager()->taskWithID(task->taskID()); }));
        EXPECT_TRUE(answers.hadCheckbox);
        EXPECT_EQ(answers.shown.value(0), QStringLiteral("确认删除|确定要删除下载任务 \"%1\" 吗？").arg(QString::fromLatin1(c.what)));
        if (c.tick)
            EXPECT_TRUE(tests::spinUntil([&] { return !QFileInfo::exists(path); }));
        else
            tests::spinFor(300ms);
        EXPECT_EQ(QFileInfo::exists(path), !c.tick);
        ASSERT_TRUE(tests::spinUntil([&] { return window->downloadDataArray().isEmpty(); }));
    }
}

TEST_F(TransferActionsTest, ARunningFolderDownloadDeletedWithItsFilesLeavesNothing)
{
    engines->forward = true;
    const QString folder = tests::TempHome::path() + QStringLiteral("/dl/album");
    QDir().mkpath(folder);
    addDownload(QStringLiteral("album"), AFTransferTask::Running);
    openPage(1);
    AFTransferTaskPtr task;
    settle([&] {
        task = engineTask(QStringLiteral("album"));
        task->setLocalPath(folder);
        withChildren(task, 50, 0, 0);
        task->setStatus(AFTransferTask::Running);
    });
    // Its children keep writing into the folder until the engine has stopped the task.
    int written = 0;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        if (task->status() != AFTransferTask::Running)
            return;
        QFile(folder + QStringLiteral("/c%1.txt").arg(written++)).open(QIODevice::WriteOnly);
    });
    writer.start(1);
    ASSERT_TRUE(tests::spinUntil([&] { return window->downloadDataArray().size() == 1 && written > 3; }));
    DeleteAnswerer answers(true);
    QMenu *menu = openMenu("downloadTableView", 0);
    ASSERT_TRUE(menu);
    item(menu, "downloadMenuDelete")->trigger();
    menu->hide();
    ASSERT_TRUE(tests::spinUntil([&] { return !QFileInfo::exists(folder); }));
    tests::spinFor(100ms);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing written back after the deletion";
    EXPECT_FALSE(AFTransferManager::sharedManager()->taskWithID(task->taskID()));
    EXPECT_TRUE(engines->calls.contains(QStringLiteral("d:remove:album")));
}

TEST_F(TransferActionsTest, AFailedLocalDeletionIsShownAfterTheTaskIsGone)
{
    engines->forward = true;
    open();
    page().engines = engines;
    // The download folder itself as a task's path: the deletion refuses it.
    const QString downloads = AFDataCenter::sharedDataCenter()->downloadPath();
    QDir().mkpath(downloads);
    QFile(downloads + QStringLiteral("/other.bin")).open(QIODevice::WriteOnly);
    addDownload(QStringLiteral("whole"), AFTransferTask::Completed);
    showPage(1);
    const AFTransferTaskPtr task = engineTask(QStringLiteral("whole"));
    ASSERT_TRUE(task);
    task->setLocalPath(downloads);
    task->setItemType(AFTransferTask::Folder);
    ASSERT_TRUE(tests::spinUntil([&] { return window->downloadDataArray().size() == 1; }));
    DeleteAnswerer answers(true);
    QMenu *menu = openMenu("downloadTableView", 0);
    ASSERT_TRUE(menu);
    item(menu, "downloadMenuDelete")->trigger();
    menu->hide();
    ASSERT_TRUE(tests::spinUntil([&] { return answers.shown.size() == 2; }));
    EXPECT_TRUE(answers.shown.at(1).startsWith(QStringLiteral("本地文件删除失败|任务 \"whole\" 已删除")));
    EXPECT_FALSE(AFTransferManager::sharedManager()->taskWithID(task->taskID()));
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("/other.bin")));
}

TEST_F(TransferActionsTest, RevealingADownloadThatMovedAway)
{
    const QString folder = tests::TempHome::path() + QStringLiteral("/dl");
    QDir().mkpath(folder);
    QFile(folder + QStringLiteral("/here.txt")).open(QIODevice::WriteOnly);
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
    settle([&] {
        for (const auto &c : cases)
            engineTask(QString::fromLatin1(c.name))->setLocalPath(c.path);
    });
    ASSERT_TRUE(tests::spinUntil([&] { return window->downloadDataArray().size() == int(std::size(cases)); }));
    const QStringList names = texts(window->downloadDataArray(), QStringLiteral("fileName"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AlertAnswerer answers;
        shownItems.clear();
        opened.clear();
        fileManagerAnswers = c.fileManagerAnswers;
        QMenu *menu = openMenu("downloadTableView", names.indexOf(QString::fromLatin1(c.name)));
        ASSERT_TRUE(menu);
        item(menu, "downloadMenuLocation")->trigger();
        menu->hide();
        tests::spinFor(50ms);
        EXPECT_EQ(shownItems, c.shown);
        QStringList openedPaths;
        for (const QUrl &url : std::as_const(opened))
            openedPaths << url.toLocalFile();
        EXPECT_EQ(openedPaths, c.opened);
        const QString expected = QString::fromUtf8(c.alert);
        if (expected.isEmpty())
            EXPECT_TRUE(answers.shown.isEmpty());
        else
            EXPECT_TRUE(answers.shown.value(0).startsWith(expected)) << answers.shown.value(0).toStdString();
    }
}

TEST_F(TransferActionsTest, UploadEventsKeepTheTabInStepOncePerWindow)
{
    addUpload(QStringLiteral("a"), 0);
    addUpload(QStringLiteral("b"), 0);
    openPage(0);
    ASSERT_TRUE(tests::spinUntil([&] { return window->uploadDataArray().size() == 2; }));
    const int observers = center.observerCount();
    window->registerUploadManagerNotifications();
    window->registerUploadManagerNotifications();
    EXPECT_EQ(center.observerCount(), observers) << "registering again registers nothing more";

    QTest::mouseClick(rowCheckbox(table("uploadTableView"), 0), Qt::LeftButton);
    ASSERT_EQ(checks(window->uploadDataArray()), (QList<bool>{true, false}));
    const AFTransferTaskPtr first = AFUploadManager::sharedManager()->getUploadTasks().first();
    center.post(AFUploadManagerTaskUpdatedNotification, nullptr, {{AFUploadManagerTaskKey, QVariant::fromValue(first)}});
    tests::spinFor(50ms);
    EXPECT_EQ(checks(window->uploadDataArray()), (QList<bool>{true, false})) << "a single-row update keeps the check";
    center.post(QStringLiteral("TestUploadNotification"), nullptr, {{QStringLiteral("test"), QStringLiteral("value")}});
    tests::spinFor(50ms);
    EXPECT_EQ(checks(window->uploadDataArray()), (QList<bool>{true, false})) << "the test notification causes nothing";
    for (const QString &name : {AFUploadManagerTaskAddedNotification, AFUploadManagerTaskFailedNotification,
                                AFUploadManagerTaskRemovedNotification}) {
        SCOPED_TRACE(name.toStdString());
        QTest::mouseClick(rowCheckbox(table("uploadTableView"), 1), Qt::LeftButton);
        ASSERT_GE(AFTransferCellRules::selectedCount(window->uploadDataArray()), 1);
        center.post(name, nullptr, {{AFUploadManagerTaskKey, QVariant::fromValue(first)}});
        EXPECT_TRUE(tests::spinUntil([&] { return AFTransferCellRules::selectedCount(window->uploadDataArray()) == 0; }));
    }

    // A second window gets the events; the first, destroyed, none (its observers went with it).
    window.reset();
    EXPECT_LT(center.observerCount(), observers);
    open();
    showPage(0);
    ASSERT_TRUE(tests::spinUntil([&] { return window->uploadDataArray().size() == 2; }));
    QTest::mouseClick(rowCheckbox(table("uploadTableView"), 0), Qt::LeftButton);
    ASSERT_EQ(AFTransferCellRules::selectedCount(window->uploadDataArray()), 1);
    center.post(AFUploadManagerTaskAddedNotification, nullptr, {{AFUploadManagerTaskKey, QVariant::fromValue(first)}});
    EXPECT_TRUE(tests::spinUntil([&] { return AFTransferCellRules::selectedCount(window->uploadDataArray()) == 0; }));
}

TEST_F(TransferActionsTest, TheDriveListRefreshesAfterAnUploadOnlyOnAFolderListing)
{
    open();
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    page().after = [&](std::chrono::milliseconds delay, std::function<void()> work) { timers.emplace_back(delay, std::move(work)); };
    EXPECT_TRUE(window->driveShowsFolderListing());
    center.post(AFUploadManagerTaskCompletedNotification, nullptr, {});
    ASSERT_TRUE(tests::spinUntil([&] { return !timers.empty(); }));
    EXPECT_EQ(timers.front().first, std::chrono::milliseconds(2000));
    center.post(AFUploadManagerTaskCompletedNotification, nullptr, {});
    tests::spinFor(50ms);
    EXPECT_EQ(timers.size(), 1u) << "a completion during the sequence joins it";

    // On the transfer page no refresh starts.
    window->showTransmissionPage();
    tests::spinFor(50ms);
    EXPECT_FALSE(window->driveShowsFolderListing());
    std::exchange(timers, {}).front().second(); // the sequence's first reload finds no folder listing and ends
    center.post(AFUploadManagerTaskCompletedNotification, nullptr, {});
    tests::spinFor(50ms);
    EXPECT_TRUE(timers.empty());
}

TEST_F(TransferActionsTest, AFailedFolderDownloadExplainsItselfAndRetries)
{
    addDownload(QStringLiteral("相册"), AFTransferTask::Failed);
    openPage(1);
    AFTransferTaskPtr task;
    settle([&] { task = withChildren(engineTask(QStringLiteral("相册")), 3, 1, 2); });
    AFChildErrorMap errors;
    errors.insert(QStringLiteral("c0"), platform::Error(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("超时")));
    errors.insert(QStringLiteral("c1"), platform::Error(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("超时")));
    task->setChildFileErrors(errors);
    {
        AlertAnswerer answers(QStringLiteral("重试失败文件"));
        window->transferManagerDidFailTask(task);
        ASSERT_TRUE(tests::spinUntil([&] { return answers.shown.size() == 2; }));
        EXPECT_EQ(answers.shown.at(0), QStringLiteral("文件夹下载错误详情|文件夹下载任务：相册\n\n📊 总体统计：\n• 总文件数：3\n"
                                                      "• 成功下载：1\n• 下载失败：2\n\n❌ 失败文件详情：\n"
                                                      "\n🔸 NSURLErrorDomain (-1001)：\n  - c0.txt\n  - c1.txt\n"));
        EXPECT_EQ(answers.shown.at(1), QStringLiteral("重试已启动|正在重试文件夹 \"相册\" 中的失败文件..."));
        EXPECT_EQ(engines->calls, QStringList{QStringLiteral("d:retry:相册")});
    }
    AlertAnswerer answers(QStringLiteral("查看详细日志"));
    window->showFolderDownloadErrorDetails(task);
    QWidget *log = nullptr;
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
    QPointer<QWidget> watched(log);
    log->close();
    EXPECT_TRUE(tests::spinUntil([&] { return watched.isNull(); })) << "the log window is deleted on close";
}

} // namespace
