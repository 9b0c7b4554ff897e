/*
 * Runs an operation, sorts any failure into a category and decides from it whether and when to run
 * the operation again. A run starts in executeWithRetry and goes through attempt; a failure passes
 * decideRetry and calculateDelayForRetryCount, and the delayed work calls attempt again until
 * success or a final failure reaches the completion. State that belongs to one run sits in a
 * shared Run, so several runs can overlap. The statistics are common to them and guarded by a
 * mutex.
 */
#include "transfer/AFTransferRetryManager.h"

#include "platform/dispatch.h"
#include "transfer/AFTransferSingletons_p.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <random>

Q_LOGGING_CATEGORY(lcRetry, "halvern.transfer.retry")

namespace {

// resetStatistics sets each of these to zero, so readers find them before the first event. A new
// counter has to be added here too, or it is absent until first recorded.
const QStringList &counterKeys()
{
    static const QStringList keys{AFRetryStatisticsKey::Success,         AFRetryStatisticsKey::RetrySuccess,
                                  AFRetryStatisticsKey::FinalFailure,    AFRetryStatisticsKey::RetryAttempt,
                                  AFRetryStatisticsKey::WillRetry,       AFRetryStatisticsKey::MaxRetriesExceeded,
                                  AFRetryStatisticsKey::NonRetryableError};
    return keys;
}

int randomJitter()
{
    // One generator per thread, so concurrent calls need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 49)(generator);
}

} // namespace

AFSharedInstance<AFTransferRetryManager> &transfer_detail::sharedRetryManagerHolder()
{
    // Lives until exit (never destroyed, so nothing runs after the platform's own statics are gone).
    static auto *holder = new AFSharedInstance<AFTransferRetryManager>();
    return *holder;
}

std::shared_ptr<AFTransferRetryManager> AFTransferRetryManager::sharedManager()
{
    return transfer_detail::sharedRetryManagerHolder().get([] { return std::make_shared<AFTransferRetryManager>(); });
}

AFTransferRetryManager::AFTransferRetryManager() : AFTransferRetryManager(Options{}) {}

// Fills in the two callbacks the caller left empty, so the other methods can call them without
// checking.
AFTransferRetryManager::AFTransferRetryManager(Options options) : m_options(std::move(options))
{
    if (!m_options.jitterSource)
        m_options.jitterSource = randomJitter;
    if (!m_options.runAfter) {
        m_options.runAfter = [](double seconds, std::function<void()> work) {
            // Seconds are rounded to whole milliseconds: 0.1 becomes 100.
            platform::DispatchQueue::global()->after(std::chrono::milliseconds(qint64(std::llround(seconds * 1000))),
                                                     std::move(work));
        };
    }
    resetStatistics();
}

// The URL error code is tried first and wins over a status code: code -1001 with status 404 is a
// timeout. URL codes not listed fall through to the status.
qint64 AFTransferRetryManager::analyzeError(const platform::OptionalError &error)
{
    if (!error)
        return AFTransferErrorCategoryUnknown;
    if (error->domain == platform::kURLErrorDomain) {
        switch (error->code) {
        case -1001: case -1004: return AFTransferErrorCategoryTimeout;
        case -1005: case -1009: return AFTransferErrorCategoryConnection;
        case -1019: case -1020: return AFTransferErrorCategoryNetworkNotAllowed;
        case -1013: case -1200: return AFTransferErrorCategoryAuthentication;
        case -999: case -1012: return AFTransferErrorCategoryCancelled;
        case -1008: case -1100: return AFTransferErrorCategoryNotFound;
        default: break;
        }
    }
    // A missing status code converts to 0 and skips the block.
    const qint64 status = error->userInfo.value(QStringLiteral("statusCode")).toLongLong();
    if (status > 0) {
        if (status >= 500 && status <= 599)
            return AFTransferErrorCategoryServer;
        // 401, 403 and 404 must be tested before the general 4xx range, which would otherwise
        // claim them as client errors. A status such as 302 matches nothing and ends as unknown.
        if (status == 401 || status == 403)
            return AFTransferErrorCategoryAuthentication;
        if (status == 404)
            return AFTransferErrorCategoryNotFound;
        if (status >= 400 && status <= 499)
            return AFTransferErrorCategoryClient;
    }
    return AFTransferErrorCategoryUnknown;
}

bool AFTransferRetryManager::isRetryableError(const platform::OptionalError &error)
{
    const qint64 category = analyzeError(error);
    // Depends on the numeric order of the categories: those below Client are retried. A new
    // category must be placed on the right side of it.
    return category < AFTransferErrorCategoryClient;
}

qint64 AFTransferRetryManager::retryStrategyForError(const platform::OptionalError &error)
{
    switch (analyzeError(error)) {
    case AFTransferErrorCategoryUnknown: return AFTransferRetryStrategyImmediate;
    case AFTransferErrorCategoryTimeout:
    case AFTransferErrorCategoryConnection:
    case AFTransferErrorCategoryServer: return AFTransferRetryStrategyExponential;
    case AFTransferErrorCategoryNetworkNotAllowed: return AFTransferRetryStrategyLinear;
    // No strategy means a delay of 0, so a category made retryable needs its own case above to get
    // a pause.
    default: return AFTransferRetryStrategyNone;
    }
}

double AFTransferRetryManager::exponentialBackoffDelayForAttempt(qint64 attempt) const
{
    // With a base of 2, a multiplier of 2 and a cap of 30, attempts 0, 1 and 2 give 2, 4 and 8
    // seconds; attempt 4 would give 32 and is cut to 30.
    return std::min(m_baseDelay * std::pow(m_backoffMultiplier, double(attempt)), m_maxDelay);
}

double AFTransferRetryManager::calculateDelayForRetryCount(qint64 retryCount, qint64 strategy) const
{
    double delay = 0;
    switch (strategy) {
    // Counts from zero, hence the + 1: with a base of 2 the first retry waits 2 seconds and the
    // third 6.
    case AFTransferRetryStrategyLinear: delay = std::min(double(retryCount + 1) * m_baseDelay, m_maxDelay); break;
    case AFTransferRetryStrategyExponential: delay = exponentialBackoffDelayForAttempt(retryCount); break;
    case AFTransferRetryStrategyImmediate: delay = 0.1; break;
    default: delay = 0; break;
    }
    if (m_enableJitter && delay > 0) {
        // The factor runs from 0.75 (r = 0) over 1.0 (r = 25) to 1.24 (r = 49); the clamp holds a
        // supplied source to that range. It applies after the cap, so a capped 30 seconds can
        // become 37.2.
        const int r = std::clamp(m_options.jitterSource(), 0, 49);
        delay *= 1.0 + double(r - 25) / 100.0;
    }
    return delay;
}

bool AFTransferRetryManager::decideRetry(const platform::OptionalError &error, qint64 retryCount, qint64 limit)
{
    // `retryCount` is the number of retries already made, so a limit of 3 allows four runs in
    // total and a limit of 0 allows one. Being checked first, a used-up limit is recorded as such
    // even for an error that isn't retryable.
    if (retryCount >= limit) {
        recordStatistics(AFRetryStatisticsKey::MaxRetriesExceeded);
        return false;
    }
    if (isRetryableError(error)) {
        recordStatistics(AFRetryStatisticsKey::WillRetry);
        return true;
    }
    recordStatistics(AFRetryStatisticsKey::NonRetryableError);
    return false;
}

// Asking is not free of effects: each call is recorded in the statistics.
bool AFTransferRetryManager::shouldRetryWithError(const platform::OptionalError &error, qint64 retryCount)
{
    return decideRetry(error, retryCount, m_maxRetryCount);
}

// One run of executeWithRetry: kept alive by the pending retry and by the result callback that the
// running operation holds. The manager outlives its runs (the shared one lives until exit).
struct AFTransferRetryManager::Run {
    Operation operation;
    Completion completion;
    qint64 maxRetries = 0;
    // Zero during the first attempt and raised before each retry is scheduled.
    qint64 retryCount = 0;
    platform::OptionalError lastError;
};

void AFTransferRetryManager::executeWithRetry(Operation operation, Completion completion)
{
    executeWithRetry(std::move(operation), m_maxRetryCount, std::move(completion));
}

void AFTransferRetryManager::executeWithRetry(Operation operation, qint64 maxRetries, Completion completion)
{
    auto run = std::make_shared<Run>();
    run->operation = std::move(operation);
    run->completion = std::move(completion);
    run->maxRetries = maxRetries;
    attempt(run);
}

void AFTransferRetryManager::attempt(const std::shared_ptr<Run> &run)
{
    // A new flag for each attempt, so a late second report from an earlier attempt can't use up
    // the result of the next one.
    auto reported = std::make_shared<std::once_flag>();
    run->operation([this, run, reported](bool success, const platform::OptionalError &error) {
        bool first = false;
        std::call_once(*reported, [&] { first = true; });
        if (!first)
            return; // an operation that reports twice: only its first result counts
        if (success) {
            recordStatistics(AFRetryStatisticsKey::Success);
            if (run->retryCount > 0) {
                recordStatistics(AFRetryStatisticsKey::RetrySuccess);
                qCInfo(lcRetry).noquote() << QStringLiteral("[重试管理器] 第%1次重试成功").arg(run->retryCount);
            }
            if (run->completion)
                run->completion(true, std::nullopt);
            return;
        }
        run->lastError = error;
        if (decideRetry(error, run->retryCount, run->maxRetries)) {
            // Computed before the count goes up, so the first retry uses count 0, the shortest
            // step of the backoff.
            const double delay = calculateDelayForRetryCount(run->retryCount, retryStrategyForError(error));
            ++run->retryCount;
            recordStatistics(AFRetryStatisticsKey::RetryAttempt);
            qCInfo(lcRetry).noquote() << QStringLiteral("[重试管理器] 将在%1秒后进行第%2次重试 (错误: %3)")
                                             .arg(delay, 0, 'f', 1)
                                             .arg(run->retryCount)
                                             .arg(error ? error->localizedDescription : QString());
            // The lambda holds the run, which keeps the operation and completion alive through the
            // delay.
            m_options.runAfter(delay, [this, run] { attempt(run); });
            return;
        }
        // Comes on top of the reason that decideRetry has just recorded, so one failed run raises
        // two counters here.
        recordStatistics(AFRetryStatisticsKey::FinalFailure);
        qCInfo(lcRetry).noquote() << QStringLiteral("[重试管理器] 重试失败，已尝试%1次").arg(run->retryCount);
        if (run->completion)
            run->completion(false, run->lastError);
    });
}

void AFTransferRetryManager::recordStatistics(const QString &key)
{
    std::lock_guard lock(m_statisticsLock);
    // Read and write share one lock, so concurrent events aren't lost. A key not yet present
    // counts from 0.
    m_statistics.insert(key, m_statistics.value(key).toLongLong() + 1);
    m_statistics.insert(QStringLiteral("lastTime_%1").arg(key), QDateTime::currentDateTimeUtc());
}

QVariantMap AFTransferRetryManager::retryStatistics() const
{
    std::lock_guard lock(m_statisticsLock);
    // Returns a snapshot by value; later events don't change it.
    return m_statistics;
}

void AFTransferRetryManager::resetStatistics()
{
    std::lock_guard lock(m_statisticsLock);
    // Also drops the "lastTime_" entries, which come back when their events next occur.
    m_statistics.clear();
    for (const QString &key : counterKeys())
        m_statistics.insert(key, qint64(0));
    m_statistics.insert(QStringLiteral("resetTime"), QDateTime::currentDateTimeUtc());
}
