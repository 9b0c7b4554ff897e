/*
 * Maps transfer statuses and table rows to menu items, engine calls and alert texts. The functions
 * keep no state and call no engine: they return a list of calls for the caller to make in order,
 * and an empty list means there is nothing to do. Some decide by the status stored in the row,
 * others by the task's own status, and the two can differ while a row lags behind. The row buttons
 * filter the menu's lists, so a change to the menu's calls reaches the buttons too.
 */
#include "transferpages/AFTransferActionRules.h"

#include "transfer/AFTransferTask.h"
#include "transferpages/AFTransferCellRules.h"

namespace AFTransferActionRules {

namespace {

using Calls = QList<EngineCall>;

// A row without a status reads as 0, the value of Waiting, and is handled as a waiting transfer.
qint64 rowStatus(const QVariantMap &row) { return row.value(QStringLiteral("status")).toLongLong(); }

qint64 childCount(const AFTransferTask &task)
{
    const auto children = task.childFiles();
    return children ? children->size() : 0;
}

} // namespace

// The switch has no default, so compilers can warn when a new enumerator is not handled; the final
// return covers values outside the enum.
QString engineCallName(EngineCall call)
{
    switch (call) {
    case EngineCall::Start:
        return QStringLiteral("start");
    case EngineCall::Pause:
        return QStringLiteral("pause");
    case EngineCall::Retry:
        return QStringLiteral("retry");
    case EngineCall::RetryFolder:
        return QStringLiteral("retryFolder");
    case EngineCall::Cancel:
        return QStringLiteral("cancel");
    case EngineCall::Remove:
        return QStringLiteral("remove");
    }
    return {};
}

// Does not look at the status itself; the callers here use the answer only for Completed. The
// child count must be above 0, or a folder without a child list would also pass, having no
// completed child.
bool isFolderWithoutCompletedChild(const AFTransferTask &task)
{
    return task.itemType() == AFTransferTask::Folder && childCount(task) > 0 && task.completedChildCount() == 0;
}

// The failed count is tested before the child list, so a folder that reports failures qualifies
// even when its list is absent or empty. Tasks other than folders never do.
bool showsErrorDetail(const AFTransferTask &task)
{
    if (task.itemType() != AFTransferTask::Folder)
        return false;
    if (task.failedChildCount() > 0)
        return true;
    if (childCount(task) == 0)
        return false;
    const qint64 status = task.status();
    return status == AFTransferTask::Failed || status == AFTransferTask::PartiallyCompleted
        || (status == AFTransferTask::Completed && task.completedChildCount() == 0);
}

namespace {

// The first item by the row's status: the four start/pause titles, "打开" for a finished transfer
// (a download folder that finished without any child reads "重试"), and a disabled "开始" for the
// rest. A partial transfer retries on the download table only.
void setFirstItem(MenuState &state, qint64 status, bool download, bool retriesCompleted)
{
    state.firstEnabled = true;
    state.firstAction = FirstItemAction::StartStop;
    switch (status) {
    case AFTransferTask::Waiting:
        state.firstTitle = QStringLiteral("开始");
        return;
    case AFTransferTask::Running:
        state.firstTitle = QStringLiteral("暂停");
        return;
    case AFTransferTask::Paused:
        state.firstTitle = QStringLiteral("继续");
        return;
    case AFTransferTask::Completed:
        state.firstTitle = retriesCompleted ? QStringLiteral("重试") : QStringLiteral("打开");
        // A folder to be retried keeps StartStop, which matches `downloadStartStopCalls`: it
        // answers RetryFolder for the same folder.
        if (!retriesCompleted)
            state.firstAction = FirstItemAction::Open;
        return;
    case AFTransferTask::PartiallyCompleted:
        // An upload leaves the switch here and ends with the disabled "开始"; a download falls
        // through to "重试".
        if (!download)
            break;
        [[fallthrough]];
    case AFTransferTask::Failed:
        state.firstTitle = QStringLiteral("重试");
        return;
    default:
        break;
    }
    state.firstTitle = QStringLiteral("开始"); // verifying, cancelled and anything else
    state.firstEnabled = false;
}

} // namespace

// The title comes from the row, while the location and error entries need the task. Without a task
// those two are off, but the first item and delete still follow the row.
MenuState downloadMenuState(const QVariantMap *row, const AFTransferTask *task)
{
    MenuState state;
    if (!row)
        return state;
    state.rowValid = true;
    setFirstItem(state, rowStatus(*row), true, task && isFolderWithoutCompletedChild(*task));
    state.locationEnabled = task && !task->localPath().isEmpty();
    state.errorDetailVisible = task && showsErrorDetail(*task);
    state.deleteEnabled = true;
    return state;
}

MenuState uploadMenuState(const QVariantMap *row, const AFTransferTask *task, bool localFileExists)
{
    MenuState state;
    if (!row)
        return state;
    state.rowValid = true;
    // With both flags false, a completed upload reads "打开" and a partial one is disabled, in line
    // with `uploadStartStopCalls`, which has no call for a partial upload.
    setFirstItem(state, rowStatus(*row), false, false);
    state.locationEnabled = task && !task->localPath().isEmpty() && localFileExists;
    state.deleteEnabled = true;
    return state;
}

QList<EngineCall> downloadStartStopCalls(const AFTransferTask &task)
{
    const bool folder = task.itemType() == AFTransferTask::Folder;
    switch (task.status()) {
    case AFTransferTask::Waiting:
    case AFTransferTask::Paused:
        return {EngineCall::Start};
    case AFTransferTask::Running:
        return {EngineCall::Pause};
    case AFTransferTask::Failed:
        return {EngineCall::Retry, EngineCall::Start};
    case AFTransferTask::PartiallyCompleted:
        // A partial folder is retried with a single folder call; any other partial task gets the
        // same two calls as a failed one.
        return folder ? Calls{EngineCall::RetryFolder} : Calls{EngineCall::Retry, EngineCall::Start};
    case AFTransferTask::Completed:
        return isFolderWithoutCompletedChild(task) ? Calls{EngineCall::RetryFolder} : Calls{};
    default:
        return {};
    }
}

// A failed upload gets Start here but Retry in `bulkStartUploadCalls`, so the menu and the bulk
// button do not share one rule.
QList<EngineCall> uploadStartStopCalls(qint64 status)
{
    switch (status) {
    case AFTransferTask::Waiting:
    case AFTransferTask::Paused:
    case AFTransferTask::Failed:
        return {EngineCall::Start};
    case AFTransferTask::Running:
        return {EngineCall::Pause};
    default:
        return {};
    }
}

namespace {

// Passes the list on only if it pauses exactly when the button is the pause button. For a task
// that is already paused the calls are {Start}, so the pause button gets an empty list and the
// resume button gets Start.
Calls filterForButton(Calls calls, bool pauseButton)
{
    const bool pauses = calls.contains(EngineCall::Pause);
    return pauses == pauseButton ? calls : Calls{};
}

} // namespace

QList<EngineCall> downloadRowButtonCalls(const AFTransferTask &task, bool pauseButton)
{
    return filterForButton(downloadStartStopCalls(task), pauseButton);
}

QList<EngineCall> uploadRowButtonCalls(qint64 rowStatus, bool pauseButton)
{
    return filterForButton(uploadStartStopCalls(rowStatus), pauseButton);
}

// Also retries cancelled uploads, for which the row menu's first item is disabled. Running,
// completed and partial ones are skipped.
QList<EngineCall> bulkStartUploadCalls(qint64 status)
{
    switch (status) {
    case AFTransferTask::Waiting:
    case AFTransferTask::Paused:
        return {EngineCall::Start};
    case AFTransferTask::Failed:
    case AFTransferTask::Cancelled:
        return {EngineCall::Retry};
    default:
        return {};
    }
}

QList<EngineCall> bulkPauseUploadCalls(qint64 status)
{
    return status == AFTransferTask::Waiting || status == AFTransferTask::Running ? Calls{EngineCall::Pause} : Calls{};
}

// A failed download gets Start alone here, while the menu asks for Retry and then Start.
QList<EngineCall> bulkStartDownloadCalls(qint64 status)
{
    return status == AFTransferTask::Waiting || status == AFTransferTask::Paused || status == AFTransferTask::Failed
        ? Calls{EngineCall::Start}
        : Calls{};
}

QList<EngineCall> bulkPauseDownloadCalls(qint64 status)
{
    return status == AFTransferTask::Running ? Calls{EngineCall::Pause} : Calls{};
}

// The order matters: Cancel has to come while the task is still there, before Remove. A paused
// download is removed without a cancel.
QList<EngineCall> downloadRowDeleteCalls(qint64 status)
{
    if (status == AFTransferTask::Waiting || status == AFTransferTask::Running)
        return {EngineCall::Cancel, EngineCall::Remove};
    return {EngineCall::Remove};
}

// With 5 rows of which 2 are checked the result is those 2; with none checked it is all 5. An
// empty table gives an empty list.
QVariantList bulkTargetRows(const QVariantList &rows)
{
    QVariantList checked;
    for (const QVariant &row : rows)
        if (row.toMap().value(QStringLiteral("selected")).toBool())
            checked.append(row);
    return checked.isEmpty() ? rows : checked;
}

// The choice between checked and all rows is made before rows without an identifier are dropped.
// If the only checked row has none, the result is empty rather than every task.
QStringList bulkTargetTaskIDs(const QVariantList &rows)
{
    QStringList ids;
    for (const QVariant &row : bulkTargetRows(rows)) {
        const QString id = row.toMap().value(QStringLiteral("taskID")).toString();
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

AlertText emptyTabAlert(BulkVerb verb, bool download)
{
    const QString kind = download ? QStringLiteral("下载") : QStringLiteral("上传");
    switch (verb) {
    case BulkVerb::Pause:
        return {QStringLiteral("没有可暂停的任务"), QStringLiteral("当前没有选中或没有%1任务可以暂停。").arg(kind)};
    case BulkVerb::Start:
        return {QStringLiteral("没有可开始的任务"), QStringLiteral("当前没有选中或没有%1任务可以开始。").arg(kind)};
    // Delete leaves the switch for the return below, which gives the function a result on every
    // path.
    case BulkVerb::Delete:
        break;
    }
    return {QStringLiteral("没有可删除的任务"), QStringLiteral("当前没有选中或没有%1任务可以删除。").arg(kind)};
}

// Follows the same choice as `bulkTargetRows`, so the number shown is that of the checked rows, or
// of all rows when none is checked. Each `arg` fills the lowest marker left, so the count must
// come before the kind: 3 checked downloads give "确定要删除选中的 3 个下载任务吗？".
AlertText deleteAllConfirmation(const QVariantList &rows, bool download)
{
    const QString kind = download ? QStringLiteral("下载") : QStringLiteral("上传");
    const qint64 checked = AFTransferCellRules::selectedCount(rows);
    if (checked > 0)
        return {QStringLiteral("确认删除选中任务"), QStringLiteral("确定要删除选中的 %1 个%2任务吗？").arg(checked).arg(kind)};
    return {QStringLiteral("确认删除所有任务"),
            QStringLiteral("确定要删除所有 %1 个%2任务吗？此操作不可撤销。").arg(rows.size()).arg(kind)};
}

} // namespace AFTransferActionRules
