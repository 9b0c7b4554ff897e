#include "platform/main_queue_batch.h"

#include "platform/dispatch.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <QString>

#include <mutex>
#include <thread>
#include <vector>

using platform::MainQueueBatch;

namespace {

// What the pieces saw: their names in the order they ran, and whether each ran on the main thread.
struct Journal {
    std::mutex mutex;
    std::vector<QString> order;
    bool allOnMain = true;
    void note(const QString &name)
    {
        std::lock_guard lock(mutex);
        order.push_back(name);
        allOnMain = allOnMain && platform::isMainThread();
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return order.size();
    }
};

} // namespace

// Pieces handed over from a worker while the main thread is busy join one run; pieces handed
// over between runs need one each. Either way they run in order, on the main thread.
TEST(MainQueueBatch, PiecesRunInOrderOnTheMainThreadAndJoinAWaitingRun)
{
    struct Case {
        const char *name;
        int pieces;
        bool mainBusyMeanwhile; // the main thread runs nothing until every piece is handed over
        int expectedPosts;
    };
    const Case cases[] = {
        {"one piece", 1, true, 1},
        {"a burst while the main thread is busy", 5, true, 1},
        {"a burst of many", 200, true, 1},
        {"each piece after the previous ran", 4, false, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        const auto batch = MainQueueBatch::create();
        if (c.mainBusyMeanwhile) {
            std::thread worker([&] {
                for (int i = 0; i < c.pieces; ++i)
                    batch->add([&journal, i] { journal.note(QString::number(i)); });
            });
            worker.join(); // the main thread ran no event meanwhile
        } else {
            for (int i = 0; i < c.pieces; ++i) {
                std::thread worker([&] { batch->add([&journal, i] { journal.note(QString::number(i)); }); });
                worker.join();
                ASSERT_TRUE(tests::spinUntil([&] { return journal.size() == size_t(i + 1); }));
            }
        }
        EXPECT_EQ(journal.size(), 0u + (c.mainBusyMeanwhile ? 0u : size_t(c.pieces))) << "nothing runs inside add()";
        ASSERT_TRUE(tests::spinUntil([&] { return journal.size() == size_t(c.pieces); }));
        std::vector<QString> expected;
        for (int i = 0; i < c.pieces; ++i)
            expected.push_back(QString::number(i));
        EXPECT_EQ(journal.order, expected);
        EXPECT_TRUE(journal.allOnMain);
        EXPECT_EQ(batch->posts(), c.expectedPosts);
    }
}

// A piece that hands over another runs the rest of its own run first; the new piece runs in a
// run of its own, never inside the one that handed it over.
TEST(MainQueueBatch, APieceHandedOverByARunningPieceComesAfterTheRest)
{
    Journal journal;
    const auto batch = MainQueueBatch::create();
    bool insideRun = false;
    bool nestedRanInside = false;
    std::thread worker([&] {
        batch->add([&] {
            insideRun = true;
            journal.note(QStringLiteral("a"));
            batch->add([&] {
                nestedRanInside = insideRun;
                journal.note(QStringLiteral("c"));
            });
        });
        batch->add([&] {
            journal.note(QStringLiteral("b"));
            insideRun = false;
        });
    });
    worker.join();
    ASSERT_TRUE(tests::spinUntil([&] { return journal.size() == 3; }));
    EXPECT_EQ(journal.order, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(nestedRanInside);
    EXPECT_EQ(batch->posts(), 2);
}

// Two threads handing over at once: every piece runs once, each thread's pieces in its order.
TEST(MainQueueBatch, EachThreadsPiecesKeepTheirOrder)
{
    Journal journal;
    const auto batch = MainQueueBatch::create();
    constexpr int kPieces = 500;
    auto handOver = [&](const QString &prefix) {
        for (int i = 0; i < kPieces; ++i)
            batch->add([&journal, prefix, i] { journal.note(prefix + QString::number(i)); });
    };
    std::thread first(handOver, QStringLiteral("a"));
    std::thread second(handOver, QStringLiteral("b"));
    first.join();
    second.join();
    ASSERT_TRUE(tests::spinUntil([&] { return journal.size() == 2 * kPieces; }));
    int nextA = 0, nextB = 0;
    for (const QString &name : journal.order) {
        int &next = name.startsWith(QLatin1Char('a')) ? nextA : nextB;
        EXPECT_EQ(name.mid(1).toInt(), next) << name.toStdString();
        ++next;
    }
    EXPECT_EQ(nextA, kPieces);
    EXPECT_EQ(nextB, kPieces);
    EXPECT_TRUE(journal.allOnMain);
}

TEST(MainQueueBatch, AnEmptyPieceIsIgnored)
{
    const auto batch = MainQueueBatch::create();
    batch->add({});
    EXPECT_EQ(batch->posts(), 0);
    bool ran = false;
    batch->add([&] { ran = true; });
    ASSERT_TRUE(tests::spinUntil([&] { return ran; }));
    EXPECT_EQ(batch->posts(), 1);
}
