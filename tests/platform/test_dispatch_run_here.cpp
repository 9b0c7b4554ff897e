#include "platform/dispatch.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using platform::DispatchQueue;
using platform::DispatchQueuePtr;
using platform::Semaphore;

namespace {
constexpr auto kBarrierPatience = std::chrono::milliseconds(10000);
} // namespace

// A barrier that may run on the caller does so only on an idle queue of its own, alone on it as any
// barrier: work handed to the queue meanwhile waits for it. On a busy queue it waits its turn behind
// the work before it and holds back the work after it; a global queue hands it to a worker.
TEST(DispatchQueueTest, BarrierRunsOnTheCallerOnlyOnAnIdleQueue)
{
    const auto callerId = std::this_thread::get_id();
    struct Case {
        const char *name;
        DispatchQueuePtr queue;
        bool idleRunsHere;
    };
    const Case cases[] = {
        {"concurrent", DispatchQueue::create(QStringLiteral("com.halvern.test.barrierhere.c"), DispatchQueue::Kind::Concurrent), true},
        {"serial", DispatchQueue::create(QStringLiteral("com.halvern.test.barrierhere.s")), true},
        {"global", DispatchQueue::global(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto &queue = c.queue;

        // Idle: on the caller, labelled with the queue; work added from inside waits for it.
        std::atomic<bool> ranHere{false};
        std::atomic<bool> labelled{false};
        std::atomic<bool> barrierDone{false};
        std::atomic<bool> addedSawBarrierDone{false};
        Semaphore addedRan;
        Semaphore barrierEnded;
        queue->asyncBarrierOrRunHereWhenIdle([&] {
            ranHere = std::this_thread::get_id() == callerId;
            labelled = queue->isCurrent();
            queue->async([&] {
                addedSawBarrierDone = barrierDone.load();
                addedRan.signal();
            });
            std::this_thread::yield();
            barrierDone = true;
            barrierEnded.signal();
        });
        ASSERT_TRUE(barrierEnded.wait(kBarrierPatience));
        ASSERT_TRUE(addedRan.wait(kBarrierPatience));
        EXPECT_EQ(ranHere.load(), c.idleRunsHere);
        EXPECT_TRUE(labelled.load());
        if (!c.idleRunsHere)
            continue;
        EXPECT_TRUE(addedSawBarrierDone.load()) << "work added during the barrier ran beside it";

        // Busy: queued behind the running work, and ahead of the work after it.
        Semaphore gate;
        std::mutex mutex;
        std::vector<int> order;
        queue->async([&] {
            gate.wait(kBarrierPatience);
            std::lock_guard lock(mutex);
            order.push_back(1);
        });
        std::atomic<bool> laterOnCaller{false};
        queue->asyncBarrierOrRunHereWhenIdle([&] {
            laterOnCaller = std::this_thread::get_id() == callerId;
            std::lock_guard lock(mutex);
            order.push_back(2);
        });
        Semaphore after;
        queue->async([&] {
            {
                std::lock_guard lock(mutex);
                order.push_back(3);
            }
            after.signal();
        });
        {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(order.empty()) << "the barrier ran before the work ahead of it";
        }
        gate.signal();
        ASSERT_TRUE(after.wait(kBarrierPatience));
        std::lock_guard lock(mutex);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
        EXPECT_FALSE(laterOnCaller.load());
    }
}
