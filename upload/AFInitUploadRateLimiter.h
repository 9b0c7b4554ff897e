#pragma once

#include <QVariantMap>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace platform {
class DispatchQueue;
}

// A sliding-window admission counter for init-upload requests: at most `maxRequestsPerWindow`
// admissions in any `timeWindow` seconds, never waiting for room. Admission and statistics run
// synchronously on the limiter's serial queue, so concurrent callers are admitted one at a time.
class AFInitUploadRateLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr double kDefaultTimeWindow = 5.0;
    static constexpr qint64 kDefaultMaxRequestsPerWindow = 90;

    static std::shared_ptr<AFInitUploadRateLimiter> sharedLimiter();
    // An empty clock reads the steady clock.
    explicit AFInitUploadRateLimiter(Clock clock = {});

    // True when admitted (and counted).
    bool tryAcquireToken();
    // "currentWindowRequests", "maxRequestsPerWindow", "timeWindow", "totalRequests".
    QVariantMap statistics();

    double timeWindow() const { return m_timeWindow; }
    void setTimeWindow(double seconds) { m_timeWindow = seconds; }
    qint64 maxRequestsPerWindow() const { return m_maxRequestsPerWindow; }
    void setMaxRequestsPerWindow(qint64 count) { m_maxRequestsPerWindow = count; }
    qint64 totalRequests();
    std::shared_ptr<platform::DispatchQueue> serialQueue() const { return m_serialQueue; }

private:
    // Drops admissions at or before now - timeWindow; on the serial queue only.
    void cleanExpiredTimestamps();
    std::chrono::steady_clock::time_point now() const;

    Clock m_clock;
    std::shared_ptr<platform::DispatchQueue> m_serialQueue;
    std::deque<std::chrono::steady_clock::time_point> m_requestTimestamps; // oldest first
    double m_timeWindow = kDefaultTimeWindow;
    qint64 m_maxRequestsPerWindow = kDefaultMaxRequestsPerWindow;
    qint64 m_totalRequests = 0;
};
