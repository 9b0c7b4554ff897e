/*
 * Runs closures on serial, concurrent and main-thread queues. Serial and concurrent queues own no
 * thread: under their mutex they decide what may start, then hand it to the shared pool through
 * poolSubmit(). A sync caller instead waits for its place and runs the work on its own thread,
 * after which it must give the place back through release() or finished(). A thread-local stack
 * records the queues a thread is working for, so a nested sync runs inline instead of waiting for
 * itself. The main queue posts events to an object in the application's thread.
 */
#include "platform/dispatch.h"
#include "platform/dispatch_pool_p.h"
#include "platform/tsan.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcDispatch, "halvern.dispatch")

namespace platform {

namespace {

// ---------------------------------------------------------------------------------------------
// Which queues the calling thread is running work of (innermost last). Several at once when
// work does `sync` onto another queue, since that work runs on the calling thread.

thread_local std::vector<const DispatchQueue *> tQueueStack;

// The destructor pops whatever is on top, so scopes must close in reverse order on the thread that
// opened them; keeping them as block locals ensures that.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue *queue) { tQueueStack.push_back(queue); }
    ~CurrentQueueScope() { tQueueStack.pop_back(); }
    CurrentQueueScope(const CurrentQueueScope &) = delete;
    CurrentQueueScope &operator=(const CurrentQueueScope &) = delete;
};

// Searches the whole stack, not just its top: when work on A syncs onto B and from there back onto
// A, A still counts as current and the inner call does not wait for itself.
bool onQueueStack(const DispatchQueue *queue)
{
    return std::find(tQueueStack.begin(), tQueueStack.end(), queue) != tQueueStack.end();
}

// The result is the pool's priority and also the index into the array in DispatchQueue::global(),
// so the two must keep the same order.
int poolPriority(DispatchQueue::Priority priority)
{
    switch (priority) {
    case DispatchQueue::Priority::High: return 0;
    case DispatchQueue::Priority::Default: return 1;
    case DispatchQueue::Priority::Low: return 2;
    case DispatchQueue::Priority::Background: return 3;
    }
    return 1;
}

// A caller of `sync` waiting for its turn on a queue. The queue admits it by handing it the
// place the work would have had; the caller then runs the work on its own thread.
class SyncWaiter {
public:
    void admit()
    {
        std::lock_guard lock(m_mutex);
        m_admitted = true;
        // Notified with the lock held because the waiter lives on the caller's stack and is gone
        // soon after wait() returns; a notify after the unlock could touch a destroyed object.
        m_cv.notify_one();
    }
    void wait()
    {
        BlockingWaitScope blocking;
        std::unique_lock lock(m_mutex);
        // The flag lets admit() come before the wait begins, and it filters out spurious wake-ups.
        m_cv.wait(lock, [this] { return m_admitted; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_admitted = false;
};

// Holds either work for the pool or a waiter, in which case work stays empty. The waiter is not
// owned; it stays valid because its caller blocks until admitted.
struct WorkItem {
    std::function<void()> work;
    SyncWaiter *waiter = nullptr;
    bool barrier = false;
};

// ---------------------------------------------------------------------------------------------

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(QString label) : m_label(std::move(label)) {}

    QString label() const override { return m_label; }
    Kind kind() const override { return Kind::Serial; }
    bool isCurrent() const override { return onQueueStack(this); }

    // Only the call that turns m_owned on schedules a drain, so the queue has one holder at a
    // time. When it is already on, that holder checks m_items under this mutex before letting go
    // and cannot miss the new item.
    void async(std::function<void()> work) override
    {
        std::unique_lock lock(m_mutex);
        m_items.push_back({std::move(work), nullptr, false});
        if (m_owned)
            return;
        m_owned = true;
        lock.unlock();
        scheduleDrain();
    }

    void sync(const std::function<void()> &work) override
    {
        // Waiting here would be a deadlock, since the work waited for is the caller itself. Nested
        // work therefore runs at once, ahead of anything queued.
        if (isCurrent()) {
            work();
            return;
        }
        std::unique_lock lock(m_mutex);
        if (m_owned) {
            SyncWaiter waiter;
            // The waiter takes its place in line, so work queued earlier runs first. The drain
            // that admits it leaves m_owned set, and both branches reach the work below holding
            // the queue.
            m_items.push_back({{}, &waiter, false});
            lock.unlock();
            waiter.wait(); // the queue is ours once admitted
        } else {
            m_owned = true; // nothing queued: take the queue at once
            lock.unlock();
        }
        {
            CurrentQueueScope scope(this);
            work();
        }
        release();
    }

    // Work on a serial queue already runs alone, so a barrier adds nothing.
    void asyncBarrier(std::function<void()> work) override { async(std::move(work)); }
    void syncBarrier(const std::function<void()> &work) override { sync(work); }
    void asyncBarrierOrRunHereWhenIdle(std::function<void()> work) override { asyncOrRunHereWhenIdle(std::move(work)); }

    // There is no isCurrent() shortcut as in sync(): work running on this queue has m_owned set,
    // so a call made from inside it is queued and runs later.
    void asyncOrRunHereWhenIdle(std::function<void()> work) override
    {
        std::unique_lock lock(m_mutex);
        if (m_owned) {
            m_items.push_back({std::move(work), nullptr, false});
            return;
        }
        m_owned = true; // nothing queued or running: the caller holds the queue for this work
        lock.unlock();
        {
            CurrentQueueScope scope(this);
            work();
        }
        release();
    }

private:
    void scheduleDrain()
    {
        poolSubmit(
            [self = std::static_pointer_cast<SerialQueue>(shared_from_this())] { self->drain(); },
            poolPriority(Priority::Default));
    }

    // Gives the queue up, or passes it on to a new drain when work came in meanwhile.
    void release()
    {
        // Call only while holding the queue. If items wait, m_owned stays true across the
        // hand-over so that async() does not start a second drain, and the caller is not kept back
        // to run other callers' work.
        std::unique_lock lock(m_mutex);
        if (m_items.empty()) {
            m_owned = false;
            return;
        }
        lock.unlock();
        scheduleDrain();
    }

    // Runs queued items in order until the queue is empty, a batch is used up or a sync caller is
    // next. Only the first of these clears m_owned; in the others the next drain or the admitted
    // caller holds the queue.
    void drain()
    {
        CurrentQueueScope scope(this);
        for (int done = 0;; ++done) {
            std::unique_lock lock(m_mutex);
            if (m_items.empty()) {
                m_owned = false;
                return;
            }
            // Tested after the check for an empty queue: exactly 32 items finish in one drain, and
            // with 33 the last goes to a new one.
            if (done == kBatch) {
                // Let other queues' work in; the queue stays owned by the next drain.
                lock.unlock();
                scheduleDrain();
                return;
            }
            WorkItem item = std::move(m_items.front());
            m_items.pop_front();
            if (item.waiter) {
                item.waiter->admit(); // ownership passes to the waiting caller
                return;
            }
            // Work runs unlocked because it may well call async() on this same queue, which takes
            // m_mutex.
            lock.unlock();
            item.work();
        }
    }

    static constexpr int kBatch = 32;

    const QString m_label;
    std::mutex m_mutex;
    std::deque<WorkItem> m_items;
    bool m_owned = false; // a drain or a sync caller holds the queue
};

// ---------------------------------------------------------------------------------------------

class ConcurrentQueue final : public DispatchQueue {
public:
    ConcurrentQueue(QString label, Priority priority, bool global)
        : m_label(std::move(label)), m_priority(poolPriority(priority)), m_global(global)
    {
    }

    QString label() const override { return m_label; }
    Kind kind() const override { return Kind::Concurrent; }
    bool isCurrent() const override { return onQueueStack(this); }

    void async(std::function<void()> work) override { submit(std::move(work), false); }
    void asyncBarrier(std::function<void()> work) override { submit(std::move(work), !m_global); }
    void sync(const std::function<void()> &work) override { runSync(work, false); }
    void syncBarrier(const std::function<void()> &work) override { runSync(work, !m_global); }

    void asyncBarrierOrRunHereWhenIdle(std::function<void()> work) override
    {
        if (m_global) {
            // A global queue keeps no count of its running work, so it cannot tell whether it is
            // idle and always uses the pool.
            submit(std::move(work), false);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            if (!m_items.empty() || m_barrierRunning || m_running > 0) {
                m_items.push_back({std::move(work), nullptr, true});
                pump();
                return;
            }
            m_barrierRunning = true; // idle: the caller holds the queue for this barrier
        }
        {
            CurrentQueueScope scope(this);
            work();
        }
        // Releases what the work captured while the barrier still holds, so those destructors
        // finish before later work starts.
        work = nullptr;
        finished(true);
    }

private:
    std::shared_ptr<ConcurrentQueue> self() { return std::static_pointer_cast<ConcurrentQueue>(shared_from_this()); }

    void submit(std::function<void()> work, bool barrier)
    {
        // Global work goes straight to the pool; m_items and the running counts are used by the
        // other queues only.
        if (m_global) {
            poolSubmit(
                [self = self(), work = std::move(work)] {
                    CurrentQueueScope scope(self.get());
                    work();
                },
                m_priority);
            return;
        }
        std::lock_guard lock(m_mutex);
        m_items.push_back({std::move(work), nullptr, barrier});
        pump();
    }

    void runSync(const std::function<void()> &work, bool barrier)
    {
        // A nested call runs at once even when it asks for a barrier: the outer work counts as
        // running, so waiting for the queue to empty would not end.
        if (isCurrent() || m_global) {
            CurrentQueueScope scope(this);
            work();
            return;
        }
        std::unique_lock lock(m_mutex);
        // Ordinary work may join other running work, but not overtake queued items: a non-empty
        // queue means that a barrier is running or waiting for its turn. A barrier also needs
        // m_running to be 0.
        if (m_items.empty() && !m_barrierRunning && (!barrier || m_running == 0)) {
            if (barrier)
                m_barrierRunning = true;
            else
                ++m_running;
            lock.unlock();
        } else {
            // pump() counts the waiter as running before it is admitted, so both branches owe the
            // one finished() call at the end.
            SyncWaiter waiter;
            m_items.push_back({{}, &waiter, barrier});
            pump();
            lock.unlock();
            waiter.wait();
        }
        {
            CurrentQueueScope scope(this);
            work();
        }
        finished(barrier);
    }

    // Starts what may start now. Called with the lock held.
    void pump()
    {
        // Order is kept up to a barrier. With two items running and a barrier then a reader
        // queued, it stops at the barrier; once both have finished the barrier runs alone, and its
        // finished() lets the reader start.
        while (!m_items.empty() && !m_barrierRunning) {
            WorkItem &front = m_items.front();
            if (front.barrier) {
                if (m_running > 0)
                    return;
                m_barrierRunning = true;
            } else {
                ++m_running;
            }
            // Moved out before pop_front(), which leaves the reference front dangling.
            WorkItem item = std::move(front);
            m_items.pop_front();
            start(std::move(item));
        }
    }

    // Called from pump() with m_mutex held and the item already counted. The pool must therefore
    // not run the task inside poolSubmit(), as finished() takes the same mutex.
    void start(WorkItem item)
    {
        if (item.waiter) {
            item.waiter->admit();
            return;
        }
        poolSubmit(
            [self = self(), work = std::move(item.work), barrier = item.barrier]() mutable {
                {
                    CurrentQueueScope scope(self.get());
                    work();
                }
                // What the work captured is released before the place is given up, so work held
                // back by a barrier starts only after those destructors.
                work = nullptr;
                self->finished(barrier);
            },
            m_priority);
    }

    // Call exactly once for each item that was counted, with the same barrier value; otherwise
    // m_running drifts and later barriers start too early or not at all.
    void finished(bool barrier)
    {
        std::lock_guard lock(m_mutex);
        if (barrier)
            m_barrierRunning = false;
        else
            --m_running;
        pump();
    }

    const QString m_label;
    const int m_priority;
    const bool m_global; // a global queue has no order to keep: barriers are ordinary work
    std::mutex m_mutex;
    std::deque<WorkItem> m_items;
    // Ordinary work that has been let in, including tasks still waiting in the pool for a thread.
    int m_running = 0;
    bool m_barrierRunning = false;
};

// ---------------------------------------------------------------------------------------------
// The main queue: work posted as events to an object living in the main thread.

class MainQueueEvent : public QEvent {
public:
    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    explicit MainQueueEvent(std::function<void()> work) : QEvent(eventType()), work(std::move(work)) {}
    // An event still queued when the application ends is deleted unrun by Qt's teardown: that
    // read of its work pairs with the release in MainQueue::async too.
    ~MainQueueEvent() override { tsanAcquire(this); }
    std::function<void()> work;
};

class MainQueueReceiver : public QObject {
public:
    bool event(QEvent *event) override
    {
        tsanAcquire(event); // pairs with the release in MainQueue::async, before the event is read
        if (event->type() != MainQueueEvent::eventType())
            return QObject::event(event);
        // Taken out of the event so that the captures are released when this function returns, on
        // the main thread, instead of with the event.
        auto work = std::move(static_cast<MainQueueEvent *>(event)->work);
        work();
        return true;
    }
};

const QString kMainLabel = QStringLiteral("com.halvern.main");

class MainQueue final : public DispatchQueue {
public:
    MainQueue()
    {
        auto *app = QCoreApplication::instance();
        if (!app)
            qCWarning(lcDispatch) << "The main queue was made before the application object";
        // Fixed for the life of the queue. Without an application object, the thread that first
        // asks for the main queue is taken as the main one.
        m_mainThread = app ? app->thread() : QThread::currentThread();
        m_receiver = new MainQueueReceiver; // never deleted: events may still arrive at exit
        if (m_receiver->thread() != m_mainThread)
            m_receiver->moveToThread(m_mainThread);
    }

    bool onMainThread() const { return QThread::currentThread() == m_mainThread; }

    QString label() const override { return kMainLabel; }
    Kind kind() const override { return Kind::Serial; }
    // Decided by the thread, not the queue stack: all code on the main thread counts as current,
    // whether or not it was dispatched.
    bool isCurrent() const override { return onMainThread(); }

    void async(std::function<void()> work) override
    {
        auto *event = new MainQueueEvent(std::move(work));
        // Must come before postEvent(): from then on Qt owns the event, and the main thread may
        // run and delete it at once.
        tsanRelease(event);
        QCoreApplication::postEvent(m_receiver, event);
    }

    void sync(const std::function<void()> &work) override
    {
        if (onMainThread()) {
            work();
            return;
        }
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        // Capturing locals by reference works because this function does not return until done is
        // set. The main thread has to be processing events, or the wait does not end.
        async([&] {
            work();
            std::lock_guard lock(mutex);
            done = true;
            cv.notify_one();
        });
        BlockingWaitScope blocking;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
    }

    void asyncBarrier(std::function<void()> work) override { async(std::move(work)); }
    void syncBarrier(const std::function<void()> &work) override { sync(work); }

private:
    QThread *m_mainThread = nullptr;
    MainQueueReceiver *m_receiver = nullptr;
};

std::shared_ptr<MainQueue> &mainQueueInstance()
{
    // Never destroyed, like the pool.
    static auto *queue = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
    return *queue;
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::shared_ptr<DispatchQueue> DispatchQueue::create(const QString &label, Kind kind)
{
    if (kind == Kind::Serial)
        return std::make_shared<SerialQueue>(label);
    return std::make_shared<ConcurrentQueue>(label, Priority::Default, false);
}

std::shared_ptr<DispatchQueue> DispatchQueue::main()
{
    return mainQueueInstance();
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority)
{
    // Never destroyed: workers still running while the process exits (a finished task releasing
    // what it held, say) may post to these after static destruction has begun.
    static const auto *const queues = new std::shared_ptr<DispatchQueue>[kPoolPriorities] {
        // Listed in the order of poolPriority(), which picks the entry: High is 0 and Background
        // is 3.
        std::make_shared<ConcurrentQueue>(QStringLiteral("com.halvern.global.high"), Priority::High, true),
        std::make_shared<ConcurrentQueue>(QStringLiteral("com.halvern.global.default"), Priority::Default, true),
        std::make_shared<ConcurrentQueue>(QStringLiteral("com.halvern.global.low"), Priority::Low, true),
        std::make_shared<ConcurrentQueue>(QStringLiteral("com.halvern.global.background"), Priority::Background,
                                          true),
    };
    return queues[poolPriority(priority)];
}

QString currentQueueLabel()
{
    // The innermost queue wins, so work synced from the main thread onto another queue reports
    // that queue's label. Main-queue work pushes nothing on the stack and is recognised by its
    // thread below.
    if (!tQueueStack.empty())
        return tQueueStack.back()->label();
    if (isMainThread())
        return kMainLabel;
    return {};
}

bool isMainThread()
{
    // Asks the application object directly, so the call does not create the main queue; before
    // that object exists the answer is false on every thread.
    if (auto *app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return false;
}

} // namespace platform
