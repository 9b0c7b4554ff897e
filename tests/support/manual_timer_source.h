#pragma once

// A timer source that moves only when the test advances it: due timers fire in the order they
// fall due, each once, and the clock reads their time while they fire.
#include "platform/ui/timer.h"

#include <QList>

#include <algorithm>
#include <functional>
#include <memory>

namespace tests {

class ManualTimerSource : public platform::ui::TimerSource {
public:
    std::shared_ptr<platform::ui::ScheduledTimer> scheduleOnce(double seconds, std::function<void()> fire) override
    {
        auto timer = std::make_shared<Timer>();
        timer->due = m_now + seconds;
        timer->fire = std::move(fire);
        m_timers << timer;
        ++m_scheduled;
        return timer;
    }
    // Moves the clock on, firing every due timer in order.
    void advance(double seconds)
    {
        const double end = m_now + seconds;
        for (;;) {
            auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                         [](const auto &a, const auto &b) { return a->due < b->due; });
            if (next == m_timers.end() || (*next)->due > end + 1e-9)
                break;
            const std::shared_ptr<Timer> timer = *next;
            m_timers.erase(next);
            m_now = timer->due;
            if (timer->valid) {
                timer->valid = false;
                timer->fire();
            }
        }
        m_now = end;
    }
    int scheduledCount() const { return m_scheduled; }
    int pendingCount() const
    {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](const auto &t) { return t->valid; }));
    }

private:
    struct Timer : platform::ui::ScheduledTimer {
        double due = 0;
        bool valid = true;
        std::function<void()> fire;
        void invalidate() override { valid = false; }
        bool isValid() const override { return valid; }
    };
    double m_now = 0;
    int m_scheduled = 0;
    QList<std::shared_ptr<Timer>> m_timers;
};

} // namespace tests
