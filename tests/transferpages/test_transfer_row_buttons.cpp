// The transfer rows' own buttons judged by what they do: the row delete asks, removes only the task
// it was asked about and rebuilds the list with the checks on their tasks; the row open-folder
// shows the file, opens its folder or explains why it cannot.
#include "tests/transferpages/transfer_page_fixture.h"

#include "tests/support/alert_answerer.h"
#include "tests/support/qstring_printer.h"
#include "upload/AFUploadManager.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace transferpagestest {
namespace {

using namespace std::chrono_literals;

// Lets the tests ask the engine itself whether it still holds a task. The table can't answer that:
// its rows are rebuilt some time after the task is removed, so for a while the two differ.
class TransferRowButtonsTest : public TransferPageTest {
protected:
    // Looks for the task pointer in the manager's current list, so another task with the same name
    // would not count.
    bool managerHas(const AFTransferTaskPtr &task) const { return AFTransferManager::sharedManager()->allTasks().contains(task); }
};

TEST_F(TransferRowButtonsTest, RowDeleteAsksRemovesOnlyOnConfirmationAndItsRebuildKeepsTheChecks)
{
    open();
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    // Takes over the page's delayed calls: each is stored with its delay instead of being run, so
    // the test can check the planned delay and run the rebuild itself without waiting.
    page().after = [&](std::chrono::milliseconds delay, std::function<void()> work) { timers.emplace_back(delay, std::move(work)); };
    const QList<AFTransferTaskPtr> tasks = showThreeDownloads();
    platform::ui::TableView *downloads = table("downloadTableView");
    ASSERT_TRUE(downloads);
    AFTransferPage &transfers = window->page<AFTransferPage>();
    ASSERT_EQ(texts(transfers.downloadDataArray(), QStringLiteral("fileName")).size(), 3);
    // c.bin is checked because deleting a.bin moves it from row 2 to row 1; a check kept by row
    // number would be lost or misplaced.
    QTest::mouseClick(rowCheckbox(downloads, 2), Qt::LeftButton);
    ASSERT_EQ(checks(transfers.downloadDataArray()), (QList<bool>{false, false, true}));

    // Cancelled: the task, its row and the check stay; no rebuild is planned.
    {
        // The answerer has to exist before deleteTransfer asks, and the braces end it so the next
        // block can answer differently. It notes each alert as title|text.
        tests::AlertAnswerer alerts(QStringLiteral("取消"));
        transfers.deleteTransfer(0, true);
        EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("删除任务|确定要删除任务\"a.bin\"吗？这将同时删除本地下载记录。")});
    }
    tests::spinFor(20ms);
    EXPECT_TRUE(managerHas(tasks[0]));
    EXPECT_EQ(transfers.downloadDataArray().size(), 3);
    EXPECT_TRUE(timers.empty());

    // Confirmed: only that task goes; the rebuild 0.3 s later keeps the check on c.bin.
    {
        tests::AlertAnswerer alerts(QStringLiteral("删除"));
        transfers.deleteTransfer(0, true);
        EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("删除任务|确定要删除任务\"a.bin\"吗？这将同时删除本地下载记录。")});
    }
    // The removal is waited for instead of read at once, since it need not be finished when
    // deleteTransfer returns.
    ASSERT_TRUE(tests::spinUntil([&] { return !managerHas(tasks[0]); }));
    EXPECT_TRUE(managerHas(tasks[1]));
    EXPECT_TRUE(managerHas(tasks[2]));
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers.front().first, 300ms);
    // exchange empties timers before the work runs, so a delayed call the rebuild makes lands in a
    // fresh list; the old vector lives to the end of the statement and keeps the running function
    // alive.
    std::exchange(timers, {}).front().second();
    tests::spinFor(20ms);
    EXPECT_EQ(texts(transfers.downloadDataArray(), QStringLiteral("fileName")), (QStringList{QStringLiteral("b.bin"), QStringLiteral("c.bin")}));
    // The flags go from {false, false, true} to {false, true}: the check followed c.bin, not row
    // 2.
    EXPECT_EQ(checks(transfers.downloadDataArray()), (QList<bool>{false, true}));
    EXPECT_EQ(downloads->selectedRows(), QList<qint64>{1});
}

// The upload table's row delete: its own question, and only the upload asked about leaves the
// engine; the rebuild 0.3 s later shows the other one (an upload refill keeps no checks).
class UploadRowButtonsTest : public TransferPageWithUploadsTest {};

TEST_F(UploadRowButtonsTest, UploadRowDeleteAsksItsOwnQuestionAndRemovesOnlyThatUpload)
{
    open();
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    page().after = [&](std::chrono::milliseconds delay, std::function<void()> work) { timers.emplace_back(delay, std::move(work)); };
    const auto uploads = AFUploadManager::sharedManager();
    uploads->setMaxConcurrentUploads(0); // the tasks wait
    for (const char *name : {"one.txt", "two.txt"}) {
        const QString path = tests::TempHome::path() + QLatin1Char('/') + QString::fromLatin1(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        file.close();
        uploads->addUploadTask(QString::fromLatin1(name), path, QStringLiteral("0"), 0);
    }
    showPage(0);
    AFTransferPage &transfers = window->page<AFTransferPage>();
    // this-> is needed because the local variable named table already hides the fixture's method
    // within its own initializer.
    platform::ui::TableView *table = this->table("uploadTableView");
    ASSERT_TRUE(table);
    ASSERT_TRUE(tests::spinUntil([&] { return transfers.uploadDataArray().size() == 2; }));
    // Reads the engine's upload names afresh on each call, in the engine's order, which the
    // comparisons below depend on.
    const auto uploadNames = [&] {
        QStringList names;
        for (const AFTransferTaskPtr &task : uploads->getUploadTasks())
            names << task->taskName();
        return names;
    };
    ASSERT_EQ(uploadNames(), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
    // The row is looked up by name, as the table need not list the uploads in the order they were
    // added.
    const qint64 row = texts(transfers.uploadDataArray(), QStringLiteral("fileName")).indexOf(QStringLiteral("two.txt"));
    ASSERT_GE(row, 0);
    // With two rows, 1 - row is the other one: 1 for row 0, 0 for row 1. It is checked so that the
    // later loss of its check can be seen.
    ASSERT_TRUE(rowCheckbox(table, 1 - row));
    QTest::mouseClick(rowCheckbox(table, 1 - row), Qt::LeftButton);
    ASSERT_EQ(table->selectedRows(), QList<qint64>{1 - row});
    // The upload wording differs from the download one: it names an upload task and says nothing
    // of a local record.
    const QString question = QStringLiteral("删除任务|确定要删除上传任务\"two.txt\"吗？");

    // Cancelled: the upload and its row stay; no rebuild is planned.
    {
        tests::AlertAnswerer alerts(QStringLiteral("取消"));
        transfers.deleteTransfer(row, false);
        EXPECT_EQ(alerts.shown, QStringList{question});
    }
    tests::spinFor(20ms);
    EXPECT_EQ(uploadNames(), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
    EXPECT_EQ(transfers.uploadDataArray().size(), 2);
    EXPECT_TRUE(timers.empty());

    // Confirmed: only that upload leaves the engine; the rebuild shows the other, unchecked.
    {
        tests::AlertAnswerer alerts(QStringLiteral("删除"));
        transfers.deleteTransfer(row, false);
        EXPECT_EQ(alerts.shown, QStringList{question});
    }
    ASSERT_TRUE(tests::spinUntil([&] { return uploadNames() == QStringList{QStringLiteral("one.txt")}; }));
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers.front().first, 300ms);
    std::exchange(timers, {}).front().second();
    tests::spinFor(20ms);
    EXPECT_EQ(texts(transfers.uploadDataArray(), QStringLiteral("fileName")), QStringList{QStringLiteral("one.txt")});
    // one.txt was checked before the delete, so false here shows that the refill dropped the
    // check.
    EXPECT_EQ(checks(transfers.uploadDataArray()), QList<bool>{false});
    EXPECT_TRUE(table->selectedRows().isEmpty());
    EXPECT_TRUE(QFile::exists(tests::TempHome::path() + QStringLiteral("/two.txt"))) << "the local file is the user's";
}

TEST_F(TransferRowButtonsTest, RowOpenFolderShowsTheFileOpensTheFolderOrExplains)
{
    open();
    QStringList revealed;
    // Records the path and reports success, so no file manager is started and the page takes the
    // item as shown.
    page().showItemInFileManager = [&](const QString &path) {
        revealed << path;
        return true;
    };
    const QString home = tests::TempHome::path();
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/there/folder")));
    QFile kept(home + QStringLiteral("/there/kept.bin"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    // name serves as trace text, task name and key for finding the row, so each has to be unique.
    // Exactly one of revealed, opened and alerts is filled in each case: the page does one thing
    // and not the others.
    const struct {
        const char *name;
        QString localPath;
        QStringList revealed;
        QList<QUrl> opened;
        QStringList alerts;
    } cases[] = {
        {"a file that is there: shown in the file manager", home + "/there/kept.bin", {home + "/there/kept.bin"}, {}, {}},
        {"a folder that is there: opened", home + "/there/folder", {}, {QUrl::fromLocalFile(home + "/there/folder")}, {}},
        {"a file gone from a folder that is there: the folder", home + "/there/gone.bin", {}, {QUrl::fromLocalFile(home + "/there")}, {}},
        {"file and folder gone", home + "/nowhere/gone.bin", {}, {}, {"文件不存在|无法找到文件或文件夹：\n" + home + "/nowhere/gone.bin"}},
        {"no local path", QString(), {}, {}, {"无法打开|该任务没有有效的本地路径信息"}},
    };
    QList<AFTransferTaskPtr> tasks;
    for (const auto &c : cases) {
        tasks << addDownload(QString::fromUtf8(c.name), AFTransferTask::Completed, 1000);
        tasks.last()->setLocalPath(c.localPath);
    }
    showPage(1);
    AFTransferPage &transfers = window->page<AFTransferPage>();
    ASSERT_EQ(transfers.downloadDataArray().size(), qsizetype(std::size(cases)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists gather across calls, so without clearing them a case would also see what the
        // cases before it opened.
        revealed.clear();
        opened.clear();
        const QStringList names = texts(transfers.downloadDataArray(), QStringLiteral("fileName"));
        const qint64 row = names.indexOf(QString::fromUtf8(c.name));
        ASSERT_GE(row, 0);
        // Created anew for each case, so shown holds that case's alerts alone.
        tests::AlertAnswerer alerts;
        transfers.openTransferFolder(row, true);
        EXPECT_EQ(revealed, c.revealed);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(alerts.shown, c.alerts);
    }
    // The tasks and their files are as they were.
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/there/kept.bin")));
    for (const AFTransferTaskPtr &task : tasks)
        EXPECT_TRUE(managerHas(task));
}

} // namespace
} // namespace transferpagestest
