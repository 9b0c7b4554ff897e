// Downloads of the selection and the actions on selected files on a live window: the tasks each
// item becomes (files landing under free names, failures on the task they belong to), the rating
// of the grid's item, and the alerts, requests and row states of delete, pin, star, hide, labels
// and remarks.
#include "tests/fileactions/window/file_actions_window_fixture.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferEngineCalls.h"
#include "transferpages/AFTransferPage.h"

#include "app/AFDataCenter.h"
#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveRowRecord.h"
#include "fileactions/AFFileRatingWindowController.h"
#include "fileactions/AFLabelManagerWindowController.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/download_host.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "ui/AFContextMenuCollectionView.h"

#include <QCryptographicHash>
#include <QDir>
#include <QItemSelectionModel>
#include <QMenu>

#include <iterator>

#include <gtest/gtest.h>

namespace {

using fileactionstest::FileActionsWindowTest;
using namespace std::chrono_literals;

// Each test puts entries into the service's tree, lists them with openWithRows, selects rows and
// calls an action on the live window. It then polls with spinUntil until the tasks, requests,
// toasts or alerts show the result, because replies arrive through the event loop. The transfer
// manager and the data center are shared singletons, so tasks are picked out by name or taken from
// the failure notification, and request counts are compared with earlier ones where needed. Where
// nothing further should happen, a short spinFor gives an unwanted event time to arrive before the
// check. Scripted replies must be set before the action that sends the request.
class SelectedActionsTest : public FileActionsWindowTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the path built from homePath() below follows whatever
        // home folder it has put in place.
        FileActionsWindowTest::SetUp();
        downloads = QDir::homePath() + QStringLiteral("/Downloads/dl");
        QDir().mkpath(downloads);
        // Download tasks take their target folder from this setting, and the tests build the
        // expected file paths from the same string.
        AFDataCenter::sharedDataCenter()->setDownloadPath(downloads);
    }
    // Matches the task's name, which stays the listed one even when the file lands under another:
    // both downloads of "same.txt" are found here although one is saved as "same (1).txt". The
    // list is empty when no task matches, so callers check its size before indexing.
    QList<AFTransferTaskPtr> tasksNamed(const QString &name) const
    {
        QList<AFTransferTaskPtr> out;
        for (const AFTransferTaskPtr &task : AFTransferManager::sharedManager()->allTasks())
            if (task->taskName() == name)
                out << task;
        return out;
    }
    QString downloads;
};

TEST_F(SelectedActionsTest, EachSelectedItemBecomesItsTaskAndSameNamedFilesLandInTwoFiles)
{
    useCodec();
    // The service was made before the fresh home of this test emptied its data folder: the host's
    // file store is made again there.
    QDir().mkpath(service.state().dataFolder + QStringLiteral("/downloads"));
    const auto host = standin::DownloadHost::of(service);
    // The sizes 1000 and 2000 differ on purpose: the names are equal, so size is what tells the
    // two files apart once they are on disk.
    host->addFile(QStringLiteral("0"), QStringLiteral("same.txt"), 1000, 1);
    host->addFile(QStringLiteral("0"), QStringLiteral("same.txt"), 2000, 2); // the service allows two of one name
    tree().addFolder(QStringLiteral("0"), QStringLiteral("Pics"));
    openWithRows(3);
    // All three rows are selected, the folder among them, so one call has to make both kinds of
    // task. The toast then counts 3 items: two files and one folder.
    drive().browserState().fileTableView->selectRows({0, 1, 2}, false);
    actions().downloadFiles();
    ASSERT_TRUE(tests::spinUntil([&] { return toasts().contains(QStringLiteral("已添加 3 个项目到下载队列")); }));
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Halvern - 传输")) << "the transfer page";
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFTransferPage>().getCurrentTransferTabIndex() == 1; })) << "the download tab";
    ASSERT_TRUE(AFTransferManager::sharedManager()->delegate()) << "the window is the manager's delegate";

    // Both files arrive, each in a file of its own; the folder task is addressed by pick code.
    ASSERT_TRUE(tests::spinUntil([&] {
        // The list is read again on each poll because tasks are added while the loop spins. The
        // size is tested first, since at(0) and at(1) need two entries.
        const QList<AFTransferTaskPtr> tasks = tasksNamed(QStringLiteral("same.txt"));
        return tasks.size() == 2 && tasks.at(0)->status() == AFTransferTask::Completed
               && tasks.at(1)->status() == AFTransferTask::Completed;
    }, 60s));
    // Which download gets the plain name is not fixed, so the sizes are gathered in a set and
    // compared without order. Had both files received the same content, the set would hold one
    // size instead of two.
    QSet<qint64> sizes;
    for (const QString &file : {QStringLiteral("same.txt"), QStringLiteral("same (1).txt")}) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(QFile::exists(downloads + QLatin1Char('/') + file));
        sizes.insert(QFileInfo(downloads + QLatin1Char('/') + file).size());
    }
    EXPECT_EQ(sizes, (QSet<qint64>{1000, 2000}));
    for (const AFTransferTaskPtr &task : tasksNamed(QStringLiteral("same.txt"))) {
        EXPECT_EQ(task->fileCategory(), QStringLiteral("document"));
        EXPECT_FALSE(task->fileSHA1().isEmpty());
    }
    const QList<AFTransferTaskPtr> pics = tasksNamed(QStringLiteral("Pics"));
    // Exactly one task stands for the folder, and the check also guards the first() calls that
    // follow.
    ASSERT_EQ(pics.size(), 1);
    EXPECT_EQ(pics.first()->itemType(), AFTransferTask::Folder);
    EXPECT_FALSE(pics.first()->folderPickCode().isEmpty());
}

// The row is listed while the file exists and the file is purged afterwards, so the download
// starts from a valid row and fails at its address request. An older task of the same name waits
// meanwhile; a lookup by name could hit it, so the test checks that the failure goes to the new
// task and leaves the older one untouched.
TEST_F(SelectedActionsTest, AFailedAddressFailsItsOwnTaskNotAnOlderWaitingOne)
{
    useCodec();
    const QString gone = tree().addFile(QStringLiteral("0"), QStringLiteral("gone.txt"), 10);
    const auto manager = AFTransferManager::sharedManager();
    // An older download of that name, waiting: no download may start meanwhile.
    manager->config()->setMaxConcurrentTasks(0);
    // With no slot free the task stays Waiting and does not connect to this address. It matters
    // only for its name and for the path it occupies.
    const AFTransferTaskPtr older = manager->addDownloadTask(QStringLiteral("gone.txt"), QStringLiteral("http://127.0.0.1:9/x"),
                                                             downloads + QStringLiteral("/gone.txt"), 0, {});
    // The older task must be registered before the second download starts, or its path would not
    // yet count as taken when a free name is chosen.
    ASSERT_TRUE(tests::spinUntil([&] { return manager->allTasks().contains(older); }));
    openWithRows(1);
    ASSERT_TRUE(tree().purge(gone)); // listed, then gone from the service
    QList<AFTransferTaskPtr> failed;
    // The handler appends to `failed` by reference. The guard is declared after the list and is
    // therefore destroyed before it.
    platform::ObserverGuard guard(platform::NotificationCenter::defaultCenter(),
                                  platform::NotificationCenter::defaultCenter().addObserver(
                                      AFTransferManagerTaskFailedNotification, manager.get(), nullptr,
                                      [&](const platform::Notification &n) {
                                          failed << n.userInfo.value(AFTransferManagerTaskKey).value<AFTransferTaskPtr>();
                                      }));
    selectNamed({QStringLiteral("gone.txt")});
    actions().downloadFiles();
    ASSERT_TRUE(tests::spinUntil([&] { return !failed.isEmpty(); }, 30s));
    // The wait above ends at the first failure. This pause lets a second one, for instance for the
    // older task, arrive before the count is checked.
    tests::spinFor(50ms);
    ASSERT_EQ(failed.size(), 1);
    const AFTransferTaskPtr mine = failed.first();
    // Shared pointers are compared, so this tells two tasks apart even though their names are
    // equal.
    EXPECT_NE(mine, older);
    EXPECT_EQ(mine->status(), AFTransferTask::Failed);
    ASSERT_TRUE(mine->error());
    EXPECT_EQ(mine->error()->domain, QStringLiteral("AFDownloadError"));
    EXPECT_EQ(mine->error()->localizedDescription, QStringLiteral("文件不存在"));
    // canonicalFilePath() resolves symbolic links in the folder; without it the comparison would
    // fail wherever the home folder is reached through a link. The "(1)" comes from the waiting
    // task's claim on the path, not from a file on disk, as that task has written nothing.
    EXPECT_EQ(mine->localPath(), QFileInfo(downloads).canonicalFilePath() + QStringLiteral("/gone (1).txt"))
        << "the older download's path is taken";
    EXPECT_EQ(older->status(), AFTransferTask::Waiting);
    EXPECT_FALSE(older->error());
    EXPECT_FALSE(QFile::exists(mine->localPath())) << "nothing written for the failure";
}

// Each round makes the first address request fail, then repeats it on the same task through the
// calls of the row's start button. The task pointer from the first failure is kept, so the later
// checks show that the retry changes that very task, including its error, rather than adding
// another.
TEST_F(SelectedActionsTest, AFileWhoseAddressRequestFailedIsAskedForAgainByTheRowsStartButton)
{
    useCodec();
    // The folder has to exist before the host stores the content of the files added below.
    QDir().mkpath(service.state().dataFolder + QStringLiteral("/downloads"));
    const auto host = standin::DownloadHost::of(service);
    struct Row {
        const char *name;
        QByteArray retryReply; // the stand-in's answer to the second request; empty: the address
        qint64 status;
        QString errorText;
    };
    const Row rows[] = {
        {"the service answers the second request", {}, AFTransferTask::Completed, {}},
        {"the service refuses the second request too", R"({"state":false,"errno":50003,"msg":"文件已被删除"})",
         AFTransferTask::Failed, QStringLiteral("文件已被删除")},
    };
    const auto manager = AFTransferManager::sharedManager();
    QStringList ids;
    // File i belongs to rows[i]: later0.bin to the first case and later1.bin to the second. The
    // ids are kept in the same order for the hash check.
    for (int i = 0; i < int(std::size(rows)); ++i)
        ids << host->addFile(QStringLiteral("0"), QStringLiteral("later%1.bin").arg(i), 300 * 1024, quint32(40 + i));
    openWithRows(int(std::size(rows)));
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // n is read here and raised only in the next statement, so the id and the name belong to
        // the same file: round 0 uses ids.at(0) and later0.bin.
        const QString id = ids.at(n);
        const QString name = QStringLiteral("later%1.bin").arg(n++);
        // A new list for each round, so its size counts only the failures of the current file.
        QList<AFTransferTaskPtr> failed;
        platform::ObserverGuard guard(platform::NotificationCenter::defaultCenter(),
                                      platform::NotificationCenter::defaultCenter().addObserver(
                                          AFTransferManagerTaskFailedNotification, manager.get(), nullptr,
                                          [&](const platform::Notification &note) {
                                              failed << note.userInfo.value(AFTransferManagerTaskKey).value<AFTransferTaskPtr>();
                                          }));
        // The first address request fails: the service is busy.
        tree().script(QStringLiteral("/os_mac/ufile/downurl"),
                      standin::ScriptedReply{200, R"({"state":false,"errno":911,"msg":"服务繁忙，请稍后再试"})", {}, 1});
        selectNamed({name});
        actions().downloadFiles();
        ASSERT_TRUE(tests::spinUntil([&] { return !failed.isEmpty(); }, 30s));
        const AFTransferTaskPtr task = failed.first();
        ASSERT_EQ(task->status(), AFTransferTask::Failed);
        ASSERT_TRUE(task->error());
        EXPECT_EQ(task->error()->localizedDescription, QStringLiteral("服务繁忙，请稍后再试"));
        if (!row.retryReply.isEmpty())
            tree().script(QStringLiteral("/os_mac/ufile/downurl"), standin::ScriptedReply{200, row.retryReply, {}, 1});

        // The row's start button on the failed download.
        AFTransferEngineCalls().callDownloadEngine(AFTransferActionRules::downloadStartStopCalls(*task), task);
        // The first failure is still in the list, so a refused retry brings its size to 2, while a
        // successful one ends in Completed. Waiting for either keeps a wrong outcome from running
        // into the timeout; the next check tells which one was expected.
        ASSERT_TRUE(tests::spinUntil([&] { return failed.size() == 2 || task->status() == AFTransferTask::Completed; }, 60s));
        EXPECT_EQ(task->status(), row.status);
        if (row.status == AFTransferTask::Completed) {
            EXPECT_FALSE(task->error());
            QFile file(task->localPath());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            // Hashing the whole saved file shows that all 300 * 1024 bytes arrived unchanged.
            // toHex() gives lower case, while the tree keeps its SHA-1 in upper case.
            EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex()).toUpper(),
                      tree().entry(id)->sha1);
        } else {
            ASSERT_TRUE(task->error());
            EXPECT_EQ(task->error()->localizedDescription, row.errorText);
            EXPECT_FALSE(QFile::exists(task->localPath())) << "nothing written for the failure";
        }
    }
}

TEST_F(SelectedActionsTest, RatingInGridModeRatesTheGridItem)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        tree().addFile(QStringLiteral("0"), QString::fromLatin1(name), 5);
    openWithRows(3);
    // The records are compared by node pointer further down, so this copy is taken once and used
    // for both view modes.
    const QVariantList rows = drive().fileDataArray();
    // List mode: the selected row.
    drive().browserState().fileTableView->selectRows({1}, false);
    actions().ratingMenuItemClicked();
    ASSERT_TRUE(actions().fileActionsState().currentRatingController);
    EXPECT_EQ(actions().fileActionsState().currentRatingController->fileNode(), AFDriveRowRecord::fileNode(rows.at(1)));

    // Grid mode: the grid's one selected item, whatever the list holds.
    drive().viewModeChanged(1);
    AFContextMenuCollectionView *grid = drive().driveFeatures().fileCollectionView;
    ASSERT_TRUE(grid);
    grid->selectionModel()->clearSelection();
    // Row 1 was selected in the list and item 2 is selected here. An action that still read the
    // list would open the rating for rows.at(1), and the node comparison below would show it.
    grid->selectionModel()->select(grid->model()->index(2, 0), QItemSelectionModel::Select);
    actions().ratingMenuItemClicked();
    // The controller of the list step may still be set, so this only guards the dereference; the
    // node comparison proves that the grid's item was used.
    ASSERT_TRUE(actions().fileActionsState().currentRatingController);
    EXPECT_EQ(actions().fileActionsState().currentRatingController->fileNode(), AFDriveRowRecord::fileNode(rows.at(2)));

    // The submitted rating lands on the node and is confirmed.
    tests::AlertAnswerer alerts;
    // The submit handler is called directly with 4 stars, without clicks in the rating window. The
    // alert is recorded as title and text joined by "|".
    actions().handleFileRatingSubmit(4, AFDriveRowRecord::fileNode(rows.at(2)));
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_EQ(alerts.shown.first(), QStringLiteral("评分提交成功|已为文件\"c.txt\"设置4星评分"));
    EXPECT_EQ(AFDriveRowRecord::fileNode(rows.at(2))->rating(), 4);
}

// First the menu item is cancelled, then a table runs the action itself: cancelled for three
// files, confirmed for one. The cancelled runs come first and leave all three files in place for
// the last one.
TEST_F(SelectedActionsTest, DeleteAsksAndSendsOnlyWhenConfirmed)
{
    for (const char *name : {"one.txt", "two.txt", "three.txt"})
        tree().addFile(QStringLiteral("0"), QString::fromLatin1(name), 5);
    openWithRows(3);
    // The File menu's item reaches the same action.
    {
        QMenu fileMenu;
        actions().buildFileMenuItems(&fileMenu);
        QAction *remove = nullptr;
        // The item is found by its visible text; the check after the loop stops the test before a
        // null action could be triggered.
        for (QAction *action : fileMenu.actions())
            if (action->text() == QStringLiteral("删除"))
                remove = action;
        ASSERT_TRUE(remove && remove->isEnabled());
        selectNamed({QStringLiteral("one.txt")});
        tests::AlertAnswerer alerts(QStringLiteral("取消"));
        // The question is answered while trigger() runs, so its record can be compared right after
        // the call without spinning.
        remove->trigger();
        EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("确认删除|确定要删除 \"one.txt\" 吗？")});
    }
    struct Case {
        QStringList rows;
        const char *button;
        const char *question;
        int deleted;
    };
    // One selected item is named in the question, several are counted: "two.txt" against 3 items.
    const Case cases[] = {
        {{"one.txt", "two.txt", "three.txt"}, "取消", "确认删除|确定要删除 3 个项目吗？", 0},
        {{"two.txt"}, "删除", "确认删除|确定要删除 \"two.txt\" 吗？", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question);
        // Requests and listings pile up over the whole test, so each case compares with the
        // numbers taken just before its action.
        const qint64 before = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/rb/delete")).size();
        const int listed = listings();
        selectNamed(c.rows);
        tests::AlertAnswerer alerts(QString::fromUtf8(c.button));
        actions().deleteFiles();
        EXPECT_EQ(alerts.shown, QStringList{QString::fromUtf8(c.question)});
        if (!c.deleted) {
            // A cancelled question brings no reply to wait for, so a delete request sent by
            // mistake is given 50 ms to show up.
            tests::spinFor(50ms);
            EXPECT_EQ(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/rb/delete")).size(), before);
            continue;
        }
        ASSERT_TRUE(tests::spinUntil([&] { return listings() > listed; })) << "the folder is reloaded";
        // Exactly one recycled entry also shows that the two unselected files were not sent along.
        EXPECT_EQ(tree().recycledEntries().size(), 1);
        EXPECT_EQ(tree().recycledEntries().first().name, QStringLiteral("two.txt"));
    }
}

// The steps run on one window and build on each other. r.txt is left out of the pin and star
// steps, so the loops there skip it.
TEST_F(SelectedActionsTest, PinStarHideLabelsAndRemarksFollowTheSelection)
{
    for (const char *name : {"p.txt", "q.txt", "r.txt"})
        tree().addFile(QStringLiteral("0"), QString::fromLatin1(name), 5);
    openWithRows(3);

    // Pin: both unpinned, one request each, the flags set on success, a refresh per file.
    // The flags go on the records the action was given: those of the rows selected now (a
    // refresh may replace the rows with new records before the second answer comes).
    selectNamed({QStringLiteral("p.txt"), QStringLiteral("q.txt")});
    QVariantList rows;
    for (const QVariant &row : drive().fileDataArray())
        if (AFDriveRowRecord::rowName(row) != QLatin1String("r.txt"))
            rows << row;
    // Taken before the action, as the two refreshes, one per file, are counted from here. The wait
    // below uses ">=" so that a further listing does not break it.
    const int listedBeforePin = listings();
    actions().toggleFileTop();
    ASSERT_TRUE(tests::spinUntil([&] { return requests(QStringLiteral("webapi"), QStringLiteral("/files/top")).size() == 2; }));
    ASSERT_TRUE(tests::spinUntil([&] {
        for (const QVariant &row : rows)
            if (!AFDriveRowRecord::fileNode(row)->fileInfo()->isTop())
                return false;
        return true;
    }));
    ASSERT_TRUE(tests::spinUntil([&] { return listings() >= listedBeforePin + 2; }));
    tests::spinFor(100ms); // the refreshed rows are shown

    // Star: starred, then (all starred) unstarred; the rows show each new state.
    for (bool starred : {true, false}) {
        SCOPED_TRACE(starred);
        // The rows are selected by name again in each round, so the second toggle does not depend
        // on what a refresh did to the selection.
        selectNamed({QStringLiteral("p.txt"), QStringLiteral("q.txt")});
        actions().toggleStar();
        ASSERT_TRUE(tests::spinUntil([&] {
            // The rows are fetched anew on every poll, because a refresh may replace the records
            // that a stored list would still hold.
            for (const QVariant &row : drive().fileDataArray())
                if (AFDriveRowRecord::rowName(row) != QLatin1String("r.txt")
                    && row.toMap().value(QStringLiteral("starred")).toBool() != starred)
                    return false;
            return true;
        }));
    }

    // Hide without a selection: the alert; rows without identifiers send nothing.
    drive().browserState().fileTableView->deselectAll();
    {
        // The answerer lives only in this block, so its record holds exactly the two alerts, in
        // the order of the calls.
        tests::AlertAnswerer alerts;
        actions().encryptHideFiles();
        actions().unhideFiles();
        EXPECT_EQ(alerts.shown, (QStringList{QStringLiteral("请选择文件|请先选择要加密隐藏的文件或文件夹"),
                                             QStringLiteral("请选择文件|请先选择要取消隐藏的文件或文件夹")}));
    }
    selectNamed({QStringLiteral("p.txt")});
    actions().encryptHideFiles();
    ASSERT_TRUE(tests::spinUntil([&] { return toasts().contains(QStringLiteral("文件已加密隐藏")); }));
    // The count covers the whole test, so it also shows that encryptHideFiles() without a
    // selection sent nothing.
    EXPECT_EQ(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/hiddenfiles")).size(), 1);

    // Labels with 0, 1 and 2 rows; remarks with two rows shows nothing.
    drive().refreshFileList(nullptr);
    ASSERT_TRUE(tests::spinUntil([&] { return rowOf(QStringLiteral("q.txt")) >= 0; }));
    struct LabelCase {
        QStringList rows;
        const char *alert;
    };
    const LabelCase labels[] = {
        {{}, "错误|请先选择要管理标签的文件"},
        {{"q.txt"}, ""},
        {{"q.txt", "r.txt"}, "错误|暂不支持批量设置标签，请选择单个文件"},
    };
    for (const LabelCase &c : labels) {
        SCOPED_TRACE(c.alert);
        if (c.rows.isEmpty())
            drive().browserState().fileTableView->deselectAll();
        else
            selectNamed(c.rows);
        tests::AlertAnswerer alerts;
        actions().showLabelManager();
        tests::spinFor(30ms);
        // An empty text means that no alert is expected, so the list must be empty too; otherwise
        // it must hold this one alert and nothing else.
        EXPECT_EQ(alerts.shown, *c.alert ? QStringList{QString::fromUtf8(c.alert)} : QStringList());
        if (!*c.alert) {
            ASSERT_TRUE(actions().labelManagerController());
            EXPECT_EQ(actions().labelManagerController()->fileNode()->fileName(), QStringLiteral("q.txt"));
            EXPECT_TRUE(actions().labelManagerController()->window()->isVisible());
        }
    }
    drive().browserState().fileTableView->selectRows({0, 1}, false);
    actions().showFileRemarks();
    // Nothing earlier in the test opens remarks, so a controller here could only come from the
    // call above.
    EXPECT_FALSE(actions().fileActionsState().remarksWindowController);
}

} // namespace
