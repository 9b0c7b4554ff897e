// The upload tab kept in step with the upload engine's notifications, the drive list refreshed
// after an upload completes, and the bulk actions of the transfer page's control bars.
#include "transferpages/AFTransferPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/table_view.h"
#include "transfer/AFTransferTask.h"
#include "transferpages/AFTransferActionRules.h"
#include "transferpages/AFTransferActions_p.h"
#include "transferpages/AFTransferRowRecords.h"
#include "transferpages/AFUploadRefreshSchedule.h"
#include "transferpages/TransferPageState.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadManager.h"

#include <QCheckBox>
#include <QLoggingCategory>

// Upload notifications either replace one row or refill the whole upload list from the manager,
// and a completed upload also starts the drive list's refresh schedule. Bulk actions arrive as
// strings, are mapped to page methods, and work on a copy of the rows taken when the action
// starts. Uploads are driven by the status stored in the row and refilled afterwards, while
// downloads are driven by the task's current status. Deleting first passes through a confirmation
// sheet. Page state holds both the engines and the refresh schedule, so delayed work checks that
// the page still exists before using it.
Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

using namespace transferactions;
using AFTransferActionRules::BulkVerb;
using AFTransferActionRules::EngineCall;
using platform::ui::AlertStyle;

// ---- upload events -----------------------------------------------------------------------------

void AFTransferPage::registerUploadManagerNotifications()
{
    // Has to run first, because it creates m_uploadDelegate. The line after it sets the delegate
    // again on every call, since the binding itself acts only once.
    bindUploadManagerOnFirstShowing();
    AFUploadManager::sharedManager()->setDelegate(m_uploadDelegate);
    // Once per window: its observers go with it, and a later window registers its own.
    TransferPageState &page = transferPageState();
    if (page.uploadObserversRegistered)
        return;
    page.uploadObserversRegistered = true;
    // No sender is named for these observers, unlike the download ones, which are tied to the
    // manager; the handler sorts the notifications by name.
    for (const QString &name : AFMainWindowObserverNames(AFObserverPhase::UploadManager))
        center().addObserver(this, name, nullptr, nullptr, [this](const platform::Notification &n) {
            handleUploadManagerNotification(n);
        });
}

void AFTransferPage::handleUploadManagerNotification(const platform::Notification &notification)
{
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[上传通知] %1").arg(notification.name);
    if (notification.name == QLatin1String("TestUploadNotification"))
        return;
    const auto task = notification.userInfo.value(AFUploadManagerTaskKey).value<AFTransferTaskPtr>();
    // Only an update that carries its task takes the single-row path. An update without a task
    // falls through to the full refill below.
    if (notification.name == AFUploadManagerTaskUpdatedNotification && task) {
        updateUploadTaskInTable(task); // keeps the row's check mark
        return;
    }
    // Worked out before the hop, so the block carries one bool and does not depend on the
    // notification, which is only a reference here.
    const bool completed = notification.name == AFUploadManagerTaskCompletedNotification;
    QPointer<AFTransferPage> weakSelf(this);
    platform::runOnMain([weakSelf, completed] {
        if (!weakSelf)
            return;
        // The upload rows are brought up to date before the drive list's refresh is started.
        weakSelf->syncUploadTasksFromManager();
        if (completed)
            weakSelf->refreshFileListAfterUpload();
    });
}

// Works on the array and the table in the calling turn, without a hop of its own, so it has to be
// called on the main thread; the notification handler and the bulk actions queue a main block
// first. The list object is kept and only its contents change, and it is created if missing.
void AFTransferPage::syncUploadTasksFromManager()
{
    const QList<AFTransferTaskPtr> tasks = AFUploadManager::sharedManager()->getUploadTasks();
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[同步上传] 任务数: %1").arg(tasks.size());
    if (!m_uploadDataArray)
        m_uploadDataArray = std::make_shared<QVariantList>();
    QVariantList rows;
    for (const AFTransferTaskPtr &task : tasks) {
        qCDebug(lcTransferPages).noquote() << QStringLiteral("[同步上传] %1 状态: %2").arg(task->taskName()).arg(task->status());
        rows.append(AFTransferRowRecords::uploadItemFromTask(task)); // no check mark: a refill clears them
    }
    *m_uploadDataArray = std::move(rows);
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[同步上传] 行数: %1").arg(m_uploadDataArray->size());
    if (platform::ui::TableView *table = m_transferPage ? m_transferPage->uploadTableView.data() : nullptr)
        reloadTransferTable(table);
}

// Invents no rows: it installs a fresh empty list and fills it from the manager's tasks. Anyone
// holding the previous list keeps the old rows.
void AFTransferPage::createMockUploadData()
{
    m_uploadDataArray = std::make_shared<QVariantList>();
    syncUploadTasksFromManager();
}

void AFTransferPage::refreshFileListAfterUpload()
{
    TransferPageState &page = transferPageState();
    // One schedule is made per page and kept, so completions that follow each other are reported
    // to the same object, which can take them together.
    if (!page.uploadRefresh) {
        AFUploadRefreshSchedule::Hooks hooks;
        // The hooks hold a raw state pointer and a raw page pointer. The schedule is stored in
        // that same state, which the page owns; keeping the schedule anywhere else could let the
        // hooks outlive what they point to.
        TransferPageState *state = &page;
        hooks.after = [state](std::chrono::milliseconds delay, std::function<void()> work) { runAfter(*state, delay, std::move(work)); };
        hooks.showsFolderListing = [this] { return m_context.driveShowsFolderListing(); };
        hooks.rowCount = [this] { return m_context.driveRowCount(); };
        // The number the schedule passes is not used; the current drive folder is simply reloaded.
        hooks.reload = [this](qint64) { m_context.reloadDriveFolder(); };
        page.uploadRefresh = std::make_shared<AFUploadRefreshSchedule>(std::move(hooks));
    }
    page.uploadRefresh->uploadCompleted();
}

// ---- bulk actions ------------------------------------------------------------------------------

void AFTransferPage::handleTransferBulkAction(const QString &action)
{
    using Action = void (AFTransferPage::*)();
    // Built once and shared by all pages, which works because it holds member pointers and no
    // page. A new bulk button needs an entry here.
    static const QHash<QString, Action> actions = {
        {QStringLiteral("pauseAllUploads"), &AFTransferPage::pauseAllUploads},
        {QStringLiteral("startAllUploads"), &AFTransferPage::startAllUploads},
        {QStringLiteral("deleteAllUploads"), &AFTransferPage::deleteAllUploads},
        {QStringLiteral("pauseAllDownloads"), &AFTransferPage::pauseAllDownloads},
        {QStringLiteral("startAllDownloads"), &AFTransferPage::startAllDownloads},
        {QStringLiteral("deleteAllDownloads"), &AFTransferPage::deleteAllDownloads},
    };
    // A name not in the table yields a null member pointer, and the request is ignored.
    if (const Action run = actions.value(action))
        (this->*run)();
}

// A missing or empty list stops here, so the item selection runs only when there are rows to tick.
void AFTransferPage::selectAllUploads(bool checked)
{
    if (m_uploadDataArray && !m_uploadDataArray->isEmpty())
        selectAllUploadItems(checked);
}

void AFTransferPage::selectAllDownloads(bool checked)
{
    if (m_downloadDataArray && !m_downloadDataArray->isEmpty())
        selectAllDownloadItems(checked);
}

namespace {

// The result is a copy, so later refills do not change the set an action works on. A missing array
// gives no targets, which leads the callers to the empty-tab alert.
QVariantList targetsOf(const std::shared_ptr<QVariantList> &rows)
{
    return rows ? AFTransferActionRules::bulkTargetRows(*rows) : QVariantList();
}

// The alert of a bulk action on an empty tab: a sheet with "确定" and nothing after it.
void showEmptyTabSheet(QWidget *window, BulkVerb verb, bool download)
{
    const auto text = AFTransferActionRules::emptyTabAlert(verb, download);
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->setAlertStyle(AlertStyle::Informational);
    alert->setMessageText(text.message);
    alert->setInformativeText(text.informative);
    alert->addButtonWithTitle(QStringLiteral("确定"));
    // The callback does nothing, but its capture keeps the alert alive after this function
    // returns; without it the last owner would be gone while the sheet is open.
    alert->beginSheetModalForWindow(window, [alert](int) {});
}

// The delete-all confirmation sheet; `confirmed` gets whether the local-file box was ticked.
void confirmDeleteAll(QWidget *window, const QVariantList &rows, bool download, std::function<void(bool deleteLocal)> confirmed)
{
    const auto text = AFTransferActionRules::deleteAllConfirmation(rows, download);
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->setAlertStyle(AlertStyle::Warning);
    alert->setMessageText(text.message);
    alert->setInformativeText(text.informative);
    // The delete button has to be added first, because the callback accepts only the first
    // button's return code. With the order swapped, cancelling would delete.
    alert->addButtonWithTitle(QStringLiteral("删除"));
    alert->addButtonWithTitle(QStringLiteral("取消"));
    // Only downloads get the checkbox. For uploads the accessory cast below gives null, so the
    // callback receives false.
    if (download) {
        auto *box = new QCheckBox(QStringLiteral("同时删除本地文件"));
        box->setObjectName(QStringLiteral("deleteLocalFileCheckbox"));
        box->setFixedSize(200, 20);
        alert->setAccessoryView(box);
    }
    alert->beginSheetModalForWindow(window, [alert, confirmed = std::move(confirmed)](int response) {
        if (response != platform::ui::AlertFirstButtonReturn)
            return;
        // The box is read when the sheet is answered, not when it is built, so it reflects the
        // final tick; the captured alert is what still gives access to it.
        auto *box = qobject_cast<QCheckBox *>(alert->accessoryView());
        confirmed(box && box->isChecked());
    });
}

} // namespace

namespace {

// The upload bulk start and pause: engine calls by row status on the next turn, then the rows.
void runUploadBulk(AFTransferPage *window, TransferPageState &page, const QVariantList &targets,
                   QList<EngineCall> (*callsFor)(qint64))
{
    QPointer<AFTransferPage> weakSelf(window);
    // The raw pointer is used only after the weakSelf test in the block, since the page owns the
    // state.
    TransferPageState *state = &page;
    platform::runOnMain([weakSelf, state, targets, callsFor] {
        if (!weakSelf)
            return;
        for (const QVariant &value : targets) {
            const QVariantMap row = value.toMap();
            // The decision rests on the status stored in the row when the action began, not on the
            // task's present one. A row whose status calls for nothing is skipped before its task
            // is looked up.
            const QList<EngineCall> calls = callsFor(row.value(QStringLiteral("status")).toLongLong());
            if (calls.isEmpty())
                continue;
            // A task the engine no longer knows is skipped, and the remaining rows are still
            // handled.
            if (const AFTransferTaskPtr task = engines(*state).uploadTask(row.value(QStringLiteral("taskID")).toString()))
                engines(*state).callUploadEngine(calls, task);
        }
        // Runs after the loop so that the rows are built from the tasks as the calls left them.
        // The refill also clears the check marks, and the button titles are brought into line
        // last.
        weakSelf->syncUploadTasksFromManager();
        weakSelf->syncAllStartPauseButtonTitles();
    });
}

// The download bulk start and pause: at once, by the engine's current status.
void runDownloadBulk(TransferPageState &page, const QVariantList &targets, QList<EngineCall> (*callsFor)(qint64))
{
    for (const QVariant &value : targets) {
        const AFTransferTaskPtr task = engines(page).downloadTask(value.toMap().value(QStringLiteral("taskID")).toString());
        // The engine's current status decides here, so a row that lags behind its task does not
        // matter. The rows are not touched; they follow through the download delegate's callbacks.
        if (task)
            engines(page).callDownloadEngine(callsFor(task->status()), task);
    }
}

} // namespace

void AFTransferPage::pauseAllUploads()
{
    const QVariantList targets = targetsOf(m_uploadDataArray);
    // Decided before anything is queued, so the alert appears at once and no engine call is made.
    if (targets.isEmpty())
        return showEmptyTabSheet(window(), BulkVerb::Pause, false);
    runUploadBulk(this, transferPageState(), targets, &AFTransferActionRules::bulkPauseUploadCalls);
}

void AFTransferPage::startAllUploads()
{
    const QVariantList targets = targetsOf(m_uploadDataArray);
    if (targets.isEmpty())
        return showEmptyTabSheet(window(), BulkVerb::Start, false);
    runUploadBulk(this, transferPageState(), targets, &AFTransferActionRules::bulkStartUploadCalls);
}

void AFTransferPage::deleteAllUploads()
{
    const QVariantList rows = m_uploadDataArray ? *m_uploadDataArray : QVariantList();
    // The whole list is tested here, not the bulk targets as in pause and start; the targets are
    // picked from the same snapshot after confirmation.
    if (rows.isEmpty())
        return showEmptyTabSheet(window(), BulkVerb::Delete, false);
    QPointer<AFTransferPage> weakSelf(this);
    // The rows are captured as they were when the sheet opened. If three uploads were listed and a
    // fourth arrives while the sheet is open, the fourth is not removed. The bool is ignored
    // because the upload sheet has no checkbox.
    confirmDeleteAll(window(), rows, false, [weakSelf, rows](bool) {
        platform::runOnMain([weakSelf, rows] {
            if (!weakSelf)
                return;
            TransferPageState &page = weakSelf->transferPageState();
            for (const QString &taskID : AFTransferActionRules::bulkTargetTaskIDs(rows))
                if (const AFTransferTaskPtr task = engines(page).uploadTask(taskID))
                    engines(page).callUploadEngine(EngineCall::Remove, task);
            // Refills once after all removals instead of once per task, and the titles are synced
            // after the new rows are in place.
            weakSelf->syncUploadTasksFromManager();
            weakSelf->syncAllDeleteButtonTitles();
            weakSelf->syncAllStartPauseButtonTitles();
        });
    });
}

void AFTransferPage::pauseAllDownloads()
{
    const QVariantList targets = targetsOf(m_downloadDataArray);
    if (targets.isEmpty())
        return showEmptyTabSheet(window(), BulkVerb::Pause, true);
    runDownloadBulk(transferPageState(), targets, &AFTransferActionRules::bulkPauseDownloadCalls);
}

void AFTransferPage::startAllDownloads()
{
    const QVariantList targets = targetsOf(m_downloadDataArray);
    if (targets.isEmpty())
        return showEmptyTabSheet(window(), BulkVerb::Start, true);
    runDownloadBulk(transferPageState(), targets, &AFTransferActionRules::bulkStartDownloadCalls);
}

void AFTransferPage::deleteAllDownloads()
{
    const QVariantList rows = m_downloadDataArray ? *m_downloadDataArray : QVariantList();
    if (rows.isEmpty())
        return showEmptyTabSheet(window(), BulkVerb::Delete, true);
    QPointer<AFTransferPage> weakSelf(this);
    // Removal runs directly in the sheet's callback, unlike the upload side, which queues it. The
    // page may have been closed while the sheet was open, hence the test first.
    confirmDeleteAll(window(), rows, true, [weakSelf, rows](bool deleteLocal) {
        if (!weakSelf)
            return;
        TransferPageState &page = weakSelf->transferPageState();
        for (const QString &taskID : AFTransferActionRules::bulkTargetTaskIDs(rows))
            if (const AFTransferTaskPtr task = engines(page).downloadTask(taskID))
                weakSelf->removeDownload(task, false, deleteLocal);
        // The rebuild is requested one turn after the loop, so one request covers all the removals
        // made in it.
        platform::runOnMain([weakSelf] {
            if (weakSelf)
                weakSelf->refreshDownloadTable();
        });
    });
}

void AFTransferPage::addFilesToDownloadList(const QVariantList &items)
{
    QPointer<AFTransferPage> weakSelf(this);
    for (const QVariant &item : items) {
        const std::optional<QVariantMap> row = AFTransferRowRecords::taskLessDownloadRow(item);
        // An item that cannot be turned into a row is skipped, and the rest are still added.
        if (!row)
            continue;
        // Each item gets its own block, so ten items mean ten appends and ten table reloads, in
        // the order of the input. The row is copied into the block because the optional ends with
        // this loop pass.
        platform::runOnMain([weakSelf, row = *row] {
            if (!weakSelf)
                return;
            if (!weakSelf->m_downloadDataArray)
                weakSelf->m_downloadDataArray = std::make_shared<QVariantList>();
            // The row comes from the item and not from a manager's task, so a rebuild through
            // reloadDownloadRows, which lists the manager's tasks, does not bring it back.
            weakSelf->m_downloadDataArray->append(row);
            if (platform::ui::TableView *table = weakSelf->m_transferPage ? weakSelf->m_transferPage->downloadTableView.data() : nullptr) {
                weakSelf->reloadTransferTable(table);
                table->viewport()->update();
            }
        });
    }
}
