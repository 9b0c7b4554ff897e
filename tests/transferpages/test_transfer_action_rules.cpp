// The transfer actions' plain tables: both context menus for every status, the engine calls of
// the menu, the row buttons and the bulk buttons, the bulk targets and the alert texts.
#include "model/AFFileNode.h"
#include "transfer/AFTransferTask.h"
#include "transferpages/AFTransferActionRules.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

using namespace AFTransferActionRules;
using Calls = QList<EngineCall>;

// Builds a task in a chosen state without running a transfer. The child numbers take effect only
// for a folder; a file ignores them.
AFTransferTaskPtr download(qint64 status, bool folder = false, qint64 children = 0, qint64 completed = 0, qint64 failed = 0,
                           const QString &localPath = QStringLiteral("/tmp/x"))
{
    auto task = AFTransferTask::downloadTaskWithName(QStringLiteral("x"), QStringLiteral("http://127.0.0.1/x"), QStringLiteral("/tmp/x"),
                                                     folder ? AFTransferTask::Folder : AFTransferTask::File);
    task->setLocalPath(localPath);
    task->setStatus(status);
    if (folder) {
        AFFileNodeList files;
        for (qint64 i = 0; i < children; ++i)
            files << AFFileNode::create(QStringLiteral("c%1").arg(i), QStringLiteral("0"), QStringLiteral("c%1").arg(i));
        task->setChildFiles(files);
        // The counts are set directly and are not derived from the child nodes, so a case can
        // state any mix: download(7, true, 3, 2, 0) is a folder with two of three children done
        // and none marked as failed.
        task->setCompletedChildCount(completed);
        task->setFailedChildCount(failed);
    }
    return task;
}

QVariantMap row(qint64 status, const QString &taskID = QStringLiteral("t"), std::optional<bool> selected = std::nullopt)
{
    QVariantMap r{{QStringLiteral("status"), status}, {QStringLiteral("taskID"), taskID}};
    // Without a value the key is left out entirely, which lets the bulk tests tell a row that
    // lacks "selected" from one that holds false.
    if (selected)
        r.insert(QStringLiteral("selected"), *selected);
    return r;
}

// Turning the calls into names makes failures readable and keeps their order in the comparison. An
// empty list means the action does nothing.
QStringList names(const Calls &calls)
{
    QStringList out;
    for (EngineCall call : calls)
        out << engineCallName(call);
    return out;
}

TEST(TransferActionRules, DownloadMenuFollowsTheRowStatus)
{
    struct Case {
        const char *what;
        // The row's status decides the first item's title. The last case sets it against the
        // task's: the row says 42 and the task is waiting, which alone would give an enabled item,
        // yet the item is off.
        qint64 status;
        // For a completed folder the task's child counts matter too: three children with none done
        // turn "open" into a retry, while a folder with no children at all still opens.
        AFTransferTaskPtr task;
        const char *title;
        bool enabled;
        FirstItemAction action;
        // Details are offered for folders whose children did not all arrive, even with a failed
        // count of 0 as in the partial folder. A single failed file has none.
        bool errorDetail;
    };
    const Case cases[] = {
        {"waiting", 0, download(0), "开始", true, FirstItemAction::StartStop, false},
        {"running", 1, download(1), "暂停", true, FirstItemAction::StartStop, false},
        {"verifying", 2, download(2), "开始", false, FirstItemAction::StartStop, false},
        {"paused", 3, download(3), "继续", true, FirstItemAction::StartStop, false},
        {"completed file", 4, download(4), "打开", true, FirstItemAction::Open, false},
        {"completed folder, a child done", 4, download(4, true, 3, 1), "打开", true, FirstItemAction::Open, false},
        {"completed folder, no child done", 4, download(4, true, 3, 0), "重试", true, FirstItemAction::StartStop, true},
        {"completed empty folder", 4, download(4, true, 0, 0), "打开", true, FirstItemAction::Open, false},
        {"failed", 5, download(5), "重试", true, FirstItemAction::StartStop, false},
        {"failed folder with failed children", 5, download(5, true, 3, 1, 2), "重试", true, FirstItemAction::StartStop, true},
        {"cancelled", 6, download(6), "开始", false, FirstItemAction::StartStop, false},
        {"partial folder", 7, download(7, true, 3, 2, 0), "重试", true, FirstItemAction::StartStop, true},
        {"partial file", 7, download(7), "重试", true, FirstItemAction::StartStop, false},
        {"unknown status", 42, download(0), "开始", false, FirstItemAction::StartStop, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QVariantMap r = row(c.status);
        const MenuState state = downloadMenuState(&r, c.task.get());
        EXPECT_TRUE(state.rowValid);
        EXPECT_EQ(state.firstTitle, QString::fromUtf8(c.title));
        EXPECT_EQ(state.firstEnabled, c.enabled);
        EXPECT_EQ(state.firstAction, c.action);
        EXPECT_EQ(state.errorDetailVisible, c.errorDetail);
        // Holds for each case because the helper gives every task a local path. The rule looks at
        // the path text; nothing is created there by the test.
        EXPECT_TRUE(state.locationEnabled);
        EXPECT_TRUE(state.deleteEnabled);
    }
}

TEST(TransferActionRules, DownloadMenuWithoutRowOrTask)
{
    const MenuState none = downloadMenuState(nullptr, nullptr);
    EXPECT_FALSE(none.rowValid);
    // Joined with "or", so one enabled item is enough to fail.
    EXPECT_FALSE(none.firstEnabled || none.locationEnabled || none.errorDetailVisible || none.deleteEnabled);
    // The task gone: the first item still by the row, the location and details off.
    const QVariantMap r = row(3);
    const MenuState gone = downloadMenuState(&r, nullptr);
    EXPECT_EQ(gone.firstTitle, QStringLiteral("继续"));
    EXPECT_FALSE(gone.locationEnabled);
    EXPECT_FALSE(gone.errorDetailVisible);
    // No local path: the location off.
    const auto pathless = download(4, false, 0, 0, 0, QString());
    // The row says paused and the task completed, but the missing path alone is enough to turn the
    // location off.
    EXPECT_FALSE(downloadMenuState(&r, pathless.get()).locationEnabled);
}

TEST(TransferActionRules, UploadMenuFollowsTheRowStatusEvenWhenTheTaskMovedOn)
{
    // Status 7 is off for uploads, though the download menu offers a retry for it.
    const struct {
        qint64 status;
        const char *title;
        bool enabled;
        FirstItemAction action;
    } cases[] = {{0, "开始", true, FirstItemAction::StartStop}, {1, "暂停", true, FirstItemAction::StartStop},
                 {2, "开始", false, FirstItemAction::StartStop}, {3, "继续", true, FirstItemAction::StartStop},
                 {4, "打开", true, FirstItemAction::Open},       {5, "重试", true, FirstItemAction::StartStop},
                 {6, "开始", false, FirstItemAction::StartStop}, {7, "开始", false, FirstItemAction::StartStop}};
    auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("u"), QStringLiteral("/tmp/u"), QStringLiteral("0"), 0);
    task->setStatus(AFTransferTask::Completed); // the engine moved on; the row did not
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        const QVariantMap r = row(c.status);
        // The last argument tells whether something exists at the local path. The caller supplies
        // the answer, which keeps the rule free of disk access and the test independent of /tmp/u.
        const MenuState state = uploadMenuState(&r, task.get(), true);
        EXPECT_EQ(state.firstTitle, QString::fromUtf8(c.title));
        EXPECT_EQ(state.firstEnabled, c.enabled);
        EXPECT_EQ(state.firstAction, c.action);
        EXPECT_TRUE(state.locationEnabled);
        // Ties the menu to the engine: calls exist exactly when the item is enabled and is not
        // "open". Status 2 is disabled and has none, status 4 is enabled but opens the file and
        // has none, status 1 has its pause.
        EXPECT_EQ(names(uploadStartStopCalls(c.status)).isEmpty(), !c.enabled || c.action == FirstItemAction::Open);
    }
    const QVariantMap r = row(1);
    EXPECT_FALSE(uploadMenuState(&r, task.get(), false).locationEnabled); // nothing at the path
    // The location needs the task as well as the path, and a task without a row gives no valid
    // menu.
    EXPECT_FALSE(uploadMenuState(&r, nullptr, true).locationEnabled);
    EXPECT_FALSE(uploadMenuState(nullptr, task.get(), true).rowValid);
}

// The same status can lead to different calls depending on where the user clicks, so the menu, the
// row buttons and the bulk buttons each have their own column. A change to one rule should leave
// the other columns as they are.
TEST(TransferActionRules, EngineCallsPerStatus)
{
    struct Case {
        const char *what;
        AFTransferTaskPtr task;
        QStringList menu;       // the download menu's start/pause, by the task's status
        QStringList pauseButton;
        QStringList resumeButton;
        QStringList bulkStart;
        QStringList bulkPause;
    };
    const QStringList start{QStringLiteral("start")}, pause{QStringLiteral("pause")};
    // The order counts: a failed download is reset by "retry" before "start" follows. A folder
    // uses the single retryFolder call instead.
    const QStringList retryStart{QStringLiteral("retry"), QStringLiteral("start")}, retryFolder{QStringLiteral("retryFolder")};
    const Case cases[] = {
        {"waiting", download(0), start, {}, start, start, {}},
        {"running", download(1), pause, pause, {}, {}, pause},
        {"verifying", download(2), {}, {}, {}, {}, {}},
        {"paused", download(3), start, {}, start, start, {}},
        {"completed", download(4), {}, {}, {}, {}, {}},
        {"completed folder, none done", download(4, true, 2, 0), retryFolder, {}, retryFolder, {}, {}},
        {"failed", download(5), retryStart, {}, retryStart, start, {}},
        {"cancelled", download(6), {}, {}, {}, {}, {}},
        {"partial file", download(7), retryStart, {}, retryStart, {}, {}},
        {"partial folder", download(7, true, 2, 1), retryFolder, {}, retryFolder, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(downloadStartStopCalls(*c.task)), c.menu);
        // True asks for the pause button and false for the resume button. In the table at most one
        // of the two gives calls for a task.
        EXPECT_EQ(names(downloadRowButtonCalls(*c.task, true)), c.pauseButton);
        EXPECT_EQ(names(downloadRowButtonCalls(*c.task, false)), c.resumeButton);
        // The bulk rules see the status alone and cannot tell a folder from a file, so a completed
        // folder with nothing done gets no bulk start, although its menu and resume button retry
        // it. A failed download gets a plain "start" here, without the "retry" before it.
        EXPECT_EQ(names(bulkStartDownloadCalls(c.task->status())), c.bulkStart);
        EXPECT_EQ(names(bulkPauseDownloadCalls(c.task->status())), c.bulkPause);
    }
    // Uploads differ from downloads in several places: bulk pause also reaches waiting tasks, a
    // failed upload is started from the menu but retried in bulk, and a cancelled one can be
    // revived by bulk start alone.
    const struct {
        qint64 status;
        QStringList menu, pauseButton, resumeButton, bulkStart, bulkPause;
    } uploads[] = {
        {0, start, {}, start, start, pause},
        {1, pause, pause, {}, {}, pause},
        {2, {}, {}, {}, {}, {}},
        {3, start, {}, start, start, {}},
        {4, {}, {}, {}, {}, {}},
        {5, start, {}, start, {QStringLiteral("retry")}, {}},
        {6, {}, {}, {}, {QStringLiteral("retry")}, {}},
        {7, {}, {}, {}, {}, {}},
    };
    for (const auto &u : uploads) {
        SCOPED_TRACE(u.status);
        EXPECT_EQ(names(uploadStartStopCalls(u.status)), u.menu);
        EXPECT_EQ(names(uploadRowButtonCalls(u.status, true)), u.pauseButton);
        EXPECT_EQ(names(uploadRowButtonCalls(u.status, false)), u.resumeButton);
        EXPECT_EQ(names(bulkStartUploadCalls(u.status)), u.bulkStart);
        EXPECT_EQ(names(bulkPauseUploadCalls(u.status)), u.bulkPause);
    }
    // Waiting and running downloads are cancelled before they are removed; from status 2 upwards
    // "remove" is enough.
    for (qint64 status = 0; status <= 7; ++status)
        EXPECT_EQ(names(downloadRowDeleteCalls(status)),
                  status <= 1 ? QStringList({QStringLiteral("cancel"), QStringLiteral("remove")}) : QStringList{QStringLiteral("remove")})
            << status;
}

TEST(TransferActionRules, BulkTargetsAreTheCheckedRowsElseAll)
{
    // Nothing is checked here, since a missing "selected" and a false one count alike, so the
    // whole list becomes the target.
    const QVariantList none{row(0, QStringLiteral("a")), row(1, QStringLiteral("b"), false), row(3, QString())};
    // The rows come back unchanged, including the one with an empty identifier; it drops out only
    // when the identifiers are collected.
    EXPECT_EQ(bulkTargetRows(none), none);
    EXPECT_EQ(bulkTargetTaskIDs(none), QStringList({QStringLiteral("a"), QStringLiteral("b")})); // no identifier: skipped
    const QVariantList some{row(0, QStringLiteral("a")), row(1, QStringLiteral("b"), true), row(3, QStringLiteral("c"), true)};
    // Once one row is checked, the unchecked ones are left out, and the order of the list is kept.
    EXPECT_EQ(bulkTargetTaskIDs(some), QStringList({QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(bulkTargetRows({}).isEmpty());
}

TEST(TransferActionRules, AlertTexts)
{
    // The flag picks the word for downloads when true and for uploads when false. It shows in the
    // informative text, not in this message.
    EXPECT_EQ(emptyTabAlert(BulkVerb::Pause, false).message, QStringLiteral("没有可暂停的任务"));
    EXPECT_EQ(emptyTabAlert(BulkVerb::Start, true).informative, QStringLiteral("当前没有选中或没有下载任务可以开始。"));
    EXPECT_EQ(emptyTabAlert(BulkVerb::Delete, false).informative, QStringLiteral("当前没有选中或没有上传任务可以删除。"));
    // Two of three rows are checked, so the count in the text is 2 and the wording speaks of the
    // selected tasks.
    const QVariantList checked{row(0, QStringLiteral("a"), true), row(0, QStringLiteral("b")), row(0, QStringLiteral("c"), true)};
    const auto some = deleteAllConfirmation(checked, true);
    EXPECT_EQ(some.message, QStringLiteral("确认删除选中任务"));
    EXPECT_EQ(some.informative, QStringLiteral("确定要删除选中的 2 个下载任务吗？"));
    // With nothing checked the text counts the full list and adds that the step cannot be undone.
    // The three rows share the default identifier "t" and still count as 3, so rows are counted,
    // not distinct identifiers.
    const auto all = deleteAllConfirmation({row(0), row(1), row(2)}, false);
    EXPECT_EQ(all.message, QStringLiteral("确认删除所有任务"));
    EXPECT_EQ(all.informative, QStringLiteral("确定要删除所有 3 个上传任务吗？此操作不可撤销。"));
}

} // namespace
