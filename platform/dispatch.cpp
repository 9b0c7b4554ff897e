#include "platform/dispatch.h"
#include "platform/tsan.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <queue>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDispatch, "halvern.dispatch")

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The shared worker pool.
//
// It keeps up to `m_target` workers running work; a worker that enters a blocking wait does not
// count, so another one can be started for the queued work. Workers beyond the target leave after
// a while without work. Tasks are taken by priority, first in first out within a priority.

constexpr int kPriorities = 4;
thread_local bool tPoolWorker = false;
thread_local int tBlockingDepth = 0;

// The pool's lock is held for a few instructions at a time, but taken by every thread that hands
// work over: one that finds it taken spins briefly before it sleeps, since putting a thread to
// sleep and waking it again costs far more than the wait.
std::unique_lock<std::mutex> lockBriefly(std::mutex &mutex)
{
    for (int spin = 0; spin < 100; ++spin) {
        if (mutex.try_lock())
            return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    return std::unique_lock<std::mutex>(mutex);
}

// Sleeps while `word` holds 0 (or until the time-out, a signal or a spurious wake-up: callers
// look at the word again); wakes one sleeper on `word`. Process-private futexes.
void futexWait(std::atomic<int> *word, std::optional<std::chrono::nanoseconds> timeout)
{
    timespec relative{};
    if (timeout) {
        relative.tv_sec = time_t(timeout->count() / 1000000000);
        relative.tv_nsec = long(timeout->count() % 1000000000);
    }
    ::syscall(SYS_futex, reinterpret_cast<int *>(word), FUTEX_WAIT_PRIVATE, 0, timeout ? &relative : nullptr, nullptr, 0);
}

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

void futexWake(std::atomic<int> *word)
{
    ::syscall(SYS_futex, reinterpret_cast<int *>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

class WorkerPool {
public:
    static WorkerPool &instance()
    {
        // Never destroyed: workers may still be waiting on it while the process exits.
        static WorkerPool *pool = new WorkerPool;
        return *pool;
    }

    void submit(std::function<void()> task, int priority)
    {
        Worker *woken = nullptr;
        {
            const auto lock = lockBriefly(m_mutex);
            m_tasks[priority].push_back(std::move(task));
            ++m_queued;
            if (!m_idle.empty()) {
                woken = m_idle.back();
                m_idle.pop_back();
            } else {
                startWorkerIfNeeded();
            }
        }
        // Woken after the lock is released, so that the worker does not wait for it at once.
        if (woken)
            woken->release();
    }

    void enterBlocking()
    {
        const auto lock = lockBriefly(m_mutex);
        ++m_blocked;
        startWorkerIfNeeded();
    }

    void leaveBlocking()
    {
        const auto lock = lockBriefly(m_mutex);
        --m_blocked;
    }

private:
    // An idle worker sleeps on a signal of its own: the thread that takes it off the idle list
    // wakes it, and nobody else does. The signal is a futex word: giving it is one wake-up call,
    // and the woken worker runs on at once. (A condition variable signalled under its lock made
    // the woken worker wait for that lock again, a second sleep and wake-up for most hand-offs;
    // the standard semaphore's timed wait first spins and yields the processor several times.)
    // A worker leaves only while it is still on the idle list, so a signaller, which takes it off
    // the list first, never signals a worker that is gone; at worst a wake-up call comes after the
    // worker already took the signal, which wakes nobody.
    struct Worker {
        std::atomic<int> signalled{0};

        void release()
        {
            signalled.store(1, std::memory_order_release);
            futexWake(&signalled);
        }
        bool tryAcquireFor(std::chrono::seconds timeout)
        {
            const auto deadline = Clock::now() + timeout;
            for (;;) {
                if (signalled.exchange(0, std::memory_order_acquire) == 1)
                    return true;
                const auto left = deadline - Clock::now();
                if (left <= Clock::duration::zero())
                    return false;
                futexWait(&signalled, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
            }
        }
        void acquire()
        {
            while (signalled.exchange(0, std::memory_order_acquire) != 1)
                futexWait(&signalled, std::nullopt);
        }
    };

    WorkerPool() : m_target(std::max(8, static_cast<int>(std::thread::hardware_concurrency()))) {}

    // Called with the lock held.
    void startWorkerIfNeeded()
    {
        const int idle = int(m_idle.size());
        if (m_queued <= idle || m_threads - m_blocked - idle >= m_target || m_threads >= kMaxThreads)
            return;
        ++m_threads;
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        tPoolWorker = true;
        Worker self;
        auto lock = lockBriefly(m_mutex);
        for (;;) {
            while (m_queued == 0) {
                m_idle.push_back(&self);
                lock.unlock();
                const bool woken = self.tryAcquireFor(kIdleExit);
                lock = lockBriefly(m_mutex);
                if (woken)
                    continue;
                const auto listed = std::find(m_idle.begin(), m_idle.end(), &self);
                if (listed == m_idle.end()) {
                    // Taken off the list just as the wait ran out: the signal is on its way.
                    lock.unlock();
                    self.acquire();
                    lock = lockBriefly(m_mutex);
                    continue;
                }
                m_idle.erase(listed); // listed again at the top of the loop, unless it leaves
                if (m_queued == 0 && m_threads > m_target) {
                    --m_threads;
                    return;
                }
            }
            std::function<void()> task;
            for (auto &tasks : m_tasks) {
                if (!tasks.empty()) {
                    task = std::move(tasks.front());
                    tasks.pop_front();
                    break;
                }
            }
            --m_queued;
            lock.unlock();
            task();
            task = nullptr; // release what the task captured outside the lock
            lock = lockBriefly(m_mutex);
        }
    }

    static constexpr int kMaxThreads = 512;
    static constexpr std::chrono::seconds kIdleExit{20};

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks[kPriorities];
    std::vector<Worker *> m_idle; // most recently idle last: it is woken first
    int m_queued = 0;
    int m_threads = 0;
    int m_blocked = 0;
    const int m_target;
};

// ---------------------------------------------------------------------------------------------
// Which queues the calling thread is running work of (innermost last). Several at once when
// work does `sync` onto another queue, since that work runs on the calling thread.

thread_local std::vector<const DispatchQueue *> tQueueStack;

class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue *queue) { tQueueStack.push_back(queue); }
    ~CurrentQueueScope() { tQueueStack.pop_back(); }
    CurrentQueueScope(const CurrentQueueScope &) = delete;
    CurrentQueueScope &operator=(const CurrentQueueScope &) = delete;
};

bool onQueueStack(const DispatchQueue *queue)
{
    return std::find(tQueueStack.begin(), tQueueStack.end(), queue) != tQueueStack.end();
}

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
        m_cv.notify_one();
    }
    void wait()
    {
        BlockingWaitScope blocking;
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_admitted; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_admitted = false;
};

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
        if (isCurrent()) {
            work();
            return;
        }
        std::unique_lock lock(m_mutex);
        if (m_owned) {
            SyncWaiter waiter;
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

    void asyncBarrier(std::function<void()> work) override { async(std::move(work)); }
    void syncBarrier(const std::function<void()> &work) override { sync(work); }
    void asyncBarrierOrRunHereWhenIdle(std::function<void()> work) override { asyncOrRunHereWhenIdle(std::move(work)); }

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
        WorkerPool::instance().submit(
            [self = std::static_pointer_cast<SerialQueue>(shared_from_this())] { self->drain(); },
            poolPriority(Priority::Default));
    }

    // Gives the queue up, or passes it on to a new drain when work came in meanwhile.
    void release()
    {
        std::unique_lock lock(m_mutex);
        if (m_items.empty()) {
            m_owned = false;
            return;
        }
        lock.unlock();
        scheduleDrain();
    }

    void drain()
    {
        CurrentQueueScope scope(this);
        for (int done = 0;; ++done) {
            std::unique_lock lock(m_mutex);
            if (m_items.empty()) {
                m_owned = false;
                return;
            }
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
        work = nullptr;
        finished(true);
    }

private:
    std::shared_ptr<ConcurrentQueue> self() { return std::static_pointer_cast<ConcurrentQueue>(shared_from_this()); }

    void submit(std::function<void()> work, bool barrier)
    {
        if (m_global) {
            WorkerPool::instance().submit(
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
        if (isCurrent() || m_global) {
            CurrentQueueScope scope(this);
            work();
            return;
        }
        std::unique_lock lock(m_mutex);
        if (m_items.empty() && !m_barrierRunning && (!barrier || m_running == 0)) {
            if (barrier)
                m_barrierRunning = true;
            else
                ++m_running;
            lock.unlock();
        } else {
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
        while (!m_items.empty() && !m_barrierRunning) {
            WorkItem &front = m_items.front();
            if (front.barrier) {
                if (m_running > 0)
                    return;
                m_barrierRunning = true;
            } else {
                ++m_running;
            }
            WorkItem item = std::move(front);
            m_items.pop_front();
            start(std::move(item));
        }
    }

    void start(WorkItem item)
    {
        if (item.waiter) {
            item.waiter->admit();
            return;
        }
        WorkerPool::instance().submit(
            [self = self(), work = std::move(item.work), barrier = item.barrier]() mutable {
                {
                    CurrentQueueScope scope(self.get());
                    work();
                }
                work = nullptr;
                self->finished(barrier);
            },
            m_priority);
    }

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
        m_mainThread = app ? app->thread() : QThread::currentThread();
        m_receiver = new MainQueueReceiver; // never deleted: events may still arrive at exit
        if (m_receiver->thread() != m_mainThread)
            m_receiver->moveToThread(m_mainThread);
    }

    bool onMainThread() const { return QThread::currentThread() == m_mainThread; }

    QString label() const override { return kMainLabel; }
    Kind kind() const override { return Kind::Serial; }
    bool isCurrent() const override { return onMainThread(); }

    void async(std::function<void()> work) override
    {
        auto *event = new MainQueueEvent(std::move(work));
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

// ---------------------------------------------------------------------------------------------
// Deadlines for `after` and the timers: one thread sleeping until the earliest one.

class Scheduler {
public:
    static Scheduler &instance()
    {
        static Scheduler *scheduler = new Scheduler;
        return *scheduler;
    }

    void schedule(Clock::time_point when, std::function<void()> action)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push({when, m_next++, std::move(action)});
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        m_cv.notify_one();
    }

private:
    struct Entry {
        Clock::time_point when;
        quint64 sequence;
        std::function<void()> action;
        bool operator>(const Entry &other) const
        {
            return when != other.when ? when > other.when : sequence > other.sequence;
        }
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_entries.empty()) {
                m_cv.wait(lock);
                continue;
            }
            const auto when = m_entries.top().when;
            if (Clock::now() < when) {
                m_cv.wait_until(lock, when);
                continue;
            }
            auto action = std::move(const_cast<Entry &>(m_entries.top()).action);
            m_entries.pop();
            lock.unlock();
            action();
            action = nullptr;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> m_entries;
    quint64 m_next = 0;
    bool m_started = false;
};

// ---------------------------------------------------------------------------------------------

class Timer final : public DispatchTimer {
public:
    Timer(DispatchQueuePtr queue, std::chrono::milliseconds interval, std::function<void()> handler, bool repeats)
        : m_queue(std::move(queue)),
          m_interval(std::max(interval, std::chrono::milliseconds(1))),
          m_handler(std::make_shared<std::function<void()>>(std::move(handler))),
          m_repeats(repeats)
    {
    }
    ~Timer() override { m_cancelled.store(true); }

    void resume() override
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled.load() || m_armed)
            return;
        m_armed = true;
        arm(Clock::now() + m_interval);
    }

    void cancel() override
    {
        std::shared_ptr<std::function<void()>> handler;
        {
            std::lock_guard lock(m_mutex);
            m_cancelled.store(true);
            handler = std::move(m_handler); // a firing in progress holds its own reference
        }
    }

    bool isCancelled() const override { return m_cancelled.load(); }

private:
    void arm(Clock::time_point when)
    {
        Scheduler::instance().schedule(when, [weak = weak_from_this(), when] {
            if (auto self = weak.lock())
                static_cast<Timer *>(self.get())->fire(when);
        });
    }

    void fire(Clock::time_point when)
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled.load())
            return;
        if (!m_pending && m_handler) {
            m_pending = true;
            m_queue->async([self = shared_from_this(), handler = m_handler] {
                auto *timer = static_cast<Timer *>(self.get());
                {
                    std::lock_guard lock(timer->m_mutex);
                    timer->m_pending = false;
                }
                if (!timer->m_cancelled.load())
                    (*handler)();
            });
        }
        if (!m_repeats)
            return;
        auto next = when + m_interval;
        const auto now = Clock::now();
        if (next <= now) // fell behind: skip the missed firings
            next = now + m_interval;
        arm(next);
    }

    const DispatchQueuePtr m_queue;
    const std::chrono::milliseconds m_interval;
    std::mutex m_mutex;
    std::shared_ptr<std::function<void()>> m_handler;
    const bool m_repeats;
    std::atomic<bool> m_cancelled{false};
    bool m_armed = false;
    bool m_pending = false;
};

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
    static const auto *const queues = new std::shared_ptr<DispatchQueue>[kPriorities] {
        std::make_shared<ConcurrentQueue>(QStringLiteral("com.halvern.global.high"), Priority::High, true),
        std::make_shared<ConcurrentQueue>(QStringLiteral("com.halvern.global.default"), Priority::Default, true),
        std::make_shared<ConcurrentQueue>(QStringLiteral("com.halvern.global.low"), Priority::Low, true),
        std::make_shared<ConcurrentQueue>(QStringLiteral("com.halvern.global.background"), Priority::Background,
                                          true),
    };
    return queues[poolPriority(priority)];
}

void DispatchQueue::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (delay <= std::chrono::milliseconds::zero()) {
        async(std::move(work));
        return;
    }
    Scheduler::instance().schedule(Clock::now() + delay,
                                   [self = shared_from_this(), work = std::move(work)]() mutable {
                                       self->async(std::move(work));
                                   });
}

QString currentQueueLabel()
{
    if (!tQueueStack.empty())
        return tQueueStack.back()->label();
    if (isMainThread())
        return kMainLabel;
    return {};
}

bool isMainThread()
{
    if (auto *app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return false;
}

BlockingWaitScope::BlockingWaitScope()
{
    if (!tPoolWorker)
        return;
    m_counted = true;
    if (tBlockingDepth++ == 0)
        WorkerPool::instance().enterBlocking();
}

BlockingWaitScope::~BlockingWaitScope()
{
    if (m_counted && --tBlockingDepth == 0)
        WorkerPool::instance().leaveBlocking();
}

// ---------------------------------------------------------------------------------------------

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable cv;
    long value = 0;
};

Semaphore::Semaphore(long value) : d(std::make_unique<State>())
{
    d->value = value;
}

Semaphore::~Semaphore() = default;

void Semaphore::signal()
{
    std::lock_guard lock(d->mutex);
    ++d->value;
    d->cv.notify_one();
}

bool Semaphore::wait(std::optional<std::chrono::milliseconds> timeout)
{
    std::unique_lock lock(d->mutex);
    if (d->value <= 0) {
        BlockingWaitScope blocking;
        const auto available = [this] { return d->value > 0; };
        if (!timeout)
            d->cv.wait(lock, available);
        else if (!d->cv.wait_for(lock, *timeout, available))
            return false;
    }
    --d->value;
    return true;
}

std::shared_ptr<DispatchTimer> DispatchTimer::create(DispatchQueuePtr queue, std::chrono::milliseconds interval,
                                                     std::function<void()> handler, bool repeats)
{
    return std::make_shared<Timer>(std::move(queue), interval, std::move(handler), repeats);
}

} // namespace platform
