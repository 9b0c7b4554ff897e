// The transfer retry policy: categories, strategies, delays with jitter, runs with retries.
#include "transfer/AFTransferRetryManager.h"

#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Only the code varies here: the error carries no user info, so a row built with it tests
// classification by URL code alone.
platform::Error urlError(int code)
{
    return platform::Error(platform::kURLErrorDomain, code, QStringLiteral("url %1").arg(code));
}

// The error code is fixed at 1 and the status travels in the user info under "statusCode", so the
// differing results for 503, 401, 404 and 400 can come only from that entry.
platform::Error statusError(int status, const QString &domain = QStringLiteral("AFNetworkError"))
{
    return platform::Error(domain, 1, QStringLiteral("status %1").arg(status), {{QStringLiteral("statusCode"), status}});
}

// Runs one table through the three static classifiers, so that category, strategy and retryability
// of an error cannot drift apart. In every row strategy 0 goes with not retryable and any other
// strategy with retryable; a new row should keep that pairing.
TEST(TransferRetryManager, CategoriesAndStrategies)
{
    struct Case {
        const char *name;
        platform::OptionalError error;
        qint64 category;
        qint64 strategy;
        bool retryable;
    };
    // Having no error at all counts as unknown: category 0, still retryable. A URL code without a
    // category of its own falls back to the status: -1011 alone gives 0, with a 503 attached it
    // gives 4. Among the 4xx statuses, 401, 403 and 404 have their own categories, while 400 and
    // 499 show the general one at both ends of the range.
    const Case cases[] = {
        {"none", std::nullopt, 0, 1, true},
        {"time-out", urlError(-1001), 1, 2, true},
        {"cannot connect", urlError(-1004), 1, 2, true},
        {"lost", urlError(-1005), 2, 2, true},
        {"offline", urlError(-1009), 2, 2, true},
        {"call active", urlError(-1019), 3, 3, true},
        {"data not allowed", urlError(-1020), 3, 3, true},
        {"auth required", urlError(-1013), 6, 0, false},
        {"secure connection", urlError(-1200), 6, 0, false},
        {"cancelled", urlError(-999), 7, 0, false},
        {"user cancelled auth", urlError(-1012), 7, 0, false},
        {"resource unavailable", urlError(-1008), 8, 0, false},
        {"no such file", urlError(-1100), 8, 0, false},
        {"unlisted url code", urlError(-1011), 0, 1, true},
        {"unlisted url code with 503", platform::Error(platform::kURLErrorDomain, -1011, QString(), {{QStringLiteral("statusCode"), 503}}), 4, 2, true},
        {"503", statusError(503), 4, 2, true},
        {"401", statusError(401), 6, 0, false},
        {"403", statusError(403), 6, 0, false},
        {"404", statusError(404), 8, 0, false},
        {"400", statusError(400), 5, 0, false},
        {"499", statusError(499), 5, 0, false},
        {"other domain, no status", platform::Error(QStringLiteral("X"), 7), 0, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFTransferRetryManager::analyzeError(c.error), c.category);
        EXPECT_EQ(AFTransferRetryManager::retryStrategyForError(c.error), c.strategy);
        EXPECT_EQ(AFTransferRetryManager::isRetryableError(c.error), c.retryable);
    }
}

TEST(TransferRetryManager, DelaysByStrategyWithJitterBounds)
{
    // Captured by reference, so that the jitter part below can change the draw after the manager
    // has been built.
    int draw = 0;
    AFTransferRetryManager manager({[&draw] { return draw; }, {}});
    manager.setEnableJitter(false);
    struct Case {
        qint64 strategy;
        double base;
        QList<double> delays; // retry counts 0, 1, 2, 7
    };
    // Linear is base * (count + 1), so base 30 at count 2 would be 90 and is cut to 60.
    // Exponential is base * 2^count, so count 7 would be 128 and is cut to 60 too. Immediate
    // ignores the count, and an unknown strategy such as 42 gives 0, like None.
    const Case cases[] = {
        {AFTransferRetryStrategyLinear, 1.0, {1, 2, 3, 8}},
        {AFTransferRetryStrategyLinear, 30.0, {30, 60, 60, 60}},
        {AFTransferRetryStrategyExponential, 1.0, {1, 2, 4, 60}},
        {AFTransferRetryStrategyImmediate, 1.0, {0.1, 0.1, 0.1, 0.1}},
        {AFTransferRetryStrategyNone, 1.0, {0, 0, 0, 0}},
        {42, 1.0, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The base is part of the trace because two rows share the linear strategy; their numbers
        // differ by 29.
        SCOPED_TRACE(c.strategy * 100 + c.base);
        manager.setBaseDelay(c.base);
        const QList<qint64> counts{0, 1, 2, 7};
        for (int i = 0; i < counts.size(); ++i)
            EXPECT_DOUBLE_EQ(manager.calculateDelayForRetryCount(counts[i], c.strategy), c.delays[i]);
    }
    manager.setBaseDelay(1.0);
    manager.setEnableJitter(true);
    // The factor is 0.75 + draw / 100. With the unjittered delay of 4 s at count 2, the draws 0,
    // 25 and 49 give 3, 4 and 4.96 s.
    const QList<QPair<int, double>> jitter{{0, 0.75}, {25, 1.0}, {49, 1.24}};
    for (const auto &[r, factor] : jitter) {
        SCOPED_TRACE(r);
        draw = r;
        EXPECT_DOUBLE_EQ(manager.calculateDelayForRetryCount(2, AFTransferRetryStrategyExponential), 4 * factor);
        EXPECT_DOUBLE_EQ(manager.calculateDelayForRetryCount(0, AFTransferRetryStrategyNone), 0) << "0 stays 0";
    }
    // Jitter is still on with the draw left at 49, so an exact 60 also shows that the factor does
    // not lift the result above the cap.
    EXPECT_DOUBLE_EQ(manager.exponentialBackoffDelayForAttempt(10), 60) << "capped";
}

// Runs a manager whose delays are recorded and run at once.
struct InstantRetries {
    QList<double> delays;
    std::shared_ptr<AFTransferRetryManager> manager;
    InstantRetries()
    {
        AFTransferRetryManager::Options options;
        options.jitterSource = [] { return 25; }; // factor 1.0
        // The work runs inside the call, so executeWithRetry returns only after the last attempt
        // and its completion; the tests can therefore use plain counters and no waiting. The
        // lambda holds this, so an instance must stay where it was built for as long as its
        // manager may retry.
        options.runAfter = [this](double seconds, std::function<void()> work) {
            delays.append(seconds);
            work();
        };
        manager = std::make_shared<AFTransferRetryManager>(options);
    }
    // A key that was never recorded reads as 0, which lets tests expect 0 for events that did not
    // happen.
    qint64 count(const QString &key) const { return manager->retryStatistics().value(key).toLongLong(); }
};

// Without an explicit limit three retries follow the first attempt, hence four attempts. The
// delays 1, 2 and 4 are the exponential ones for counts 0, 1 and 2, and the completion is called
// once, with the last error.
TEST(TransferRetryManager, ThreeTimeOutsThenTheFinalFailure)
{
    InstantRetries run;
    int attempts = 0;
    int completions = 0;
    platform::OptionalError reported;
    run.manager->executeWithRetry(
        [&](AFTransferRetryManager::ResultCallback result) {
            ++attempts;
            result(false, urlError(-1001));
        },
        [&](bool success, const platform::OptionalError &error) {
            ++completions;
            EXPECT_FALSE(success);
            reported = error;
        });
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->code, -1001);
    EXPECT_EQ(run.delays, (QList<double>{1, 2, 4}));
    EXPECT_EQ(run.count(AFRetryStatisticsKey::RetryAttempt), 3);
    EXPECT_EQ(run.count(AFRetryStatisticsKey::WillRetry), 3);
    EXPECT_EQ(run.count(AFRetryStatisticsKey::MaxRetriesExceeded), 1);
    EXPECT_EQ(run.count(AFRetryStatisticsKey::FinalFailure), 1);
    EXPECT_EQ(run.count(AFRetryStatisticsKey::Success), 0);
    // A "lastTime_" entry exists only for events that occurred.
    EXPECT_TRUE(run.manager->retryStatistics().contains(QStringLiteral("lastTime_finalFailure")));
    EXPECT_FALSE(run.manager->retryStatistics().contains(QStringLiteral("lastTime_success")));
}

TEST(TransferRetryManager, NoRetriesAllowedAndANonRetryableError)
{
    {
        InstantRetries run;
        int attempts = 0;
        bool outcome = true;
        // A limit of 0 still allows the first attempt. The time-out is retryable, so the run ends
        // as retries exceeded, without any delay being scheduled.
        run.manager->executeWithRetry([&](auto result) { ++attempts, result(false, urlError(-1001)); }, 0,
                                      [&](bool success, const platform::OptionalError &) { outcome = success; });
        EXPECT_EQ(attempts, 1);
        EXPECT_FALSE(outcome);
        EXPECT_EQ(run.count(AFRetryStatisticsKey::MaxRetriesExceeded), 1);
        EXPECT_TRUE(run.delays.isEmpty());
    }
    {
        InstantRetries run;
        int attempts = 0;
        // The default limit would allow more attempts, but a 403 has no retry strategy and ends
        // the run at once.
        run.manager->executeWithRetry([&](auto result) { ++attempts, result(false, statusError(403)); },
                                      [](bool, const platform::OptionalError &) {});
        EXPECT_EQ(attempts, 1);
        EXPECT_EQ(run.count(AFRetryStatisticsKey::NonRetryableError), 1);
        EXPECT_EQ(run.count(AFRetryStatisticsKey::FinalFailure), 1);
    }
}

TEST(TransferRetryManager, SuccessOnTheSecondAttempt)
{
    InstantRetries run;
    int attempts = 0;
    bool outcome = false;
    run.manager->executeWithRetry([&](auto result) {
        ++attempts;
        if (attempts == 1)
            result(false, statusError(503));
        else
            result(true, std::nullopt);
    },
                                  [&](bool success, const platform::OptionalError &error) {
                                      outcome = success;
                                      EXPECT_FALSE(error);
                                  });
    EXPECT_TRUE(outcome);
    EXPECT_EQ(attempts, 2);
    // A success after a retry counts under both keys, and the earlier 503 leaves no final failure
    // behind.
    EXPECT_EQ(run.count(AFRetryStatisticsKey::Success), 1);
    EXPECT_EQ(run.count(AFRetryStatisticsKey::RetrySuccess), 1);
    EXPECT_EQ(run.count(AFRetryStatisticsKey::FinalFailure), 0);
    run.manager->resetStatistics();
    EXPECT_EQ(run.count(AFRetryStatisticsKey::Success), 0);
    // After a reset the statistics are not empty: they hold the time of the reset.
    EXPECT_TRUE(run.manager->retryStatistics().contains(QStringLiteral("resetTime")));
}

TEST(TransferRetryManager, TheSharedManagerRetriesOnABackgroundQueue)
{
    const auto manager = AFTransferRetryManager::sharedManager();
    EXPECT_EQ(manager, AFTransferRetryManager::sharedManager());
    manager->setEnableJitter(false);
    // Atomic because the callbacks run on the background queue while this thread polls.
    std::atomic<int> attempts{0};
    std::atomic<bool> done{false};
    manager->executeWithRetry(
        [&](auto result) {
            if (attempts.fetch_add(1) == 0)
                result(false, platform::Error(QStringLiteral("X"), 1)); // unknown: retried after 0.1 s
            else
                result(true, std::nullopt);
        },
        [&](bool success, const platform::OptionalError &) { done = success; });
    ASSERT_TRUE(tests::spinUntil([&] { return done.load(); }));
    EXPECT_EQ(attempts.load(), 2);
}

} // namespace
