// The backup manager's runs: start, the queue of items, pause, resume, cancel, and the outcome of
// each item (see AFBackupManager.h for the flow and the threads).
#include "backup/AFBackupManager.h"

#include "backup/AFBackupSharedInstances_p.h"
#include "platform/dispatch.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBackup, "halvern.backup")

namespace backup_detail {

AFSharedInstance<AFBackupManager> &backupManagerHolder()
{
    // A function-local static is built on the first call, and C++ makes that initialization
    // thread-safe.
    static AFSharedInstance<AFBackupManager> holder;
    return holder;
}

} // namespace backup_detail

std::shared_ptr<AFBackupManager> AFBackupManager::sharedManager()
{
    return backup_detail::backupManagerHolder().get([] { return create(); });
}

std::shared_ptr<AFBackupManager> AFBackupManager::create() { return create(Options()); }

std::shared_ptr<AFBackupManager> AFBackupManager::create(Options options)
{
    // The manager must be owned by a shared_ptr: without one weak_from_this() is empty, its lock()
    // fails, and every step posted through postToMain would be dropped.
    return std::make_shared<AFBackupManager>(std::move(options));
}

AFBackupManager::AFBackupManager(Options options)
    : m_options(std::move(options)),
      m_backupQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.backup.queue")))
{
    // The items must exist before loadBackupStatus can fill them. Each one has already read its
    // older history record by then, so the status record is applied after it.
    initializeBackupItems();
    loadBackupStatus();
}

AFBackupManager::~AFBackupManager() { stopAutoBackupTimer(); }

void AFBackupManager::initializeBackupItems()
{
    m_backupItems.clear();
    // The custom kind (7) is not managed.
    for (qint64 type = AFBackupTypeContacts; type <= AFBackupTypeVideo; ++type) {
        AFBackupItemPtr item = AFBackupItem::initWithType(type);
        loadHistoryForItem(item);
        m_backupItems << item;
    }
}

bool AFBackupManager::startBackupWithItems(const QList<AFBackupItemPtr> &items)
{
    if (m_isBackingUp.load()) {
        qCInfo(lcBackup).noquote() << QStringLiteral("备份正在进行中");
        return false;
    }
    // Null, unselected and repeated entries are left out; repeats are found by pointer, so [A, A,
    // null, B] with B unselected runs A once.
    QList<AFBackupItemPtr> collected;
    for (const AFBackupItemPtr &item : items) {
        if (item && item->selected() && !collected.contains(item))
            collected << item;
    }
    if (collected.isEmpty()) {
        qCInfo(lcBackup).noquote() << QStringLiteral("没有选中任何备份项");
        return false;
    }
    m_isBackingUp = true;
    m_isPaused = false;
    ++m_runGeneration;
    // Waiting items are marked as backing up too, not just the first one, which is why
    // cancelBackup has to reset more than the current item.
    for (const AFBackupItemPtr &item : collected) {
        item->setStatus(AFBackupItemStatusBackingUp);
        item->setProgress(0.0);
    }
    m_activeBackupQueue = collected;
    // The active queue shrinks as items start; this second list keeps them all, so a cancel can
    // still reach those already taken out.
    m_runItems = collected;
    processNextBackupItem();
    return true;
}

void AFBackupManager::processNextBackupItem()
{
    // Calls posted by an item's outcome can arrive after a pause or a cancel; they must not start
    // anything then.
    if (m_isPaused.load() || !m_isBackingUp.load())
        return;
    if (m_activeBackupQueue.isEmpty()) {
        // Cleared before the delegate hears of the end, so it can start a new run from within that
        // message.
        m_isBackingUp = false;
        m_currentRoutine = Routine::None;
        postToMain([](AFBackupManager &self) {
            if (auto delegate = self.delegate())
                delegate->backupManagerDidCompleteAllBackups(self);
        });
        return;
    }
    m_currentBackupItem = m_activeBackupQueue.takeFirst();
    m_currentRoutine = Routine::Running;
    // The routine carries its own number, and its posts count only while m_attempt still equals
    // it. If attempt 4 is paused, the counter goes to 5 and the restart gets 6, so late posts from
    // 4 are dropped.
    const quint64 attempt = ++m_attempt;
    // A weak pointer, so a block waiting in the queue does not keep the manager alive; if the
    // manager is gone, the block does nothing.
    std::weak_ptr<AFBackupManager> weak = weak_from_this();
    m_backupQueue->async([weak, item = m_currentBackupItem, attempt] {
        if (auto self = weak.lock())
            self->performBackupForItem(item, attempt);
    });
}

void AFBackupManager::performBackupForItem(const AFBackupItemPtr &item, quint64 attempt)
{
    switch (item->type()) {
    case AFBackupTypeContacts:
        return backupAddressBookForItem(item, attempt);
    case AFBackupTypePhotos:
        return backupPhotosForItem(item, attempt);
    default: // WeChat, QQ, documents and the rest are simulated
        return simulateBackupForItem(item, attempt);
    }
}

// Moves the counter to a number that no routine was given, so nothing posted by the ended attempt
// matches any more.
void AFBackupManager::endAttempt() { ++m_attempt; }

void AFBackupManager::pauseBackup()
{
    if (!m_isBackingUp.load() || m_isPaused.load())
        return;
    m_isPaused = true;
    if (!m_currentBackupItem)
        return;
    // Only a running routine is cut off. One whose requests are out keeps its attempt, since their
    // answers still decide its outcome.
    if (m_currentRoutine == Routine::Running) {
        endAttempt();
        m_currentRoutine = Routine::Interrupted;
    }
    // A finished item is passed over here, so its completed or failed status survives the pause.
    if (m_currentRoutine == Routine::Interrupted || m_currentRoutine == Routine::Sent)
        m_currentBackupItem->setStatus(AFBackupItemStatusPaused);
}

void AFBackupManager::resumeBackup()
{
    if (!m_isBackingUp.load() || !m_isPaused.load())
        return;
    // Must come before the switch, because processNextBackupItem returns at once while the pause
    // flag is set.
    m_isPaused = false;
    switch (m_currentRoutine) {
    case Routine::Interrupted:
        // Run again from its start, before the items that wait.
        m_currentBackupItem->setStatus(AFBackupItemStatusBackingUp);
        m_currentBackupItem->setProgress(0.0);
        // With B interrupted and [C] waiting, the queue becomes [B, C]; processNextBackupItem then
        // takes B out again and gives it a fresh attempt.
        m_activeBackupQueue.prepend(m_currentBackupItem);
        processNextBackupItem();
        break;
    case Routine::Sent:
        // Its requests are out: their answers finish it and move the run on.
        m_currentBackupItem->setStatus(AFBackupItemStatusBackingUp);
        // Starting the next item here would put two items in progress at the same time.
        break;
    case Routine::Running:
    case Routine::Finished:
    case Routine::None:
        // A call to processNextBackupItem that arrived during the pause returned without effect,
        // so this one carries the run on; with nothing left waiting it ends the run.
        processNextBackupItem();
        break;
    }
}

void AFBackupManager::cancelBackup()
{
    m_isBackingUp = false;
    m_isPaused = false;
    m_activeBackupQueue.clear();
    endAttempt();
    // Requests already sent cannot be taken back, so that mark stays; any other routine is over
    // now.
    if (m_currentRoutine != Routine::Sent)
        m_currentRoutine = Routine::None;
    // A run may hold items that are not managed ones, so both lists are joined, each item once.
    QList<AFBackupItemPtr> touched = m_backupItems;
    for (const AFBackupItemPtr &item : std::as_const(m_runItems)) {
        if (!touched.contains(item))
            touched << item;
    }
    for (const AFBackupItemPtr &item : std::as_const(touched)) {
        // Items that already completed or failed keep their status and progress.
        if (item->status() == AFBackupItemStatusBackingUp || item->status() == AFBackupItemStatusPaused) {
            item->setStatus(AFBackupItemStatusIdle);
            item->setProgress(0.0);
        }
    }
}

double AFBackupManager::overallProgress() const
{
    if (!m_currentBackupItem)
        return 0.0;
    // Finished items do not count: at 0.5 with three waiting the result is 0.5 / 4 = 0.125, and at
    // 0.5 on the last item it is 0.5. The added 1 stands for the current item and rules out a
    // division by zero.
    return m_currentBackupItem->progress() / double(m_activeBackupQueue.size() + 1);
}

// ---- steps and outcomes ----------------------------------------------------------------------

void AFBackupManager::postToMain(std::function<void(AFBackupManager &)> work)
{
    std::weak_ptr<AFBackupManager> weak = weak_from_this();
    platform::runOnMain([weak, work = std::move(work)] {
        // The locked pointer keeps the manager alive until the work returns.
        if (auto self = weak.lock())
            work(*self);
    });
}

void AFBackupManager::updateProgress(double progress, const AFBackupItemPtr &item, quint64 attempt)
{
    postToMain([progress, item, attempt](AFBackupManager &self) {
        // Tested on the main queue and not before posting: a pause or cancel that lands between
        // the two still drops the step.
        if (self.isCurrentAttempt(attempt))
            self.applyProgress(progress, item);
    });
}

void AFBackupManager::completeBackupForItem(const AFBackupItemPtr &item, quint64 attempt)
{
    postToMain([item, attempt](AFBackupManager &self) {
        if (self.isCurrentAttempt(attempt))
            self.applyCompletion(item, true);
    });
}

void AFBackupManager::failBackupForItem(const AFBackupItemPtr &item, const platform::OptionalError &error, quint64 attempt)
{
    postToMain([item, error, attempt](AFBackupManager &self) {
        if (self.isCurrentAttempt(attempt))
            self.applyFailure(item, error, true);
    });
}

void AFBackupManager::applyProgress(double progress, const AFBackupItemPtr &item)
{
    item->setProgress(progress);
    if (auto delegate = this->delegate())
        delegate->backupManagerDidUpdateProgress(*this, progress, item);
}

void AFBackupManager::applyCompletion(const AFBackupItemPtr &item, bool moveOn)
{
    // Status and progress are set before saveBackupStatus, which stores the status of the managed
    // items.
    item->setStatus(AFBackupItemStatusCompleted);
    item->setProgress(1.0);
    saveBackupStatus();
    // With `moveOn` false the outcome is recorded and reported, but neither the current routine
    // nor the queue is touched.
    if (moveOn && item == m_currentBackupItem)
        m_currentRoutine = Routine::Finished;
    postToMain([item, moveOn](AFBackupManager &self) {
        if (auto delegate = self.delegate())
            delegate->backupManagerDidCompleteBackupForItem(self, item);
        // Follows the delegate in the same block, so the delegate hears of this item before the
        // next one starts, and a pause or cancel it makes there is seen by processNextBackupItem.
        if (moveOn)
            self.processNextBackupItem();
    });
}

void AFBackupManager::applyFailure(const AFBackupItemPtr &item, const platform::OptionalError &error, bool moveOn)
{
    if (error)
        qCWarning(lcBackup).noquote() << item->title() << error->localizedDescription;
    // Progress stays where the failure left it. One failed item does not end the run: the posted
    // block goes on to the next.
    item->setStatus(AFBackupItemStatusFailed);
    if (moveOn && item == m_currentBackupItem)
        m_currentRoutine = Routine::Finished;
    postToMain([item, error, moveOn](AFBackupManager &self) {
        if (auto delegate = self.delegate())
            delegate->backupManagerDidFailBackupForItem(self, item, error);
        if (moveOn)
            self.processNextBackupItem();
    });
}
