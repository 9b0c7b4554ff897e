#include "platform/dispatch_inbox.h"

#include "platform/dispatch.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using platform::WorkInbox;

namespace {

// A receiver that hands its events to its inbox, as the session engine does.
class Receiver : public QObject {
public:
    Receiver() : inbox(this) {}
    bool event(QEvent *event) override { return inbox.handle(event) || QObject::event(event); }
    WorkInbox inbox;
};

// What ran, in order, and whether all of it ran on the expected thread.
struct Journal {
    std::mutex mutex;
    std::vector<int> order;
    bool onThread = true;
    void note(int piece, const QThread *expected)
    {
        std::lock_guard lock(mutex);
        order.push_back(piece);
        onThread = onThread && QThread::currentThread() == expected;
    }
    std::vector<int> snapshot()
    {
        std::lock_guard lock(mutex);
        return order;
    }
};

std::vector<int> upTo(int count)
{
    std::vector<int> all;
    for (int i = 1; i <= count; ++i)
        all.push_back(i);
    return all;
}

} // namespace

// Bursts handed over while the receiver's thread is busy join one turn; pieces handed over after
// the previous turn has run need a turn each. Either way every piece runs once, in order, on the
// receiver's thread.
TEST(WorkInbox, PiecesHandedOverWhileATurnWaitsJoinIt)
{
    struct Case {
        const char *name;
        std::vector<int> bursts; // pieces handed over together, the loop turning between bursts
        int expectedPosts;
    };
    const Case cases[] = {
        {"one piece", {1}, 1},
        {"a burst of five", {5}, 1},
        {"three single pieces, the loop turning between them", {1, 1, 1}, 3},
        {"two bursts", {4, 3}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        Journal journal;
        int next = 0;
        for (int burst : c.bursts) {
            // Handed over from another thread while the main thread waits for it (so it is busy).
            std::thread sender([&] {
                for (int i = 0; i < burst; ++i) {
                    const int piece = ++next;
                    receiver.inbox.add([&journal, piece, thread = receiver.thread()] { journal.note(piece, thread); });
                }
            });
            sender.join();
            EXPECT_TRUE(journal.snapshot().size() < size_t(next)) << "a piece ran inside add()";
            ASSERT_TRUE(tests::spinUntil([&] { return journal.snapshot().size() == size_t(next); }));
        }
        EXPECT_EQ(journal.snapshot(), upTo(next));
        EXPECT_TRUE(journal.onThread);
        EXPECT_EQ(receiver.inbox.posts(), c.expectedPosts);
    }
}

// Work a turn adds joins that turn for a few rounds, then lets the rest of the event queue in:
// an event posted to the receiver before the chain began runs before the chain's later pieces.
TEST(WorkInbox, WorkAddedByRunningWorkJoinsTheTurnForAFewRounds)
{
    struct Case {
        int chain;
        int expectedPosts;
    };
    constexpr int rounds = WorkInbox::kRoundsPerTurn;
    const Case cases[] = {{1, 1}, {rounds, 1}, {rounds + 1, 2}, {3 * rounds, 3}, {3 * rounds + 1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chain);
        Receiver receiver;
        Journal journal;
        int otherEventAt = -1; // pieces run when the other event came
        std::function<void(int)> link = [&](int piece) {
            journal.note(piece, receiver.thread());
            if (piece < c.chain)
                receiver.inbox.add([&link, piece] { link(piece + 1); });
        };
        receiver.inbox.add([&link] { link(1); });
        QMetaObject::invokeMethod(&receiver, [&] { otherEventAt = int(journal.snapshot().size()); }, Qt::QueuedConnection);
        ASSERT_TRUE(tests::spinUntil([&] { return journal.snapshot().size() == size_t(c.chain) && otherEventAt >= 0; }));
        EXPECT_EQ(journal.snapshot(), upTo(c.chain));
        EXPECT_EQ(receiver.inbox.posts(), c.expectedPosts);
        EXPECT_EQ(otherEventAt, std::min(c.chain, rounds)) << "the other event waited for the whole chain, or cut in early";
    }
}

// A receiver on another thread runs its pieces there, in the order each thread handed them over,
// however many threads hand pieces over at once; all that comes while a piece runs there goes with
// its turn.
TEST(WorkInbox, PiecesFromManyThreadsRunOnTheReceiversThreadInOrder)
{
    QThread thread;
    thread.start();
    auto *receiver = new Receiver;
    receiver->moveToThread(&thread);
    constexpr int senders = 4;
    constexpr int perSender = 500;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(senders);
    bool onThread = true;
    platform::Semaphore started;
    platform::Semaphore release;
    receiver->inbox.add([&] {
        started.signal();
        release.wait();
    });
    ASSERT_TRUE(started.wait(std::chrono::seconds(10)));
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back([&, s] {
            for (int i = 0; i < perSender; ++i)
                receiver->inbox.add([&, s, i] {
                    std::lock_guard lock(mutex);
                    seen[size_t(s)].push_back(i);
                    onThread = onThread && QThread::currentThread() == &thread;
                });
        });
    for (auto &t : threads)
        t.join();
    release.signal();
    ASSERT_TRUE(tests::spinUntil([&] {
        std::lock_guard lock(mutex);
        size_t total = 0;
        for (const auto &list : seen)
            total += list.size();
        return total == size_t(senders * perSender);
    }));
    std::lock_guard lock(mutex);
    for (const auto &list : seen) {
        std::vector<int> expected;
        for (int i = 0; i < perSender; ++i)
            expected.push_back(i);
        EXPECT_EQ(list, expected);
    }
    EXPECT_TRUE(onThread);
    EXPECT_EQ(receiver->inbox.posts(), 1);
    // Let go of on its own thread, after what was read of it here (the inbox orders the two).
    std::atomic<bool> letGo{false};
    receiver->inbox.add([receiver, &letGo] {
        receiver->deleteLater();
        letGo = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return letGo.load(); }));
    thread.quit();
    thread.wait();
}

// Work still waiting when the receiver goes never runs, and what it captured is let go.
TEST(WorkInbox, WaitingWorkGoesUnrunWithItsReceiver)
{
    auto captured = std::make_shared<int>(7);
    bool ran = false;
    auto *receiver = new Receiver;
    receiver->inbox.add([&ran, captured] { ran = true; });
    receiver->inbox.add([&ran, captured] { ran = true; });
    EXPECT_EQ(captured.use_count(), 3);
    delete receiver;
    EXPECT_EQ(captured.use_count(), 1);
    bool later = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { later = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(tests::spinUntil([&] { return later; }));
    EXPECT_FALSE(ran);
}
