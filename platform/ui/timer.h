#pragma once

#include <functional>
#include <memory>

// One-shot timers on the main run loop, in the manner of a non-repeating NSTimer scheduled on the
// current run loop. Where timers run is a TimerSource: the Qt event loop (mainRunLoop()) unless a
// view is handed another source, such as a clock that a test advances by hand.

namespace platform::ui {

class ScheduledTimer {
public:
    virtual ~ScheduledTimer() = default;
    // Stops the timer for good; it will not fire. Safe to call more than once.
    virtual void invalidate() = 0;
    // True until the timer fired or was invalidated.
    virtual bool isValid() const = 0;
};

class TimerSource {
public:
    virtual ~TimerSource() = default;
    // Runs `fire` once, `seconds` from now. The timer stays valid until it fires or is
    // invalidated; dropping the returned handle does not stop it.
    virtual std::shared_ptr<ScheduledTimer> scheduleOnce(double seconds, std::function<void()> fire) = 0;

    // The Qt event loop of the main thread.
    static TimerSource &mainRunLoop();
};

} // namespace platform::ui
