// The slow-transfer guard over byte counts at chosen times: it trips only once a whole window was
// seen below the rate, and a fast or bursty transfer never trips it.
#include "transfer/AFDownloadRateGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Reading {
    double at;
    qint64 bytes;
};

TEST(DownloadRateGuardTest, TripsOnlyAfterAWholeSlowWindow)
{
    // 1 KiB/s over 10 s windows: 10,240 bytes must come within any window.
    const struct {
        const char *what;
        std::vector<Reading> readings;
        int firstTrip; // index of the reading that trips, -1: none
    } cases[] = {
        {"16 bytes a half second", {{0, 0}, {0.5, 16}, {5, 176}, {9.5, 320}, {10, 336}, {10.5, 352}}, 4},
        {"a fast transfer", {{0, 0}, {3, 1'000'000}, {10, 2'000'000}, {20, 3'000'000}}, -1},
        {"slow, but not a whole window yet", {{0, 0}, {4, 10}, {9.9, 20}}, -1},
        {"a quick start, then a trickle", {{0, 0}, {1, 1'000'000}, {6, 1'000'010}, {11, 1'000'020}, {12, 1'000'030}}, 3},
        {"silence, then a burst that makes up for it", {{0, 0}, {9, 10}, {10, 20'000}, {15, 30'000}}, -1},
        {"exactly the rate is enough", {{0, 0}, {5, 5'120}, {10, 10'240}, {15, 15'360}}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AFDownloadRateGuard guard(1024, 10);
        int tripped = -1;
        for (int i = 0; i < int(c.readings.size()); ++i) {
            if (guard.isTooSlow(c.readings[i].bytes, c.readings[i].at)) {
                tripped = i;
                break;
            }
        }
        EXPECT_EQ(tripped, c.firstTrip);
    }
}

TEST(DownloadRateGuardTest, TheWindowSlidesAndAZeroLimitNeverTrips)
{
    // Fast for a minute, then 100 bytes a second: the slow part alone trips it, one window on.
    AFDownloadRateGuard guard(1024, 10);
    qint64 bytes = 0;
    double t = 0;
    for (; t <= 60; t += 0.5) {
        bytes += 100'000;
        ASSERT_FALSE(guard.isTooSlow(bytes, t));
    }
    double trippedAt = -1;
    for (; t <= 100; t += 0.5) {
        bytes += 50;
        if (guard.isTooSlow(bytes, t)) {
            trippedAt = t;
            break;
        }
    }
    EXPECT_GE(trippedAt, 70.0);
    EXPECT_LE(trippedAt, 72.0);

    for (const auto &limits : {std::pair<qint64, double>{0, 10}, std::pair<qint64, double>{1024, 0}}) {
        AFDownloadRateGuard off(limits.first, limits.second);
        EXPECT_FALSE(off.isTooSlow(0, 0));
        EXPECT_FALSE(off.isTooSlow(0, 1000));
    }
}

} // namespace
