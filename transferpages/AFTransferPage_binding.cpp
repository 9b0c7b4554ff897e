// The transfer page's row arrays kept in step with the download engine (delegate calls and three
// notifications) and the upload engine (delegate calls from any thread).
//
// Every hop is its own main-queue block, so work queued in one turn sees the arrays as they were
// before the blocks queued in that turn run: a full rebuild builds its rows on the calling thread
// and installs them one turn later; a refill or a single-row update reads and changes the array
// in that later turn.
#include "transferpages/AFTransferPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "transferpages/AFTransferActions_p.h"
#include "transferpages/AFTransferCellRules.h"
#include "transferpages/AFTransferDrawnCells.h"
#include "transferpages/AFTransferRowRecords.h"
#include "transferpages/TransferPageState.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadManager.h"

#include <QLoggingCategory>

// Two small delegate classes pass engine callbacks to the page, and the page turns each task into
// a QVariantMap row through AFTransferRowRecords. The rows sit in two shared lists,
// m_downloadDataArray and m_uploadDataArray, which the tables show and which are matched to tasks
// by "taskID". A change takes one of three paths: one row replaced in place, the whole list
// refilled, or a coalesced rebuild that is only requested. Replacement falls back to a whole-list
// path when the task has no row, except in uploadManagerDidUpdateTask, which then drops the
// update. The delegate has to be set before the reload notification is posted, since that
// notification leads to tasks being started.
Q_LOGGING_CATEGORY(lcTransferPages, "halvern.mainwindow.transfer")

using namespace std::chrono_literals;

namespace {

// Counted from each reload notification; the list of tasks to start is asked for only when the
// delay has run out.
constexpr auto kWaitingStartDelay = 1000ms;
constexpr auto kLoginRecheckDelay = 1000ms;

// The page's answer to the download manager, always on the main queue.
class MainWindowTransferDelegate : public AFTransferManagerDelegate {
public:
    // The page is held through a QPointer, so a callback that comes after the page is destroyed
    // finds null and does nothing.
    explicit MainWindowTransferDelegate(AFTransferPage *window) : m_window(window) {}
    void transferManagerDidAddTask(AFTransferManager *, const AFTransferTaskPtr &task) override
    {
        if (m_window)
            m_window->transferManagerDidAddTask(task);
    }
    void transferManagerDidUpdateTask(AFTransferManager *, const AFTransferTaskPtr &task) override
    {
        if (m_window)
            m_window->transferManagerDidUpdateTask(task);
    }
    void transferManagerDidCompleteTask(AFTransferManager *, const AFTransferTaskPtr &task) override
    {
        if (m_window)
            m_window->transferManagerDidCompleteTask(task);
    }
    // The error argument is dropped here; the page's handler reads what it needs from the task
    // itself, such as its child file errors.
    void transferManagerDidFailTask(AFTransferManager *, const AFTransferTaskPtr &task, const platform::Error &) override
    {
        if (m_window)
            m_window->transferManagerDidFailTask(task);
    }
    void transferManagerDidRemoveTask(AFTransferManager *, const AFTransferTaskPtr &task) override
    {
        if (m_window)
            m_window->transferManagerDidRemoveTask(task);
    }

private:
    QPointer<AFTransferPage> m_window;
};

// The page's answer to the upload manager, which may call from any thread: each call hops.
class MainWindowUploadDelegate : public AFUploadManagerDelegate {
public:
    explicit MainWindowUploadDelegate(AFTransferPage *window) : m_window(window) {}
    void uploadManagerDidAddTask(AFUploadManager *, const AFTransferTaskPtr &task) override
    {
        // The task pointer is captured by value because the block runs after this call has
        // returned, when the reference parameter may no longer be valid.
        hop([task](AFTransferPage *w) { w->uploadManagerDidAddTask(task); });
    }
    void uploadManagerDidUpdateTask(AFUploadManager *, const AFTransferTaskPtr &task) override
    {
        // The single-task update takes its own next-turn hop.
        if (platform::isMainThread()) {
            // Already on the main thread, the page is called directly. Another hop would only put
            // the row change two turns away instead of one.
            if (m_window)
                m_window->uploadManagerDidUpdateTask(task);
            return;
        }
        hop([task](AFTransferPage *w) { w->uploadManagerDidUpdateTask(task); });
    }
    void uploadManagerDidCompleteTask(AFUploadManager *, const AFTransferTaskPtr &task) override
    {
        // Completion, failure and removal share one page handler, which reads neither the task nor
        // the error and only reloads the table.
        hop([task](AFTransferPage *w) { w->uploadManagerDidEndTask(task); });
    }
    void uploadManagerDidFailTask(AFUploadManager *, const AFTransferTaskPtr &task, const platform::OptionalError &) override
    {
        hop([task](AFTransferPage *w) { w->uploadManagerDidEndTask(task); });
    }
    void uploadManagerDidRemoveTask(AFUploadManager *, const AFTransferTaskPtr &task) override
    {
        hop([task](AFTransferPage *w) { w->uploadManagerDidEndTask(task); });
    }

private:
    void hop(std::function<void(AFTransferPage *)> work)
    {
        // The block holds its own copy of the guarded pointer and not the delegate, so it can
        // still run when the delegate has been released in the meantime.
        QPointer<AFTransferPage> window = m_window;
        platform::runOnMain([window, work = std::move(work)] {
            if (window)
                work(window);
        });
    }
    QPointer<AFTransferPage> m_window;
};

// Null tasks and tasks of another type are left out, so a row's index is not the task's index in
// the input: five tasks with two uploads among them give three rows. The reserve is an upper
// bound.
QVariantList downloadRowsOf(const QList<AFTransferTaskPtr> &tasks)
{
    QVariantList rows;
    rows.reserve(tasks.size());
    for (const AFTransferTaskPtr &task : tasks)
        if (task && task->taskType() == AFTransferTask::Download)
            rows.append(AFTransferRowRecords::downloadItemFromTask(task));
    return rows;
}

// Walks from the top and returns the first match, or -1 when no row carries the ID.
qint64 rowIndexOfTask(const QVariantList &rows, const QString &taskID)
{
    for (qint64 i = 0; i < rows.size(); ++i)
        if (rows.at(i).toMap().value(QStringLiteral("taskID")).toString() == taskID)
            return i;
    return -1;
}

// Both versions of the row are kept because the repaint step decides column by column from the
// difference between them.
struct ReplacedRow {
    qint64 index = -1; // -1 when no row holds the task
    QVariantMap before;
    QVariantMap after;
};

// Replaces the first row of the task by its rebuilt row, carrying the old row's check mark when
// it had one. The row is found through the page's `positions`, or with no page by a walk that
// stops at it.
ReplacedRow replaceRowOfTask(QVariantList &rows, AFTransferRowIndex *positions, const AFTransferTaskPtr &task,
                             QVariantMap (*build)(const AFTransferTaskPtr &))
{
    ReplacedRow out;
    out.index = positions ? positions->find(rows, task->taskID()) : rowIndexOfTask(rows, task->taskID());
    // Nothing has been written at this point, so a caller that gets -1 can still choose between a
    // full refresh and ignoring the update.
    if (out.index < 0)
        return out;
    out.before = rows.at(out.index).toMap();
    out.after = build(task);
    // The check mark is carried in the row, so a row freshly built from the task would lose the
    // user's tick at every progress update. A row with "selected" set to true gets true again
    // after the rebuild; a row without the key is left as the builder made it.
    if (out.before.contains(QStringLiteral("selected")))
        out.after.insert(QStringLiteral("selected"), out.before.value(QStringLiteral("selected")));
    // Writing through the non-const operator detaches the list if it is shared, so copies handed
    // out earlier, such as the snapshot behind a delete confirmation, keep the old row.
    rows[out.index] = out.after;
    return out;
}

// A single row's update: its drawn cells made again, and put in with their rectangles repainted
// only where they draw something else than before (a running file's name and icon stay as they
// are); its views only when what they show changed.
void reloadRow(AFTransferPage *window, platform::ui::TableView *table, const ReplacedRow &row)
{
    // Each column passes two filters: the rule on the old and new row, then, where the table has a
    // drawn cell, a comparison of what is drawn. With no drawn cell to compare, the column is
    // reloaded straight away.
    for (const platform::ui::TableColumn &column : table->columns()) {
        if (!AFTransferCellRules::rebuildsCellOnUpdate(column.identifier, row.before, row.after))
            continue;
        if (const platform::ui::TableCell *shown = table->cell(row.index, column.identifier)) {
            // The new cell is requested by row index and not from a row map, so the updated row
            // must already be in the page's array when this runs. The cell serves only the
            // comparison and is discarded afterwards.
            const std::unique_ptr<platform::ui::TableCell> made = window->transferPageDrawnCell(table, column.identifier, row.index);
            if (AFTransferCellsDrawAlike(shown, made.get()))
                continue;
        }
        table->reloadCell(row.index, column.identifier);
    }
}

} // namespace

TransferPageState &AFTransferPage::transferPageState()
{
    // The state is made on first use and the two connections are made with it, so they exist once
    // per page. Connecting on every call would run one click's action several times. Code that
    // only wants to look tests m_transferPage directly, which does not create the state.
    if (!m_transferPage) {
        m_transferPage = std::make_shared<TransferPageState>();
        // The row and bulk buttons' requests reach the actions.
        connect(this, &AFTransferPage::transferRowActionRequested, this, &AFTransferPage::handleTransferRowAction);
        connect(this, &AFTransferPage::transferBulkActionRequested, this, &AFTransferPage::handleTransferBulkAction);
    }
    return *m_transferPage;
}

// Hands out a copy of the list, so a caller's changes do not reach the page. A missing array reads
// as an empty one.
QVariantList AFTransferPage::uploadDataArray() const
{
    return m_uploadDataArray ? *m_uploadDataArray : QVariantList();
}

QVariantList AFTransferPage::downloadDataArray() const
{
    return m_downloadDataArray ? *m_downloadDataArray : QVariantList();
}

// Without page state the answer is 0, which refreshTransferListIfNeeded treats as the upload tab;
// 1 is the download tab.
qint64 AFTransferPage::getCurrentTransferTabIndex() const
{
    return m_transferPage ? m_transferPage->currentTransferTabIndex : 0;
}

// ---- binding to the download engine ------------------------------------------------------------

void AFTransferPage::setupTransferManager()
{
    const auto manager = AFTransferManager::sharedManager();
    // The same delegate object is reused on each call, which is what lets later checks tell by
    // pointer comparison whether the manager still answers to this page.
    if (!m_transferDelegate)
        m_transferDelegate = std::make_shared<MainWindowTransferDelegate>(this);
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[setupTransferManager] 设置前代理: %1")
                                             .arg(manager->delegate() == m_transferDelegate ? QStringLiteral("本窗口") : QStringLiteral("其他"));
    manager->setDelegate(m_transferDelegate);
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[setupTransferManager] 设置后代理: 本窗口");
    // The window runs this at load and twice after each login; its observers join once, so a
    // reload notification is handled once.
    TransferPageState &page = transferPageState();
    if (!page.downloadObserversRegistered) {
        page.downloadObserversRegistered = true;
        // Both observers name the manager as sender, and the posts in this code pass the same
        // pointer; the two have to stay equal for the handlers to be reached.
        center().addObserver(this, AFTransferManagerDidReloadTasks, manager.get(), nullptr,
                              [this](const platform::Notification &n) { transferManagerDidReloadTasks(n); });
        center().addObserver(this, AFTransferManagerNeedsDelegate, manager.get(), nullptr,
                              [this](const platform::Notification &n) { transferManagerNeedsDelegate(n); });
    }
    QPointer<AFTransferPage> weakSelf(this);
    // Posted from a later turn, after the delegate and observers are in place. The handler then
    // requests a rebuild and schedules the delayed start, even though this method loads no tasks
    // itself.
    platform::runOnMain([weakSelf, manager] {
        if (weakSelf)
            weakSelf->center().post(AFTransferManagerDidReloadTasks, manager.get());
    });
}

void AFTransferPage::reloadTransferTasksAfterLogin()
{
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[传输任务] 登录后重新加载传输任务");
    setupTransferManager();
    QPointer<AFTransferPage> weakSelf(this);
    // Queued after the block that setupTransferManager has just queued, so the page's reload
    // handler is notified twice per login: once before loadTasks and once after it.
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        AFTransferPage *self = weakSelf;
        const auto manager = AFTransferManager::sharedManager();
        // The delegate was set one turn earlier and may have been replaced since, so it is
        // compared again just before loading, while callbacks still matter.
        if (manager->delegate() != self->m_transferDelegate) {
            qCInfo(lcTransferPages).noquote() << QStringLiteral("[传输任务] 代理丢失，重新设置");
            manager->setDelegate(self->m_transferDelegate);
        }
        manager->loadTasks();
        const QList<AFTransferTaskPtr> tasks = manager->getDownloadTasks();
        for (const AFTransferTaskPtr &task : tasks)
            qCInfo(lcTransferPages).noquote() << QStringLiteral("[传输任务] 任务: %1 %2 状态: %3")
                                                     .arg(task->taskID(), task->taskName())
                                                     .arg(task->status());
        self->refreshDownloadTable();
        // The refresh above is only a request, so an array that was empty before still tests as
        // empty here. That is why the verdict waits for the delayed recheck. A null array
        // schedules no recheck.
        if (self->m_downloadDataArray && self->m_downloadDataArray->isEmpty() && !tasks.isEmpty()) {
            transferactions::runAfter(self->transferPageState(), kLoginRecheckDelay, [weakSelf, tasks] {
                if (!weakSelf)
                    return;
                // Requests another rebuild but tests the array in the same turn, so the test shows
                // what the first request achieved during the past second.
                weakSelf->refreshDownloadTable();
                if (!weakSelf->m_downloadDataArray || !weakSelf->m_downloadDataArray->isEmpty())
                    return;
                // Last resort: the rows are built from the tasks captured when the recheck was
                // scheduled, without asking the manager again. Tasks added during that second are
                // not among them.
                QVariantList rows;
                for (const AFTransferTaskPtr &task : tasks)
                    rows.append(AFTransferRowRecords::downloadItemFromTask(task));
                if (rows.isEmpty()) {
                    qCWarning(lcTransferPages).noquote() << QStringLiteral("[传输任务] 警告：延迟刷新后downloadDataArray仍为空");
                    return;
                }
                if (weakSelf->m_downloadDataArray)
                    AFTransferRowRecords::carryChecks(*weakSelf->m_downloadDataArray, rows);
                weakSelf->m_downloadDataArray = std::make_shared<QVariantList>(rows);
                if (weakSelf->m_transferPage && weakSelf->m_transferPage->downloadTableView)
                    weakSelf->reloadTransferTable(weakSelf->m_transferPage->downloadTableView);
            });
        }
        self->refreshUploadList();
        // This second post comes after loadTasks, so the start block it schedules asks a manager
        // that has already read its tasks.
        self->center().post(AFTransferManagerDidReloadTasks, manager.get());
    });
}

namespace {

// A whole-list refresh asked from an engine's thread goes to the main thread, where the rebuilds'
// coalescing lives; says whether it was sent on.
bool sentToMainThread(AFTransferPage *page, void (AFTransferPage::*refresh)())
{
    // False tells the caller to carry on, true to return at once. The queued call enters the same
    // refresh method again, this time on the main thread, where this test lets it through, so it
    // does not bounce twice.
    if (platform::isMainThread())
        return false;
    QPointer<AFTransferPage> weakPage(page);
    platform::runOnMain([weakPage, refresh] {
        if (weakPage)
            (weakPage.data()->*refresh)();
    });
    return true;
}

} // namespace

// On return the array is not yet rebuilt. A caller that needs a row at once has to deal with the
// present array itself, as handleTaskAddedNotification does.
void AFTransferPage::refreshDownloadTable()
{
    if (sentToMainThread(this, &AFTransferPage::refreshDownloadTable))
        return;
    // Every added, completed or removed task asks for the whole list: a download of a thousand
    // files asks a thousand times in a few seconds. The list is rebuilt once for all of them.
    m_downloadTableRefresh->request();
}

// Builds the rows from the manager's full task list and creates the array if there was none,
// whereas reloadUploadRows leaves a missing array missing.
void AFTransferPage::reloadDownloadRows()
{
    QVariantList rows = downloadRowsOf(AFTransferManager::sharedManager()->allTasks());
    // Has to come before the assignment below, since the ticks are read from the old array.
    if (m_downloadDataArray)
        AFTransferRowRecords::carryChecks(*m_downloadDataArray, rows);
    // A new list object is installed instead of changing the old one, so a shared pointer copied
    // earlier goes on pointing at the old rows.
    m_downloadDataArray = std::make_shared<QVariantList>(std::move(rows));
    if (platform::ui::TableView *table = m_transferPage ? m_transferPage->downloadTableView.data() : nullptr)
        reloadTransferTable(table);
}

void AFTransferPage::refreshDownloadList()
{
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[传输页] 刷新下载列表");
    QList<AFTransferTaskPtr> tasks;
    // Which tasks are listed is fixed here, on the calling thread; their rows are built in the
    // later block and so show the state the tasks have by then. Unlike refreshDownloadTable, each
    // call queues its own refill.
    for (const AFTransferTaskPtr &task : AFTransferManager::sharedManager()->allTasks()) {
        if (!task || task->taskType() != AFTransferTask::Download)
            continue;
        qCDebug(lcTransferPages).noquote() << QStringLiteral("[刷新下载列表] %1 %2").arg(task->taskID(), task->taskName());
        tasks << task;
    }
    QPointer<AFTransferPage> weakSelf(this);
    platform::runOnMain([weakSelf, tasks] {
        if (!weakSelf || !weakSelf->m_downloadDataArray)
            return; // a missing array receives nothing
        // A reference to the list itself, so the refill changes the existing object and holders of
        // the shared pointer see the new rows.
        QVariantList &rows = *weakSelf->m_downloadDataArray;
        rows = AFTransferRowRecords::downloadRowsKeepingChecks(rows, tasks);
        if (weakSelf->m_transferPage && weakSelf->m_transferPage->downloadTableView)
            weakSelf->reloadTransferTable(weakSelf->m_transferPage->downloadTableView);
    });
}

void AFTransferPage::refreshUploadList()
{
    if (sentToMainThread(this, &AFTransferPage::refreshUploadList))
        return;
    m_uploadListRefresh->request(); // once for the many tasks of a multi-file upload, as above
}

void AFTransferPage::reloadUploadRows()
{
    // With no array there is nothing to refill; syncUploadTasksFromManager is the path that
    // creates one.
    if (!m_uploadDataArray)
        return;
    QVariantList rows;
    for (const AFTransferTaskPtr &task : AFUploadManager::sharedManager()->getUploadTasks())
        rows.append(AFTransferRowRecords::uploadItemFromTask(task));
    // The rows come back unchecked, and the table's selection with them.
    *m_uploadDataArray = std::move(rows);
    if (platform::ui::TableView *table = m_transferPage ? m_transferPage->uploadTableView.data() : nullptr)
        reloadTransferTable(table);
}

// Replaces one row in the next turn and repaints only the cells that differ. The task is captured
// by value, and the row is built from its state when the block runs, so several updates queued
// together may all write the latest state.
void AFTransferPage::updateDownloadTaskInTable(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    QPointer<AFTransferPage> weakSelf(this);
    platform::runOnMain([weakSelf, task] {
        if (!weakSelf || !weakSelf->m_transferPage || !weakSelf->m_downloadDataArray)
            return;
        platform::ui::TableView *table = weakSelf->m_transferPage->downloadTableView;
        if (!table)
            return; // the row stays as it was until the next full rebuild
        const ReplacedRow row = replaceRowOfTask(*weakSelf->m_downloadDataArray, &weakSelf->m_transferPage->downloadRowIndex, task,
                                                 AFTransferRowRecords::downloadItemFromTask);
        // The task has no row yet, for example because its update overtook the requested rebuild,
        // so the whole list is asked for again.
        if (row.index < 0) {
            weakSelf->refreshDownloadTable();
            return;
        }
        reloadRow(weakSelf, table, row);
        if (task->status() != AFTransferTask::Verifying)
            return;
        QPointer<platform::ui::TableView> weakTable(table);
        // A verifying row is looked at once more a turn later. The new row is passed as both
        // before and after, so only columns that the rule rebuilds without a change are
        // considered, and those drawn alike are still skipped.
        platform::runOnMain([weakSelf, weakTable, row] {
            // The list may have shrunk in between: with index 4 and only four rows left, 4 < 4 is
            // false and the repaint is dropped.
            if (weakSelf && weakTable && row.index < weakTable->numberOfRows())
                reloadRow(weakSelf, weakTable, {row.index, row.after, row.after});
        });
    });
}

void AFTransferPage::updateUploadTaskInTable(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    QPointer<AFTransferPage> weakSelf(this);
    platform::runOnMain([weakSelf, task] {
        if (!weakSelf || !weakSelf->m_transferPage || !weakSelf->m_uploadDataArray)
            return;
        platform::ui::TableView *table = weakSelf->m_transferPage->uploadTableView;
        if (!table)
            return;
        const ReplacedRow row = replaceRowOfTask(*weakSelf->m_uploadDataArray, &weakSelf->m_transferPage->uploadRowIndex, task,
                                                 AFTransferRowRecords::uploadItemFromTask);
        if (row.index < 0) {
            // Refills the whole upload list at once in this turn; unlike a single-row replacement,
            // this clears the check marks of all rows.
            weakSelf->syncUploadTasksFromManager();
            return;
        }
        reloadRow(weakSelf, table, row);
        if (task->status() != AFTransferTask::Verifying)
            return;
        QPointer<platform::ui::TableView> weakTable(table);
        // The upload side reloads the whole table here, so no row index has to stay valid across
        // the turn and no range check is needed.
        platform::runOnMain([weakSelf, weakTable] {
            if (weakSelf && weakTable)
                weakSelf->reloadTransferTable(weakTable);
        });
    });
}

void AFTransferPage::refreshTransferListIfNeeded(const AFTransferTaskPtr &task)
{
    // Refreshes only while tab 3 is active and the inner tab shows the task's kind, 1 for
    // downloads and 0 for uploads. A download reported while inner tab 0 is open changes nothing
    // here.
    if (!task || m_context.currentActiveTab() != 3)
        return;
    if (task->taskType() == AFTransferTask::Download && getCurrentTransferTabIndex() == 1)
        refreshDownloadList();
    else if (task->taskType() == AFTransferTask::Upload && getCurrentTransferTabIndex() == 0)
        refreshUploadList();
}

// ---- download events ----------------------------------------------------------------------------

void AFTransferPage::handleTaskAddedNotification(const platform::Notification &notification)
{
    const auto task = notification.userInfo.value(AFTransferManagerTaskKey).value<AFTransferTaskPtr>();
    if (!task) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[任务通知] 收到任务添加通知但任务为空");
        return;
    }
    if (task->taskType() != AFTransferTask::Download)
        return;
    QPointer<AFTransferPage> weakSelf(this);
    platform::runOnMain([weakSelf, task] {
        if (!weakSelf)
            return;
        // The rebuild is requested first and the row appended below is a stopgap. When the rebuild
        // installs its own array, the stopgap goes with the old one, so the task is not listed
        // twice.
        weakSelf->refreshDownloadTable();
        // The array as it stands in this turn, before the rebuilt one is installed.
        const std::shared_ptr<QVariantList> rows = weakSelf->m_downloadDataArray;
        // With no array nothing is appended, since the requested rebuild creates one.
        if (!rows || rowIndexOfTask(*rows, task->taskID()) >= 0)
            return;
        qCWarning(lcTransferPages).noquote() << QStringLiteral("[任务通知] 警告：任务未在列表中，强制添加: %1").arg(task->taskName());
        rows->append(AFTransferRowRecords::downloadItemFromTask(task));
        if (weakSelf->m_transferPage && weakSelf->m_transferPage->downloadTableView)
            weakSelf->reloadTransferTable(weakSelf->m_transferPage->downloadTableView);
    });
}

void AFTransferPage::transferManagerDidAddTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    if (task->taskType() == AFTransferTask::Download)
        refreshDownloadTable();
    else if (task->taskType() == AFTransferTask::Upload)
        refreshUploadList();
    // The task is started while its row is still only requested. An early update for it finds no
    // row and asks for the list again, which the coalescing absorbs.
    AFTransferManager::sharedManager()->startTask(task);
}

void AFTransferPage::transferManagerDidUpdateTask(const AFTransferTaskPtr &task)
{
    if (!task) {
        refreshDownloadTable(); // every task was cleared
        return;
    }
    updateDownloadTaskInTable(task);
}

void AFTransferPage::transferManagerDidCompleteTask(const AFTransferTaskPtr &) { refreshDownloadTable(); }

void AFTransferPage::transferManagerDidFailTask(const AFTransferTaskPtr &task)
{
    // Called before the null test because it returns on null itself. Its row change waits for the
    // next turn, so the signal and the error details below go out before the row is replaced.
    updateDownloadTaskInTable(task);
    if (task && task->itemType() == AFTransferTask::Folder && !task->childFileErrors().isEmpty()) {
        emit folderErrorDetailsRequested(task->taskID());
        showFolderDownloadErrorDetails(task);
    }
}

void AFTransferPage::transferManagerDidRemoveTask(const AFTransferTaskPtr &) { refreshDownloadTable(); }

void AFTransferPage::transferManagerDidReloadTasks(const platform::Notification &)
{
    refreshDownloadTable();
    // The block captures nothing of the page and runs even if the page has gone. Each notification
    // schedules its own block, so two reloads at login lead to two passes, each over the tasks the
    // manager names at that moment.
    platform::DispatchQueue::main()->after(kWaitingStartDelay, [] {
        const auto manager = AFTransferManager::sharedManager();
        for (const AFTransferTaskPtr &task : manager->tasksToStartAfterReload())
            manager->startTask(task);
    });
}

// Answers the manager's request for a delegate by setting this page's again, creating it if
// setupTransferManager has not run yet.
void AFTransferPage::transferManagerNeedsDelegate(const platform::Notification &)
{
    if (!m_transferDelegate)
        m_transferDelegate = std::make_shared<MainWindowTransferDelegate>(this);
    AFTransferManager::sharedManager()->setDelegate(m_transferDelegate);
}

// ---- upload events ------------------------------------------------------------------------------

void AFTransferPage::bindUploadManagerOnFirstShowing()
{
    TransferPageState &page = transferPageState();
    // Only the first call sets the delegate; later calls return here even if another object has
    // taken the place since. registerUploadManagerNotifications therefore sets it again itself.
    if (page.uploadDelegateStored)
        return;
    page.uploadDelegateStored = true;
    if (!m_uploadDelegate)
        m_uploadDelegate = std::make_shared<MainWindowUploadDelegate>(this);
    AFUploadManager::sharedManager()->setDelegate(m_uploadDelegate);
}

// Adds no row: it only reloads the table from the array as it stands. New rows arrive through the
// refills, such as the one the upload notifications trigger.
void AFTransferPage::uploadManagerDidAddTask(const AFTransferTaskPtr &)
{
    platform::ui::TableView *table = m_transferPage ? m_transferPage->uploadTableView.data() : nullptr;
    if (!table)
        return;
    reloadTransferTable(table);
}

// Differs from updateUploadTaskInTable in three ways: the row is replaced even when there is no
// table, a task without a row is ignored instead of causing a refill, and a verifying task gets no
// second reload.
void AFTransferPage::uploadManagerDidUpdateTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    QPointer<AFTransferPage> weakSelf(this);
    platform::runOnMain([weakSelf, task] {
        if (!weakSelf || !weakSelf->m_uploadDataArray)
            return;
        // Without page state there is no position index, and the row is found by walking the list.
        AFTransferRowIndex *positions = weakSelf->m_transferPage ? &weakSelf->m_transferPage->uploadRowIndex : nullptr;
        const ReplacedRow row = replaceRowOfTask(*weakSelf->m_uploadDataArray, positions, task, AFTransferRowRecords::uploadItemFromTask);
        if (row.index < 0)
            return;
        platform::ui::TableView *table = weakSelf->m_transferPage ? weakSelf->m_transferPage->uploadTableView.data() : nullptr;
        if (!table)
            return;
        reloadRow(weakSelf, table, row);
    });
}

void AFTransferPage::uploadManagerDidEndTask(const AFTransferTaskPtr &)
{
    if (m_transferPage && m_transferPage->uploadTableView)
        reloadTransferTable(m_transferPage->uploadTableView);
}
