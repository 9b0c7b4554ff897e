#include "platform/dispatch.h"
#include "platform/dispatch_pool_p.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The shared worker pool.
//
// It keeps up to `m_target` workers running work; a worker that enters a blocking wait does not
// count, so another one can be started for the queued work. Workers beyond the target leave after
// a while without work. Tasks are taken by priority, first in first out within a priority.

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
    std::deque<std::function<void()>> m_tasks[kPoolPriorities];
    std::vector<Worker *> m_idle; // most recently idle last: it is woken first
    int m_queued = 0;
    int m_threads = 0;
    int m_blocked = 0;
    const int m_target;
};

} // namespace

void poolSubmit(std::function<void()> task, int priority)
{
    WorkerPool::instance().submit(std::move(task), priority);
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

} // namespace platform
