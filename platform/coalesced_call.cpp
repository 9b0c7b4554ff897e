/*
 * A single-shot timer stands for the pending run: request() arms it, and its timeout calls run().
 */
#include "platform/coalesced_call.h"

#include <algorithm>

namespace platform {

CoalescedCall::CoalescedCall(std::chrono::milliseconds interval, std::function<void()> work)
    : m_interval(interval), m_work(std::move(work))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { run(); });
}

void CoalescedCall::request()
{
    if (m_timer.isActive())
        return;
    // With an interval of 100 ms and 30 ms elapsed, the wait is 70 ms.
    const qint64 wait = m_sinceLastRun.isValid() ? std::max<qint64>(0, m_interval.count() - m_sinceLastRun.elapsed()) : 0;
    m_timer.start(int(wait));
}

void CoalescedCall::run()
{
    // Restarted before the work, so a request made inside it waits too.
    m_sinceLastRun.start();
    if (m_work)
        m_work();
}

} // namespace platform
