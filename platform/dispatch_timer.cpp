/*
 * Runs delayed work and timers for dispatch queues from one shared thread that sleeps until the
 * earliest deadline. That thread only hands work over: an expired entry calls async on the target
 * queue, and the queue then runs the work or handler. A timer books one deadline at a time, and
 * each firing of a repeating timer books the next. Bookings hold the timer weakly, so a pending
 * deadline does not keep it alive, whereas `after` holds its queue until the work is handed over.
 */
#include "platform/dispatch.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// Deadlines for `after` and the timers: one thread sleeping until the earliest one.

class Scheduler {
public:
    static Scheduler &instance()
    {
        // Deliberately leaked: the detached thread goes on using the mutex and condition variable
        // until the process ends.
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
        // The new entry may be due before the one the thread is sleeping for, so it must wake and
        // look at the top again.
        m_cv.notify_one();
    }

private:
    struct Entry {
        Clock::time_point when;
        quint64 sequence;
        std::function<void()> action;
        bool operator>(const Entry &other) const
        {
            // With std::greater the queue keeps the smallest entry on top, and the sequence number
            // makes equal deadlines run in booking order.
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
            // top() is const, hence the cast. Only the action is moved out; `when` and `sequence`
            // stay intact, so pop() can still compare entries.
            auto action = std::move(const_cast<Entry &>(m_entries.top()).action);
            m_entries.pop();
            lock.unlock();
            action();
            // Destroys the captures, perhaps the last reference to a queue or timer, before the
            // lock is taken again. A destructor that called schedule() under the lock would
            // deadlock.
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
    // The interval is raised to at least 1 ms; with 0, each firing would book another that is
    // already due.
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
        // Never reset, so a second resume() cannot start a parallel chain of firings.
        m_armed = true;
        arm(Clock::now() + m_interval);
    }

    void cancel() override
    {
        // Declared outside the locked block so that the handler's captures are destroyed after
        // m_mutex is released.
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
        // weak_from_this() works only once a shared_ptr owns the timer, so arming cannot happen in
        // the constructor.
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
                    // Cleared before the handler runs, so one further firing can queue meanwhile.
                    // On a serial queue with a 100 ms interval and a 250 ms handler begun at 100,
                    // the firing at 200 queues and the one at 300 is skipped.
                    timer->m_pending = false;
                }
                // Checked again because cancel() may have come while this work was queued.
                if (!timer->m_cancelled.load())
                    (*handler)();
            });
        }
        if (!m_repeats)
            return;
        // Counted from the planned time, so small delays do not add up: with a 100 ms interval, a
        // firing due at 1000 but run at 1030 books 1100; run at 1250, it books 1350.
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

std::shared_ptr<DispatchTimer> DispatchTimer::create(DispatchQueuePtr queue, std::chrono::milliseconds interval,
                                                     std::function<void()> handler, bool repeats)
{
    return std::make_shared<Timer>(std::move(queue), interval, std::move(handler), repeats);
}

} // namespace platform
