/*
 * Runs operations on dispatch queues with a width limit, priorities and dependencies. An added
 * operation waits in pending until pump() moves it to running and dispatches it; run() executes
 * it, finish() marks it done, and retire() frees its slot and pumps again. Finished dependencies,
 * cancellations and changed settings also lead back to pump(), so that is the single place where
 * queued operations are started. pump() takes an operation's mutex while holding the queue's, so
 * code that holds an operation's mutex must release it before calling back into a queue.
 */
#include "platform/operation_queue.h"

#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcOperations, "halvern.operations")

namespace platform {

// ---------------------------------------------------------------------------------------------

struct Operation::Links {
    // Guards the fields below. finish() also sets m_finished under it, so neither a waiter nor a
    // newly added watcher can miss the moment of finishing.
    std::mutex mutex;
    QString name;
    std::condition_variable finishedCv;
    std::function<void()> completion;
    std::vector<OperationPtr> dependencies;
    std::vector<std::function<void()>> finishWatchers; // dependants and their queues
    std::function<void()> readinessHook;               // the queue holding this operation
};

Operation::Operation() : m_links(std::make_unique<Links>()) {}

Operation::~Operation() = default;

void Operation::cancel()
{
    // Only the first call has an effect. didCancel() is reserved for an operation already
    // executing; a waiting one is finished by its queue without main() being run.
    if (m_cancelled.exchange(true))
        return;
    if (m_executing.load() && !m_finished.load())
        didCancel();
    readinessChanged(); // the queue drops it if it is still waiting
}

QString Operation::name() const
{
    std::lock_guard lock(m_links->mutex);
    return m_links->name;
}

void Operation::setName(const QString &name)
{
    std::lock_guard lock(m_links->mutex);
    m_links->name = name;
}

void Operation::start()
{
    // Shares its flag with OperationQueue::addOperation(), so an operation is either started by
    // hand or queued, and only once.
    if (m_enqueued.exchange(true) || m_finished.load())
        return;
    m_executing.store(true);
    if (isCancelled()) {
        finish();
        return;
    }
    main();
    if (!isAsynchronous())
        finish();
}

bool Operation::isReady() const
{
    std::lock_guard lock(m_links->mutex);
    // True without dependencies. A cancelled dependency counts once it is finished, so dropping it
    // from its queue releases its dependants too.
    return std::all_of(m_links->dependencies.begin(), m_links->dependencies.end(),
                       [](const OperationPtr &dependency) { return dependency->isFinished(); });
}

void Operation::setCompletionBlock(std::function<void()> completion)
{
    std::lock_guard lock(m_links->mutex);
    m_links->completion = std::move(completion);
}

void Operation::addDependency(const std::shared_ptr<Operation> &dependency)
{
    if (!dependency || dependency.get() == this)
        return;
    {
        std::lock_guard lock(m_links->mutex);
        m_links->dependencies.push_back(dependency);
    }
    // Called without the lock: if the dependency has already finished, the watcher runs right
    // here, and readinessChanged() locks this same mutex. The weak pointer keeps a dependency from
    // holding its dependants alive.
    dependency->watchFinish([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->readinessChanged();
    });
}

void Operation::waitUntilFinished()
{
    BlockingWaitScope blocking;
    std::unique_lock lock(m_links->mutex);
    // m_finished is set before the completion block runs, so a waiter may continue while that
    // block is still busy.
    m_links->finishedCv.wait(lock, [this] { return m_finished.load(); });
}

void Operation::finish()
{
    std::function<void()> completion;
    std::vector<std::function<void()>> watchers;
    {
        std::lock_guard lock(m_links->mutex);
        if (m_finished.load())
            return;
        m_executing.store(false);
        m_finished.store(true);
        // Moved out so that the callbacks run unlocked; they may ask about this operation or pump
        // a queue, which locks this mutex again.
        completion = std::move(m_links->completion);
        watchers = std::move(m_links->finishWatchers);
        m_links->readinessHook = nullptr;
        m_links->dependencies.clear(); // finished: they no longer matter, and no cycles are kept
        m_links->finishedCv.notify_all();
    }
    // Runs before the watchers, so an asynchronous operation still occupies its queue slot during
    // its completion block.
    if (completion)
        completion();
    for (auto &watcher : watchers)
        watcher();
}

void Operation::watchFinish(std::function<void()> watcher)
{
    {
        std::lock_guard lock(m_links->mutex);
        // Checked under the mutex finish() holds when it takes the list, so a watcher is either in
        // that list or called below, never both.
        if (!m_finished.load()) {
            m_links->finishWatchers.push_back(std::move(watcher));
            return;
        }
    }
    watcher();
}

void Operation::setReadinessHook(std::function<void()> hook)
{
    std::lock_guard lock(m_links->mutex);
    m_links->readinessHook = std::move(hook);
}

void Operation::readinessChanged()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(m_links->mutex);
        // Copied so that it is called unlocked: the hook pumps the queue, which calls isReady() on
        // this operation and needs the mutex.
        hook = m_links->readinessHook;
    }
    if (hook)
        hook();
}

namespace {

class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> work) : m_work(std::move(work)) {}

protected:
    void main() override
    {
        if (m_work)
            m_work();
    }

private:
    std::function<void()> m_work;
};

// The queues whose operations the calling thread is running.
thread_local std::vector<const void *> tRunningQueues;

} // namespace

std::shared_ptr<Operation> Operation::block(std::function<void()> work)
{
    return std::make_shared<BlockOperation>(std::move(work));
}

// ---------------------------------------------------------------------------------------------

struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
    QString name;
    DispatchQueuePtr target;
    bool isMain = false;

    mutable std::mutex mutex;
    std::condition_variable idle;
    std::deque<OperationPtr> pending;
    std::vector<OperationPtr> running;
    // Negative means no limit; zero starts nothing.
    int width = -1;
    bool suspended = false;
    QualityOfService quality = QualityOfService::Default;

    bool isIdle() const { return pending.empty() && running.empty(); }
    bool runningOneOfOurs() const
    {
        return std::find(tRunningQueues.begin(), tRunningQueues.end(), this) != tRunningQueues.end();
    }

    // Drops cancelled operations and starts, while the width allows, the ready operation of the
    // highest priority (the earliest added among equals).
    void pump()
    {
        std::vector<OperationPtr> toStart;
        std::vector<OperationPtr> toDrop;
        DispatchQueuePtr startOn;
        {
            std::lock_guard lock(mutex);
            startOn = target;
            for (auto it = pending.begin(); it != pending.end();) {
                // Comes before the checks on suspension and width, so a cancelled operation leaves
                // the queue even when nothing may start.
                if ((*it)->isCancelled()) {
                    toDrop.push_back(*it);
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
            while (!suspended && (width < 0 || static_cast<int>(running.size()) < width)) {
                auto best = pending.end();
                int bestPriority = 0;
                for (auto it = pending.begin(); it != pending.end(); ++it) {
                    const int priority = (*it)->queuePriority();
                    // The strict comparison keeps the earliest among equals. With width 2, one
                    // running, and pending A (0), B (4, not ready), C (4) and D (4), A is picked
                    // first, B is skipped, C replaces A and D does not replace C. C starts and the
                    // width is used up.
                    if ((best == pending.end() || priority > bestPriority) && (*it)->isReady()) {
                        best = it;
                        bestPriority = priority;
                    }
                }
                if (best == pending.end())
                    break;
                // The slot is taken under the lock, before the operation is dispatched, so pumps
                // on several threads cannot exceed the width together.
                running.push_back(*best);
                toStart.push_back(*best);
                pending.erase(best);
            }
        }
        for (const auto &operation : toStart)
            startOn->async([self = shared_from_this(), operation] { self->run(operation); });
        if (!toDrop.empty())
            drop(toDrop);
    }

    void drop(const std::vector<OperationPtr> &operations)
    {
        // Finishing without main() still runs the completion block and wakes dependants. Those may
        // pump this queue again, so the mutex must be free here.
        for (const auto &operation : operations)
            operation->finish();
        std::lock_guard lock(mutex);
        if (isIdle())
            idle.notify_all();
    }

    void run(const OperationPtr &operation)
    {
        operation->m_executing.store(true);
        // An operation cancelled between dispatch and this point takes the synchronous path below,
        // which skips main() and finishes it.
        if (operation->isAsynchronous() && !operation->isCancelled()) {
            // Keeps its slot until it completes itself, possibly inside main().
            operation->watchFinish([weak = weak_from_this(), operation] {
                if (auto self = weak.lock())
                    self->retire(operation);
            });
            tRunningQueues.push_back(this);
            operation->main();
            tRunningQueues.pop_back();
            return;
        }
        tRunningQueues.push_back(this);
        if (!operation->isCancelled())
            operation->main();
        // The queue is still listed for this thread, so a completion block that waits for the
        // whole queue is turned away instead of waiting for its own operation.
        operation->finish();
        tRunningQueues.pop_back();
        retire(operation);
    }

    void retire(const OperationPtr &operation)
    {
        {
            std::lock_guard lock(mutex);
            auto it = std::find(running.begin(), running.end(), operation);
            if (it != running.end())
                running.erase(it);
            if (isIdle())
                idle.notify_all();
        }
        // Fills the freed slot; called unlocked because pump() takes the mutex itself.
        pump();
    }
};

OperationQueue::OperationQueue(QString name, int maxConcurrentOperationCount) : d(std::make_shared<State>())
{
    d->name = std::move(name);
    d->target = DispatchQueue::global();
    d->width = maxConcurrentOperationCount < 0 ? -1 : maxConcurrentOperationCount;
}

OperationQueue::~OperationQueue()
{
    // Cancelling first empties pending, so even a suspended queue can become idle. An operation
    // already running is waited for, however long it takes to end.
    cancelAllOperations();
    waitUntilAllOperationsAreFinished();
}

OperationQueue *OperationQueue::mainQueue()
{
    // Never destroyed: its operations may still be posted to the event loop at exit.
    static OperationQueue *queue = [] {
        auto *main = new OperationQueue(QStringLiteral("com.halvern.main"), 1);
        main->d->target = DispatchQueue::main();
        main->d->isMain = true;
        return main;
    }();
    return queue;
}

QString OperationQueue::name() const
{
    return d->name;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->width;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    if (d->isMain)
        return;
    {
        std::lock_guard lock(d->mutex);
        d->width = count < 0 ? -1 : count;
    }
    d->pump();
}

namespace {

DispatchQueue::Priority poolPriorityFor(OperationQueue::QualityOfService quality)
{
    switch (quality) {
    case OperationQueue::QualityOfService::UserInteractive:
    case OperationQueue::QualityOfService::UserInitiated: return DispatchQueue::Priority::High;
    case OperationQueue::QualityOfService::Default: return DispatchQueue::Priority::Default;
    case OperationQueue::QualityOfService::Utility: return DispatchQueue::Priority::Low;
    case OperationQueue::QualityOfService::Background: return DispatchQueue::Priority::Background;
    }
    return DispatchQueue::Priority::Default;
}

} // namespace

OperationQueue::QualityOfService OperationQueue::qualityOfService() const
{
    std::lock_guard lock(d->mutex);
    return d->quality;
}

void OperationQueue::setQualityOfService(QualityOfService quality)
{
    // Applies to operations started from now on; those already dispatched stay where they are. The
    // main queue only records the value.
    std::lock_guard lock(d->mutex);
    d->quality = quality;
    if (!d->isMain)
        d->target = DispatchQueue::global(poolPriorityFor(quality));
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(d->mutex);
    return d->suspended;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(d->mutex);
        d->suspended = suspended;
    }
    // Resuming needs this to start what gathered meanwhile. Suspending does not touch operations
    // already started.
    d->pump();
}

void OperationQueue::addOperation(OperationPtr operation)
{
    if (!operation || operation->isFinished() || operation->m_enqueued.exchange(true))
        return;
    // Set before the operation joins pending, so no change of readiness after that goes unnoticed;
    // the pump below covers earlier ones. Weak, because the queue holds the operation and a strong
    // hook would close a cycle.
    operation->setReadinessHook([weak = std::weak_ptr<State>(d)] {
        if (auto state = weak.lock())
            state->pump();
    });
    {
        std::lock_guard lock(d->mutex);
        d->pending.push_back(std::move(operation));
    }
    d->pump();
}

void OperationQueue::addOperation(std::function<void()> work)
{
    addOperation(Operation::block(std::move(work)));
}

void OperationQueue::cancelAllOperations()
{
    std::vector<OperationPtr> dropped;
    std::vector<OperationPtr> running;
    {
        std::lock_guard lock(d->mutex);
        // Queued ones get the flag directly: cancel() would call back into the queue.
        for (auto &operation : d->pending) {
            operation->m_cancelled.store(true);
            dropped.push_back(std::move(operation));
        }
        d->pending.clear();
        // Copied so that cancel() runs unlocked, since it pumps the queue through the readiness
        // hook.
        running = d->running;
    }
    d->drop(dropped);
    for (const auto &operation : running)
        operation->cancel();
}

std::vector<OperationPtr> OperationQueue::operations() const
{
    std::lock_guard lock(d->mutex);
    std::vector<OperationPtr> all(d->running.begin(), d->running.end());
    all.insert(all.end(), d->pending.begin(), d->pending.end());
    return all;
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->pending.size() + d->running.size());
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    // The calling operation stays in running until it returns, so this wait could never end.
    if (d->runningOneOfOurs()) {
        qCWarning(lcOperations) << "Not waiting for queue" << d->name << "from inside one of its operations";
        return;
    }
    if (d->isMain && isMainThread()) {
        // The operations need this very event loop.
        while (operationCount() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Held only for the short wait and released at the end of each round, because
            // operationCount() and the operations run by processEvents() need the same mutex.
            std::unique_lock lock(d->mutex);
            d->idle.wait_for(lock, std::chrono::milliseconds(2), [this] { return d->isIdle(); });
        }
        return;
    }
    BlockingWaitScope blocking;
    std::unique_lock lock(d->mutex);
    d->idle.wait(lock, [this] { return d->isIdle(); });
}

} // namespace platform
