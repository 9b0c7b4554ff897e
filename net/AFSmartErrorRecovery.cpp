/*
 * Sorts an error into a fixed class, then uses that class and the task's settings to decide
 * whether to retry and how long to wait, while tracking whether the network is reachable.
 * Classification keeps no state and feeds both the analyses and the counters, so asking whether to
 * retry can also count the error. Settings, counters, delegate and monitors share m_mutex, which
 * is not recursive; the network status is atomic and is read without it. Machine events, the
 * monitoring timer and pending waits all refresh that status through updateNetworkStatus.
 */
#include "net/AFSmartErrorRecovery.h"
#include "net/AFNetSharedInstances_p.h"

#include "model/AFSharedInstance.h"
#include "net/AFNetworkSystemState.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"

#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>

AFSharedInstance<AFSmartErrorRecovery> &net_detail::smartErrorRecoveryHolder()
{
    // Allocated once and never deleted, so code that runs during static destruction can still
    // reach the holder.
    static auto *holder = new AFSharedInstance<AFSmartErrorRecovery>();
    return *holder;
}

namespace {

constexpr std::chrono::seconds kNetworkStatusInterval(5);

// Foundation's URL error codes that the platform layer does not name (it never produces them).
constexpr int kURLErrorDNSLookupFailed = -1006;
constexpr int kURLErrorInternationalRoamingOff = -1018;
constexpr int kURLErrorCallIsActive = -1019;
constexpr int kURLErrorDataNotAllowed = -1020;

// The codes that mean the network, not the request, failed.
constexpr int kNetworkErrorCodes[] = {
    platform::URLErrorTimedOut,           platform::URLErrorCannotFindHost,
    platform::URLErrorCannotConnectToHost, platform::URLErrorNetworkConnectionLost,
    kURLErrorDNSLookupFailed,             platform::URLErrorNotConnectedToInternet,
    kURLErrorInternationalRoamingOff,     kURLErrorCallIsActive,
    kURLErrorDataNotAllowed,
};
constexpr int kFileSystemErrorFirst = 260; // NSFileReadNoSuchFileError
constexpr int kFileSystemErrorLast = 512;  // NSFileWriteUnknownError
constexpr int kCriticalErrorCode = 3072;   // NSUserCancelledError
constexpr int kHTTPUnauthorized = 401;
constexpr int kHTTPForbidden = 403;

// An unreadable state is kept apart from "not reachable": it becomes status 0, which does not hold
// back retries, whereas status 1 does.
std::optional<bool> machineReachability()
{
    const AFNetworkSystemState state = AFNetworkSystem::readState();
    if (!state.reachabilityReadable)
        return std::nullopt;
    return state.reachable;
}

} // namespace

// classify fills this with positional brace lists, so a reordered or inserted field must be
// matched in each of its returns. The message points at a UTF-8 string literal and needs no owner.
struct AFSmartErrorRecovery::Classification {
    qint64 severity;
    qint64 strategy;
    bool retryable;
    bool needsNetwork;
    double delay;
    const char *message;
};

QString AFErrorAnalysis::description() const
{
    // The multi-argument form of arg() substitutes in one pass, so a "%1" inside the error's own
    // text is left as it is. Chained single calls would replace it.
    return QStringLiteral("<AFErrorAnalysis: %1> Error: %2, Severity: %3, Strategy: %4, Retryable: %5")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)), originalError.localizedDescription,
             QString::number(severity), QString::number(recommendedStrategy),
             isRetryable ? QStringLiteral("YES") : QStringLiteral("NO"));
}

std::shared_ptr<AFSmartErrorRecovery> AFSmartErrorRecovery::sharedRecovery()
{
    return net_detail::smartErrorRecoveryHolder().get([] { return create(); });
}

// The observer needs a weak pointer to the finished object, which the constructor cannot supply,
// so registration happens here. The callback holds only that weak pointer, so being registered
// does not keep the recovery alive. With a caller-supplied reachability function there is no
// observer, and the token stays 0.
std::shared_ptr<AFSmartErrorRecovery> AFSmartErrorRecovery::create(AFSmartErrorRecoveryOptions options)
{
    auto recovery = std::make_shared<AFSmartErrorRecovery>(PrivateTag{}, std::move(options));
    recovery->updateNetworkStatus();
    if (recovery->m_readsTheMachine) {
        std::weak_ptr<AFSmartErrorRecovery> weakSelf = recovery;
        const quint64 token = AFNetworkSystem::addReachabilityObserver([weakSelf] {
            if (auto self = weakSelf.lock())
                self->updateNetworkStatus();
        });
        std::lock_guard lock(recovery->m_mutex);
        recovery->m_reachabilityObserver = token;
    }
    return recovery;
}

AFSmartErrorRecovery::AFSmartErrorRecovery(PrivateTag, AFSmartErrorRecoveryOptions options)
    : m_options(std::move(options)),
      m_recoveryQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.error.recovery")))
{
    if (!m_options.jitterSource)
        m_options.jitterSource = [] { return int(QRandomGenerator::global()->bounded(1000)); };
    // Must be read before the default is filled in below; afterwards the function is set in either
    // case and the two could not be told apart.
    m_readsTheMachine = !m_options.reachability;
    if (m_readsTheMachine)
        m_options.reachability = &machineReachability;
    zeroStatistics();
}

// The weak pointers held by the callbacks have already expired here, so one that fires during
// destruction finds no object and does nothing.
AFSmartErrorRecovery::~AFSmartErrorRecovery()
{
    stopNetworkMonitoring();
}

// ---- Classification -------------------------------------------------------------------------------

bool AFSmartErrorRecovery::isNetworkError(const platform::Error &error)
{
    return error.domain == platform::kURLErrorDomain
           && std::find(std::begin(kNetworkErrorCodes), std::end(kNetworkErrorCodes), error.code)
                  != std::end(kNetworkErrorCodes);
}

bool AFSmartErrorRecovery::isServerError(const platform::Error &error)
{
    // In the URL domain only the code decides, and it is compared with HTTP status numbers: 503 is
    // a server error, while 404 and -1001 are not. Other domains are judged by their text alone,
    // case-sensitively and whatever the code.
    if (error.domain == platform::kURLErrorDomain)
        return error.code >= 500 && error.code <= 599;
    return error.domain.contains(QLatin1String("Server")) || error.domain.contains(QLatin1String("API"));
}

bool AFSmartErrorRecovery::isAuthenticationError(const platform::Error &error)
{
    if (error.domain == platform::kURLErrorDomain)
        return error.code == kHTTPUnauthorized || error.code == kHTTPForbidden;
    return error.domain.contains(QLatin1String("Auth")) || error.domain.contains(QLatin1String("Login"));
}

bool AFSmartErrorRecovery::isFileSystemError(const platform::Error &error)
{
    return error.domain == platform::kCocoaErrorDomain && error.code >= kFileSystemErrorFirst
           && error.code <= kFileSystemErrorLast;
}

bool AFSmartErrorRecovery::isCriticalError(const platform::Error &error)
{
    return error.domain == platform::kCocoaErrorDomain && error.code == kCriticalErrorCode;
}

// The first match wins, which matters when a domain's text fits two tests: "AuthServer" counts as
// a server error and is retried after 5 seconds, not handed to the user as an authentication
// failure. An error that fits no test is low severity and retryable after 1 second.
AFSmartErrorRecovery::Classification AFSmartErrorRecovery::classify(const platform::Error &error)
{
    if (isCriticalError(error))
        return {AFErrorSeverityCritical, AFRecoveryStrategyAbort, false, false, 0.0, "发生了严重错误，请联系技术支持"};
    if (isServerError(error))
        return {AFErrorSeverityHigh, AFRecoveryStrategyRetry, true, true, 5.0, "服务器暂时无法响应，正在重试"};
    if (isNetworkError(error))
        return {AFErrorSeverityMedium, AFRecoveryStrategyRetry, true, true, 2.0, "网络连接出现问题，正在重试"};
    if (isAuthenticationError(error))
        return {AFErrorSeverityHigh, AFRecoveryStrategyUserIntervention, false, false, 0.0, "身份验证失败，请重新登录"};
    if (isFileSystemError(error))
        return {AFErrorSeverityMedium, AFRecoveryStrategyRetry, true, false, 1.0, "文件操作失败，正在重试"};
    return {AFErrorSeverityLow, AFRecoveryStrategyRetry, true, false, 1.0, "操作失败，正在重试"};
}

AFErrorAnalysis AFSmartErrorRecovery::analyzeError(const platform::Error &error, const AFRecoveryTask &task,
                                                   const QVariantMap &)
{
    const Classification c = classify(error);
    AFErrorAnalysis analysis;
    analysis.originalError = error;
    analysis.severity = c.severity;
    analysis.recommendedStrategy = c.strategy;
    analysis.isRetryable = c.retryable;
    analysis.requiresNetworkCheck = c.needsNetwork;
    // A fixed delay for the class; the task's back-off settings do not affect it.
    // calculateRetryDelay is the one that applies them.
    analysis.suggestedDelay = c.delay;
    analysis.userFriendlyMessage = QString::fromUtf8(c.message);
    analysis.recoveryContext = {
        {QStringLiteral("errorDomain"), error.domain.isEmpty() ? QStringLiteral("Unknown") : error.domain},
        {QStringLiteral("errorCode"), error.code},
        {QStringLiteral("taskType"), task.taskType},
        {QStringLiteral("networkStatus"), m_networkStatus.load()},
        {QStringLiteral("timestamp"), QDateTime::currentDateTime()},
    };
    // Each call counts, so analysing the same error twice raises the totals twice.
    countError(error);
    return analysis;
}

// One error raises three counters: a time-out adds to totalErrors, networkErrors and
// retryableErrors. Authentication, file system, critical and unclassified errors all go to
// clientErrors.
void AFSmartErrorRecovery::countError(const platform::Error &error)
{
    const bool retryable = classify(error).retryable;
    std::lock_guard lock(m_mutex);
    // Runs with m_mutex held and must not lock it again. A missing key reads as 0, so the first
    // count stores 1.
    auto bump = [this](const char *counter) {
        const QString key = QString::fromLatin1(counter);
        m_errorStatistics.insert(key, m_errorStatistics.value(key).toLongLong() + 1);
    };
    bump("totalErrors");
    if (isNetworkError(error))
        bump("networkErrors");
    else if (isServerError(error))
        bump("serverErrors");
    else
        bump("clientErrors");
    bump(retryable ? "retryableErrors" : "nonRetryableErrors");
}

// ---- Retry ----------------------------------------------------------------------------------------

AFErrorRecoveryConfig AFSmartErrorRecovery::configForTask(const AFRecoveryTask &task) const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so a decision in progress keeps its settings even if another thread changes
    // them.
    return m_taskConfigs.value(task.taskID, m_config);
}

bool AFSmartErrorRecovery::shouldRetryError(const platform::OptionalError &error, qint64 attemptCount,
                                            qint64 networkStatus, const AFRecoveryTask &task)
{
    if (!error)
        return false;
    const AFErrorRecoveryConfig config = configForTask(task);
    // attemptCount is the number of attempts already made: with a limit of 3, counts 0 to 2 may go
    // on and 3 stops. Stopping here comes before the analysis, so the error is not counted.
    if (attemptCount >= config.maxRetryAttempts)
        return false;
    const AFErrorAnalysis analysis = analyzeError(*error, task);
    if (!analysis.isRetryable)
        return false;
    if (!config.enableNetworkAwareRetry)
        return true;
    // Uses the status the caller passed, not the tracked one. When it is "not reachable", a server
    // error waits but a file system error may still be retried; an unknown status blocks neither.
    return !(networkStatus == AFRecoveryNetworkStatusNotReachable && analysis.requiresNetworkCheck);
}

double AFSmartErrorRecovery::calculateRetryDelay(const platform::Error &error, qint64 attemptCount,
                                                 const AFRecoveryTask &task)
{
    const AFErrorRecoveryConfig config = configForTask(task);
    // Without smart retry the interval is flat: no growth, cap, class factor or jitter.
    if (!config.enableSmartRetry)
        return config.baseRetryInterval;
    // The cap applies before the class factor, so the result can exceed maxRetryInterval. With the
    // defaults, attempt 3 gives 8 seconds, or 12 for a network error; attempt 10 would give 1024,
    // is cut to 60, and becomes 120 for a server error.
    double delay = std::min(config.baseRetryInterval * std::pow(config.exponentialBackoffFactor, double(attemptCount)),
                            config.maxRetryInterval);
    if (isNetworkError(error))
        delay *= 1.5;
    else if (isServerError(error))
        delay *= 2.0;
    // Clamping keeps u between 0 and 0.999 whatever the source returns, so jitter only lengthens
    // the delay, by less than a tenth.
    const double u = double(std::clamp(m_options.jitterSource(), 0, 999)) / 1000.0;
    return delay + delay * 0.1 * u;
}

void AFSmartErrorRecovery::configureErrorHandling(const AFRecoveryTask &task, qint64 maxRetries,
                                                  const std::optional<AFErrorRecoveryConfig> &customConfig)
{
    // Without a custom configuration this starts from the built-in defaults, not from the one
    // given to setConfig. maxRetries overrides the custom limit, and any earlier entry for the
    // task is replaced whole.
    AFErrorRecoveryConfig config = customConfig.value_or(AFErrorRecoveryConfig::defaultConfig());
    config.maxRetryAttempts = maxRetries;
    std::lock_guard lock(m_mutex);
    m_taskConfigs.insert(task.taskID, config);
}

// ---- Fields ---------------------------------------------------------------------------------------

std::shared_ptr<AFSmartErrorRecoveryDelegate> AFSmartErrorRecovery::delegate() const
{
    std::lock_guard lock(m_mutex);
    // Null once the delegate has been destroyed; otherwise the returned pointer keeps it alive
    // while the caller uses it.
    return m_delegate.lock();
}

void AFSmartErrorRecovery::setDelegate(const std::weak_ptr<AFSmartErrorRecoveryDelegate> &delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

AFErrorRecoveryConfig AFSmartErrorRecovery::config() const
{
    std::lock_guard lock(m_mutex);
    return m_config;
}

void AFSmartErrorRecovery::setConfig(const AFErrorRecoveryConfig &config)
{
    std::lock_guard lock(m_mutex);
    m_config = config;
}

// ---- Network --------------------------------------------------------------------------------------

void AFSmartErrorRecovery::updateNetworkStatus()
{
    const std::optional<bool> reachable = m_options.reachability();
    const qint64 status = !reachable ? AFRecoveryNetworkStatusUnknown
                          : *reachable ? AFRecoveryNetworkStatusReachable
                                       : AFRecoveryNetworkStatusNotReachable;
    // The exchange stores the new status and fetches the old one in a single step, so concurrent
    // readings cannot both see the same change from 1 to 4. Going from unknown to reachable is not
    // treated as a recovery.
    const qint64 previous = m_networkStatus.exchange(status);
    if (status == AFRecoveryNetworkStatusReachable && previous == AFRecoveryNetworkStatusNotReachable)
        handleNetworkRecovery();
}

void AFSmartErrorRecovery::startNetworkMonitoring()
{
    updateNetworkStatus();
    std::weak_ptr<AFSmartErrorRecovery> weakSelf = weak_from_this();
    auto timer = platform::DispatchTimer::create(m_recoveryQueue, kNetworkStatusInterval, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->updateNetworkStatus();
    });
    std::shared_ptr<platform::DispatchTimer> previous;
    {
        std::lock_guard lock(m_mutex);
        // Swapping under the lock leaves one stored timer however often monitoring is started; the
        // replaced one is cancelled after the lock is released.
        previous = std::exchange(m_networkStatusTimer, timer);
    }
    if (previous)
        previous->cancel();
    timer->resume();
}

void AFSmartErrorRecovery::stopNetworkMonitoring()
{
    std::shared_ptr<platform::DispatchTimer> timer;
    quint64 observer = 0;
    {
        std::lock_guard lock(m_mutex);
        timer = std::move(m_networkStatusTimer);
        // Taking the token and leaving 0 means a second stop, or the destructor after a stop, does
        // not remove the observer again.
        observer = std::exchange(m_reachabilityObserver, 0);
    }
    if (timer)
        timer->cancel();
    if (observer)
        AFNetworkSystem::removeReachabilityObserver(observer);
}

namespace {

// One wait, finished exactly once.
struct RecoveryWait {
    std::atomic<bool> finished{false};
    std::mutex mutex;
    // The timer's handler holds this wait and the wait holds the timer, a cycle that lasts until
    // the finishing check moves the timer out.
    std::shared_ptr<platform::DispatchTimer> timer;
};

} // namespace

void AFSmartErrorRecovery::waitForNetworkRecovery(double timeout, std::function<void(bool)> completion)
{
    if (!completion)
        return;
    // Only the reachable status, 4, passes this test; unknown (0) and not reachable (1) go on to
    // wait.
    if (m_networkStatus.load() >= 2) {
        completion(true);
        return;
    }
    auto wait = std::make_shared<RecoveryWait>();
    std::weak_ptr<AFSmartErrorRecovery> weakSelf = weak_from_this();
    auto check = [weakSelf, wait, completion](bool atTimeOut) {
        if (wait->finished.load())
            return;
        bool reachable = false;
        // Holds the recovery only for the length of one check, so a pending wait does not keep it
        // alive. If it is gone at the time-out, the completion gets false.
        if (auto self = weakSelf.lock()) {
            self->updateNetworkStatus();
            reachable = self->m_networkStatus.load() >= 2;
        } else if (!atTimeOut) {
            return; // gone: the time-out ends the wait
        }
        if (!reachable && !atTimeOut)
            return;
        // The load above merely saves a needless reading; this exchange is what lets a single
        // check reach the completion.
        if (wait->finished.exchange(true))
            return;
        std::shared_ptr<platform::DispatchTimer> timer;
        {
            std::lock_guard lock(wait->mutex);
            timer = std::move(wait->timer);
        }
        if (timer)
            timer->cancel();
        completion(reachable);
    };
    auto timer = platform::DispatchTimer::create(m_recoveryQueue, std::chrono::seconds(1), [check] { check(false); });
    {
        std::lock_guard lock(wait->mutex);
        // Stored before the timer starts, so a check that finishes early finds it and can cancel
        // it.
        wait->timer = timer;
    }
    timer->resume();
    m_recoveryQueue->async([check] { check(false); });
    // A negative timeout counts as zero, and fractions of a millisecond are dropped: 2.5 seconds
    // becomes 2500 ms. This last check takes a fresh reading too, so it can still report true.
    m_recoveryQueue->after(std::chrono::milliseconds(qint64(std::max(0.0, timeout) * 1000.0)), [check] { check(true); });
}
