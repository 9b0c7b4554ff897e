// The cloud-download rows' actions against the stand-in service: deleting (with and without the
// drive's files), the deletion form, retry, copy, clicks on rows, and viewing a task in the drive.
#include "tests/transferpages/cloud_download_fixture.h"

#include "browser/AFDrivePage.h"
#include "browser/AFDriveRowRecord.h"
#include "media/windows/AFVideoPlayerController.h"
#include "net/AFCryptoUtility.h"
#include "tests/app/log_capture.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/remote_tree.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace transferpagestest {
namespace {

// The form of a recorded request, its values decoded.
QString formValue(const standin::RecordedRequest &request, const QString &key)
{
    // QUrlQuery leaves a "+" as it is and does not read it as a space, so a plus sign compares
    // literally. A missing key gives an empty string, the same as an empty value; use hasQueryItem
    // to tell them apart.
    return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(key, QUrl::FullyDecoded);
}

bool inDrive(standin::RemoteTree &tree, const QString &id)
{
    return tree.exists(id);
}

TEST_F(CloudDownloadPageTest, DeleteAsksAndSendsTheFlagOfTheCheckBox)
{
    for (const bool alsoFiles : {false, true}) {
        SCOPED_TRACE(alsoFiles);
        // The second round counts its requests from zero again, so the wait for exactly one
        // task_del holds in both rounds.
        service.clearRequests();
        const QString hash = seed(alsoFiles ? QStringLiteral("with-files.pdf") : QStringLiteral("keep-files.pdf"), 2);
        const QString fileID = tree().childNamed(QStringLiteral("0"), alsoFiles ? QStringLiteral("with-files.pdf") : QStringLiteral("keep-files.pdf"), false)
                                   .value_or(QString());
        ASSERT_FALSE(fileID.isEmpty());
        // A finished task is not listed on the tab shown first, hence no rows here; it appears
        // after the switch to tab 2.
        showPage(0);
        find<QPushButton>(QStringLiteral("cloudDownloadTab_2"))->click();
        ASSERT_EQ(names().first(), alsoFiles ? QStringLiteral("with-files.pdf") : QStringLiteral("keep-files.pdf"));
        const QString name = names().first();
        // Taken before the click, so that only a list request caused by the deletion can satisfy
        // the wait further down.
        const int before = listRequests();
        DeleteAnswerer answerer(alsoFiles);
        cell(0, QStringLiteral("actions"))->findChild<QPushButton *>(QStringLiteral("linkTaskDeleteButton"))->click();
        ASSERT_TRUE(tests::spinUntil([&] { return taskRequests(QStringLiteral("task_del")).size() == 1; }));
        const standin::RecordedRequest sent = taskRequests(QStringLiteral("task_del")).first();
        EXPECT_EQ(sent.method, QStringLiteral("POST"));
        // Compared byte by byte: the brackets of the key go out unescaped and the flag comes last,
        // 1 with the box ticked and 0 without.
        EXPECT_EQ(sent.body, QByteArray("hash[0]=" + hash.toLatin1() + "&flag=" + (alsoFiles ? "1" : "0")));
        EXPECT_TRUE(sent.header(QStringLiteral("content-type")).startsWith(QStringLiteral("application/x-www-form-urlencoded")));
        ASSERT_EQ(answerer.shown.size(), 1);
        EXPECT_EQ(answerer.shown.first(), QStringLiteral("确认删除|确定要删除任务 \"%1\" 吗？").arg(name));
        // Done: the list is asked again and the task is gone; the drive's file only with the box ticked.
        ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before; }));
        // The request alone is not enough, since the rows change only when its reply has been
        // shown.
        EXPECT_TRUE(tests::spinUntil([&] { return names().isEmpty(); }));
        // The file is expected to remain exactly when the box was left clear.
        EXPECT_EQ(inDrive(tree(), fileID), !alsoFiles);
    }
}

// With the encoding library, the deletion goes EC-encoded (k_ec in the address): the task host
// reads the encoded form, as it reads a plain one.
TEST_F(CloudDownloadPageTest, AnEncodedDeletionRemovesTheTask)
{
    // The variable names the directory of the test's library. The cleanup after it drops what was
    // set up earlier, so that the initialisation below starts afresh with this directory.
    qputenv("HALVERN_DEV_FRAMEWORKS_DIR", QFileInfo(QStringLiteral(HALVERN_TEST_ECVEXO)).absolutePath().toUtf8());
    AFCryptoUtility::cleanup();
    // The guard runs even when an ASSERT leaves the test early; otherwise later tests in this
    // process would go on with encoded requests.
    const auto restore = qScopeGuard([] {
        qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
        AFCryptoUtility::cleanup();
    });
    ASSERT_TRUE(AFCryptoUtility::initializeCryptoLibraries());
    seed(QStringLiteral("encoded.bin"));
    showPage(1);
    ASSERT_EQ(names(), QStringList{QStringLiteral("encoded.bin")});
    DeleteAnswerer answerer(false);
    page().linkTaskDeleteClicked(0);
    ASSERT_TRUE(tests::spinUntil([&] { return taskRequests(QStringLiteral("task_del")).size() == 1; }));
    EXPECT_FALSE(taskRequests(QStringLiteral("task_del")).first().queryValue(QStringLiteral("k_ec")).isEmpty()) << "sent encoded";
    EXPECT_TRUE(tests::spinUntil([&] { return offline().tasks(kUserID).isEmpty(); }));
    // Just the confirmation was shown, so no error alert followed.
    EXPECT_EQ(answerer.shown.size(), 1) << answerer.shown.join(u'\n').toStdString();
}

TEST_F(CloudDownloadPageTest, DeletionFormKeepsGapsAndValuesAsTyped)
{
    const QString real = seed(QStringLiteral("real.bin"));
    // The scripted reply serves one list request and describes three tasks: one whose hash is full
    // of reserved characters, one without a hash and one the service really has.
    offline().scriptNext(QStringLiteral("task_lists"),
                         QStringLiteral(R"({"state":true,"count":3,"tasks":[
                            {"name":"odd.bin","status":0,"info_hash":"x&flag=1+y=%41"},
                            {"name":"nohash.bin","status":0},
                            {"name":"real.bin","status":0,"info_hash":"%1"}]})").arg(real).toUtf8());
    showPage(3);
    DeleteAnswerer answerer(false);
    // The number in hash[n] is the position in the list, not a running count. The second task has
    // no hash and leaves a gap, so the form holds hash[0] and hash[2]. Sent unescaped, the first
    // hash would be cut at its "&" and would bring a flag of its own.
    page().deleteCloudDownloadTasks(AFCloudDownloadRecords::records(page().state().linkTaskDataArray));
    ASSERT_TRUE(tests::spinUntil([&] { return taskRequests(QStringLiteral("task_del")).size() == 1; }));
    const standin::RecordedRequest sent = taskRequests(QStringLiteral("task_del")).first();
    EXPECT_EQ(formValue(sent, QStringLiteral("hash[0]")), QStringLiteral("x&flag=1+y=%41")); // arrives whole
    EXPECT_FALSE(QUrlQuery(QString::fromUtf8(sent.body)).hasQueryItem(QStringLiteral("hash[1]")));
    EXPECT_EQ(formValue(sent, QStringLiteral("hash[2]")), real);
    EXPECT_EQ(formValue(sent, QStringLiteral("flag")), QStringLiteral("0"));
    // The question counts the selected rows, 3, including the one that sends no hash.
    EXPECT_EQ(answerer.shown.value(0), QStringLiteral("批量删除|确定要删除选中的 3 个任务吗？"));
    EXPECT_TRUE(tests::spinUntil([&] { return offline().tasks(kUserID).isEmpty(); }));
}

TEST_F(CloudDownloadPageTest, FailedDeleteShowsTheErrorAndKeepsTheRows)
{
    offline().scriptNext(QStringLiteral("task_lists"),
                         R"({"state":true,"count":1,"tasks":[{"name":"ghost.bin","status":0,"info_hash":"unknown"}]})");
    showPage(1);
    const int before = listRequests();
    DeleteAnswerer answerer(false);
    page().linkTaskDeleteClicked(0);
    // The first alert is the confirmation and the second the error. The error has no delete
    // button, so the answerer falls back to its first button.
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 2; }));
    EXPECT_EQ(answerer.shown.at(1), QStringLiteral("删除失败|任务不存在"));
    // Leaves time for a list request that should not come; the two checks after it would otherwise
    // pass too early.
    tests::spinFor(100ms);
    EXPECT_EQ(names(), QStringList{"ghost.bin"});
    EXPECT_EQ(listRequests(), before);
}

TEST_F(CloudDownloadPageTest, AnAnswerAfterTheWindowClosedShowsNoAlert)
{
    // A refusal and a teardown error both come back after the window is gone: neither may
    // stand alone as a modal alert over nothing.
    seed(QStringLiteral("late.bin"));
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused);
        showPage(1); // the refused deletion leaves the task for the second round
        DeleteAnswerer answerer(false);
        // Only the first round scripts a refusal. In the second the reply would be a normal one,
        // but the window is gone before it arrives.
        if (refused)
            offline().scriptNext(QStringLiteral("task_del"), R"({"state":false,"error":"任务不存在"})");
        // The reply is held for 300 ms so that the window can be destroyed first. The 600 ms spin
        // below outlasts it, so a late alert would still be seen.
        offline().delayNext(QStringLiteral("task_del"), 300);
        page().linkTaskDeleteClicked(0);
        ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }));
        window.reset();
        tests::spinFor(600ms);
        EXPECT_EQ(answerer.shown.size(), 1) << answerer.shown.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(platform::ui::currentAlertDialog(), nullptr);
    }
}

TEST_F(CloudDownloadPageTest, RetryDeletesReaddsAndReloads)
{
    // The failed task is not one the service knows: its deletion is refused, and the link is
    // added again all the same.
    offline().scriptNext(QStringLiteral("task_lists"), R"({"state":true,"count":2,"tasks":[
        {"name":"again.mp4","status":-1,"info_hash":"gone","url":"https://files.example.com/again.mp4"},
        {"name":"nolink.mp4","status":-1,"info_hash":"h2","url":""}]})");
    // Failed tasks, status -1, are listed on tab 1, so the first tab is empty.
    showPage(0);
    find<QPushButton>(QStringLiteral("cloudDownloadTab_1"))->click();
    ASSERT_EQ(names(), (QStringList{"again.mp4", "nolink.mp4"}));

    tests::LogCapture log;
    // The row without a link comes first, while no deletion has been sent yet. Retrying it must
    // stop before the deletion, or the task would be lost with nothing to add again.
    page().linkTaskRetryClicked(1);
    tests::spinFor(200ms);
    EXPECT_TRUE(taskRequests(QStringLiteral("task_del")).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("无法获取下载链接")));

    AlertAnswerer answerer;
    const int before = listRequests();
    page().linkTaskRetryClicked(0);
    // The alert comes after a deletion and an addition, one request after the other, hence the
    // longer limit.
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }, 10s));
    EXPECT_EQ(answerer.shown.first(), QStringLiteral("重试成功|任务 \"again.mp4\" 已重新添加到下载队列"));
    const auto deletions = taskRequests(QStringLiteral("task_del"));
    ASSERT_EQ(deletions.size(), 1);
    // A retry keeps the drive's files, so the flag is 0.
    EXPECT_EQ(deletions.first().body, QByteArray("hash[0]=gone&flag=0"));
    ASSERT_EQ(offline().tasks(kUserID).size(), 1);
    EXPECT_EQ(offline().tasks(kUserID).first().value(QStringLiteral("url")).toString(), QStringLiteral("https://files.example.com/again.mp4"));
    // The scripted row names no target folder, so the task is added to the root, "0".
    EXPECT_EQ(offline().tasks(kUserID).first().value(QStringLiteral("wp_path_id")).toString(), QStringLiteral("0"));
    EXPECT_TRUE(tests::spinUntil([&] { return listRequests() > before; }));
}

TEST_F(CloudDownloadPageTest, CopyPutsTheLinkOnTheClipboard)
{
    seed(QStringLiteral("a.bin"));
    offline().scriptNext(QStringLiteral("task_lists"), R"({"state":true,"tasks":[{"name":"x","status":0}]})");
    showPage(1);
    // A known text on the clipboard proves that the copy really writes the empty text and does not
    // just skip the row.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    page().linkTaskCopyClicked(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString()); // a task without a link: the empty text
    reload();
    cell(0, QStringLiteral("actions"))->findChild<QPushButton *>(QStringLiteral("linkTaskCopyButton"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://files.example.com/a.bin"));
}

TEST_F(CloudDownloadPageTest, ClicksOpenFinishedTasksOnly)
{
    // What the page hands to the file opener: how many files it opened, and the video player it
    // made for a finished video, with the one file as its folder's list.
    AFSimpleFileOpenManager::resetSharedManager();
    const auto opener = AFSimpleFileOpenManager::sharedManager();
    const auto opened = [&] { return opener->openedFileCount(); };
    // Searches the opener's windows anew at each call, because the player may appear only some
    // time after the file was opened.
    const auto player = [&]() -> AFVideoPlayerController * {
        for (QObject *window : opener->openedWindows()) {
            if (auto *video = qobject_cast<AFVideoPlayerController *>(window))
                return video;
        }
        return nullptr;
    };
    // Status 1 is a running task and stays on the first tab; status 2 is finished and is found on
    // tab 2.
    seed(QStringLiteral("running.mkv"), 1);
    seed(QStringLiteral("done.mp4"), 2);
    showPage(1);
    const auto clickRow = [&](qint64 row, bool twice) {
        // visualRect gives viewport coordinates, and an item view takes its mouse events on the
        // viewport, so the click has to go there and not to the table itself.
        const QRect rect = table()->visualRect(table()->model()->index(int(row), 1));
        if (twice) {
            QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, rect.center());
        } else {
            QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rect.center());
        }
        tests::spinFor(100ms);
    };
    tests::LogCapture log;
    clickRow(0, false);
    EXPECT_TRUE(log.contains(QStringLiteral("任务未完成，无法预览：status=1")));
    EXPECT_EQ(opened(), 0);

    find<QPushButton>(QStringLiteral("cloudDownloadTab_2"))->click();
    // Twice the double-click interval: with 400 ms, for example, the wait is 800 ms.
    tests::spinFor(QApplication::doubleClickInterval() * 2ms); // not taken for the second click of a pair
    clickRow(0, false);
    ASSERT_EQ(opened(), 1);
    ASSERT_TRUE(tests::spinUntil([&] { return player() != nullptr; }));
    const AFFileNodeList files = player()->filesInDirectory();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first()->fileName(), QStringLiteral("done.mp4"));
    EXPECT_FALSE(files.first()->fileID().isEmpty());
    // The player gets the identifier of the file in the drive, not the task's hash.
    EXPECT_EQ(files.first()->fileID(), tree().childNamed(QStringLiteral("0"), QStringLiteral("done.mp4"), false).value_or(QString()));
    // The row's button opens the file at once and counts as a second opening, even though the same
    // file is already open.
    cell(0, QStringLiteral("actions"))->findChild<QPushButton *>(QStringLiteral("linkTaskOpenButton"))->click();
    EXPECT_EQ(opened(), 2);

    // A double click on a running task only logs too.
    find<QPushButton>(QStringLiteral("cloudDownloadTab_0"))->click();
    tests::spinFor(50ms);
    clickRow(0, true);
    EXPECT_TRUE(log.contains(QStringLiteral("任务未完成，无法打开：status=1")));
    EXPECT_EQ(opened(), 2);
    AFSimpleFileOpenManager::resetSharedManager();
}

TEST_F(CloudDownloadPageTest, ViewOpensTheDriveAtTheTaskAndSelectsIt)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("下载"));
    const QString inRoot = tree().addFile(QStringLiteral("0"), QStringLiteral("root-file.txt"), 10);
    const QString inFolder = tree().addFile(folder, QStringLiteral("inner.txt"), 10);
    // The three rows differ in where they lead: an empty wp_path_id means the root, the second
    // names its folder, and the third is itself a folder (file_category 0), for which the drive
    // opens that folder and not its parent. %3 is used twice, as the parent of one row and as the
    // file of the other.
    const QByteArray list = QStringLiteral(R"({"state":true,"tasks":[
        {"name":"root-file.txt","status":2,"file_id":"%1","wp_path_id":""},
        {"name":"inner.txt","status":2,"file_id":"%2","wp_path_id":"%3"},
        {"name":"下载","status":2,"file_id":"%3","wp_path_id":"0","file_category":0}]})")
                                .arg(inRoot, inFolder, folder)
                                .toUtf8();
    open();
    AFDrivePage &drive = window->page<AFDrivePage>();
    struct Case {
        qint64 row;
        QString folder;
        QString selected; // empty: nothing to select
    };
    for (const Case &c : {Case{0, QStringLiteral("0"), inRoot}, Case{1, folder, inFolder}, Case{2, folder, QString()}}) {
        SCOPED_TRACE(c.row);
        // Moves the drive away from the target first: to the folder when the root is expected,
        // otherwise to the root. Without this the wait after the click could be met by the place
        // left over from the previous round.
        context().openFolderInDrivePage(c.folder == QStringLiteral("0") ? folder : QStringLiteral("0"));
        ASSERT_TRUE(tests::spinUntil([&] { return drive.currentCloudDirectoryID() != c.folder; }));
        // A scripted reply serves a single load, so it is set again in each round.
        offline().scriptNext(QStringLiteral("task_lists"), list);
        showPage(0);
        find<QPushButton>(QStringLiteral("cloudDownloadTab_2"))->click();
        ASSERT_EQ(names().size(), 3);
        page().linkTaskViewClicked(c.row);
        ASSERT_TRUE(tests::spinUntil([&] { return drive.currentCloudDirectoryID() == c.folder; }));
        auto *files = find<platform::ui::TableView>(QStringLiteral("fileTableView"));
        ASSERT_NE(files, nullptr);
        // Gives an identifier only for exactly one selected row that lies within the data. While
        // the folder is loading, selection and rows may not match yet, and the empty string then
        // keeps the wait below going.
        const auto selectedID = [&] {
            const QList<qint64> selected = files->selectedRows();
            const QVariantList rows = drive.fileDataArray();
            return selected.size() == 1 && selected.first() < rows.size() ? AFDriveRowRecord::rowFileID(rows.at(selected.first())) : QString();
        };
        if (!c.selected.isEmpty()) {
            // The folder changes before its rows are there, so the selection is waited for
            // separately.
            EXPECT_TRUE(tests::spinUntil([&] { return selectedID() == c.selected; })) << selectedID().toStdString();
        }
    }
}

TEST_F(CloudDownloadPageTest, AddButtonOpensTheAddWindowAndItsSuccessReloads)
{
    showPage(0);
    find<QPushButton>(QStringLiteral("addCloudDownloadButton"))->click();
    QWidget *addWindow = nullptr;
    ASSERT_TRUE(tests::spinUntil([&] {
        // The add window is a top-level window of its own and no child of the main window, so it
        // is searched for by name among all of them.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("addCloudDownloadWindow") && top->isVisible())
                addWindow = top;
        return addWindow != nullptr;
    }));
    // A link added there: the window closes and the page asks for its list again.
    auto *box = addWindow->findChild<QPlainTextEdit *>(QStringLiteral("urlTextView"));
    ASSERT_NE(box, nullptr);
    box->setPlainText(QStringLiteral("https://files.example.com/new.bin"));
    box->setFocus();
    const int before = listRequests();
    // Return in the text box submits the link here and does not start a new line.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(tests::spinUntil([&] { return !addWindow->isVisible(); }, 10s));
    // Both conditions are needed: the request shows that the page asked again, the name that the
    // reply has reached the rows.
    EXPECT_TRUE(tests::spinUntil([&] { return listRequests() > before && names() == QStringList{"new.bin"}; }));
}

} // namespace
} // namespace transferpagestest
