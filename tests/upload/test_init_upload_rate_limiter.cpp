// The init-upload rate limiter: the sliding window under an injected clock, its statistics, and
// admission under concurrency.
#include "upload/AFInitUploadRateLimiter.h"
#include "platform/dispatch.h"
#include "upload/AFUploadEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A clock that moves only when told.
struct ManualClock {
    // The counter sits behind a shared pointer so that the function given to a limiter and this
    // object read the same time. It is atomic because the limiter may be called from several
    // threads.
    std::shared_ptr<std::atomic<TimePoint::rep>> ticks = std::make_shared<std::atomic<TimePoint::rep>>(0);
    AFInitUploadRateLimiter::Clock function() const
    {
        // The lambda holds its own reference to the counter and does not capture this object, so
        // it stays usable even after the ManualClock is gone.
        auto shared = ticks;
        return [shared] { return TimePoint(TimePoint::duration(shared->load())); };
    }
    void advance(std::chrono::steady_clock::duration by) { ticks->fetch_add(by.count()); }
};

// Keeps calling after a refusal, so the result is the number of grants among exactly the given
// number of calls.
int admitted(AFInitUploadRateLimiter &limiter, int calls)
{
    int count = 0;
    for (int i = 0; i < calls; ++i)
        count += limiter.tryAcquireToken() ? 1 : 0;
    return count;
}

TEST(InitUploadRateLimiter, StatisticsOfAFreshLimiter)
{
    // The shared limiter outlives a single test, so the state is reset before the zero counts are
    // read.
    AFUploadEngineStartFresh();
    const QVariantMap statistics = AFInitUploadRateLimiter::sharedLimiter()->statistics();
    EXPECT_EQ(statistics.value(QStringLiteral("currentWindowRequests")).toLongLong(), 0);
    EXPECT_EQ(statistics.value(QStringLiteral("maxRequestsPerWindow")).toLongLong(), 90);
    EXPECT_DOUBLE_EQ(statistics.value(QStringLiteral("timeWindow")).toDouble(), 5.0);
    EXPECT_EQ(statistics.value(QStringLiteral("totalRequests")).toLongLong(), 0);
    EXPECT_EQ(AFInitUploadRateLimiter::sharedLimiter(), AFInitUploadRateLimiter::sharedLimiter());
    EXPECT_EQ(AFInitUploadRateLimiter::sharedLimiter()->serialQueue()->label(), QStringLiteral("com.halvern.initupload.ratelimiter"));
}

TEST(InitUploadRateLimiter, TheNinetyFirstCallInTheWindowIsRefusedAndARefusalIsNotCounted)
{
    ManualClock clock;
    AFInitUploadRateLimiter limiter(clock.function());
    // Ninety calls 10 ms apart end with the clock at 900 ms, so the first admission is still well
    // inside the five-second window when the next call comes.
    for (int i = 0; i < 90; ++i) {
        ASSERT_TRUE(limiter.tryAcquireToken()) << "call " << i + 1;
        clock.advance(10ms);
    }
    EXPECT_FALSE(limiter.tryAcquireToken());
    EXPECT_FALSE(limiter.tryAcquireToken());
    EXPECT_EQ(limiter.totalRequests(), 90);
    const QVariantMap statistics = limiter.statistics();
    EXPECT_EQ(statistics.value(QStringLiteral("currentWindowRequests")).toLongLong(), 90);
    EXPECT_EQ(statistics.value(QStringLiteral("totalRequests")).toLongLong(), 90);
}

TEST(InitUploadRateLimiter, AnAdmissionExactlyTheWindowOldNoLongerCounts)
{
    struct Case {
        const char *name;
        std::chrono::steady_clock::duration after; // since the first admission
        bool admitted;
        qint64 inWindow; // after the call
    };
    // At 4.999 s all 90 still count. At 5 s the first drops out, the 89 from t = 1 ms are 4.999 s
    // old and stay, and the new one makes 90 again. At 6 s only the new one is left.
    const Case cases[] = {
        {"a moment before five seconds", 5s - 1ms, false, 90},
        {"exactly five seconds", 5s, true, 90},
        {"well after", 6s, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        AFInitUploadRateLimiter limiter(clock.function());
        // The first admission alone at t = 0, the other 89 at t = 1 ms.
        ASSERT_TRUE(limiter.tryAcquireToken());
        clock.advance(1ms);
        ASSERT_EQ(admitted(limiter, 89), 89);
        // The clock already stands at 1 ms, so that much is taken off to land exactly on the
        // case's time.
        clock.advance(c.after - 1ms);
        EXPECT_EQ(limiter.tryAcquireToken(), c.admitted);
        EXPECT_EQ(limiter.statistics().value(QStringLiteral("currentWindowRequests")).toLongLong(), c.inWindow);
        // The total runs over the limiter's whole life and does not shrink when admissions leave
        // the window.
        EXPECT_EQ(limiter.totalRequests(), c.admitted ? 91 : 90);
    }
}

TEST(InitUploadRateLimiter, ConfiguredWindowAndMaximum)
{
    ManualClock clock;
    AFInitUploadRateLimiter limiter(clock.function());
    limiter.setMaxRequestsPerWindow(2);
    limiter.setTimeWindow(1.5);
    EXPECT_EQ(admitted(limiter, 5), 2);
    // Advancing by exactly the configured 1.5 s frees both places, as the boundary belongs to the
    // expired side.
    clock.advance(1500ms);
    EXPECT_EQ(admitted(limiter, 5), 2);
    EXPECT_EQ(limiter.statistics().value(QStringLiteral("maxRequestsPerWindow")).toLongLong(), 2);
    EXPECT_DOUBLE_EQ(limiter.statistics().value(QStringLiteral("timeWindow")).toDouble(), 1.5);
}

TEST(InitUploadRateLimiter, EightThreadsOfAHundredCallsAdmitExactlyNinetyInOneWindow)
{
    ManualClock clock; // time stands still: every call falls into one window
    AFInitUploadRateLimiter limiter(clock.function());
    std::atomic<int> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] { total += admitted(limiter, 100); });
    // The threads hold references to the limiter and the sum, so they must end before either is
    // read or destroyed.
    for (std::thread &thread : threads)
        thread.join();
    // Of 800 calls exactly 90 may pass; a higher sum would mean that two threads had taken the
    // same free place.
    EXPECT_EQ(total.load(), 90);
    EXPECT_EQ(limiter.totalRequests(), 90);
}

} // namespace
