#include "platform/dispatch.h"
#include "platform/tsan.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <queue>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcDispatch, "halvern.dispatch")

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The shared worker pool.
//
// It keeps up to `target_` workers running work; a worker that enters a blocking wait does not
// count, so another one can be started for the queued work. Workers beyond the target leave after
// a while without work. Tasks are taken by priority, first in first out within a priority.

constexpr int kPriorities = 4;
thread_local bool tPoolWorker = false;
thread_local int tBlockingDepth = 0;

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
        std::lock_guard lock(mutex_);
        tasks_[priority].push_back(std::move(task));
        ++queued_;
        if (idle_ > 0)
            wake_.notify_one();
        startWorkerIfNeeded();
    }

    void enterBlocking()
    {
        std::lock_guard lock(mutex_);
        ++blocked_;
        startWorkerIfNeeded();
    }

    void leaveBlocking()
    {
        std::lock_guard lock(mutex_);
        --blocked_;
    }

private:
    WorkerPool() : target_(std::max(8, static_cast<int>(std::thread::hardware_concurrency()))) {}

    // Called with the lock held.
    void startWorkerIfNeeded()
    {
        if (queued_ <= idle_ || threads_ - blocked_ - idle_ >= target_ || threads_ >= kMaxThreads)
            return;
        ++threads_;
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        tPoolWorker = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            while (queued_ == 0) {
                ++idle_;
                const bool woken = wake_.wait_for(lock, kIdleExit) == std::cv_status::no_timeout;
                --idle_;
                if (!woken && queued_ == 0 && threads_ > target_) {
                    --threads_;
                    return;
                }
            }
            std::function<void()> task;
            for (auto &tasks : tasks_) {
                if (!tasks.empty()) {
                    task = std::move(tasks.front());
                    tasks.pop_front();
                    break;
                }
            }
            --queued_;
            lock.unlock();
            task();
            task = nullptr; // release what the task captured outside the lock
            lock.lock();
        }
    }

    static constexpr int kMaxThreads = 512;
    static constexpr std::chrono::seconds kIdleExit{20};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_[kPriorities];
    int queued_ = 0;
    int threads_ = 0;
    int idle_ = 0;
    int blocked_ = 0;
    const int target_;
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
        std::lock_guard lock(mutex_);
        admitted_ = true;
        cv_.notify_one();
    }
    void wait()
    {
        BlockingWaitScope blocking;
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return admitted_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool admitted_ = false;
};

struct WorkItem {
    std::function<void()> work;
    SyncWaiter *waiter = nullptr;
    bool barrier = false;
};

// ---------------------------------------------------------------------------------------------

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(QString label) : label_(std::move(label)) {}

    QString label() const override { return label_; }
    Kind kind() const override { return Kind::Serial; }
    bool isCurrent() const override { return onQueueStack(this); }

    void async(std::function<void()> work) override
    {
        std::unique_lock lock(mutex_);
        items_.push_back({std::move(work), nullptr, false});
        if (owned_)
            return;
        owned_ = true;
        lock.unlock();
        scheduleDrain();
    }

    void sync(const std::function<void()> &work) override
    {
        if (isCurrent()) {
            work();
            return;
        }
        std::unique_lock lock(mutex_);
        if (owned_) {
            SyncWaiter waiter;
            items_.push_back({{}, &waiter, false});
            lock.unlock();
            waiter.wait(); // the queue is ours once admitted
        } else {
            owned_ = true; // nothing queued: take the queue at once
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
        std::unique_lock lock(mutex_);
        if (items_.empty()) {
            owned_ = false;
            return;
        }
        lock.unlock();
        scheduleDrain();
    }

    void drain()
    {
        CurrentQueueScope scope(this);
        for (int done = 0;; ++done) {
            std::unique_lock lock(mutex_);
            if (items_.empty()) {
                owned_ = false;
                return;
            }
            if (done == kBatch) {
                // Let other queues' work in; the queue stays owned by the next drain.
                lock.unlock();
                scheduleDrain();
                return;
            }
            WorkItem item = std::move(items_.front());
            items_.pop_front();
            if (item.waiter) {
                item.waiter->admit(); // ownership passes to the waiting caller
                return;
            }
            lock.unlock();
            item.work();
        }
    }

    static constexpr int kBatch = 32;

    const QString label_;
    std::mutex mutex_;
    std::deque<WorkItem> items_;
    bool owned_ = false; // a drain or a sync caller holds the queue
};

// ---------------------------------------------------------------------------------------------

class ConcurrentQueue final : public DispatchQueue {
public:
    ConcurrentQueue(QString label, Priority priority, bool global)
        : label_(std::move(label)), priority_(poolPriority(priority)), global_(global)
    {
    }

    QString label() const override { return label_; }
    Kind kind() const override { return Kind::Concurrent; }
    bool isCurrent() const override { return onQueueStack(this); }

    void async(std::function<void()> work) override { submit(std::move(work), false); }
    void asyncBarrier(std::function<void()> work) override { submit(std::move(work), !global_); }
    void sync(const std::function<void()> &work) override { runSync(work, false); }
    void syncBarrier(const std::function<void()> &work) override { runSync(work, !global_); }

private:
    std::shared_ptr<ConcurrentQueue> self() { return std::static_pointer_cast<ConcurrentQueue>(shared_from_this()); }

    void submit(std::function<void()> work, bool barrier)
    {
        if (global_) {
            WorkerPool::instance().submit(
                [self = self(), work = std::move(work)] {
                    CurrentQueueScope scope(self.get());
                    work();
                },
                priority_);
            return;
        }
        std::lock_guard lock(mutex_);
        items_.push_back({std::move(work), nullptr, barrier});
        pump();
    }

    void runSync(const std::function<void()> &work, bool barrier)
    {
        if (isCurrent() || global_) {
            CurrentQueueScope scope(this);
            work();
            return;
        }
        std::unique_lock lock(mutex_);
        if (items_.empty() && !barrierRunning_ && (!barrier || running_ == 0)) {
            if (barrier)
                barrierRunning_ = true;
            else
                ++running_;
            lock.unlock();
        } else {
            SyncWaiter waiter;
            items_.push_back({{}, &waiter, barrier});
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
        while (!items_.empty() && !barrierRunning_) {
            WorkItem &front = items_.front();
            if (front.barrier) {
                if (running_ > 0)
                    return;
                barrierRunning_ = true;
            } else {
                ++running_;
            }
            WorkItem item = std::move(front);
            items_.pop_front();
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
            priority_);
    }

    void finished(bool barrier)
    {
        std::lock_guard lock(mutex_);
        if (barrier)
            barrierRunning_ = false;
        else
            --running_;
        pump();
    }

    const QString label_;
    const int priority_;
    const bool global_; // a global queue has no order to keep: barriers are ordinary work
    std::mutex mutex_;
    std::deque<WorkItem> items_;
    int running_ = 0;
    bool barrierRunning_ = false;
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
    std::function<void()> work;
};

class MainQueueReceiver : public QObject {
public:
    bool event(QEvent *event) override
    {
        if (event->type() != MainQueueEvent::eventType())
            return QObject::event(event);
        tsanAcquire(event); // pairs with the release in MainQueue::async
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
        mainThread_ = app ? app->thread() : QThread::currentThread();
        receiver_ = new MainQueueReceiver; // never deleted: events may still arrive at exit
        if (receiver_->thread() != mainThread_)
            receiver_->moveToThread(mainThread_);
    }

    bool onMainThread() const { return QThread::currentThread() == mainThread_; }

    QString label() const override { return kMainLabel; }
    Kind kind() const override { return Kind::Serial; }
    bool isCurrent() const override { return onMainThread(); }

    void async(std::function<void()> work) override
    {
        auto *event = new MainQueueEvent(std::move(work));
        tsanRelease(event);
        QCoreApplication::postEvent(receiver_, event);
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
    QThread *mainThread_ = nullptr;
    MainQueueReceiver *receiver_ = nullptr;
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
        std::lock_guard lock(mutex_);
        entries_.push({when, next_++, std::move(action)});
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        cv_.notify_one();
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
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                cv_.wait(lock);
                continue;
            }
            const auto when = entries_.top().when;
            if (Clock::now() < when) {
                cv_.wait_until(lock, when);
                continue;
            }
            auto action = std::move(const_cast<Entry &>(entries_.top()).action);
            entries_.pop();
            lock.unlock();
            action();
            action = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> entries_;
    quint64 next_ = 0;
    bool started_ = false;
};

// ---------------------------------------------------------------------------------------------

class Timer final : public DispatchTimer {
public:
    Timer(DispatchQueuePtr queue, std::chrono::milliseconds interval, std::function<void()> handler, bool repeats)
        : queue_(std::move(queue)),
          interval_(std::max(interval, std::chrono::milliseconds(1))),
          handler_(std::make_shared<std::function<void()>>(std::move(handler))),
          repeats_(repeats)
    {
    }
    ~Timer() override { cancelled_.store(true); }

    void resume() override
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.load() || armed_)
            return;
        armed_ = true;
        arm(Clock::now() + interval_);
    }

    void cancel() override
    {
        std::shared_ptr<std::function<void()>> handler;
        {
            std::lock_guard lock(mutex_);
            cancelled_.store(true);
            handler = std::move(handler_); // a firing in progress holds its own reference
        }
    }

    bool isCancelled() const override { return cancelled_.load(); }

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
        std::lock_guard lock(mutex_);
        if (cancelled_.load())
            return;
        if (!pending_ && handler_) {
            pending_ = true;
            queue_->async([self = shared_from_this(), handler = handler_] {
                auto *timer = static_cast<Timer *>(self.get());
                {
                    std::lock_guard lock(timer->mutex_);
                    timer->pending_ = false;
                }
                if (!timer->cancelled_.load())
                    (*handler)();
            });
        }
        if (!repeats_)
            return;
        auto next = when + interval_;
        const auto now = Clock::now();
        if (next <= now) // fell behind: skip the missed firings
            next = now + interval_;
        arm(next);
    }

    const DispatchQueuePtr queue_;
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::shared_ptr<std::function<void()>> handler_;
    const bool repeats_;
    std::atomic<bool> cancelled_{false};
    bool armed_ = false;
    bool pending_ = false;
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
    static const std::shared_ptr<DispatchQueue> queues[kPriorities] = {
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
    counted_ = true;
    if (tBlockingDepth++ == 0)
        WorkerPool::instance().enterBlocking();
}

BlockingWaitScope::~BlockingWaitScope()
{
    if (counted_ && --tBlockingDepth == 0)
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
