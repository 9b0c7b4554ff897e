/*
 * Drives AFSmartErrorRecovery from single decisions up to whole recoveries. An error is classified
 * into an analysis, the analysis or the delegate picks a strategy, and running that strategy ends
 * in a completion, with counters and a history per task kept along the way. The fixture builds a
 * private instance with reachability, and where needed jitter, supplied by the test, and restarts
 * the shared instances before and after each test. Callbacks may arrive later or on another
 * thread, so the tests spin the main loop and use locks or atomics where a value can be shared.
 */
#include "net/AFSmartErrorRecovery.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "platform/notification_center.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "net/AFNetTestSeams.h"

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using platform::Error;

// The text is built from the code, so urlError(-1009) reads "url -1009", which the report test
// expects word for word.
Error urlError(int code) { return Error(platform::kURLErrorDomain, code, QStringLiteral("url %1").arg(code)); }
Error cocoaError(int code) { return Error(platform::kCocoaErrorDomain, code, QStringLiteral("cocoa %1").arg(code)); }
// Classification looks at the domain, so the code defaults to 1 where it does not matter. The text
// follows the domain: "XAPI" gives "XAPI failed".
Error domainError(const char *domain, int code = 1)
{
    return Error(QString::fromLatin1(domain), code, QStringLiteral("%1 failed").arg(QString::fromLatin1(domain)));
}

// The empty third member is the cancel function: such a task cannot be cancelled.
AFRecoveryTask task(const char *id = "task-1", qint64 type = 1)
{
    return AFRecoveryTask{QString::fromLatin1(id), type, {}};
}

// Reachability as a test sets it; nullopt: cannot be told.
struct FakeReachability {
    // The test changes the value while a recovery may be asking for it, so set() and the reader in
    // makeRecovery() take the same lock.
    std::mutex mutex;
    std::optional<bool> reachable = true;
    void set(std::optional<bool> value)
    {
        std::lock_guard lock(mutex);
        reachable = value;
    }
};

// Plays the app's side of the recovery. The test sets the answers beforehand and reads the
// notifications afterwards. The lock covers events alone, so change the other fields between
// recoveries, not during one.
struct RecordingDelegate : AFSmartErrorRecoveryDelegate {
    std::mutex mutex;
    // nullopt leaves the choice to the strategy of the analysis.
    std::optional<qint64> suggestion;
    std::optional<qint64> userChoice; // nullopt: do not ask
    bool answerUserTwice = false;
    QStringList events;

    std::optional<qint64> errorRecoverySuggestedStrategy(AFSmartErrorRecovery &, const Error &, const AFRecoveryTask &) override
    {
        return suggestion;
    }
    void errorRecoveryDidStartRecoveryForTask(AFSmartErrorRecovery &, const AFRecoveryTask &t, qint64 attempts) override
    {
        std::lock_guard lock(mutex);
        // Reads as start:task:attempts:main, so "start:task-1:1:1" is attempt 1 of task-1, told on
        // the main thread.
        events << QStringLiteral("start:%1:%2:%3").arg(t.taskID, QString::number(attempts), QString::number(int(platform::isMainThread())));
    }
    void errorRecoveryDidCompleteRecoveryForTask(AFSmartErrorRecovery &, const AFRecoveryTask &t, bool ok) override
    {
        std::lock_guard lock(mutex);
        // The same form with the success flag in the middle: "complete:t2:0:1" is a failure told
        // on the main thread.
        events << QStringLiteral("complete:%1:%2:%3").arg(t.taskID, QString::number(int(ok)), QString::number(int(platform::isMainThread())));
    }
    bool errorRecoveryRequestsUserIntervention(AFSmartErrorRecovery &, const Error &, const AFRecoveryTask &,
                                               std::function<void(qint64)> completion) override
    {
        // false tells the recovery that nobody will be asked and that completion will not be
        // called.
        if (!userChoice)
            return false;
        // Answers before returning true, so the recovery must cope with a choice that arrives
        // while it is still asking.
        completion(*userChoice);
        if (answerUserTwice)
            completion(*userChoice);
        return true;
    }
    QStringList snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

class SmartErrorRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override { AFNetTestSeams::restartSharedInstances(); }
    void TearDown() override
    {
        // The instance goes first, then the loop runs briefly for work already queued, and the
        // shared instances are restarted last, so nothing of this test reaches the next one.
        m_recovery.reset();
        tests::spinFor(1ms);
        AFNetTestSeams::restartSharedInstances();
    }

    // Replaces the instance of an earlier call, along with its settings, history and counters.
    // Without an argument the recovery uses its own random jitter.
    std::shared_ptr<AFSmartErrorRecovery> makeRecovery(std::function<int()> jitter = {})
    {
        AFSmartErrorRecoveryOptions options;
        options.jitterSource = std::move(jitter);
        // Captures the fixture, so the recovery must not outlive it. m_reachability is declared
        // before m_recovery for the same reason: members are destroyed in reverse order.
        options.reachability = [this] {
            std::lock_guard lock(m_reachability.mutex);
            return m_reachability.reachable;
        };
        m_recovery = AFSmartErrorRecovery::create(options);
        return m_recovery;
    }

    // Runs recoverFromError and waits for its completion.
    struct Outcome {
        bool success = false;
        // -1 is no strategy the tests use, so a completion that never came cannot look like a
        // retry, which is 0.
        qint64 strategy = -1;
        platform::OptionalError error;
        int calls = 0;
    };
    // Needs makeRecovery() first. The outcome is shared with the callback, so a completion after
    // the time-out still has somewhere to write.
    Outcome recover(const Error &error, const AFRecoveryTask &t = task())
    {
        auto outcome = std::make_shared<Outcome>();
        m_recovery->recoverFromError(error, t, {}, [outcome](bool success, qint64 strategy, const platform::OptionalError &e) {
            outcome->success = success;
            outcome->strategy = strategy;
            outcome->error = e;
            ++outcome->calls;
        });
        // The limit is generous because a recovery that retries really waits out its delay.
        EXPECT_TRUE(tests::spinUntil([&] { return outcome->calls > 0; }, 15s));
        // Leaves a wrong second completion time to arrive before calls is copied; otherwise a
        // check for exactly one call could pass too early.
        tests::spinFor(20ms);
        return *outcome;
    }

    FakeReachability m_reachability;
    std::shared_ptr<AFSmartErrorRecovery> m_recovery;
};

TEST_F(SmartErrorRecoveryTest, ClassificationAndAnalysisTable)
{
    struct Row {
        const char *name;
        Error error;
        qint64 severity;
        qint64 strategy;
        bool retryable;
        bool needsNetwork;
        double delay;
        QString message;
    };
    // Strategies are 0 retry, 3 abort and 4 user intervention. Neighbouring rows mark the edges:
    // URL code -1000 is not a network error, codes 503 and 401 in the URL domain count as server
    // and authentication errors, and Cocoa code 512 is a file error while 513 is not. For other
    // domains a part of the name decides, as "AFFileAPIError" and "ServerError" show.
    const QList<Row> rows = {
        {"not connected", urlError(-1009), 1, 0, true, true, 2.0, "网络连接出现问题，正在重试"},
        {"timed out", urlError(-1001), 1, 0, true, true, 2.0, "网络连接出现问题，正在重试"},
        {"data not allowed", urlError(-1020), 1, 0, true, true, 2.0, "网络连接出现问题，正在重试"},
        {"bad URL is not a network error", urlError(-1000), 0, 0, true, false, 1.0, "操作失败，正在重试"},
        {"URL domain 503", urlError(503), 2, 0, true, true, 5.0, "服务器暂时无法响应，正在重试"},
        {"API domain", domainError("AFFileAPIError"), 2, 0, true, true, 5.0, "服务器暂时无法响应，正在重试"},
        {"Server domain", domainError("ServerError"), 2, 0, true, true, 5.0, "服务器暂时无法响应，正在重试"},
        {"URL domain 401", urlError(401), 2, 4, false, false, 0.0, "身份验证失败，请重新登录"},
        {"Auth domain", domainError("AFAuthError"), 2, 4, false, false, 0.0, "身份验证失败，请重新登录"},
        {"Login domain", domainError("LoginError"), 2, 4, false, false, 0.0, "身份验证失败，请重新登录"},
        {"critical", cocoaError(3072), 3, 3, false, false, 0.0, "发生了严重错误，请联系技术支持"},
        {"file system 260", cocoaError(260), 1, 0, true, false, 1.0, "文件操作失败，正在重试"},
        {"file system 512", cocoaError(512), 1, 0, true, false, 1.0, "文件操作失败，正在重试"},
        {"cocoa 513 is other", cocoaError(513), 0, 0, true, false, 1.0, "操作失败，正在重试"},
        {"other", domainError("Whatever"), 0, 0, true, false, 1.0, "操作失败，正在重试"},
    };
    // Set before the instance is made, so that it starts out offline; the rows expect that as
    // networkStatus 1 in the recovery context.
    m_reachability.set(false);
    makeRecovery();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const AFErrorAnalysis analysis = m_recovery->analyzeError(row.error, task("t", 1));
        EXPECT_EQ(analysis.severity, row.severity);
        EXPECT_EQ(analysis.recommendedStrategy, row.strategy);
        EXPECT_EQ(analysis.isRetryable, row.retryable);
        EXPECT_EQ(analysis.requiresNetworkCheck, row.needsNetwork);
        EXPECT_DOUBLE_EQ(analysis.suggestedDelay, row.delay);
        EXPECT_EQ(analysis.userFriendlyMessage, row.message);
        EXPECT_EQ(analysis.recoveryContext.value(QStringLiteral("errorDomain")).toString(), row.error.domain);
        EXPECT_EQ(analysis.recoveryContext.value(QStringLiteral("errorCode")).toInt(), row.error.code);
        EXPECT_EQ(analysis.recoveryContext.value(QStringLiteral("taskType")).toLongLong(), 1);
        EXPECT_EQ(analysis.recoveryContext.value(QStringLiteral("networkStatus")).toLongLong(), 1);
        EXPECT_TRUE(analysis.recoveryContext.value(QStringLiteral("timestamp")).toDateTime().isValid());
        EXPECT_TRUE(analysis.description().endsWith(row.retryable ? QStringLiteral("Retryable: YES") : QStringLiteral("Retryable: NO")));
    }
    // An Error built without a domain gets a readable placeholder in the context.
    EXPECT_EQ(m_recovery->analyzeError(Error(), task()).recoveryContext.value(QStringLiteral("errorDomain")).toString(),
              QStringLiteral("Unknown"));
}

// Analysing an error and recording one each add to the totals. The four calls give 1 network, 1
// server and 2 client errors, and 2 retryable against 2 not, so both splits add up to 4.
TEST_F(SmartErrorRecoveryTest, StatisticsCountEachAnalysedOrRecordedErrorOnce)
{
    makeRecovery();
    m_recovery->analyzeError(urlError(-1009), task());    // network, retryable
    m_recovery->analyzeError(domainError("XAPI"), task()); // server, retryable
    m_recovery->analyzeError(cocoaError(3072), task());    // client, not retryable
    m_recovery->recordError(urlError(401), task());        // client (the URL domain's 401), not retryable
    const QVariantMap statistics = m_recovery->getErrorStatistics();
    const QList<QPair<const char *, qint64>> expected = {
        {"totalErrors", 4},     {"networkErrors", 1},      {"serverErrors", 1},     {"clientErrors", 2},
        {"retryableErrors", 2}, {"nonRetryableErrors", 2}, {"recoveryAttempts", 0}, {"successfulRecoveries", 0},
    };
    // Compares the number of keys as well, so an extra counter in the result does not go
    // unnoticed.
    EXPECT_EQ(statistics.size(), expected.size());
    for (const auto &[name, value] : expected)
        EXPECT_EQ(statistics.value(QString::fromLatin1(name)).toLongLong(), value) << name;

    // The errors passed in are listed but not counted: the total stays 4. With no recovery
    // attempted the rate is 0.0%, not a division by zero.
    EXPECT_EQ(m_recovery->generateErrorReport({urlError(-1009), domainError("XAPI")}),
              QStringLiteral("=== Error Recovery Report ===\n\n"
                             "Overall Statistics:\n"
                             "Total Errors: 4\nNetwork Errors: 1\nServer Errors: 1\nClient Errors: 2\n"
                             "Recovery Success Rate: 0.0%\n\n"
                             "Recent Errors:\n"
                             "- NSURLErrorDomain: url -1009\n"
                             "- XAPI: XAPI failed\n"));

    m_recovery->resetStatistics();
    for (const QVariant &value : m_recovery->getErrorStatistics())
        EXPECT_EQ(value.toLongLong(), 0);
    QList<Error> many;
    for (int i = 0; i < 12; ++i)
        many << domainError("E", i);
    // Twelve errors go in and ten lines come out: the report limits its list. The pattern begins
    // with a line break, so each match is a line of its own.
    EXPECT_EQ(m_recovery->generateErrorReport(many).count(QStringLiteral("\n- E: ")), 10);
}

TEST_F(SmartErrorRecoveryTest, RetryDecisions)
{
    struct Row {
        const char *name;
        platform::OptionalError error;
        qint64 attempts;
        qint64 networkStatus;
        bool expected;
    };
    // Status 4 is online, 1 offline and 0 unknown. The default limit of 3 is exclusive: attempt
    // count 2 may retry and 3 may not. Being offline stops a network error but not a file error,
    // and an unknown status does not stop a retry.
    const QList<Row> rows = {
        {"no error", std::nullopt, 0, 4, false},
        {"attempt limit reached", urlError(-1009), 3, 4, false},
        {"network error, online", urlError(-1009), 2, 4, true},
        {"network error, offline", urlError(-1009), 0, 1, false},
        {"network error, unknown status", urlError(-1009), 0, 0, true},
        {"file error, offline", cocoaError(300), 0, 1, true},
        {"authentication", urlError(403), 0, 4, false},
        {"critical", cocoaError(3072), 0, 4, false},
    };
    makeRecovery();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m_recovery->shouldRetryError(row.error, row.attempts, row.networkStatus, task()), row.expected);
    }
    // The limit is checked before the error is analysed: nothing is counted.
    const qint64 before = m_recovery->getErrorStatistics().value(QStringLiteral("totalErrors")).toLongLong();
    m_recovery->shouldRetryError(urlError(-1009), 3, 4, task());
    EXPECT_EQ(m_recovery->getErrorStatistics().value(QStringLiteral("totalErrors")).toLongLong(), before);

    // Per-task configuration: a higher limit, network awareness off.
    AFErrorRecoveryConfig custom;
    custom.enableNetworkAwareRetry = false;
    // The limit passed here is the one that counts, not the 3 that custom still holds from its
    // defaults.
    m_recovery->configureErrorHandling(task("special"), 10, custom);
    EXPECT_EQ(m_recovery->configForTask(task("special")).maxRetryAttempts, 10);
    // Passes two hurdles at once: 5 is below the task's limit of 10, and status 1 is ignored
    // because network awareness is off. The same numbers fail for a task without a configuration.
    EXPECT_TRUE(m_recovery->shouldRetryError(urlError(-1009), 5, 1, task("special")));
    EXPECT_FALSE(m_recovery->shouldRetryError(urlError(-1009), 10, 4, task("special")));
    EXPECT_FALSE(m_recovery->shouldRetryError(urlError(-1009), 5, 1, task()));
    // Without a configuration argument the other settings keep their defaults, so network
    // awareness stays on and just the limit changes.
    m_recovery->configureErrorHandling(task("plain"), 1);
    EXPECT_TRUE(m_recovery->configForTask(task("plain")).enableNetworkAwareRetry);
    EXPECT_FALSE(m_recovery->shouldRetryError(urlError(-1009), 1, 4, task("plain")));

    m_recovery->cleanupErrorHistory(task("special"));
    EXPECT_TRUE(m_recovery->getErrorHistory(task("special")).isEmpty()); // waits for the queue
    // Cleaning up a task's history also drops its configuration, so the limit is back at the
    // default of 3.
    EXPECT_EQ(m_recovery->configForTask(task("special")).maxRetryAttempts, 3);
}

TEST_F(SmartErrorRecoveryTest, RetryDelaysStayWithinTheirJitterBounds)
{
    struct Row {
        const char *name;
        Error error;
        qint64 attempt;
        double low; // the delay without jitter; the jitter adds less than 10 %
    };
    // The bounds follow from base 1.0, factor 2 and a cap of 60, multiplied by 1.5 for network and
    // 2 for server errors. Network attempt 2 gives 4 × 1.5 = 6. Attempt 10 would give 1024, is
    // capped at 60 and then multiplied to 90, so the cap comes before the multiplier and a delay
    // may exceed 60.
    const QList<Row> rows = {
        {"network, attempt 0", urlError(-1009), 0, 1.5},  {"network, attempt 2", urlError(-1009), 2, 6.0},
        {"network, attempt 10", urlError(-1001), 10, 90.0}, {"server, attempt 1", urlError(502), 1, 4.0},
        {"server, attempt 6", domainError("AFAPI"), 6, 120.0}, {"other, attempt 3", cocoaError(260), 3, 8.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The extremes of the jitter exactly, then the random source.
        makeRecovery([] { return 0; });
        EXPECT_DOUBLE_EQ(m_recovery->calculateRetryDelay(row.error, row.attempt, task()), row.low);
        makeRecovery([] { return 999; });
        // The source yields whole numbers, and 999 adds 999 / 10000 of the delay, or 9.99 %. That
        // is why the upper bound of 10 % is never reached.
        EXPECT_DOUBLE_EQ(m_recovery->calculateRetryDelay(row.error, row.attempt, task()), row.low * 1.0999);
        makeRecovery();
        // Repeated draws, because a single random value could fall inside the bounds by luck.
        for (int i = 0; i < 200; ++i) {
            const double delay = m_recovery->calculateRetryDelay(row.error, row.attempt, task());
            ASSERT_GE(delay, row.low);
            ASSERT_LT(delay, row.low * 1.1);
        }
    }
    AFErrorRecoveryConfig plain;
    plain.enableSmartRetry = false;
    plain.baseRetryInterval = 2.5;
    m_recovery->setConfig(plain);
    // With smart retry off, neither the attempt number, the kind of error nor jitter plays a part.
    // The exact comparison holds although this instance uses the random source.
    EXPECT_DOUBLE_EQ(m_recovery->calculateRetryDelay(urlError(-1009), 7, task()), 2.5);
}

TEST_F(SmartErrorRecoveryTest, HistoryKeepsTheLast50AndHealthEndsAt10)
{
    makeRecovery();
    const AFRecoveryTask t = task("busy");
    for (int i = 1; i <= 9; ++i)
        m_recovery->recordError(domainError("E", i), t);
    // Nine errors still count as healthy; the tenth ends it.
    EXPECT_TRUE(m_recovery->isTaskHealthy(t));
    m_recovery->recordError(domainError("E", 10), t);
    EXPECT_FALSE(m_recovery->isTaskHealthy(t));
    for (int i = 11; i <= 51; ++i)
        m_recovery->recordError(domainError("E", i), t);
    // Of 51 recorded errors the oldest is dropped, so codes 2 to 51 remain, oldest first.
    const QList<Error> history = m_recovery->getErrorHistory(t);
    ASSERT_EQ(history.size(), 50);
    EXPECT_EQ(history.first().code, 2); // the first dropped
    EXPECT_EQ(history.last().code, 51);
    // History and health belong to the task id, so a task that has recorded nothing is healthy and
    // has an empty history.
    EXPECT_TRUE(m_recovery->getErrorHistory(task("other")).isEmpty());
    EXPECT_TRUE(m_recovery->isTaskHealthy(task("other")));
    // The limit of 50 applies to the history alone; the total still counts the dropped error.
    EXPECT_EQ(m_recovery->getErrorStatistics().value(QStringLiteral("totalErrors")).toLongLong(), 51);
}

TEST_F(SmartErrorRecoveryTest, StrategiesEndAsTheirTableSays)
{
    struct Row {
        const char *name;
        qint64 strategy;
        bool success;
        bool error;
    };
    // Fallback and skip count as success without an error, abort as failure with one. Asking the
    // user fails when there is no delegate to ask, and an unknown strategy number fails instead of
    // being ignored. Retry succeeds once its delay is over; the caller then repeats the work.
    const Row rows[] = {{"fallback", 1, true, false}, {"skip", 2, true, false}, {"abort", 3, false, true},
                        {"user intervention without a delegate", 4, false, true}, {"unknown value 7", 7, false, true},
                        {"retry after the suggested delay", 0, true, false}};
    makeRecovery();
    const Error failure = domainError("Whatever");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> calls{0};
        // Starts as the opposite of what is expected, so a callback that leaves it alone cannot
        // pass.
        bool success = !row.success;
        platform::OptionalError error;
        AFErrorAnalysis quick;
        // A retry waits this long, in seconds, so the row ends quickly.
        quick.suggestedDelay = 0.05;
        m_recovery->executeRecoveryStrategy(row.strategy, failure, task(), quick, [&](bool ok, const platform::OptionalError &e) {
            // The results are stored before calls is raised. The waiting loop watches calls, so by
            // the time it stops both values are complete.
            success = ok;
            error = e;
            ++calls;
        });
        ASSERT_TRUE(tests::spinUntil([&] { return calls.load() > 0; }));
        EXPECT_EQ(success, row.success);
        EXPECT_EQ(error.has_value(), row.error);
        if (error) {
            EXPECT_EQ(error->domain, failure.domain);
        }
    }
}

TEST_F(SmartErrorRecoveryTest, RecoveryCountsAndTellsTheDelegate)
{
    makeRecovery();
    auto delegate = std::make_shared<RecordingDelegate>();
    m_recovery->setDelegate(delegate);

    // The analysis of -1009 recommends a retry; the delegate's suggestion takes precedence and is
    // also the strategy reported back.
    delegate->suggestion = AFRecoveryStrategySkip;
    Outcome outcome = recover(urlError(-1009));
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.strategy, AFRecoveryStrategySkip);
    EXPECT_EQ(outcome.calls, 1);

    delegate->suggestion = std::nullopt; // the analysis's strategy: abort
    outcome = recover(cocoaError(3072), task("t2"));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.strategy, AFRecoveryStrategyAbort);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->code, 3072);

    // The delegate's notifications may trail the completion, so the test waits for all four: start
    // and complete for each of the two recoveries.
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->snapshot().size() == 4; }));
    // The number in a start event is the running count of the whole instance, not of the task: the
    // first recovery of t2 is told as attempt 2.
    EXPECT_EQ(delegate->snapshot(), (QStringList{"start:task-1:1:1", "complete:task-1:1:1", "start:t2:2:1",
                                                 "complete:t2:0:1"}));
    EXPECT_EQ(m_recovery->totalRecoveryAttempts(), 2);
    EXPECT_EQ(m_recovery->successfulRecoveries(), 1);
    // One success in two attempts. The report below shows the same 0.5 as 50.0%.
    EXPECT_DOUBLE_EQ(m_recovery->getRecoverySuccessRate(), 0.5);
    const QVariantMap statistics = m_recovery->getErrorStatistics();
    EXPECT_EQ(statistics.value(QStringLiteral("recoveryAttempts")).toLongLong(), 2);
    EXPECT_EQ(statistics.value(QStringLiteral("successfulRecoveries")).toLongLong(), 1);
    EXPECT_TRUE(m_recovery->generateErrorReport({}).contains(QStringLiteral("Recovery Success Rate: 50.0%\n")));

    m_recovery->resetStatistics();
    // Resetting also clears the recovery counters, and with no attempts left the rate falls back
    // to 0.0.
    EXPECT_EQ(m_recovery->getErrorStatistics().value(QStringLiteral("recoveryAttempts")).toLongLong(), 0);
    EXPECT_DOUBLE_EQ(m_recovery->getRecoverySuccessRate(), 0.0);
}

// An authentication error leads to user intervention, so the delegate's answer decides what runs.
// The first answer counts and later ones must be dropped.
TEST_F(SmartErrorRecoveryTest, UserInterventionRunsTheChosenStrategyOnce)
{
    makeRecovery();
    auto delegate = std::make_shared<RecordingDelegate>();
    m_recovery->setDelegate(delegate);

    delegate->userChoice = AFRecoveryStrategyFallback;
    delegate->answerUserTwice = true; // a second answer is ignored
    Outcome outcome = recover(domainError("AFAuthError"));
    EXPECT_TRUE(outcome.success);
    // The outcome names the strategy the recovery began with, not the fallback the user then
    // chose.
    EXPECT_EQ(outcome.strategy, AFRecoveryStrategyUserIntervention);
    EXPECT_EQ(outcome.calls, 1);

    delegate->answerUserTwice = false;
    delegate->userChoice = AFRecoveryStrategyRetry; // no analysis: one second
    outcome = recover(domainError("AFAuthError"));
    EXPECT_TRUE(outcome.success);

    delegate->userChoice = std::nullopt; // the delegate does not ask
    outcome = recover(domainError("AFAuthError"));
    EXPECT_FALSE(outcome.success);
    // Fallback and retry succeeded and the unasked case failed. A double answer that was counted
    // twice would make this 3.
    EXPECT_EQ(m_recovery->successfulRecoveries(), 2);
}

TEST_F(SmartErrorRecoveryTest, CriticalErrorCancelsForgetsAndPosts)
{
    makeRecovery();
    int cancelled = 0;
    AFRecoveryTask t{QStringLiteral("doomed"), 0, [&] { ++cancelled; }};
    // Gives the task a history and a raised limit, so there is something to forget.
    m_recovery->recordError(cocoaError(3072), t);
    m_recovery->configureErrorHandling(t, 9);
    QVariantMap posted;
    // Registered for this instance as the sender, and before the call, since the notification is
    // posted during it.
    platform::ObserverGuard guard(platform::NotificationCenter::defaultCenter(),
                                  platform::NotificationCenter::defaultCenter().addObserver(
                                      AFCriticalErrorOccurred, m_recovery.get(), nullptr,
                                      [&](const platform::Notification &n) { posted = n.userInfo; }));
    // The checks follow without spinning the loop, so the task must be cancelled and the
    // notification posted by the time the call returns.
    m_recovery->handleCriticalError(cocoaError(3072), t);
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(m_recovery->getErrorHistory(t).isEmpty());
    EXPECT_EQ(m_recovery->configForTask(t).maxRetryAttempts, 3);
    ASSERT_FALSE(posted.isEmpty());
    // The task travels as an AFRecoveryTask inside the QVariant, while the error is turned into a
    // map with its code under "code".
    EXPECT_EQ(posted.value(QStringLiteral("task")).value<AFRecoveryTask>().taskID, QStringLiteral("doomed"));
    EXPECT_EQ(posted.value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt(), 3072);

    // A task that cannot be cancelled is still forgotten and reported.
    posted.clear();
    // The cancel function of this task is empty and must not be called; calling an empty
    // std::function throws.
    m_recovery->handleCriticalError(cocoaError(3072), task("plain"));
    EXPECT_FALSE(posted.isEmpty());
}

TEST_F(SmartErrorRecoveryTest, NetworkStatusFromReachability)
{
    m_reachability.set(true);
    makeRecovery();
    EXPECT_EQ(m_recovery->networkStatus(), AFRecoveryNetworkStatusReachable);
    m_reachability.set(false);
    // The status is a stored value: a change in reachability shows after an update, not by itself.
    m_recovery->updateNetworkStatus();
    EXPECT_EQ(m_recovery->networkStatus(), AFRecoveryNetworkStatusNotReachable);
    m_reachability.set(std::nullopt);
    m_recovery->updateNetworkStatus();
    EXPECT_EQ(m_recovery->networkStatus(), AFRecoveryNetworkStatusUnknown);

    m_reachability.set(false);
    m_recovery->startNetworkMonitoring(); // updates at once
    EXPECT_EQ(m_recovery->networkStatus(), AFRecoveryNetworkStatusNotReachable);
    m_recovery->stopNetworkMonitoring();
}

TEST_F(SmartErrorRecoveryTest, WaitForNetworkEndsExactlyOnce)
{
    m_reachability.set(true);
    makeRecovery();
    int immediate = 0;
    // With the network already up, the callback runs inside the call, so a plain int is enough
    // here.
    m_recovery->waitForNetworkRecovery(5, [&](bool recovered) {
        EXPECT_TRUE(recovered);
        ++immediate;
    });
    EXPECT_EQ(immediate, 1); // at once, on the calling thread

    m_reachability.set(false);
    // The stored status has to turn to offline first, or the wait below would end at once as the
    // one above did.
    m_recovery->updateNetworkStatus();
    std::atomic<int> calls{0};
    std::atomic<bool> result{false};
    m_recovery->waitForNetworkRecovery(30, [&](bool recovered) {
        result = recovered;
        ++calls;
    });
    tests::spinFor(50ms);
    // Nothing may be reported while the network is still down and the 30 seconds are running.
    EXPECT_EQ(calls.load(), 0);
    // No updateNetworkStatus() follows, so the waiting recovery has to notice the change itself.
    m_reachability.set(true);
    ASSERT_TRUE(tests::spinUntil([&] { return calls.load() > 0; }, 10s));
    EXPECT_TRUE(result.load());
    m_reachability.set(false);
    // Long enough for a leftover check or a second completion to show up after the result was
    // delivered.
    tests::spinFor(1500ms);
    EXPECT_EQ(calls.load(), 1);

    // A time-out with the network still down.
    m_recovery->updateNetworkStatus();
    std::atomic<int> timeoutCalls{0};
    // Starts as true, so the false checked below must have come from the time-out.
    std::atomic<bool> timeoutResult{true};
    m_recovery->waitForNetworkRecovery(0.2, [&](bool recovered) {
        timeoutResult = recovered;
        ++timeoutCalls;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return timeoutCalls.load() > 0; }, 10s));
    EXPECT_FALSE(timeoutResult.load());
    // The wait that ran out must also stop checking, or it could call back again.
    tests::spinFor(1500ms);
    EXPECT_EQ(timeoutCalls.load(), 1);
}

TEST_F(SmartErrorRecoveryTest, SharedInstanceHasTheDefaults)
{
    const auto shared = AFSmartErrorRecovery::sharedRecovery();
    // Repeated calls return the same instance.
    EXPECT_EQ(shared, AFSmartErrorRecovery::sharedRecovery());
    const AFErrorRecoveryConfig config = shared->config();
    // Other tests count on these defaults: the limit of 3 in the retry decisions, and the base
    // 1.0, factor 2.0 and cap 60.0 in the delays. Changing one here means working out those
    // expected numbers again.
    EXPECT_EQ(config.maxRetryAttempts, 3);
    EXPECT_DOUBLE_EQ(config.baseRetryInterval, 1.0);
    EXPECT_DOUBLE_EQ(config.exponentialBackoffFactor, 2.0);
    EXPECT_DOUBLE_EQ(config.maxRetryInterval, 60.0);
    EXPECT_EQ(config.networkErrorRetries, 5);
    EXPECT_EQ(config.serverErrorRetries, 3);
    EXPECT_EQ(config.clientErrorRetries, 1);
    EXPECT_TRUE(config.enableSmartRetry && config.enableNetworkAwareRetry && config.enableAutoFallback);
    EXPECT_TRUE(shared->enableAutoRecovery());
}

} // namespace
