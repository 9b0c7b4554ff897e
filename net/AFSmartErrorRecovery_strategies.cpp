// Recovery strategies, per-task histories, statistics and the report.
#include "net/AFSmartErrorRecovery.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <chrono>

namespace {

// Seeds every counter at zero, so a report finds each key before the first error. The last two are
// only placeholders: getErrorStatistics overwrites them with the atomic counters.
const char *const kCounters[] = {"totalErrors",       "networkErrors",      "serverErrors",     "clientErrors",
                                 "retryableErrors",   "nonRetryableErrors", "recoveryAttempts", "successfulRecoveries"};

// Flattens the error into plain variant values, which is the form handleCriticalError puts into
// the notification's user info.
QVariantMap errorAsMap(const platform::Error &error)
{
    return {{QStringLiteral("domain"), error.domain},
            {QStringLiteral("code"), error.code},
            {QStringLiteral("localizedDescription"), error.localizedDescription},
            {QStringLiteral("userInfo"), error.userInfo}};
}

// Lets a completion through once; later calls are dropped.
template <typename Signature>
std::function<Signature> once(std::function<Signature> completion)
{
    // std::function copies its target, so the flag sits behind a shared pointer: all copies of the
    // wrapper then share one flag. exchange sets and tests it in a single step, so of two threads
    // calling together only one gets through.
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, completion = std::move(completion)](auto &&...args) {
        if (!called->exchange(true) && completion)
            completion(std::forward<decltype(args)>(args)...);
    };
}

} // namespace

// ---- Recovery -------------------------------------------------------------------------------------

void AFSmartErrorRecovery::recoverFromError(const platform::Error &error, const AFRecoveryTask &task,
                                            const QVariantMap &context, RecoveryCompletion completion)
{
    // The block holds the object weakly, so queued work does not prolong its life. If the object
    // is gone when the block starts, nothing is counted and the completion is not called.
    m_recoveryQueue->async([weakSelf = weak_from_this(), error, task, context, completion] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Counted before the outcome is known, since this is the denominator of
        // getRecoverySuccessRate. The number covers all tasks together, so the delegate receives
        // the overall attempt number, not one for this task.
        const qint64 attempts = ++self->m_totalRecoveryAttempts;
        const AFErrorAnalysis analysis = self->analyzeError(error, task, context);
        qint64 strategy = analysis.recommendedStrategy;
        // The delegate is asked right here on the recovery queue, because its answer decides how
        // the block goes on. An empty answer keeps the strategy from the analysis.
        if (auto target = self->delegate()) {
            if (const std::optional<qint64> suggested = target->errorRecoverySuggestedStrategy(*self, error, task))
                strategy = *suggested;
        }
        self->callDelegateOnMain([task, attempts](AFSmartErrorRecoveryDelegate &delegate, AFSmartErrorRecovery &recovery) {
            delegate.errorRecoveryDidStartRecoveryForTask(recovery, task, attempts);
        });
        // All strategies end here, and `once` keeps a single recovery from being counted or
        // reported twice. `strategy` is the one settled above: if a user intervention leads to the
        // choice of a retry, the completion still receives the user-intervention value.
        StrategyCompletion finished = once<void(bool, const platform::OptionalError &)>(
            [weakSelf, task, strategy, completion](bool success, const platform::OptionalError &strategyError) {
                auto self = weakSelf.lock();
                if (self && success)
                    ++self->m_successfulRecoveries;
                if (self) {
                    self->callDelegateOnMain([task, success](AFSmartErrorRecoveryDelegate &delegate,
                                                             AFSmartErrorRecovery &recovery) {
                        delegate.errorRecoveryDidCompleteRecoveryForTask(recovery, task, success);
                    });
                }
                // Outside the `self` test on purpose: the caller gets its result even when the
                // object went away during a retry delay.
                if (completion)
                    platform::runOnMain([completion, success, strategy, strategyError] {
                        completion(success, strategy, strategyError);
                    });
            });
        self->executeRecoveryStrategy(strategy, error, task, analysis, finished);
    });
}

// Turns a strategy into an outcome and does not run the task again itself. Retry, fallback and
// skip report true without an error, so the caller carries on from there; abort and unknown values
// report false with the original error. After an accepted user intervention the completion waits
// for the delegate's choice.
void AFSmartErrorRecovery::executeRecoveryStrategy(qint64 strategy, const platform::Error &error,
                                                   const AFRecoveryTask &task,
                                                   const std::optional<AFErrorAnalysis> &analysis,
                                                   StrategyCompletion completion)
{
    // Calling an empty std::function throws, so a do-nothing one lets the branches below call it
    // without a test.
    if (!completion)
        completion = [](bool, const platform::OptionalError &) {};
    switch (strategy) {
    case AFRecoveryStrategyRetry: {
        // The delay is in seconds: 2.5 becomes 2500 ms. Without an analysis, as after a user's
        // choice, or with a zero or negative delay, one second is used; the negated comparison
        // catches NaN as well, which `delay <= 0` would let through.
        double delay = analysis ? analysis->suggestedDelay : 0.0;
        if (!(delay > 0))
            delay = 1.0;
        platform::DispatchQueue::main()->after(std::chrono::milliseconds(qint64(delay * 1000.0)),
                                               [completion] { completion(true, std::nullopt); });
        return;
    }
    case AFRecoveryStrategyFallback:
    case AFRecoveryStrategySkip:
        completion(true, std::nullopt);
        return;
    case AFRecoveryStrategyUserIntervention: {
        auto target = delegate();
        if (target) {
            std::weak_ptr<AFSmartErrorRecovery> weakSelf = weak_from_this();
            // The choice comes back through this same function, so any strategy may be chosen,
            // even another user intervention. No analysis is passed on, so a chosen retry waits
            // the default second. Only the first choice counts, and if the object is gone by then
            // the recovery fails with the original error.
            auto chosen = once<void(qint64)>([weakSelf, error, task, completion](qint64 choice) {
                if (auto self = weakSelf.lock())
                    self->executeRecoveryStrategy(choice, error, task, std::nullopt, completion);
                else
                    completion(false, error);
            });
            // True leaves the ending to `chosen`. False, like a missing delegate, fails the
            // recovery at once.
            if (target->errorRecoveryRequestsUserIntervention(*this, error, task, chosen))
                return;
        }
        completion(false, error);
        return;
    }
    case AFRecoveryStrategyAbort:
    default:
        completion(false, error);
        return;
    }
}

// Cancels the task first, then drops its records and tells the observers. The cleanup is only
// queued, so an observer may still find the task's history when the notification reaches it.
void AFSmartErrorRecovery::handleCriticalError(const platform::Error &error, const AFRecoveryTask &task)
{
    if (task.cancel)
        task.cancel();
    cleanupErrorHistory(task);
    platform::NotificationCenter::defaultCenter().post(
        AFCriticalErrorOccurred, this,
        {{QStringLiteral("task"), QVariant::fromValue(task)}, {QStringLiteral("error"), errorAsMap(error)}});
}

// Runs a delegate call on the main thread. The first test merely saves a needless hop; the
// delegate is fetched again inside the block because it may have changed or gone in the meantime.
// The locked pointer keeps the object alive for the length of the call.
void AFSmartErrorRecovery::callDelegateOnMain(
    std::function<void(AFSmartErrorRecoveryDelegate &, AFSmartErrorRecovery &)> call)
{
    if (!delegate())
        return;
    platform::runOnMain([weakSelf = weak_from_this(), call = std::move(call)] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (auto target = self->delegate())
            call(*target, *self);
    });
}

// ---- History --------------------------------------------------------------------------------------

void AFSmartErrorRecovery::recordError(const platform::Error &error, const AFRecoveryTask &task, const QVariantMap &)
{
    // The history has no lock of its own: this method, getErrorHistory and cleanupErrorHistory all
    // reach it through the recovery queue. Touching it from elsewhere would race with them.
    m_recoveryQueue->async([weakSelf = weak_from_this(), error, taskID = task.taskID] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        QList<platform::Error> &history = self->m_taskErrorHistory[taskID];
        history.append(error);
        // Drops from the front, so the newest kMaximumHistory errors stay, oldest first.
        while (history.size() > kMaximumHistory)
            history.removeFirst();
        self->countError(error);
    });
}

QList<platform::Error> AFSmartErrorRecovery::getErrorHistory(const AFRecoveryTask &task) const
{
    QList<platform::Error> history;
    // sync blocks until the copy is made, which is what allows capturing the local by reference. A
    // task without records yields an empty list, and value() adds no entry for it.
    m_recoveryQueue->sync([&] { history = m_taskErrorHistory.value(task.taskID); });
    return history;
}

void AFSmartErrorRecovery::cleanupErrorHistory(const AFRecoveryTask &task)
{
    m_recoveryQueue->async([weakSelf = weak_from_this(), taskID = task.taskID] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->m_taskErrorHistory.remove(taskID);
        // Unlike the history, the task configs are guarded by the mutex, so being on the queue is
        // not enough here.
        std::lock_guard lock(self->m_mutex);
        self->m_taskConfigs.remove(taskID);
    });
}

// Judged by the number of remembered errors, so a cleanup makes a task healthy again.
// kUnhealthyErrorCount must not exceed kMaximumHistory: the history never grows past that, and no
// task could then become unhealthy.
bool AFSmartErrorRecovery::isTaskHealthy(const AFRecoveryTask &task) const
{
    return getErrorHistory(task).size() < kUnhealthyErrorCount;
}

// ---- Statistics -----------------------------------------------------------------------------------

void AFSmartErrorRecovery::zeroStatistics()
{
    std::lock_guard lock(m_mutex);
    m_errorStatistics.clear();
    for (const char *counter : kCounters)
        m_errorStatistics.insert(QString::fromLatin1(counter), qint64(0));
}

void AFSmartErrorRecovery::resetStatistics()
{
    // The counters change only when this block runs, not by the time the call returns.
    m_recoveryQueue->async([weakSelf = weak_from_this()] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->zeroStatistics();
        self->m_totalRecoveryAttempts.store(0);
        self->m_successfulRecoveries.store(0);
    });
}

QVariantMap AFSmartErrorRecovery::getErrorStatistics() const
{
    QVariantMap statistics;
    m_recoveryQueue->sync([&] {
        std::lock_guard lock(m_mutex);
        statistics = m_errorStatistics;
    });
    // The two recovery counts live in atomics outside the map, so they are merged into the copy
    // here, replacing the seeded zeros.
    statistics.insert(QStringLiteral("recoveryAttempts"), m_totalRecoveryAttempts.load());
    statistics.insert(QStringLiteral("successfulRecoveries"), m_successfulRecoveries.load());
    return statistics;
}

double AFSmartErrorRecovery::getRecoverySuccessRate() const
{
    const qint64 attempts = m_totalRecoveryAttempts.load();
    // No attempts gives 0.0 instead of a division by zero. The result is a fraction: 3 successes
    // in 4 attempts give 0.75, which the report prints as 75.0%.
    return attempts == 0 ? 0.0 : double(m_successfulRecoveries.load()) / double(attempts);
}

// Takes the totals from one statistics snapshot, but reads the success rate separately, so a
// recovery ending in between may show in the rate alone. At most the first ten errors are listed,
// in the order the caller gives them.
QString AFSmartErrorRecovery::generateErrorReport(const QList<platform::Error> &recentErrors) const
{
    const QVariantMap statistics = getErrorStatistics();
    auto count = [&](const char *key) { return QString::number(statistics.value(QString::fromLatin1(key)).toLongLong()); };
    QString report = QStringLiteral("=== Error Recovery Report ===\n\n");
    report += QStringLiteral("Overall Statistics:\n");
    report += QStringLiteral("Total Errors: ") + count("totalErrors") + QStringLiteral("\n");
    report += QStringLiteral("Network Errors: ") + count("networkErrors") + QStringLiteral("\n");
    report += QStringLiteral("Server Errors: ") + count("serverErrors") + QStringLiteral("\n");
    report += QStringLiteral("Client Errors: ") + count("clientErrors") + QStringLiteral("\n");
    report += QString::asprintf("Recovery Success Rate: %.1f%%\n\n", getRecoverySuccessRate() * 100.0);
    report += QStringLiteral("Recent Errors:\n");
    for (qsizetype i = 0; i < recentErrors.size() && i < 10; ++i)
        report += QStringLiteral("- ") + recentErrors.at(i).domain + QStringLiteral(": ")
                  + recentErrors.at(i).localizedDescription + QStringLiteral("\n");
    return report;
}
