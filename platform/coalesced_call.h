#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace platform {

// Runs a piece of work on the thread that owns it once for any number of requests made before it
// runs: at the event loop's next turn, or `interval` after its previous run when that is later.
// For views rebuilt whole on each change (a list of thousands of rows asked to reload once per
// added task). The work may request again; that run follows the same rule.
//
// Threads: the owning thread only.
class CoalescedCall {
public:
    CoalescedCall(std::chrono::milliseconds interval, std::function<void()> work);
    CoalescedCall(const CoalescedCall &) = delete;
    CoalescedCall &operator=(const CoalescedCall &) = delete;

    void request();
    bool isPending() const { return m_timer.isActive(); }

private:
    void run();

    std::chrono::milliseconds m_interval;
    std::function<void()> m_work;
    QTimer m_timer;
    QElapsedTimer m_sinceLastRun;
};

} // namespace platform
