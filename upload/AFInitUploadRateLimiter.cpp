/*
 * Admits or turns away requests by keeping the time of each admission in a deque and counting
 * those still inside the window. Admission and statistics both drop the expired times first, in
 * the same queue block that then reads the deque, so the count they use is current. The running
 * total is separate and does not shrink when times expire.
 */
#include "upload/AFInitUploadRateLimiter.h"

#include "platform/dispatch.h"
#include "upload/AFUploadExtrasInstances_p.h"

std::shared_ptr<AFInitUploadRateLimiter> AFInitUploadRateLimiter::sharedLimiter()
{
    return afupload::rateLimiterHolder().get([] { return std::make_shared<AFInitUploadRateLimiter>(); });
}

AFInitUploadRateLimiter::AFInitUploadRateLimiter(Clock clock)
    : m_clock(std::move(clock)),
      m_serialQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.initupload.ratelimiter")))
{
}

std::chrono::steady_clock::time_point AFInitUploadRateLimiter::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void AFInitUploadRateLimiter::cleanExpiredTimestamps()
{
    const auto window = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(m_timeWindow));
    const auto cutoff = now() - window;
    // Times are appended in order, so the loop can stop at the first one still inside the window.
    // With a 5 s window at 12 s, an admission at 7 s goes and one at 7.1 s stays.
    while (!m_requestTimestamps.empty() && m_requestTimestamps.front() <= cutoff)
        m_requestTimestamps.pop_front();
}

bool AFInitUploadRateLimiter::tryAcquireToken()
{
    bool admitted = false;
    m_serialQueue->sync([&] {
        cleanExpiredTimestamps();
        // A refused call records no time, so repeated refusals do not prolong the wait.
        if (qint64(m_requestTimestamps.size()) >= m_maxRequestsPerWindow)
            return;
        m_requestTimestamps.push_back(now());
        ++m_totalRequests;
        admitted = true;
    });
    return admitted;
}

QVariantMap AFInitUploadRateLimiter::statistics()
{
    QVariantMap record;
    m_serialQueue->sync([&] {
        cleanExpiredTimestamps();
        record = {
            {QStringLiteral("currentWindowRequests"), qint64(m_requestTimestamps.size())},
            {QStringLiteral("maxRequestsPerWindow"), m_maxRequestsPerWindow},
            {QStringLiteral("timeWindow"), m_timeWindow},
            {QStringLiteral("totalRequests"), m_totalRequests},
        };
    });
    return record;
}

qint64 AFInitUploadRateLimiter::totalRequests()
{
    qint64 total = 0;
    m_serialQueue->sync([&] { total = m_totalRequests; });
    return total;
}
