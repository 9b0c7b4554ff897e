#pragma once

#include <functional>
#include <memory>
#include <vector>

// Where the extraction's repeating timers tick: the main run loop, or a clock a test moves by
// hand. The returned handle is the timer: it repeats until invalidated (or dropped).
class AFExtractTimer {
public:
    virtual ~AFExtractTimer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

class AFExtractClock {
public:
    virtual ~AFExtractClock() = default;
    virtual std::shared_ptr<AFExtractTimer> scheduleRepeating(double seconds, std::function<void()> fire) = 0;

    // QTimers on the main thread.
    static std::shared_ptr<AFExtractClock> mainRunLoop();
};

// A clock that moves only when told: advance() fires every timer that falls due, in time order.
class AFExtractManualClock : public AFExtractClock {
public:
    std::shared_ptr<AFExtractTimer> scheduleRepeating(double seconds, std::function<void()> fire) override;
    void advance(double seconds);
    int liveTimerCount() const;

private:
    struct Timer;
    double m_now = 0;
    std::vector<std::weak_ptr<Timer>> m_timers;
};
