// A piece of work asked for many times runs once per turn, and no more often than its interval.
#include "platform/coalesced_call.h"

#include "tests/support/main_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(CoalescedCall, ManyRequestsBeforeARunMakeOneRunAndLaterOnesWaitForTheInterval)
{
    int runs = 0;
    QElapsedTimer clock;
    QList<qint64> runTimes;
    platform::CoalescedCall call(150ms, [&] {
        ++runs;
        runTimes << clock.elapsed();
    });
    clock.start();
    for (int i = 0; i < 1000; ++i)
        call.request();
    EXPECT_EQ(runs, 0) << "never within the request";
    EXPECT_TRUE(call.isPending());
    ASSERT_TRUE(tests::spinUntil([&] { return runs == 1; }));

    // Requests right after a run: one more run, the interval after the first.
    call.request();
    call.request();
    ASSERT_TRUE(tests::spinUntil([&] { return runs == 2; }));
    EXPECT_GE(runTimes.at(1) - runTimes.at(0), 140);
    tests::spinFor(200ms);
    EXPECT_EQ(runs, 2) << "nothing asked, nothing run";
    EXPECT_FALSE(call.isPending());
}

TEST(CoalescedCall, TheWorkMayAskForItselfAgain)
{
    int runs = 0;
    platform::CoalescedCall *self = nullptr;
    platform::CoalescedCall call(0ms, [&] {
        if (++runs < 3)
            self->request();
    });
    self = &call;
    call.request();
    ASSERT_TRUE(tests::spinUntil([&] { return runs == 3; }));
    tests::spinFor(50ms);
    EXPECT_EQ(runs, 3);
}
