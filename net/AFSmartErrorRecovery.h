#pragma once

#include "platform/error.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class DispatchQueue;
class DispatchTimer;
}

// Posted by handleCriticalError with "task" (an AFRecoveryTask) and "error" (a map with "domain",
// "code", "localizedDescription", "userInfo").
inline const QString AFCriticalErrorOccurred = QStringLiteral("AFCriticalErrorOccurred");

enum AFErrorSeverity : qint64 {
    AFErrorSeverityLow = 0,
    AFErrorSeverityMedium = 1,
    AFErrorSeverityHigh = 2,
    AFErrorSeverityCritical = 3,
};

enum AFRecoveryStrategy : qint64 {
    AFRecoveryStrategyRetry = 0,
    AFRecoveryStrategyFallback = 1,
    AFRecoveryStrategySkip = 2,
    AFRecoveryStrategyAbort = 3,
    AFRecoveryStrategyUserIntervention = 4,
};

enum AFRecoveryNetworkStatus : qint64 {
    AFRecoveryNetworkStatusUnknown = 0,
    AFRecoveryNetworkStatusNotReachable = 1,
    AFRecoveryNetworkStatusReachable = 4,
};

// Retry settings.
struct AFErrorRecoveryConfig {
    qint64 maxRetryAttempts = 3;
    double baseRetryInterval = 1.0;        // seconds
    double exponentialBackoffFactor = 2.0;
    double maxRetryInterval = 60.0;        // cap of the grown delay, before the class factor
    qint64 networkErrorRetries = 5;        // kept for clients
    qint64 serverErrorRetries = 3;         // kept for clients
    qint64 clientErrorRetries = 1;         // kept for clients
    bool enableSmartRetry = true;          // back-off and jitter
    bool enableNetworkAwareRetry = true;   // no retry of network-dependent errors while offline
    bool enableAutoFallback = true;        // kept for clients

    static AFErrorRecoveryConfig defaultConfig() { return {}; }
};

// The result of classifying one error.
struct AFErrorAnalysis {
    platform::Error originalError;
    qint64 severity = AFErrorSeverityLow;
    qint64 recommendedStrategy = AFRecoveryStrategyRetry;
    double suggestedDelay = 0; // seconds
    bool isRetryable = false;
    bool requiresNetworkCheck = false;
    QString userFriendlyMessage;
    // "errorDomain" ("Unknown" without one), "errorCode", "taskType", "networkStatus", "timestamp".
    QVariantMap recoveryContext;

    // "<AFErrorAnalysis: 0x...> Error: ..., Severity: 1, Strategy: 0, Retryable: YES"
    QString description() const;
};

// The task a recovery is about: its identifier, its type (0 download, 1 upload) and, when it can
// be cancelled, how (a transfer task's cancel).
struct AFRecoveryTask {
    QString taskID;
    qint64 taskType = 0;
    std::function<void()> cancel;
};
Q_DECLARE_METATYPE(AFRecoveryTask)

class AFSmartErrorRecovery;

// Every method has a default that stands for "not implemented".
class AFSmartErrorRecoveryDelegate {
public:
    virtual ~AFSmartErrorRecoveryDelegate() = default;
    // The strategy to use instead of the analysis's; nullopt keeps it. On the recovery queue.
    virtual std::optional<qint64> errorRecoverySuggestedStrategy(AFSmartErrorRecovery &recovery,
                                                                 const platform::Error &error,
                                                                 const AFRecoveryTask &task)
    {
        return std::nullopt;
    }
    // On the main queue.
    virtual void errorRecoveryDidStartRecoveryForTask(AFSmartErrorRecovery &recovery, const AFRecoveryTask &task,
                                                      qint64 attemptCount) {}
    virtual void errorRecoveryDidCompleteRecoveryForTask(AFSmartErrorRecovery &recovery, const AFRecoveryTask &task,
                                                         bool successful) {}
    // Asks the user; call `completion` once with the chosen strategy. Return false when not asking
    // (the recovery then fails). On the recovery queue.
    virtual bool errorRecoveryRequestsUserIntervention(AFSmartErrorRecovery &recovery, const platform::Error &error,
                                                       const AFRecoveryTask &task,
                                                       std::function<void(qint64 strategy)> completion)
    {
        return false;
    }
};

struct AFSmartErrorRecoveryOptions {
    // A whole number from 0 to 999 for the jitter; uniformly random by default.
    std::function<int()> jitterSource;
    // Whether the network is reachable (nullopt: cannot be told); the machine's by default, and
    // then its reachability events are followed too.
    std::function<std::optional<bool>()> reachability;
};

// A policy for failed transfer tasks: classifies an error (critical, server, network,
// authentication, file system, other), decides whether and when to retry with exponential back-off
// and jitter, runs a recovery strategy, keeps the last 50 errors per task, counts errors and
// recoveries, writes a report and waits for the network. Nothing in the application calls it yet.
//
// Histories, configuration removal, resets and recoveries run on the serial queue
// "com.halvern.error.recovery"; the readers wait for it (and may be called from it). Statistics are
// guarded by a lock, so analyses count from any thread.
//
//   recoverFromError -> analyzeError -> (delegate's strategy) -> executeRecoveryStrategy
//       retry: after the suggested delay | fallback, skip: done | abort: failed
//       user intervention: the delegate's choice, run the same way
//   -> counters -> delegate -> completion (main queue, exactly once)
class AFSmartErrorRecovery : public std::enable_shared_from_this<AFSmartErrorRecovery> {
    struct PrivateTag {};

public:
    static constexpr qsizetype kMaximumHistory = 50;
    static constexpr qsizetype kUnhealthyErrorCount = 10;

    static std::shared_ptr<AFSmartErrorRecovery> sharedRecovery();
    static std::shared_ptr<AFSmartErrorRecovery> create(AFSmartErrorRecoveryOptions options = {});

    AFSmartErrorRecovery(PrivateTag, AFSmartErrorRecoveryOptions options);
    ~AFSmartErrorRecovery();
    AFSmartErrorRecovery(const AFSmartErrorRecovery &) = delete;
    AFSmartErrorRecovery &operator=(const AFSmartErrorRecovery &) = delete;

    // ---- Classification ---------------------------------------------------------------------------
    static bool isNetworkError(const platform::Error &error);
    static bool isServerError(const platform::Error &error);
    static bool isAuthenticationError(const platform::Error &error);
    static bool isFileSystemError(const platform::Error &error);
    static bool isCriticalError(const platform::Error &error);
    // A new analysis, counted in the statistics.
    AFErrorAnalysis analyzeError(const platform::Error &error, const AFRecoveryTask &task,
                                 const QVariantMap &context = {});

    // ---- Retry ------------------------------------------------------------------------------------
    bool shouldRetryError(const platform::OptionalError &error, qint64 attemptCount, qint64 networkStatus,
                          const AFRecoveryTask &task);
    double calculateRetryDelay(const platform::Error &error, qint64 attemptCount, const AFRecoveryTask &task);
    // Stores a configuration for the task (the given one or the default) with this retry limit.
    void configureErrorHandling(const AFRecoveryTask &task, qint64 maxRetries,
                                const std::optional<AFErrorRecoveryConfig> &customConfig = std::nullopt);
    // The task's configuration, or the shared one.
    AFErrorRecoveryConfig configForTask(const AFRecoveryTask &task) const;

    // ---- Recovery ---------------------------------------------------------------------------------
    using RecoveryCompletion = std::function<void(bool success, qint64 strategy, const platform::OptionalError &error)>;
    using StrategyCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    void recoverFromError(const platform::Error &error, const AFRecoveryTask &task, const QVariantMap &context,
                          RecoveryCompletion completion);
    void executeRecoveryStrategy(qint64 strategy, const platform::Error &error, const AFRecoveryTask &task,
                                 const std::optional<AFErrorAnalysis> &analysis, StrategyCompletion completion);
    // Cancels the task when it can be, forgets it and posts AFCriticalErrorOccurred.
    void handleCriticalError(const platform::Error &error, const AFRecoveryTask &task);
    void initiateAutoFallback(const AFRecoveryTask &task, const platform::Error &error) {}
    void handleNetworkRecovery() {}

    // ---- History and statistics -------------------------------------------------------------------
    // Queued: appends to the task's history (the newest 50 are kept) and counts the error.
    void recordError(const platform::Error &error, const AFRecoveryTask &task, const QVariantMap &context = {});
    QList<platform::Error> getErrorHistory(const AFRecoveryTask &task) const;
    // Queued: forgets the task's history and configuration.
    void cleanupErrorHistory(const AFRecoveryTask &task);
    // Fewer than 10 recorded errors.
    bool isTaskHealthy(const AFRecoveryTask &task) const;
    // "totalErrors", "networkErrors", "serverErrors", "clientErrors", "retryableErrors",
    // "nonRetryableErrors", "recoveryAttempts", "successfulRecoveries".
    QVariantMap getErrorStatistics() const;
    double getRecoverySuccessRate() const;
    void resetStatistics();
    QString generateErrorReport(const QList<platform::Error> &recentErrors) const;

    // ---- Network ----------------------------------------------------------------------------------
    // Calls `completion` exactly once on the recovery queue: at once on the calling thread when the
    // network is known to be reachable; else with true as soon as a fresh reading (at once, then
    // every second) finds it reachable, or with the reading at the time-out.
    void waitForNetworkRecovery(double timeout, std::function<void(bool recovered)> completion);
    // Reads reachability now: 0 unreadable, 4 reachable, 1 not reachable.
    void updateNetworkStatus();
    // Updates now and every 5 seconds.
    void startNetworkMonitoring();
    // Stops the updates and the reachability events.
    void stopNetworkMonitoring();

    // ---- Fields -----------------------------------------------------------------------------------
    std::shared_ptr<AFSmartErrorRecoveryDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<AFSmartErrorRecoveryDelegate> &delegate);
    AFErrorRecoveryConfig config() const;
    void setConfig(const AFErrorRecoveryConfig &config);
    bool enableAutoRecovery() const { return m_enableAutoRecovery.load(); }
    void setEnableAutoRecovery(bool enabled) { m_enableAutoRecovery.store(enabled); }
    qint64 networkStatus() const { return m_networkStatus.load(); }
    qint64 totalRecoveryAttempts() const { return m_totalRecoveryAttempts.load(); }
    qint64 successfulRecoveries() const { return m_successfulRecoveries.load(); }

private:
    struct Classification;
    static Classification classify(const platform::Error &error);
    void countError(const platform::Error &error);
    void zeroStatistics();
    void callDelegateOnMain(std::function<void(AFSmartErrorRecoveryDelegate &, AFSmartErrorRecovery &)> call);

    AFSmartErrorRecoveryOptions m_options;
    bool m_readsTheMachine = false;
    std::shared_ptr<platform::DispatchQueue> m_recoveryQueue;
    std::atomic<bool> m_enableAutoRecovery{true};
    std::atomic<qint64> m_networkStatus{AFRecoveryNetworkStatusUnknown};
    std::atomic<qint64> m_totalRecoveryAttempts{0};
    std::atomic<qint64> m_successfulRecoveries{0};

    mutable std::mutex m_mutex; // the delegate, the configurations, the statistics and the monitors
    std::weak_ptr<AFSmartErrorRecoveryDelegate> m_delegate;
    AFErrorRecoveryConfig m_config;
    QHash<QString, AFErrorRecoveryConfig> m_taskConfigs;
    QVariantMap m_errorStatistics;
    std::shared_ptr<platform::DispatchTimer> m_networkStatusTimer;
    quint64 m_reachabilityObserver = 0;

    QHash<QString, QList<platform::Error>> m_taskErrorHistory; // on the recovery queue
};
