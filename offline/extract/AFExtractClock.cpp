/*
 * Repeats callbacks either on Qt timers or on a time value that moves only through advance(). Both
 * clocks return the timer as a shared handle, and invalidating or dropping that handle ends the
 * repetition. The manual clock keeps only weak references, so it never keeps a timer going by
 * itself.
 */
#include "offline/extract/AFExtractClock.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

class RunLoopTimer : public AFExtractTimer {
public:
    RunLoopTimer(double seconds, std::function<void()> fire) : m_timer(new QTimer(QCoreApplication::instance()))
    {
        // Rounds to the nearest millisecond, at least 1: 1.0 gives 1000, and 0.0004 gives 1
        // instead of a zero interval, which would fire on each pass of the event loop.
        m_timer->setInterval(std::max(1, int(seconds * 1000 + 0.5)));
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(fire));
        m_timer->start();
    }
    ~RunLoopTimer() override { invalidate(); }
    void invalidate() override
    {
        if (!m_timer)
            return;
        m_timer->stop();
        // Deferred because the callback may invalidate its own timer, which is then still emitting
        // its signal.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    bool isValid() const override { return m_timer != nullptr; }

private:
    QTimer *m_timer;
};

class RunLoopClock : public AFExtractClock {
public:
    std::shared_ptr<AFExtractTimer> scheduleRepeating(double seconds, std::function<void()> fire) override
    {
        return std::make_shared<RunLoopTimer>(seconds, std::move(fire));
    }
};

} // namespace

std::shared_ptr<AFExtractClock> AFExtractClock::mainRunLoop()
{
    static const auto clock = std::make_shared<RunLoopClock>();
    return clock;
}

struct AFExtractManualClock::Timer : AFExtractTimer {
    double interval = 1;
    double due = 0;
    std::function<void()> fire;
    bool valid = true;
    void invalidate() override
    {
        valid = false;
        fire = nullptr;
    }
    bool isValid() const override { return valid; }
};

std::shared_ptr<AFExtractTimer> AFExtractManualClock::scheduleRepeating(double seconds, std::function<void()> fire)
{
    auto timer = std::make_shared<Timer>();
    // The floor keeps due moving forward; with a zero step the loop in advance() would not end.
    timer->interval = std::max(0.001, seconds);
    timer->due = m_now + timer->interval;
    timer->fire = std::move(fire);
    m_timers.push_back(timer);
    return timer;
}

// Looks for the earliest due timer afresh on each pass, so callbacks may add or end timers. With
// an interval of 1 set at time 0, advance(2.5) fires at 1 and 2, then leaves the clock at 2.5 and
// the timer due at 3.
void AFExtractManualClock::advance(double seconds)
{
    const double end = m_now + seconds;
    for (;;) {
        std::shared_ptr<Timer> next;
        double due = std::numeric_limits<double>::max();
        for (const auto &weak : m_timers) {
            const auto timer = weak.lock();
            if (timer && timer->valid && timer->due <= end && timer->due < due) {
                next = timer;
                due = timer->due;
            }
        }
        if (!next)
            break;
        m_now = due;
        next->due += next->interval;
        // Called through a copy, since invalidate() inside the callback clears the stored
        // function.
        if (auto fire = next->fire)
            fire();
    }
    m_now = end;
    std::erase_if(m_timers, [](const std::weak_ptr<Timer> &weak) {
        const auto timer = weak.lock();
        return !timer || !timer->valid;
    });
}

int AFExtractManualClock::liveTimerCount() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](const std::weak_ptr<Timer> &weak) {
        const auto timer = weak.lock();
        return timer && timer->valid;
    }));
}
