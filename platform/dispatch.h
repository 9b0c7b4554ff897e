#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

// Dispatch queues in the manner of the macOS facility the application was designed around.
//
// - The main queue is the Qt event loop of the thread that created the QCoreApplication.
// - Global queues are concurrent, one per priority, backed by a shared worker pool.
// - Labelled queues are serial or concurrent; on a concurrent queue a barrier waits for the
//   work submitted before it, runs alone, and holds back the work submitted after it.
// - `sync` on the queue one is already running on runs the work inline instead of deadlocking
//   (true for the main queue from the main thread, and for a serial queue from its own work).
// - `sync` on any other queue but the main one runs the work on the calling thread once the queue
//   admits it (after the work queued before it; alone for a barrier). `sync` on the main queue
//   from another thread hands the work to the main thread and waits.
// - A queue keeps itself alive while it has work: dropping the last reference is safe.
// - Nothing creates a thread per task: queues feed one shared worker pool, and an idle queue
//   holds no thread. A worker that blocks (sync, Semaphore::wait, BlockingWaitScope) lets the
//   pool start another one, so blocked work cannot starve the pool.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { Serial, Concurrent };
    enum class Priority { High, Default, Low, Background };

    static std::shared_ptr<DispatchQueue> create(const QString &label, Kind kind = Kind::Serial);
    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);

    virtual ~DispatchQueue() = default;

    virtual QString label() const = 0;
    virtual Kind kind() const = 0;
    // True while the calling thread is running work of this queue.
    virtual bool isCurrent() const = 0;

    virtual void async(std::function<void()> work) = 0;
    virtual void sync(const std::function<void()> &work) = 0;
    // On a serial queue a barrier is ordinary work.
    virtual void asyncBarrier(std::function<void()> work) = 0;
    virtual void syncBarrier(const std::function<void()> &work) = 0;
    // As async, except that on an idle serial queue (nothing queued or running) the calling
    // thread runs the work at once, saving the hand-off to a worker; the queue still runs one
    // piece of work at a time, in order. Only for a caller that holds no lock the work takes and
    // does not mind running it. Other queues simply queue it.
    virtual void asyncOrRunHereWhenIdle(std::function<void()> work) { async(std::move(work)); }
    // The same for a barrier: on an idle queue of its own (nothing queued or running) the calling
    // thread runs it at once, alone on the queue as a barrier runs; otherwise it is queued as
    // asyncBarrier queues it. Same conditions for the caller.
    virtual void asyncBarrierOrRunHereWhenIdle(std::function<void()> work) { asyncBarrier(std::move(work)); }
    // Queues `work` no earlier than `delay` from now (then in the queue's own order).
    void after(std::chrono::milliseconds delay, std::function<void()> work);
};

using DispatchQueuePtr = std::shared_ptr<DispatchQueue>;

// The label of the queue whose work the calling thread runs ("com.halvern.main" on the main
// thread outside any other queue's work), or an empty string.
QString currentQueueLabel();
bool isMainThread();

// Once-only initialisation: std::call_once on a std::once_flag (or a function-local static, which
// the language also initialises exactly once under concurrency). Concurrent callers wait until the
// first one has finished; an initialiser must not re-enter its own flag.
using OnceFlag = std::once_flag;
template <typename Function>
void dispatchOnce(OnceFlag &flag, Function &&function)
{
    std::call_once(flag, std::forward<Function>(function));
}

// Marks a wait that may hold a worker of the shared pool for a while (waiting on a condition,
// a socket, another queue): while it lasts, the pool may start another worker so that queued
// work still runs. Nests; harmless on threads that are not pool workers.
class BlockingWaitScope {
public:
    BlockingWaitScope();
    ~BlockingWaitScope();
    BlockingWaitScope(const BlockingWaitScope &) = delete;
    BlockingWaitScope &operator=(const BlockingWaitScope &) = delete;

private:
    bool m_counted = false;
};

// A counting semaphore; `wait` without a time-out waits for ever.
class Semaphore {
public:
    explicit Semaphore(long value = 0);
    ~Semaphore();
    void signal();
    // Returns false when the time-out passed first.
    bool wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

private:
    struct State;
    std::unique_ptr<State> d;
};

// A repeating (or one-shot) timer whose handler runs on a queue. It starts suspended; `resume`
// arms it; the first firing comes one interval later. Cancelling is final and safe from any
// thread, including from inside the handler; a handler already running finishes. A firing that
// comes while the previous one has not yet run is skipped, so a slow handler never piles up.
// The timer runs only while someone holds it: dropping the last reference cancels it.
class DispatchTimer : public std::enable_shared_from_this<DispatchTimer> {
public:
    static std::shared_ptr<DispatchTimer> create(DispatchQueuePtr queue, std::chrono::milliseconds interval,
                                                 std::function<void()> handler, bool repeats = true);
    virtual ~DispatchTimer() = default;
    virtual void resume() = 0;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

// Runs `work` on the main queue without waiting.
inline void runOnMain(std::function<void()> work) { DispatchQueue::main()->async(std::move(work)); }

} // namespace platform
