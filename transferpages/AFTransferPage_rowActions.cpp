// The row buttons of the transfer tables (pause, resume, delete, open folder), the download list
// rebuilt after a deletion, and the removal of a download together with its local data and
// traces.
//
// A download removed with its local data: the engine removes the task first (it cancels the
// transfer, so nothing writes into the file or folder any more), and only when it reports the
// removal are the file or folder and the traces deleted in the background; a failed local
// deletion is shown once the task is gone.
#include "transferpages/AFTransferPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "app/AFDataCenter.h"
#include "platform/notification_center.h"
#include "platform/ui/table_view.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "transferpages/AFDownloadDeletion.h"
#include "transferpages/AFTransferActionRules.h"
#include "transferpages/AFTransferActions_p.h"
#include "transferpages/AFTransferRowRecords.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

// Carries out the row buttons and the removal steps they share with the context menu's delete. A
// button's action string leads to a method that first checks the row and takes the task out of its
// record, then calls the engines and finally schedules a redraw or rebuild of the table. File
// deletion is linked to the engine through afterEngineRemoval, a map from task id to pending work
// that one notification observer empties. Slow disk work runs on a global queue, and the
// deletion's result returns to the main thread.
Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

using namespace transferactions;
using namespace std::chrono_literals;
using AFTransferActionRules::EngineCall;
using platform::ui::AlertStyle;

namespace {

// Time between a confirmed row deletion and the rebuild of its list, which reads the tasks again
// instead of dropping the row directly.
constexpr auto kRowDeletionRefreshDelay = 300ms;

AFDownloadDeletion localDeletion()
{
    AFDownloadDeletion::Options options;
    options.downloadFolder = AFDataCenter::sharedDataCenter()->downloadPath();
    return AFDownloadDeletion(options);
}

} // namespace

// ---- deletion ----------------------------------------------------------------------------------

void AFTransferPage::deleteLocalFileForTask(const AFTransferTaskPtr &task,
                                                    std::function<void(bool, const std::optional<platform::Error> &)> completion)
{
    // With nothing to delete, completion runs at once on the caller's thread, before this method
    // returns. In the other case it runs later through runOnMain, so callers must cope with both
    // orders.
    if (!task || task->localPath().isEmpty()) {
        completion(false, platform::Error(AFDownloadDeletion::kErrorDomain, AFDownloadDeletion::NoLocalPath,
                                          QStringLiteral("本地文件路径为空")));
        return;
    }
    const AFDownloadDeletion deletion = localDeletion(); // the download folder read on this thread
    // Everything is captured by value: the deletion with its options, and the task pointer, which
    // keeps the task alive until the background work is over. The page itself is not captured, so
    // it may close meanwhile.
    platform::DispatchQueue::global()->async([deletion, task, completion = std::move(completion)] {
        const AFDownloadDeletion::Result result = deletion.deleteLocalFileForTask(*task);
        platform::runOnMain([result, completion] { completion(result.success, result.error); });
    });
}

void AFTransferPage::removeTaskFromPersistentStorage(const AFTransferTaskPtr &task)
{
    // The traces are looked up by the task, and one without an id is turned away here with just a
    // log line.
    if (!task || task->taskID().isEmpty()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 无效的任务，无法从持久化存储中删除");
        return;
    }
    // Nothing waits for this work and no result comes back to the caller.
    platform::DispatchQueue::global()->async([task] { AFDownloadTraces().removeTaskFromPersistentStorage(*task); });
}

// The order matters: the file work is registered under the task id first, then the engine is told
// to cancel if asked, then to remove. Were the removal called first, its notification could arrive
// before there was an entry to find, and the file would stay.
void AFTransferPage::removeDownload(const AFTransferTaskPtr &task, bool cancelFirst, bool deleteLocal)
{
    if (!task)
        return;
    TransferPageState &page = transferPageState();
    if (deleteLocal) {
        // The flag keeps the observer to one per page, however many downloads are deleted; each
        // deletion adds just an entry to the map.
        if (!page.removalObserverRegistered) {
            page.removalObserverRegistered = true;
            // The engine's own report, whoever its delegate is; removed with the window.
            platform::NotificationCenter::defaultCenter().addObserver(
                this, AFTransferManagerTaskRemovedNotification, nullptr, nullptr, [this](const platform::Notification &n) {
                    const auto removed = n.userInfo.value(AFTransferManagerTaskKey).value<AFTransferTaskPtr>();
                    // A report without a task, or one that arrives after the page's state is gone,
                    // is ignored.
                    if (!removed || !m_transferPage)
                        return;
                    // take removes the entry as it returns it, so the work runs once even if the
                    // same id is reported again. Tasks removed without their local data have no
                    // entry, and nothing runs for them.
                    if (const auto work = m_transferPage->afterEngineRemoval.take(removed->taskID()))
                        work();
                });
        }
        QPointer<AFTransferPage> weakSelf(this);
        // The work holds the task strongly, because the engine may drop it on removal, and the
        // page weakly, so that a pending deletion does not keep a closed window alive.
        page.afterEngineRemoval.insert(task->taskID(), [weakSelf, task] {
            if (!weakSelf)
                return;
            weakSelf->deleteLocalFileForTask(task, [weakSelf, task](bool success, const std::optional<platform::Error> &error) {
                // The error is optional, so a failure without one still gets a readable reason.
                const QString reason = error ? error->localizedDescription : QStringLiteral("未知错误");
                if (success) {
                    qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 本地文件删除成功: %1").arg(task->localPath());
                } else {
                    qCWarning(lcTransferPages).noquote() << QStringLiteral("[删除任务] 本地文件删除失败: %1").arg(reason);
                    // The user asked for the files to go: say that they did not.
                    if (weakSelf)
                        showNotice(AlertStyle::Warning, QStringLiteral("本地文件删除失败"),
                                   QStringLiteral("任务 \"%1\" 已删除，但本地文件未能全部删除：%2").arg(task->taskName(), reason));
                }
                qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 任务记录已删除: %1").arg(task->taskID());
            });
        });
    }
    if (cancelFirst)
        engines(page).callDownloadEngine(EngineCall::Cancel, task);
    engines(page).callDownloadEngine(EngineCall::Remove, task);
    // Runs whether or not local files are to go: a plain removal also clears the task's stored
    // traces.
    removeTaskFromPersistentStorage(task);
}

// ---- row buttons -------------------------------------------------------------------------------

namespace {

// A checked button target: rowTarget returns one only when the row was inside its list and the
// record held a task, so users of it need not test the task again.
struct RowTarget {
    bool download = false;
    qint64 row = -1;
    AFTransferTaskPtr task;
};

// The row of a button: its table's list at the button's tag; the record's task.
std::optional<RowTarget> rowTarget(const std::shared_ptr<QVariantList> &uploads, const std::shared_ptr<QVariantList> &downloads,
                                   qint64 row, bool downloadTable, const QString &tag)
{
    const std::shared_ptr<QVariantList> &rows = downloadTable ? downloads : uploads;
    // A list not yet created counts as empty, so each row is then out of range: row 0 gives 0 >= 0
    // and stops here.
    const qint64 count = rows ? rows->size() : 0;
    if (row < 0 || row >= count) {
        qCWarning(lcTransferPages).noquote() << QStringLiteral("[%1] 错误：行索引超出范围 %2 >= %3").arg(tag).arg(row).arg(count);
        return std::nullopt;
    }
    // The task object is taken straight from the record, unlike in the context menu, which asks
    // the engine by id.
    const auto task = rows->at(row).toMap().value(QStringLiteral("task")).value<AFTransferTaskPtr>();
    if (!task) {
        qCWarning(lcTransferPages).noquote() << QStringLiteral("[%1] 错误：未找到任务对象").arg(tag);
        return std::nullopt;
    }
    return RowTarget{downloadTable, row, task};
}

} // namespace

// The action strings are the contract with the buttons; an unknown one is ignored without a
// message.
void AFTransferPage::handleTransferRowAction(const QString &action, qint64 row, bool downloadTable)
{
    if (action == QLatin1String("pause"))
        pauseTransfer(row, downloadTable);
    else if (action == QLatin1String("resume"))
        resumeTransfer(row, downloadTable);
    else if (action == QLatin1String("delete"))
        deleteTransfer(row, downloadTable);
    else if (action == QLatin1String("openFolder"))
        openTransferFolder(row, downloadTable);
    else if (action == QLatin1String("showFile"))
        fileIconClicked(row, downloadTable);
}

namespace {

// Pause and resume reach the engines with the calls of the context menu.
void startOrPauseRow(AFTransferPage *window, TransferPageState &page, const RowTarget &target, bool pause)
{
    const QString tag = pause ? QStringLiteral("暂停任务") : QStringLiteral("恢复任务");
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[%1] %2: %3").arg(tag, tag, target.task->taskName());
    if (target.download) {
        // The engine's own record decides, not the row drawn before it moved on.
        const AFTransferTaskPtr task = engines(page).downloadTask(target.task->taskID());
        // If the engine no longer knows the id, no call is made, but the table is still reloaded
        // below so that the row can catch up.
        if (task)
            engines(page).callDownloadEngine(AFTransferActionRules::downloadRowButtonCalls(*task, pause), task);
    } else {
        // For uploads the displayed status decides, while the call goes to the task from the
        // record.
        const qint64 status = window->uploadDataArray().value(target.row).toMap().value(QStringLiteral("status")).toLongLong();
        engines(page).callUploadEngine(AFTransferActionRules::uploadRowButtonCalls(status, pause), target.task);
    }
    // Window and table are both held weakly, since either can be gone when the reload runs.
    QPointer<platform::ui::TableView> table = target.download ? page.downloadTableView : page.uploadTableView;
    QPointer<AFTransferPage> weakWindow(window);
    platform::runOnMain([weakWindow, table] {
        if (weakWindow && table)
            weakWindow->reloadTransferTable(table);
    });
}

} // namespace

void AFTransferPage::pauseTransfer(qint64 row, bool downloadTable)
{
    if (const auto target = rowTarget(m_uploadDataArray, m_downloadDataArray, row, downloadTable, QStringLiteral("暂停任务")))
        startOrPauseRow(this, transferPageState(), *target, true);
}

void AFTransferPage::resumeTransfer(qint64 row, bool downloadTable)
{
    if (const auto target = rowTarget(m_uploadDataArray, m_downloadDataArray, row, downloadTable, QStringLiteral("恢复任务")))
        startOrPauseRow(this, transferPageState(), *target, false);
}

// The question blocks, so the target is fixed before it and the row index is not used afterwards.
// Uploads and downloads then take separate paths, and the list is rebuilt after a short delay.
void AFTransferPage::deleteTransfer(qint64 row, bool downloadTable)
{
    const auto target = rowTarget(m_uploadDataArray, m_downloadDataArray, row, downloadTable, QStringLiteral("删除任务"));
    if (!target)
        return;
    const AFTransferTaskPtr task = target->task;
    // The task's own type picks the wording and the engine, whereas downloadTable, kept in the
    // target, picks the list to rebuild.
    const bool upload = task->taskType() == AFTransferTask::Upload;
    platform::ui::Alert alert;
    alert.setAlertStyle(AlertStyle::Warning);
    alert.setMessageText(QStringLiteral("删除任务"));
    alert.setInformativeText(upload ? QStringLiteral("确定要删除上传任务\"%1\"吗？").arg(task->taskName())
                                    : QStringLiteral("确定要删除任务\"%1\"吗？这将同时删除本地下载记录。").arg(task->taskName()));
    alert.addButtonWithTitle(QStringLiteral("删除"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    if (alert.runModal() != platform::ui::AlertFirstButtonReturn)
        return;
    TransferPageState &page = transferPageState();
    if (upload) {
        removeTaskFromPersistentStorage(task);
        engines(page).callUploadEngine(EngineCall::Remove, task);
    } else {
        const AFTransferTaskPtr current = engines(page).downloadTask(task->taskID());
        const qint64 status = (current ? current : task)->status();
        // The last argument is false, so this button leaves the downloaded file on disk; only the
        // context menu's checkbox asks for its deletion.
        removeDownload(task, AFTransferActionRules::downloadRowDeleteCalls(status).contains(EngineCall::Cancel), false);
    }
    const bool download = target->download;
    QPointer<AFTransferPage> weakSelf(this);
    // The page is tested again when the delay ends, because it may have closed by then.
    runAfter(page, kRowDeletionRefreshDelay, [weakSelf, download] {
        if (!weakSelf)
            return;
        if (download) {
            qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 刷新下载列表");
            weakSelf->createMockDownloadData();
        } else {
            qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 刷新上传列表");
            weakSelf->createMockUploadData();
        }
    });
}

// Tries the path itself, then its parent folder, then gives a notice. A row without a task and a
// task without a path end in the same notice, as both leave the path empty.
void AFTransferPage::openTransferFolder(qint64 row, bool downloadTable)
{
    qCInfo(lcTransferPages).noquote() << QStringLiteral("openTransferFolder called");
    const std::shared_ptr<QVariantList> &rows = downloadTable ? m_downloadDataArray : m_uploadDataArray;
    const qint64 count = rows ? rows->size() : 0;
    if (row < 0 || row >= count) {
        qCWarning(lcTransferPages).noquote() << QStringLiteral("Error: row %1 is out of bounds for array count %2").arg(row).arg(count);
        return;
    }
    const auto task = rowAt(rows, row).value(QStringLiteral("task")).value<AFTransferTaskPtr>();
    if (!task)
        qCWarning(lcTransferPages).noquote() << QStringLiteral("Warning: No task found in transferData");
    const QString path = task ? task->localPath() : QString();
    if (path.isEmpty()) {
        showNotice(AlertStyle::Warning, QStringLiteral("无法打开"), QStringLiteral("该任务没有有效的本地路径信息"));
        return;
    }
    const QFileInfo info(path);
    qCInfo(lcTransferPages).noquote() << QStringLiteral("Local path: %1").arg(path);
    qCInfo(lcTransferPages).noquote() << QStringLiteral("File exists: %1, isDirectory: %2").arg(info.exists()).arg(info.isDir());
    if (info.exists()) {
        revealInFileManager(path);
        return;
    }
    // For a missing /data/a/film.mkv this opens /data/a without a message, whereas
    // openDownloadLocation also tells the user that the file is gone.
    if (QFileInfo(info.absolutePath()).isDir()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("Opening parent directory");
        m_context.openURL(QUrl::fromLocalFile(info.absolutePath()));
        return;
    }
    showNotice(AlertStyle::Warning, QStringLiteral("文件不存在"), QStringLiteral("无法找到文件或文件夹：\n%1").arg(path));
}

// ---- the download rows rebuilt -----------------------------------------------------------------

void AFTransferPage::createMockDownloadData()
{
    QPointer<AFTransferPage> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        AFTransferPage *self = weakSelf;
        // The list is created on first use, so the reference taken below has something to refer
        // to.
        if (!self->m_downloadDataArray)
            self->m_downloadDataArray = std::make_shared<QVariantList>();
        const auto manager = AFTransferManager::sharedManager();
        // The page connects itself to the manager only when no delegate is set, so an existing one
        // is not displaced.
        if (!manager->delegate())
            self->setupTransferManager();
        QVariantList &rows = *self->m_downloadDataArray;
        // The old rows go in as an argument and the result replaces them in the same list object.
        // This carries the check marks over, and everyone sharing the pointer sees the new rows.
        rows = AFTransferRowRecords::downloadRowsKeepingChecks(rows, manager->getDownloadTasks());
        TransferPageState &page = self->transferPageState();
        // The records are already up to date at this point; without a table there is just nothing
        // to redraw.
        if (!page.downloadTableView)
            return;
        self->reloadTransferTable(page.downloadTableView);
        // Header boxes and button titles are synchronised last, after the rows have been replaced,
        // since a rebuild can change which rows exist and are checked.
        self->syncAllHeaderCheckboxStates();
        self->syncAllDeleteButtonTitles();
        self->syncAllStartPauseButtonTitles();
    });
}
