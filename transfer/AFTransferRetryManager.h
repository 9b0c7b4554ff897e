#pragma once

#include "platform/error.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

// What kind of failure an error is, and so whether and how soon a transfer tries again.
enum AFTransferErrorCategory : qint64 {
    AFTransferErrorCategoryUnknown = 0,         // retried at once
    AFTransferErrorCategoryTimeout = 1,         // time-out, host unreachable
    AFTransferErrorCategoryConnection = 2,      // connection lost, no internet connection
    AFTransferErrorCategoryNetworkNotAllowed = 3, // data not allowed, call active
    AFTransferErrorCategoryServer = 4,          // HTTP 5xx
    AFTransferErrorCategoryClient = 5,          // HTTP 4xx other than 401, 403, 404
    AFTransferErrorCategoryAuthentication = 6,  // HTTP 401, 403, secure connection, authentication
    AFTransferErrorCategoryCancelled = 7,
    AFTransferErrorCategoryNotFound = 8,        // HTTP 404, no such file, resource unavailable
};

enum AFTransferRetryStrategy : qint64 {
    AFTransferRetryStrategyNone = 0,
    AFTransferRetryStrategyImmediate = 1,
    AFTransferRetryStrategyExponential = 2,
    AFTransferRetryStrategyLinear = 3,
};

// Counter keys of retryStatistics(); "lastTime_<key>" holds the date of a counter's last rise and
// "resetTime" that of the last reset.
namespace AFRetryStatisticsKey {
inline const QString Success = QStringLiteral("success");
inline const QString RetrySuccess = QStringLiteral("retrySuccess");
inline const QString FinalFailure = QStringLiteral("finalFailure");
inline const QString RetryAttempt = QStringLiteral("retryAttempt");
inline const QString WillRetry = QStringLiteral("willRetry");
inline const QString MaxRetriesExceeded = QStringLiteral("maxRetriesExceeded");
inline const QString NonRetryableError = QStringLiteral("nonRetryableError");
} // namespace AFRetryStatisticsKey

// A process-wide retry policy for transfers: sorts an error into a category, picks the strategy
// and the delay (exponential, linear or immediate, spread by ±25 % jitter), runs an asynchronous
// operation with automatic retries and counts what happened.
//
//   executeWithRetry: operation → success ─────────────────────────→ completion(true)
//                               └ failure → shouldRetry? ─ yes → delay → operation again
//                                                        └ no ──→ completion(false, last error)
//
// The settings are plain values: set them before starting runs. The statistics have their own lock.
class AFTransferRetryManager {
public:
    using ResultCallback = std::function<void(bool success, const platform::OptionalError &error)>;
    using Operation = std::function<void(ResultCallback result)>;
    using Completion = ResultCallback;

    struct Options {
        // A uniformly drawn integer from 0 to 49 for the jitter; empty: a random generator.
        std::function<int()> jitterSource;
        // Runs `work` after `seconds` on a background queue; empty: the global default queue.
        std::function<void(double seconds, std::function<void()> work)> runAfter;
    };

    static std::shared_ptr<AFTransferRetryManager> sharedManager();
    AFTransferRetryManager();
    explicit AFTransferRetryManager(Options options);

    static qint64 analyzeError(const platform::OptionalError &error);
    static bool isRetryableError(const platform::OptionalError &error);
    static qint64 retryStrategyForError(const platform::OptionalError &error);

    double calculateDelayForRetryCount(qint64 retryCount, qint64 strategy) const;
    double exponentialBackoffDelayForAttempt(qint64 attempt) const;
    bool shouldRetryWithError(const platform::OptionalError &error, qint64 retryCount);

    void executeWithRetry(Operation operation, Completion completion);
    void executeWithRetry(Operation operation, qint64 maxRetries, Completion completion);

    void recordStatistics(const QString &key);
    QVariantMap retryStatistics() const;
    void resetStatistics();

    bool enableJitter() const { return m_enableJitter; }
    void setEnableJitter(bool value) { m_enableJitter = value; }
    qint64 maxRetryCount() const { return m_maxRetryCount; }
    void setMaxRetryCount(qint64 value) { m_maxRetryCount = value; }
    double baseDelay() const { return m_baseDelay; }
    void setBaseDelay(double value) { m_baseDelay = value; }
    double maxDelay() const { return m_maxDelay; }
    void setMaxDelay(double value) { m_maxDelay = value; }
    double backoffMultiplier() const { return m_backoffMultiplier; }
    void setBackoffMultiplier(double value) { m_backoffMultiplier = value; }

private:
    struct Run;
    bool decideRetry(const platform::OptionalError &error, qint64 retryCount, qint64 limit);
    void attempt(const std::shared_ptr<Run> &run);

    Options m_options;
    bool m_enableJitter = true;
    qint64 m_maxRetryCount = 3;
    double m_baseDelay = 1.0;
    double m_maxDelay = 60.0;
    double m_backoffMultiplier = 2.0;
    mutable std::mutex m_statisticsLock;
    QVariantMap m_statistics;
};
