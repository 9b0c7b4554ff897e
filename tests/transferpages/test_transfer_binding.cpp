// The transfer page's row arrays following the two engines: rebuilds, refills and single-row
// updates with the checks they keep or drop, the documented next-turn order, the reload handler's
// start of waiting downloads, and a real download and upload against the stand-in shown live.
#include "tests/transferpages/transfer_page_fixture.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"

#include "model/AFFileNode.h"
#include "net/AFNetTestSeams.h"
#include "platform/ui/table_view.h"
#include "tools/standin/download_host.h"
#include "transferpages/AFTransferDrawnCells.h"
#include "tools/standin/endpoints_upload.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine.h"
#include "upload/AFUploadManager.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace transferpagestest;

namespace {

class TransferBindingTest : public TransferPageWithUploadsTest {
protected:
    // The stand-in's download host, with its content folder in place.
    std::shared_ptr<standin::DownloadHost> downloadHost()
    {
        QDir().mkpath(service.state().dataFolder + QStringLiteral("/downloads"));
        return standin::DownloadHost::of(service);
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = tests::TempHome::path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(TransferBindingTest, DownloadChecksStayWithTheirTasksThroughRefillsUpdatesAndRebuilds)
{
    open();
    QList<AFTransferTaskPtr> tasks = showThreeDownloads();
    platform::ui::TableView *downloads = table("downloadTableView");
    ASSERT_TRUE(downloads);
    ASSERT_EQ(window->page<AFTransferPage>().downloadDataArray().size(), 3);
    QTest::mouseClick(rowCheckbox(downloads, 1), Qt::LeftButton);
    ASSERT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{false, true, false}));

    // The refill keeps the check by task.
    window->page<AFTransferPage>().refreshDownloadList();
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{false, true, false})) << "nothing before the next turn";
    oneTurn();
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{false, true, false}));

    // A single-row update keeps it too, and shows the task's new state.
    tasks[1]->setStatus(AFTransferTask::Paused);
    window->page<AFTransferPage>().transferManagerDidUpdateTask(tasks[1]);
    oneTurn();
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{false, true, false}));
    EXPECT_EQ(texts(window->page<AFTransferPage>().downloadDataArray(), QStringLiteral("statusText")).at(1), QStringLiteral("已暂停"));

    // A full rebuild keeps the check with its task: after the first task goes, the checked task is
    // row 0 and the third task (now row 1) stays unchecked.
    AFTransferManager::sharedManager()->removeTask(tasks[0]);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == 2; }));
    tests::spinFor(20ms);
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{true, false}));
    EXPECT_EQ(downloads->selectedRows(), (QList<qint64>{0}));
    EXPECT_EQ(texts(window->page<AFTransferPage>().downloadDataArray(), QStringLiteral("taskID")).at(0), tasks[1]->taskID());
    // Removing an unchecked task below leaves the check where it is.
    AFTransferManager::sharedManager()->removeTask(tasks[2]);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == 1; }));
    tests::spinFor(20ms);
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{true}));
    EXPECT_EQ(downloads->selectedRows(), (QList<qint64>{0}));
    // The rebuild of every task (the reload after a login) keeps it too.
    window->page<AFTransferPage>().refreshDownloadTable();
    oneTurn();
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{true}));
    EXPECT_EQ(downloads->selectedRows(), (QList<qint64>{0}));
}

TEST_F(TransferBindingTest, FilesAddedToTheDownloadListBecomeRowsOfNoTaskOnePerTurn)
{
    open();
    addDownload(QStringLiteral("task.bin"), AFTransferTask::Completed, 1000);
    showPage(1);
    platform::ui::TableView *downloads = table("downloadTableView");
    ASSERT_TRUE(downloads);
    ASSERT_TRUE(settleTable(downloads)); // a rebuild from the engine still under way would drop the rows of no task
    ASSERT_EQ(window->page<AFTransferPage>().downloadDataArray().size(), 1);
    auto node = AFFileNode::create(QStringLiteral("f1"), QStringLiteral("0"), QStringLiteral("a.mp4"));
    window->page<AFTransferPage>().addFilesToDownloadList(
        {QVariant::fromValue(node), QVariant(42), QVariantMap{{QStringLiteral("name"), QStringLiteral("b.txt")}}});
    EXPECT_EQ(window->page<AFTransferPage>().downloadDataArray().size(), 1) << "nothing before the next turn";
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == 3; }));
    tests::spinFor(20ms);
    const QVariantList rows = window->page<AFTransferPage>().downloadDataArray();
    ASSERT_EQ(rows.size(), 3) << "the number is skipped";
    EXPECT_EQ(texts(rows, QStringLiteral("fileName")), (QStringList{QStringLiteral("task.bin"), QStringLiteral("a.mp4"), QStringLiteral("b.txt")}));
    EXPECT_FALSE(rows.at(1).toMap().contains(QStringLiteral("taskID")));
    EXPECT_EQ(downloads->numberOfRows(), 3);
}

TEST_F(TransferBindingTest, ColumnsPlaceholderAndStatusTextsNoControlUsesYet)
{
    // The five columns, the same for both tables.
    for (auto add : {&AFTransferPage::createUploadTableColumns, &AFTransferPage::createDownloadTableColumns}) {
        platform::ui::TableView table;
        add(&table);
        QStringList identifiers, titles;
        QList<int> widths;
        for (const platform::ui::TableColumn &column : table.columns()) {
            identifiers << column.identifier;
            titles << column.title;
            widths << column.width;
        }
        EXPECT_EQ(identifiers, (QStringList{"checkbox", "fileName", "size", "status", "actions"}));
        EXPECT_EQ(titles, (QStringList{"", "文件名", "大小", "状态", "操作"}));
        EXPECT_EQ(widths, (QList<int>{40, 250, 120, 200, 120}));
        EXPECT_TRUE(table.columns().at(1).stretches);
    }
    // The status texts.
    const QStringList texts{"等待中", "进行中", "验证中", "已暂停", "已完成", "失败", "已取消", "部分完成"};
    for (int status = 0; status < texts.size(); ++status)
        EXPECT_EQ(AFTransferPage::statusTextForTransferStatus(status), texts.at(status)) << status;
    for (qint64 status : {-1, 8, 100})
        EXPECT_EQ(AFTransferPage::statusTextForTransferStatus(status), QStringLiteral("未知")) << status;

    // The placeholder of an empty tab, replacing the one before.
    open();
    const struct {
        qint64 tab;
        const char *name, *symbol;
    } tabs[] = {{1, "下载", "arrow.down.circle"}, {0, "上传", "tray"}};
    for (const auto &t : tabs) {
        SCOPED_TRACE(t.name);
        window->page<AFTransferPage>().showTransferPlaceholderForTab(t.tab, QString::fromUtf8(t.name));
        const QList<QWidget *> placeholders = window->window()->findChildren<QWidget *>(QStringLiteral("transferPlaceholder"));
        ASSERT_EQ(placeholders.size(), 1);
        auto *label = placeholders.first()->findChild<QLabel *>(QStringLiteral("transferPlaceholderLabel"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QStringLiteral("这里将显示%1任务").arg(QString::fromUtf8(t.name)));
        auto *image = placeholders.first()->findChild<QLabel *>(QStringLiteral("transferPlaceholderImage"));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->property("symbol").toString(), QString::fromLatin1(t.symbol));
        EXPECT_EQ(image->size(), QSize(64, 64));
        EXPECT_EQ(placeholders.first()->geometry(), placeholders.first()->parentWidget()->rect());
    }
}

TEST_F(TransferBindingTest, UploadChecksGoOnRefillAndStayOnSingleUpdates)
{
    open();
    const auto uploads = AFUploadManager::sharedManager();
    uploads->setMaxConcurrentUploads(0); // the tasks wait
    for (const char *name : {"one.txt", "two.txt"})
        uploads->addUploadTask(QString::fromLatin1(name), writeFile(QString::fromLatin1(name), "bytes"), QStringLiteral("0"), 0);
    showPage(0);
    platform::ui::TableView *table = this->table("uploadTableView");
    ASSERT_TRUE(table);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().uploadDataArray().size() == 2; }));
    ASSERT_TRUE(settleTable(table)); // a refill still under way would drop the check below
    EXPECT_EQ(texts(window->page<AFTransferPage>().uploadDataArray(), QStringLiteral("statusText")), (QStringList{QStringLiteral("等待上传"), QStringLiteral("等待上传")}));
    QTest::mouseClick(rowCheckbox(table, 0), Qt::LeftButton);
    ASSERT_EQ(checks(window->page<AFTransferPage>().uploadDataArray()), (QList<bool>{true, false}));

    window->page<AFTransferPage>().updateUploadTaskInTable(uploads->getUploadTasks().first());
    oneTurn();
    EXPECT_EQ(checks(window->page<AFTransferPage>().uploadDataArray()), (QList<bool>{true, false})) << "kept on a single update";
    // The whole list is rebuilt at most every quarter second: the refill may come a little later.
    window->page<AFTransferPage>().refreshUploadList();
    EXPECT_TRUE(tests::spinUntil([&] { return checks(window->page<AFTransferPage>().uploadDataArray()) == QList<bool>{false, false}; }))
        << "dropped on a refill";
    EXPECT_TRUE(table->selectedRows().isEmpty()) << "and the table's selection with them";
}

TEST_F(TransferBindingTest, UploadUpdatesLeaveTheTableSelectionAsItIs)
{
    open();
    const auto uploads = AFUploadManager::sharedManager();
    uploads->setMaxConcurrentUploads(0); // the tasks wait
    for (const char *name : {"one.txt", "two.txt", "three.txt"})
        uploads->addUploadTask(QString::fromLatin1(name), writeFile(QString::fromLatin1(name), "bytes"), QStringLiteral("0"), 0);
    showPage(0);
    platform::ui::TableView *table = this->table("uploadTableView");
    ASSERT_TRUE(table);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().uploadDataArray().size() == 3; }));
    ASSERT_TRUE(settleTable(table)); // a refill still under way would drop the checks below
    for (qint64 row : {0, 2})
        QTest::mouseClick(rowCheckbox(table, row), Qt::LeftButton);
    ASSERT_EQ(table->selectedRows(), (QList<qint64>{0, 2}));
    const QList<AFTransferTaskPtr> tasks = uploads->getUploadTasks();
    ASSERT_EQ(tasks.size(), 3);
    const struct {
        const char *what;
        qint64 row;
        qint64 status; // -1: as it is
    } steps[] = {
        {"a checked row progressed", 0, -1},
        {"an unchecked row progressed", 1, -1},
        {"a checked row paused: its buttons made again", 2, AFTransferTask::Paused},
        {"an unchecked row paused", 1, AFTransferTask::Paused},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.status >= 0)
            tasks[step.row]->setStatus(step.status);
        tasks[step.row]->setTransferredSize(2);
        window->page<AFTransferPage>().uploadManagerDidUpdateTask(tasks[step.row]);
        oneTurn();
        EXPECT_EQ(table->selectedRows(), (QList<qint64>{0, 2}));
        EXPECT_EQ(checks(window->page<AFTransferPage>().uploadDataArray()), (QList<bool>{true, false, true}));
        if (step.status == AFTransferTask::Paused) {
            QWidget *actions = table->cellView(step.row, QStringLiteral("action"));
            ASSERT_TRUE(actions);
            EXPECT_EQ(actions->findChild<QPushButton *>(QStringLiteral("transferRowStartPauseButton"))->accessibleName(),
                      QStringLiteral("继续"));
        }
    }
}

TEST_F(TransferBindingTest, TheTaskAddedNotificationAppendsAMissingDownloadRowUntilTheRebuildLands)
{
    open();
    addDownload(QStringLiteral("listed.bin"), AFTransferTask::Completed, 1000);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == 1; }));
    const struct {
        const char *what;
        qint64 type;
        int afterFirstTurn;
    } cases[] = {{"an upload task is ignored", AFTransferTask::Upload, 1}, {"a download task not listed is forced in", AFTransferTask::Download, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto task = c.type == AFTransferTask::Upload
                        ? AFTransferTask::uploadTaskWithName(QStringLiteral("u.bin"), QStringLiteral("/tmp/u.bin"), QStringLiteral("0"))
                        : AFTransferTask::downloadTaskWithName(QStringLiteral("x.bin"), QStringLiteral("http://127.0.0.1:9/x"), QStringLiteral("/tmp/x.bin"));
        center.post(AFTransferManagerTaskAddedNotification, nullptr, {{AFTransferManagerTaskKey, QVariant::fromValue(task)}});
        oneTurn();
        EXPECT_EQ(window->page<AFTransferPage>().downloadDataArray().size(), c.afterFirstTurn);
        // The rebuilt array, from the engine's list, is installed (a rebuild follows the one before
        // by a quarter second at least).
        EXPECT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().downloadDataArray().size() == 1; }));
    }
}

TEST_F(TransferBindingTest, DownloadRowsEmptyAfterALoginAreCheckedAgainASecondLater)
{
    open();
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    page().after = [&](std::chrono::milliseconds delay, std::function<void()> work) { timers.emplace_back(delay, std::move(work)); };
    AFTransferPage &transfers = window->page<AFTransferPage>();
    const auto manager = AFTransferManager::sharedManager();
    const auto sortedNames = [](const QVariantList &rows) {
        QStringList names = texts(rows, QStringLiteral("fileName"));
        names.sort();
        return names;
    };
    const struct {
        const char *what;
        QStringList downloads;
        bool rowsOnShow; // the page heard of the downloads before the login
        bool checksAgain;
    } cases[] = {
        {"no rows on show while the engine holds downloads", {"a.bin", "b.bin"}, false, true},
        {"the downloads already on show", {"a.bin", "b.bin"}, true, false},
        {"no downloads at all", {}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const AFTransferTaskPtr &task : manager->allTasks())
            manager->removeTask(task);
        ASSERT_TRUE(tests::spinUntil([&] { return manager->allTasks().isEmpty() && transfers.downloadDataArray().isEmpty(); }));
        tests::spinFor(400ms); // the last rebuild the removals asked for has come too
        timers.clear();
        // Without the page as its delegate the engine takes the tasks unheard.
        if (!c.rowsOnShow)
            manager->setDelegate({});
        for (const QString &name : c.downloads)
            addDownload(name, AFTransferTask::Completed, 1000);
        tests::spinFor(400ms); // past the quarter second between two rebuilds of the list
        ASSERT_EQ(transfers.downloadDataArray().size(), c.rowsOnShow ? c.downloads.size() : 0);

        transfers.reloadTransferTasksAfterLogin();
        ASSERT_TRUE(tests::spinUntil([&] { return sortedNames(transfers.downloadDataArray()) == c.downloads; }));
        tests::spinFor(20ms);
        ASSERT_EQ(timers.size(), c.checksAgain ? 1u : 0u);
        if (!c.checksAgain)
            continue;
        EXPECT_EQ(timers.front().first, 1000ms);
        // The check rebuilds from the engine: a download it took unheard since then shows.
        manager->setDelegate({});
        addDownload(QStringLiteral("c.bin"), AFTransferTask::Completed, 1000);
        tests::spinFor(20ms);
        ASSERT_EQ(transfers.downloadDataArray().size(), 2);
        std::exchange(timers, {}).front().second();
        ASSERT_TRUE(tests::spinUntil([&] {
            return sortedNames(transfers.downloadDataArray()) == QStringList{QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")};
        }));
        transfers.reloadTransferTasksAfterLogin(); // the page is the engine's delegate again
        tests::spinFor(20ms);
        timers.clear();
    }
}

TEST_F(TransferBindingTest, ADownloadUpdateWhileTheUploadTabShowsWaitsForTheDownloadTab)
{
    open();
    auto task = addDownload(QStringLiteral("a.bin"), AFTransferTask::Completed, 1000);
    showPage(0);
    ASSERT_EQ(texts(window->page<AFTransferPage>().downloadDataArray(), QStringLiteral("statusText")), QStringList{QStringLiteral("已完成")});
    task->setStatus(AFTransferTask::Paused);
    window->page<AFTransferPage>().transferManagerDidUpdateTask(task);
    tests::spinFor(30ms);
    EXPECT_EQ(texts(window->page<AFTransferPage>().downloadDataArray(), QStringLiteral("statusText")), QStringList{QStringLiteral("已完成")});
    QTest::mouseClick(find<QPushButton>(QStringLiteral("transferDownloadTab")), Qt::LeftButton);
    tests::spinFor(200ms);
    EXPECT_EQ(texts(window->page<AFTransferPage>().downloadDataArray(), QStringLiteral("statusText")), QStringList{QStringLiteral("已暂停")});
    const auto *status = dynamic_cast<const AFTransferStatusCell *>(table("downloadTableView")->cell(0, QStringLiteral("status")));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status.label, QStringLiteral("已暂停"));
}

TEST_F(TransferBindingTest, AReloadStartsWaitingDownloadsThatHoldBytesOnlyAndObserversJoinOnce)
{
    const auto host = downloadHost();
    const QString id = host->addFile(QStringLiteral("0"), QStringLiteral("held.bin"), 2'000'000, 7);
    standin::DownloadHost::Fault stall;
    stall.kind = standin::DownloadHost::Fault::Kind::StallAfter;
    stall.afterBytes = 1000;
    stall.stallMs = 5000;
    stall.remaining = -1;
    host->addFault(id, stall);
    open();
    const int observers = center.observerCount();
    window->page<AFTransferPage>().setupTransferManager();
    window->page<AFTransferPage>().setupTransferManager();
    EXPECT_EQ(center.observerCount(), observers) << "the window's observers joined once";
    // Each binding so far (the login's and these two) posts a reload whose handler delays a start by
    // a second. A mark set a little later than a second comes after every start delayed before it;
    // once no reload came while a mark waited, no earlier start is left to be taken for this test's.
    int reloads = 0;
    const auto counting = center.addObserver(AFTransferManagerDidReloadTasks, nullptr, nullptr,
                                             [&reloads](const platform::Notification &) { ++reloads; });
    for (int seen = -1; seen != reloads;) {
        seen = reloads;
        bool marked = false;
        platform::DispatchQueue::main()->after(1100ms, [&marked] { marked = true; });
        ASSERT_TRUE(tests::spinUntil([&] { return marked; }));
    }
    center.removeObserver(counting);

    // Put straight into the list, as a reload finds them: a delegate that only hears the additions
    // (the window's would start them), until the manager has told both.
    struct AddedOnly : AFTransferManagerDelegate {
        int added = 0;
        void transferManagerDidAddTask(AFTransferManager *, const AFTransferTaskPtr &) override { ++added; }
    };
    const auto addedOnly = std::make_shared<AddedOnly>();
    const auto manager = AFTransferManager::sharedManager();
    manager->setDelegate(addedOnly);
    auto held = AFTransferTask::downloadTaskWithName(QStringLiteral("held.bin"), host->addressOf(id),
                                                     tests::TempHome::path() + QStringLiteral("/held.bin"));
    held->setTotalSize(2'000'000);
    held->setTransferredSize(500);
    auto empty = AFTransferTask::downloadTaskWithName(QStringLiteral("empty.bin"), host->addressOf(id),
                                                      tests::TempHome::path() + QStringLiteral("/empty.bin"));
    manager->addTask(held);
    manager->addTask(empty);
    ASSERT_TRUE(tests::spinUntil([&] { return addedOnly->added == 2; }));
    QElapsedTimer sinceBinding;
    sinceBinding.start();
    window->page<AFTransferPage>().setupTransferManager(); // binds again and posts the reload on the next turn
    tests::spinFor(500ms);
    // A loaded machine can turn the half second into more than the whole one: only a look taken in
    // time can tell "not before".
    if (sinceBinding.elapsed() < 900) {
        EXPECT_EQ(held->status(), AFTransferTask::Waiting) << "started 1.0 s after the reload, not before";
    }
    ASSERT_TRUE(tests::spinUntil([&] { return held->status() == AFTransferTask::Running; }, 3s));
    tests::spinFor(300ms);
    EXPECT_EQ(empty->status(), AFTransferTask::Waiting);
    EXPECT_EQ(window->page<AFTransferPage>().downloadDataArray().size(), 2);
    manager->cancelTask(held);
}

// ---- live transfers ---------------------------------------------------------------------------

// What the rows of one task showed, each distinct (status, progress, status text) once.
struct RowTrail {
    QStringList seen;
    QList<qint64> statuses;
    void note(const QVariantList &rows, const QString &taskID)
    {
        for (const QVariant &value : rows) {
            const QVariantMap row = value.toMap();
            if (row.value(QStringLiteral("taskID")).toString() != taskID)
                continue;
            const QString entry = QStringLiteral("%1|%2|%3").arg(row.value(QStringLiteral("status")).toString(),
                                                                  row.value(QStringLiteral("progress")).toString(),
                                                                  row.value(QStringLiteral("statusText")).toString());
            if (seen.isEmpty() || seen.last() != entry)
                seen << entry;
            const qint64 status = row.value(QStringLiteral("status")).toLongLong();
            if (statuses.isEmpty() || statuses.last() != status)
                statuses << status;
        }
    }
};

TEST_F(TransferBindingTest, ARealDownloadShowsProgressVerificationAndCompletionLive)
{
    const auto host = downloadHost();
    constexpr qint64 kSize = 48'000'000;
    const QString id = host->addFile(QStringLiteral("0"), QStringLiteral("live.bin"), kSize, 11);
    // Loopback would bring the whole file within one 0.3 s progress interval: the host sends the
    // first quarter, then an eighth every 150 ms, so that the download lasts about a second.
    standin::DownloadHost::Fault paced;
    paced.kind = standin::DownloadHost::Fault::Kind::Trickle;
    paced.afterBytes = kSize / 4;
    paced.pieceBytes = kSize / 8;
    paced.stallMs = 150;
    host->addFault(id, paced);
    open();
    showPage(1);
    AFTransferManager::DownloadDetails details;
    details.expectedSHA1 = tree().entry(id) ? tree().entry(id)->sha1 : QString();
    details.totalSize = kSize;
    const auto task = AFTransferManager::sharedManager()->addDownloadTask(
        QStringLiteral("live.bin"), host->addressOf(id), tests::TempHome::path() + QStringLiteral("/live.bin"), 0, details);
    ASSERT_TRUE(task);
    RowTrail trail;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { trail.note(window->page<AFTransferPage>().downloadDataArray(), task->taskID()); });
    poll.start(1);
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Completed; }, 60s)) << trail.seen.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(tests::spinUntil([&] { return trail.statuses.contains(AFTransferTask::Completed); }, 5s));
    poll.stop();
    SCOPED_TRACE(trail.seen.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(trail.statuses.contains(AFTransferTask::Running));
    bool partial = false;
    for (const QString &entry : std::as_const(trail.seen))
        partial = partial || (entry.startsWith(QStringLiteral("1|")) && entry.section(QLatin1Char('|'), 1, 1) != QStringLiteral("0.0%")
                              && entry.section(QLatin1Char('|'), 1, 1) != QStringLiteral("100.0%"));
    EXPECT_TRUE(partial) << "a progress between the ends was shown";
    if (trail.statuses.contains(AFTransferTask::Verifying)) {
        EXPECT_TRUE(trail.seen.filter(QStringLiteral("2|校验中...")).size() > 0);
    }
    EXPECT_EQ(trail.seen.last(), QStringLiteral("4|100%|已完成"));
    platform::ui::TableView *downloads = table("downloadTableView");
    ASSERT_TRUE(downloads);
    ASSERT_TRUE(tests::spinUntil([&] { return downloads->cellView(0, QStringLiteral("action")) != nullptr; }));
    const auto *status = dynamic_cast<const AFTransferStatusCell *>(downloads->cell(0, QStringLiteral("status")));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status.label, QStringLiteral("已完成"));
    EXPECT_EQ(status->symbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(downloads->cellView(0, QStringLiteral("action"))->findChild<QPushButton *>(QStringLiteral("transferRowOpenFolderButton"))->isVisibleTo(downloads));
}

TEST_F(TransferBindingTest, ARealUploadShowsHashingProgressAndCompletionLive)
{
    auto &upload = standin::uploadStandin(service);
    upload.exportEnvironment();
    AFNetTestSeams::setTrustedCertificates({upload.authorityPem()});
    AFUploadEngineStartFresh();
    open();
    // The engine posts on the application's centre; this window listens on its own.
    auto &appCenter = platform::NotificationCenter::defaultCenter();
    const auto token = appCenter.addObserver(QString(), nullptr, nullptr, [this](const platform::Notification &n) {
        if (n.name.startsWith(QLatin1String("AFUploadManager")))
            center.post(n);
    });
    showPage(0);
    QByteArray bytes(40'000'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 4093) & 0xff);
    const auto uploads = AFUploadManager::sharedManager();
    uploads->addUploadTask(QStringLiteral("up.bin"), writeFile(QStringLiteral("up.bin"), bytes), QStringLiteral("0"), 0);
    ASSERT_EQ(uploads->getUploadTasks().size(), 1);
    const AFTransferTaskPtr task = uploads->getUploadTasks().first();
    RowTrail trail;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { trail.note(window->page<AFTransferPage>().uploadDataArray(), task->taskID()); });
    poll.start(1);
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Completed; }, 60s))
        << (task->error() ? task->error()->localizedDescription.toStdString() : std::string());
    ASSERT_TRUE(tests::spinUntil([&] { return trail.statuses.contains(AFTransferTask::Completed); }, 5s));
    poll.stop();
    SCOPED_TRACE(trail.seen.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(trail.statuses.contains(AFTransferTask::Running));
    if (trail.statuses.contains(AFTransferTask::Verifying)) {
        EXPECT_TRUE(trail.seen.filter(QStringLiteral("2|计算SHA1...")).size() > 0);
    }
    EXPECT_EQ(trail.seen.last(), QStringLiteral("4|100%|已完成"));
    appCenter.removeObserver(token);
}

TEST_F(TransferBindingTest, ThePageGoesWithItsWindowWhileTheUploadEngineReportsFromItsThreads)
{
    open();
    showPage(0); // the first showing makes the page the upload engine's delegate
    const auto uploads = AFUploadManager::sharedManager();
    ASSERT_TRUE(uploads->delegate());
    QPointer<AFTransferPage> transfers = &window->page<AFTransferPage>();
    const AFTransferTaskPtr task = addDownload(QStringLiteral("a.bin"), AFTransferTask::Running);
    std::atomic<bool> stop{false};
    std::atomic<int> reports{0};
    // An engine thread reporting as the upload engine does, through whatever delegate it finds.
    std::thread engine([&] {
        for (int i = 0; i < 20000 && !stop; ++i) {
            if (const auto delegate = uploads->delegate()) {
                delegate->uploadManagerDidUpdateTask(uploads.get(), task);
                delegate->uploadManagerDidCompleteTask(uploads.get(), task);
                ++reports;
            }
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(tests::spinUntil([&] { return reports > 50; }));
    // Sign-out drops the window while reports are on their way to the main queue.
    window.reset();
    EXPECT_FALSE(transfers) << "the page goes with its window";
    // The engine thread may hold the delegate for the report it is making at that moment.
    EXPECT_TRUE(tests::spinUntil([&] { return !uploads->delegate(); }, 2s)) << "and with it the engine's delegate";
    const int atDrop = reports;
    tests::spinFor(100ms); // the hops queued before the drop find nobody
    stop = true;
    engine.join();
    EXPECT_LE(reports - atDrop, 1) << "no delegate to report to after the drop";
}

} // namespace
