// The upload engine's waits kept on the main loop's timers: a delayed step and the reminders that
// requests sent close together share. Nothing runs early, everything runs on the main thread,
// once, in order, and reminders due together are served in one turn of the loop.
#include "platform/dispatch.h"
#include "tests/support/main_loop.h"
#include "upload/AFMainLoopTimers.h"

#include <gtest/gtest.h>

#include <QList>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(MainLoopTimersTest, ADelayedStepRunsOnTheMainThreadNoEarlierThanItsDelay)
{
    const struct {
        const char *what;
        bool fromWorker;
        milliseconds delay;
    } rows[] = {
        {"asked on the main thread", false, milliseconds(30)},
        {"asked from another thread", true, milliseconds(30)},
        {"no delay, asked on the main thread", false, milliseconds(0)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        bool ran = false, onMain = false, ranBeforeReturn = false, returned = false;
        Clock::time_point asked, at;
        auto ask = [&] {
            asked = Clock::now();
            afupload::afterOnMain(row.delay, [&] {
                at = Clock::now();
                ran = true;
                onMain = platform::isMainThread();
                ranBeforeReturn = !returned;
            });
        };
        if (row.fromWorker) {
            std::thread worker(ask);
            worker.join();
        } else {
            ask();
        }
        returned = true;
        ASSERT_TRUE(tests::spinUntil([&] { return ran; }));
        EXPECT_TRUE(onMain);
        EXPECT_FALSE(ranBeforeReturn) << "the step waits for the loop even without a delay";
        EXPECT_GE(at - asked, row.delay) << "never early";
    }
}

struct Served {
    int index = 0;
    bool answered = false;
    bool onMain = false;
    Clock::time_point at;
};

TEST(MainLoopTimersTest, EveryReminderIsServedOnceInOrderNeverEarlyWithItsFlagAsItIsThen)
{
    QList<Served> served;
    int next = 0;
    afupload::ReplyReminders reminders(milliseconds(150), milliseconds(20), [&](bool answered) {
        served.append({next++, answered, platform::isMainThread(), Clock::now()});
    });
    // Added a little apart, some answered before their time, one added from another thread.
    const struct {
        bool fromWorker;
        bool answeredBeforeServed;
    } rows[] = {{false, true}, {false, false}, {true, true}, {false, false}, {false, true}};
    QList<Clock::time_point> added;
    QList<std::shared_ptr<std::atomic<bool>>> flags;
    for (const auto &row : rows) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        flags.append(flag);
        added.append(Clock::now());
        if (row.fromWorker) {
            std::thread worker([&] { reminders.add(flag); });
            worker.join();
        } else {
            reminders.add(flag);
        }
        tests::spinFor(milliseconds(15));
    }
    // Normally none is due yet; one served already (a very slow machine) keeps the flag it had.
    const qsizetype servedBeforeTheFlags = served.size();
    for (qsizetype i = 0; i < flags.size(); ++i)
        flags[i]->store(rows[i].answeredBeforeServed);
    ASSERT_TRUE(tests::spinUntil([&] { return served.size() == flags.size(); }));
    tests::spinFor(milliseconds(100));
    ASSERT_EQ(served.size(), flags.size()) << "each reminder once";
    EXPECT_EQ(reminders.waiting(), 0u);
    for (qsizetype i = 0; i < served.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(served[i].index, i);
        EXPECT_TRUE(served[i].onMain);
        EXPECT_EQ(served[i].answered, i >= servedBeforeTheFlags && rows[i].answeredBeforeServed)
            << "the flag as it is when served";
        EXPECT_GE(served[i].at - added[i], milliseconds(150)) << "never early";
    }
}

TEST(MainLoopTimersTest, RemindersDueTogetherAreServedInOneTurnOfTheLoop)
{
    // A step handed to the main queue by the first reminder runs only after the loop's turn that
    // serves it: reminders served in the same turn come before it, later ones after it.
    QList<QString> events;
    bool marked = false;
    afupload::ReplyReminders reminders(milliseconds(30), milliseconds(200), [&](bool) {
        events.append(QStringLiteral("reminder"));
        if (!std::exchange(marked, true))
            platform::runOnMain([&] { events.append(QStringLiteral("next turn")); });
    });
    for (int i = 0; i < 4; ++i) {
        reminders.add(std::make_shared<std::atomic<bool>>(false));
        tests::spinFor(milliseconds(5));
    }
    ASSERT_TRUE(tests::spinUntil([&] { return events.size() == 5; }));
    EXPECT_EQ(events, QList<QString>({QStringLiteral("reminder"), QStringLiteral("reminder"), QStringLiteral("reminder"),
                                      QStringLiteral("reminder"), QStringLiteral("next turn")}));
}

TEST(MainLoopTimersTest, RemindersOfAListThatIsGoneAreNeverServed)
{
    auto served = std::make_shared<int>(0);
    {
        afupload::ReplyReminders reminders(milliseconds(10), milliseconds(0), [served](bool) { ++*served; });
        reminders.add(std::make_shared<std::atomic<bool>>(false));
        EXPECT_EQ(reminders.waiting(), 1u);
    }
    tests::spinFor(milliseconds(60));
    EXPECT_EQ(*served, 0);
}

} // namespace
