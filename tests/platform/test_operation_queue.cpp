/*
 * Exercises an operation queue's scheduling: how many operations run at once, which one starts
 * next, and how cancelling, suspending, dependencies and destruction change that. Tests hold
 * operations at a known point, with a gate, a suspended queue or an operation that finishes only
 * on request, then read counters and let them go. spinUntil waits for a state that must come,
 * while spinFor leaves time for a start that must not. Results are read straight after
 * waitUntilAllOperationsAreFinished(), so completion blocks must have run by then too.
 */
#include "platform/operation_queue.h"

#include "platform/dispatch.h"

#include "tests/support/main_loop.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Operation;
using platform::OperationPtr;
using platform::OperationQueue;
using platform::Semaphore;

namespace {

// Upper bound for waits inside operations, so that a missed cancel or signal ends in a failed
// check and not in a test that hangs.
constexpr auto kPatience = std::chrono::milliseconds(10000);

// An operation that works in small steps until cancelled.
class LoopingOperation : public Operation {
public:
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};

protected:
    void main() override
    {
        started = true;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!isCancelled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // Tells the two ways out of the loop apart: it stays false when the deadline ended the
        // loop without a cancel.
        sawCancel = isCancelled();
    }
};

// Operations that wait on a gate the test opens, counting how many run at once.
struct GatedOperations {
    // Signals are counted, so open() may give more than there are operations waiting; those that
    // start later use up the rest.
    Semaphore gate;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    // The blocks capture this object, so it must outlive the operations it makes. Tests open the
    // gate and wait for the queue before it goes out of scope.
    std::vector<OperationPtr> make(int count)
    {
        std::vector<OperationPtr> operations;
        for (int i = 0; i < count; ++i)
            operations.push_back(Operation::block([this] {
                const int now = ++inFlight;
                // Raises the maximum without a lock. A failed exchange reloads seen, so the loop
                // ends once this value is stored or another thread has stored one as large. With
                // now at 3 and seen at 1, another thread storing 2 causes a retry that stores 3;
                // had it stored 4, the loop would stop.
                for (int seen = maxInFlight.load(); now > seen && !maxInFlight.compare_exchange_weak(seen, now);) {
                }
                // Counted after the maximum is updated, so a test that sees started reach a number
                // also sees the maximum those operations produced.
                ++started;
                // The wait is bounded: an operation whose signal never comes still finishes after
                // kPatience.
                gate.wait(kPatience);
                --inFlight;
                ++finished;
            }));
        return operations;
    }
    void open(int count)
    {
        for (int i = 0; i < count; ++i)
            gate.signal();
    }
};

} // namespace

TEST(OperationQueueTest, RunsAtMostItsWidthAtOnce)
{
    struct Case {
        int width;
        int expectedMax;
        int total;
    };
    // Totals exceed the width where there is one, so some operations have to wait. A width of -1
    // sets no limit, and all 6 run together.
    for (const Case &c : {Case{1, 1, 4}, Case{2, 2, 5}, Case{5, 5, 11}, Case{-1, 6, 6}}) {
        SCOPED_TRACE(c.width);
        OperationQueue queue(QStringLiteral("com.halvern.test.width"), c.width);
        EXPECT_EQ(queue.maxConcurrentOperationCount(), c.width);
        GatedOperations gated;
        for (const auto &operation : gated.make(c.total))
            queue.addOperation(operation);
        ASSERT_TRUE(tests::spinUntil([&] { return gated.started.load() == c.expectedMax; }));
        tests::spinFor(20ms); // room for a faulty queue to start more
        EXPECT_EQ(gated.started.load(), c.expectedMax);
        // The count covers running and waiting operations alike: with width 2 and 5 added, 2 have
        // started and 5 are counted.
        EXPECT_EQ(queue.operationCount(), c.total);
        // One signal for each operation, including those not yet started, so the queue can drain
        // without another call.
        gated.open(c.total);
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(gated.finished.load(), c.total);
        EXPECT_EQ(gated.maxInFlight.load(), c.expectedMax);
        EXPECT_EQ(queue.operationCount(), 0);
    }
}

TEST(OperationQueueTest, WidthChangesTakeEffectAtOnce)
{
    OperationQueue queue(QStringLiteral("com.halvern.test.resize"), 1);
    GatedOperations gated;
    for (const auto &operation : gated.make(6))
        queue.addOperation(operation);
    ASSERT_TRUE(tests::spinUntil([&] { return gated.started.load() == 1; }));
    tests::spinFor(20ms);
    EXPECT_EQ(gated.started.load(), 1);
    EXPECT_EQ(queue.operationCount(), 6);

    // Nothing has finished yet, so the two further starts can come only from the wider limit, not
    // from a freed slot.
    queue.setMaxConcurrentOperationCount(3);
    ASSERT_TRUE(tests::spinUntil([&] { return gated.started.load() == 3; }));
    tests::spinFor(20ms);
    EXPECT_EQ(gated.started.load(), 3);

    // Narrowing leaves running operations alone and starts nothing until below the new width.
    queue.setMaxConcurrentOperationCount(1);
    // Two of the three running operations end and one goes on. That one fills the new width of 1,
    // so the started count must stay at 3.
    gated.open(2);
    ASSERT_TRUE(tests::spinUntil([&] { return gated.finished.load() == 2; }));
    tests::spinFor(20ms);
    EXPECT_EQ(gated.started.load(), 3);
    // The third ends, nothing is running, and exactly one of the waiting three may start: 3 + 1 =
    // 4.
    gated.open(1);
    ASSERT_TRUE(tests::spinUntil([&] { return gated.started.load() == 4; }));
    tests::spinFor(20ms);
    EXPECT_EQ(gated.started.load(), 4);
    // Six operations need six signals; three have been given, and these are for the rest.
    gated.open(3);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(gated.finished.load(), 6);
}

TEST(OperationQueueTest, RunsOperationsInTheOrderAdded)
{
    // The width of 1 makes the order testable. With more, two operations could reach the lock in
    // either order even if they were started correctly.
    OperationQueue queue(QStringLiteral("com.halvern.test.order"), 1);
    std::vector<int> order;
    std::mutex mutex;
    for (int i = 0; i < 100; ++i)
        queue.addOperation([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[i], i);
}

TEST(OperationQueueTest, CancelAllStopsQueuedOperationsAndFlagsRunningOnes)
{
    OperationQueue queue(QStringLiteral("com.halvern.test.cancel"), 1);
    auto running = std::make_shared<LoopingOperation>();
    std::atomic<int> completions{0};
    // Counts completions of the cancelled waiting operations as well as the running one, since a
    // completion block is due however an operation ends: 1 + 4 = 5.
    running->setCompletionBlock([&] { ++completions; });
    queue.addOperation(running);
    std::atomic<int> queuedMainRan{0};
    std::vector<OperationPtr> queued;
    for (int i = 0; i < 4; ++i) {
        queued.push_back(Operation::block([&] { ++queuedMainRan; }));
        queued.back()->setCompletionBlock([&] { ++completions; });
        queue.addOperation(queued.back());
    }
    // The cancel must find this operation running. If it were still waiting, main() would not run
    // and sawCancel would stay false.
    ASSERT_TRUE(tests::spinUntil([&] { return running->started.load(); }));
    EXPECT_TRUE(running->isExecuting());
    EXPECT_EQ(queue.operationCount(), 5);

    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(running->sawCancel.load());
    EXPECT_TRUE(running->isFinished());
    EXPECT_EQ(queuedMainRan.load(), 0);
    for (const auto &operation : queued) {
        // An operation cancelled before its start ends up both cancelled and finished, though its
        // block never ran. Anything waiting for it to finish is therefore released.
        EXPECT_TRUE(operation->isCancelled());
        EXPECT_TRUE(operation->isFinished());
        EXPECT_FALSE(operation->isExecuting());
    }
    EXPECT_EQ(completions.load(), 5);
    EXPECT_EQ(queue.operationCount(), 0);

    // The queue goes on working afterwards.
    std::atomic<bool> later{false};
    // Cancelling applies to the operations held at that moment and leaves no mark on the queue, so
    // a later one runs normally.
    queue.addOperation([&] { later = true; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(later.load());
}

TEST(OperationQueueTest, CancelledQueuedOperationNeverRuns)
{
    OperationQueue queue(QStringLiteral("com.halvern.test.cancel-one"), 1);
    GatedOperations gated;
    auto first = gated.make(1).front();
    std::atomic<int> ran{0};
    // The different amounts show who ran: 1 means only the survivor, 101 would mean the victim ran
    // too.
    auto victim = Operation::block([&] { ran += 100; });
    auto survivor = Operation::block([&] { ran += 1; });
    queue.addOperation(first);
    queue.addOperation(victim);
    queue.addOperation(survivor);
    ASSERT_TRUE(tests::spinUntil([&] { return gated.started.load() == 1; }));
    victim->cancel();
    // The only slot is still held by the gated operation, so the victim has to finish without
    // waiting for a turn. What remains is the gated one and the survivor.
    EXPECT_TRUE(tests::spinUntil([&] { return victim->isFinished(); })) << "a cancelled operation lingers";
    EXPECT_EQ(queue.operationCount(), 2);
    gated.open(1);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 1);
}

TEST(OperationQueueTest, SuspendedQueueStartsNothingNew)
{
    OperationQueue queue(QStringLiteral("com.halvern.test.suspend"), 2);
    // Set before anything is added, so no operation can slip in ahead of the suspension.
    queue.setSuspended(true);
    EXPECT_TRUE(queue.isSuspended());
    GatedOperations gated;
    for (const auto &operation : gated.make(3))
        queue.addOperation(operation);
    tests::spinFor(30ms);
    EXPECT_EQ(gated.started.load(), 0);
    EXPECT_EQ(queue.operationCount(), 3);

    queue.setSuspended(false);
    ASSERT_TRUE(tests::spinUntil([&] { return gated.started.load() == 2; }));

    // Suspending while operations run lets them finish but starts no more.
    queue.setSuspended(true);
    // Both slots become free while the queue is suspended. The third operation stays waiting,
    // hence 2 started and 1 still counted.
    gated.open(2);
    ASSERT_TRUE(tests::spinUntil([&] { return gated.finished.load() == 2; }));
    tests::spinFor(30ms);
    EXPECT_EQ(gated.started.load(), 2);
    EXPECT_EQ(queue.operationCount(), 1);

    queue.setSuspended(false);
    gated.open(1);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(gated.finished.load(), 3);
}

TEST(OperationQueueTest, MainQueueRunsOneAtATimeOnTheMainThread)
{
    OperationQueue *main = OperationQueue::mainQueue();
    ASSERT_EQ(main, OperationQueue::mainQueue());
    // The main queue keeps its width of 1 whatever it is given.
    main->setMaxConcurrentOperationCount(4);
    EXPECT_EQ(main->maxConcurrentOperationCount(), 1);

    constexpr int kCount = 20;
    // A plain vector is enough as long as the operations all run on the main thread, where it is
    // also read; offMain reports it if one does not.
    std::vector<int> order;
    std::atomic<int> offMain{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::thread adder([&] {
        for (int i = 0; i < kCount; ++i)
            main->addOperation([&, i] {
                // The load and the store are separate steps, which would lose updates between
                // threads. Here a second operation could only come in through the nested event
                // loop below, on the same thread.
                maxInFlight = std::max(maxInFlight.load(), ++inFlight);
                if (!platform::isMainThread())
                    ++offMain;
                order.push_back(i);
                // A nested event loop must not start the next operation early.
                tests::spinFor(1ms);
                --inFlight;
            });
    });
    // The join blocks the main thread without running events, so the operations pile up and have
    // to be run one after another by the wait that follows.
    adder.join();
    main->waitUntilAllOperationsAreFinished(); // spins the event loop on the main thread
    ASSERT_EQ(order.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(maxInFlight.load(), 1);
}

TEST(OperationQueueTest, DependenciesHoldBackOnlyTheirDependants)
{
    OperationQueue producers(QStringLiteral("com.halvern.test.producers"), 1);
    OperationQueue consumers(QStringLiteral("com.halvern.test.consumers"), 4);
    // Holds the producer back, so the consumer can be observed waiting although its own queue has
    // four free slots.
    producers.setSuspended(true);

    std::atomic<bool> producerDone{false}, consumerSawProducer{false}, independentRan{false};
    auto producer = Operation::block([&] { producerDone = true; });
    auto consumer = Operation::block([&] { consumerSawProducer = producerDone.load(); });
    consumer->addDependency(producer);
    // A dependency counts as soon as it is added, before either operation is in a queue, and it
    // reaches across queues.
    EXPECT_FALSE(consumer->isReady());

    consumers.addOperation(consumer);
    // Added after the blocked consumer, yet it must run first: an operation that is not ready may
    // not hold up those behind it.
    consumers.addOperation([&] { independentRan = true; });
    producers.addOperation(producer);
    ASSERT_TRUE(tests::spinUntil([&] { return independentRan.load(); }));
    tests::spinFor(20ms);
    EXPECT_FALSE(consumer->isFinished());

    producers.setSuspended(false);
    ASSERT_TRUE(tests::spinUntil([&] { return consumer->isFinished(); }));
    // The consumer copied the flag while running, so true proves that the producer's block had
    // ended before the consumer began.
    EXPECT_TRUE(consumerSawProducer.load());
    EXPECT_TRUE(consumer->isReady());
}

TEST(OperationQueueTest, DestroyingTheQueueCancelsAndWaits)
{
    // The test keeps its own references, so the states can still be read once the queue is
    // destroyed.
    auto running = std::make_shared<LoopingOperation>();
    auto queued = Operation::block([] {});
    {
        OperationQueue queue(QStringLiteral("com.halvern.test.destroy"), 1);
        queue.addOperation(running);
        queue.addOperation(queued);
        // Makes sure one operation is running and one is waiting when the scope ends. The
        // destructor has to cancel both and return only when they are finished, which the checks
        // after the scope read without waiting.
        ASSERT_TRUE(tests::spinUntil([&] { return running->started.load(); }));
    }
    EXPECT_TRUE(running->isFinished());
    EXPECT_TRUE(running->sawCancel.load());
    EXPECT_TRUE(queued->isCancelled());
    EXPECT_TRUE(queued->isFinished());
}

TEST(OperationQueueTest, WaitingFromInsideAnOperationDoesNotDeadlock)
{
    OperationQueue queue(QStringLiteral("com.halvern.test.self-wait"), 2);
    std::atomic<bool> returned{false};
    queue.addOperation([&] {
        // The calling operation is itself unfinished, so a wait that included it would never end.
        // The call has to return although its caller is still in the queue.
        queue.waitUntilAllOperationsAreFinished();
        returned = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return returned.load(); }));
    queue.waitUntilAllOperationsAreFinished();

    // An operation joins one queue once.
    std::atomic<int> runs{0};
    auto operation = Operation::block([&] { ++runs; });
    queue.addOperation(operation);
    queue.addOperation(operation);
    // Ensures the third add meets a finished operation, while the second may meet it waiting,
    // running or finished. In each case the add is ignored and the block runs once.
    operation->waitUntilFinished();
    queue.addOperation(operation);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(runs.load(), 1);
}

TEST(OperationQueueTest, HigherQueuePriorityStartsFirstAndEqualsKeepTheirOrder)
{
    struct Case {
        const char *name;
        // Listed in the order of adding; expectedOrder holds indexes into this list, not
        // priorities.
        std::vector<int> priorities;
        std::vector<int> expectedOrder;
    };
    // In "mixed" the high one at index 3 goes first, then the normal ones at 1 and 4, then the low
    // ones at 0 and 2. In "any integer" the values 100, 7, -1 and -100 sit at indexes 3, 1, 2 and
    // 0.
    const std::vector<Case> cases = {
        {"mixed", {Operation::QueuePriorityLow, Operation::QueuePriorityNormal, Operation::QueuePriorityLow,
                   Operation::QueuePriorityHigh, Operation::QueuePriorityNormal},
         {3, 1, 4, 0, 2}},
        {"all equal", {0, 0, 0, 0}, {0, 1, 2, 3}},
        {"any integer", {-100, 7, -1, 100}, {3, 1, 2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OperationQueue queue(QStringLiteral("com.halvern.test.priority"), 1);
        // All operations must be waiting before the first choice is made. Otherwise index 0 could
        // start while it was the only one there, whatever its priority.
        queue.setSuspended(true);
        std::vector<int> order;
        std::mutex mutex;
        for (int i = 0; i < static_cast<int>(c.priorities.size()); ++i) {
            OperationPtr operation = Operation::block([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
            });
            operation->setQueuePriority(c.priorities[i]);
            queue.addOperation(operation);
        }
        queue.setSuspended(false);
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(order, c.expectedOrder);
    }
}

TEST(OperationQueueTest, PriorityChangedWhileWaitingCountsAtTheNextStart)
{
    OperationQueue queue(QStringLiteral("com.halvern.test.repriority"), 1);
    queue.setSuspended(true);
    std::vector<int> order;
    std::mutex mutex;
    std::vector<OperationPtr> operations;
    for (int i = 0; i < 3; ++i) {
        operations.push_back(Operation::block([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        }));
        queue.addOperation(operations.back());
    }
    // Changed after the operation joined the queue, so a place fixed at adding time would give 0,
    // 1, 2. The other two keep equal priorities and their order.
    operations[2]->setQueuePriority(Operation::QueuePriorityVeryHigh);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
}

TEST(OperationQueueTest, QualityOfServiceChoosesThePoolPriority)
{
    struct Case {
        OperationQueue::QualityOfService quality;
        QString label;
    };
    const std::vector<Case> cases = {
        {OperationQueue::QualityOfService::UserInitiated, QStringLiteral("com.halvern.global.high")},
        {OperationQueue::QualityOfService::Default, QStringLiteral("com.halvern.global.default")},
        {OperationQueue::QualityOfService::Utility, QStringLiteral("com.halvern.global.low")},
        {OperationQueue::QualityOfService::Background, QStringLiteral("com.halvern.global.background")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        OperationQueue queue(QStringLiteral("com.halvern.test.qos"), 2);
        queue.setQualityOfService(c.quality);
        EXPECT_EQ(queue.qualityOfService(), c.quality);
        QString seen;
        // Reads the label from inside the operation: it names the global queue that lends the
        // thread, not the operation queue's own label.
        queue.addOperation([&] { seen = platform::currentQueueLabel(); });
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(seen, c.label);
    }
}

namespace {

// Completes when the test (or a cancel) says so, from whatever thread; counts what reached it.
class ManualAsyncOperation : public platform::AsynchronousOperation {
public:
    std::atomic<int> mainRuns{0};
    std::atomic<int> cancels{0};
    // Without this a cancel is only counted, and the operation goes on executing until complete()
    // is called. Set both flags before the operation starts, since they are plain bools read by
    // whichever thread runs it.
    bool completeOnCancel = false;
    bool completeInsideMain = false;

    void complete() { completeOperation(); }

protected:
    void main() override
    {
        ++mainRuns;
        // Covers completion that arrives before main() has returned, as when the result is
        // available at once.
        if (completeInsideMain)
            completeOperation();
    }
    void didCancel() override
    {
        ++cancels;
        if (completeOnCancel)
            completeOperation();
    }
};

} // namespace

TEST(OperationQueueTest, AsynchronousOperationHoldsItsSlotUntilItCompletes)
{
    OperationQueue queue(QStringLiteral("com.halvern.test.async"), 1);
    auto first = std::make_shared<ManualAsyncOperation>();
    std::atomic<int> completions{0};
    first->setCompletionBlock([&] { ++completions; });
    std::atomic<bool> secondRan{false};
    queue.addOperation(first);
    // Needs the only slot, so it shows when the first operation gives that slot up.
    queue.addOperation([&] { secondRan = true; });

    ASSERT_TRUE(tests::spinUntil([&] { return first->mainRuns.load() == 1; }));
    EXPECT_TRUE(first->isExecuting());
    EXPECT_FALSE(first->isFinished());
    EXPECT_FALSE(secondRan.load()) << "main() returning must not free the slot";
    EXPECT_EQ(queue.operationCount(), 2);

    // Completion from another thread, twice: it counts once.
    std::thread([&] {
        first->complete();
        first->complete();
    }).join();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(first->isFinished());
    EXPECT_FALSE(first->isExecuting());
    EXPECT_TRUE(secondRan.load());
    // The second complete() must not run the completion block again.
    EXPECT_EQ(completions.load(), 1);
}

TEST(OperationQueueTest, AsynchronousOperationCancelReachesItOnceWhileExecuting)
{
    struct Case {
        const char *name;
        bool cancelAll; // through the queue rather than the operation
    };
    for (const Case c : {Case{"operation", false}, Case{"queue", true}}) {
        SCOPED_TRACE(c.name);
        OperationQueue queue(QStringLiteral("com.halvern.test.async-cancel"), 2);
        auto executing = std::make_shared<ManualAsyncOperation>();
        executing->completeOnCancel = true;
        auto waiting = std::make_shared<ManualAsyncOperation>();
        waiting->completeOnCancel = true; // should it wrongly start, the test still ends
        // With a width of 2 there is a free slot, so it is the dependency alone that keeps this
        // operation from starting.
        waiting->addDependency(executing);
        queue.addOperation(executing);
        queue.addOperation(waiting);
        ASSERT_TRUE(tests::spinUntil([&] { return executing->mainRuns.load() == 1; }));

        if (c.cancelAll) {
            // Here the queue has to handle the order itself: cancelling the executing operation
            // completes it and makes the waiting one ready, yet that one must not start.
            queue.cancelAllOperations();
        } else {
            waiting->cancel(); // first: the executing one's completion makes it ready
            executing->cancel();
            // A repeated cancel must not call didCancel() again, so cancels stays at 1.
            executing->cancel();
        }
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(executing->cancels.load(), 1);
        EXPECT_TRUE(executing->isFinished());
        // Cancelled before it started: never runs, never told, still finished.
        EXPECT_EQ(waiting->mainRuns.load(), 0);
        EXPECT_EQ(waiting->cancels.load(), 0);
        EXPECT_TRUE(waiting->isFinished());
    }
}

TEST(OperationQueueTest, OperationsAreFoundByName)
{
    OperationQueue queue(QStringLiteral("com.halvern.test.names"), 1);
    auto running = std::make_shared<ManualAsyncOperation>();
    running->setName(QStringLiteral("task-1"));
    auto queued = std::make_shared<ManualAsyncOperation>();
    queued->setName(QStringLiteral("task-2"));
    queue.addOperation(running);
    queue.addOperation(queued);
    ASSERT_TRUE(tests::spinUntil([&] { return running->mainRuns.load() == 1; }));

    QStringList names;
    for (const auto &operation : queue.operations())
        names << operation->name();
    // The running operation is still listed, and the names come in the order of adding.
    EXPECT_EQ(names, (QStringList{QStringLiteral("task-1"), QStringLiteral("task-2")}));

    for (const auto &operation : queue.operations())
        if (operation->name() == QStringLiteral("task-2"))
            operation->cancel();
    // The cancelled operation leaves the list while the other still holds the only slot.
    EXPECT_TRUE(tests::spinUntil([&] { return queue.operations().size() == 1; }));
    running->complete();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(queue.operations().empty());
    EXPECT_EQ(queued->mainRuns.load(), 0);
}

TEST(OperationQueueTest, StartRunsAnOperationOutsideAQueueOnce)
{
    auto synchronous = Operation::block([] {});
    synchronous->start();
    // No wait comes before this check: start() runs a block operation to its end before it
    // returns.
    EXPECT_TRUE(synchronous->isFinished());

    auto immediate = std::make_shared<ManualAsyncOperation>();
    // The completion comes from inside main(), so this one is finished when start() returns,
    // unlike the next, which stays executing until complete().
    immediate->completeInsideMain = true;
    immediate->start();
    EXPECT_TRUE(immediate->isFinished());

    auto later = std::make_shared<ManualAsyncOperation>();
    later->start();
    // A second start() on an executing operation does nothing, so main() has run once.
    later->start();
    EXPECT_EQ(later->mainRuns.load(), 1);
    EXPECT_TRUE(later->isExecuting());
    later->complete();
    EXPECT_TRUE(later->isFinished());

    // A started operation does not join a queue afterwards.
    OperationQueue queue(QStringLiteral("com.halvern.test.started"), 1);
    auto cancelledFirst = std::make_shared<ManualAsyncOperation>();
    cancelledFirst->cancel();
    // After a cancel, start() skips main() and goes straight to finished.
    cancelledFirst->start();
    EXPECT_EQ(cancelledFirst->mainRuns.load(), 0);
    EXPECT_TRUE(cancelledFirst->isFinished());
    queue.addOperation(cancelledFirst);
    // The refused operation is not even counted, so it cannot hold up a later wait on the queue.
    EXPECT_EQ(queue.operationCount(), 0);
}
