/*
 * Exercises the dispatch layer (serial, concurrent, global and main queues, barriers, semaphores,
 * once flags and timers) by making its scheduling visible from outside. Work handed to a queue
 * records what it saw in atomics or in mutex-guarded containers, and the test thread compares the
 * records once the work has reported its end. Semaphores act as gates that hold work at a chosen
 * point, and a rendezvous proves that several pieces ran at once. The test thread is also the main
 * thread, so it waits with `spinUntil` or `spinFor` wherever main queue work has to run meanwhile.
 * Short fixed spins give work that must not run a chance to show itself.
 */
#include "platform/dispatch.h"

#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::DispatchQueue;
using platform::DispatchQueuePtr;
using platform::DispatchTimer;
using platform::Semaphore;

namespace {

// Upper bound for waits that should succeed. Work that never gets its signal gives up after ten
// seconds, so a broken queue shows up as a failed expectation and not as a hung test run.
constexpr auto kPatience = std::chrono::milliseconds(10000);

// Lets `parties` threads meet; arrive() says whether all of them were there within the patience,
// which proves they ran at the same time.
class Rendezvous {
public:
    // The count only grows and is never reset, so one object serves one meeting. The barrier test
    // needs two of them for that reason.
    explicit Rendezvous(int parties) : parties_(parties) {}
    bool arrive()
    {
        // Declared before the lock, so it is destroyed after it: the scope covers taking the mutex
        // as well as the whole wait.
        platform::BlockingWaitScope blocking;
        std::unique_lock lock(mutex_);
        // With three parties the first two arrivals wait at counts 1 and 2. The third makes it 3,
        // wakes them, and passes its own wait at once because the predicate already holds.
        if (++arrived_ >= parties_)
            cv_.notify_all();
        // The wait releases the mutex, which is what lets the other parties in to raise the count.
        // On timeout it returns the predicate's value, so a meeting that never filled up gives
        // false.
        return cv_.wait_for(lock, kPatience, [this] { return arrived_ >= parties_; });
    }
    int arrived() const
    {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    const int parties_;
    // Mutable so that the const `arrived()` can lock it while other threads are still arriving.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int arrived_ = 0;
};

} // namespace

// Four threads feed one serial queue at the same time. Order is checked per submitter only, since
// how the four streams interleave is up to the scheduler.
TEST(DispatchQueueTest, SerialQueueKeepsEachSubmittersOrderAndRunsOneAtATime)
{
    auto queue = DispatchQueue::create(QStringLiteral("com.halvern.test.serial"));
    constexpr int kThreads = 4;
    constexpr int kItems = 300;
    std::mutex mutex;
    std::map<int, std::vector<int>> seen;
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};

    auto record = [&](int thread, int item) {
        const int now = ++inFlight;
        maxInFlight.store(std::max(maxInFlight.load(), now));
        {
            // The queue alone should keep these calls apart, but the lock keeps the map intact
            // even if it does not, so overlap is reported by `maxInFlight` and not by a corrupted
            // container.
            std::lock_guard lock(mutex);
            seen[thread].push_back(item);
        }
        // Gives up the processor while `inFlight` is still raised, which widens the window in
        // which a second item could overlap this one.
        std::this_thread::yield();
        --inFlight;
    };

    std::vector<std::thread> submitters;
    for (int thread = 0; thread < kThreads; ++thread) {
        submitters.emplace_back([&, thread] {
            for (int item = 0; item < kItems; ++item) {
                // Items 49, 99 and so on up to 299 go through `sync`, six per thread. Mixing the
                // two calls checks that a `sync` neither overtakes the asynchronous items its
                // thread queued before it nor is overtaken by those after it.
                if (item % 50 == 49)
                    queue->sync([&, thread, item] { record(thread, item); });
                else
                    queue->async([&, thread, item] { record(thread, item); });
            }
        });
    }
    for (auto &submitter : submitters)
        submitter.join();
    queue->sync([] {}); // everything submitted before has run

    EXPECT_EQ(maxInFlight.load(), 1);
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), size_t(kThreads));
    for (const auto &[thread, items] : seen) {
        SCOPED_TRACE(thread);
        ASSERT_EQ(items.size(), size_t(kItems));
        for (int item = 0; item < kItems; ++item)
            ASSERT_EQ(items[item], item);
    }
}

TEST(DispatchQueueTest, ConcurrentQueueRunsWorkInParallel)
{
    // A queue created as concurrent and the shared global queue have to pass the same check.
    for (auto queue : {DispatchQueue::create(QStringLiteral("com.halvern.test.concurrent"), DispatchQueue::Kind::Concurrent),
                       DispatchQueue::global()}) {
        SCOPED_TRACE(queue->label().toStdString());
        constexpr int kParties = 4;
        // Shared and captured by value, because after a failed wait some of the work may still sit
        // in `arrive()` when this iteration has ended.
        auto rendezvous = std::make_shared<Rendezvous>(kParties);
        auto met = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < kParties; ++i)
            queue->async([rendezvous, met] {
                if (rendezvous->arrive())
                    ++*met;
            });
        // `met` reaches four only if all four closures were inside `arrive()` together. A queue
        // running them one by one would leave the first waiting until its patience ran out.
        EXPECT_TRUE(tests::spinUntil([&] { return met->load() == kParties; }));
    }
}

// Readers before a barrier finish before it starts; the barrier runs alone; readers after it
// start only once it has finished, and overlap each other again.
TEST(DispatchQueueTest, BarrierWaitsForEarlierWorkAndHoldsBackLaterWork)
{
    // Both forms must order the work alike. They differ in which thread submits the barrier, and
    // so in when the later readers can be submitted.
    for (const bool syncBarrier : {false, true}) {
        SCOPED_TRACE(syncBarrier ? "syncBarrier" : "asyncBarrier");
        auto queue = DispatchQueue::create(QStringLiteral("com.halvern.test.rw"), DispatchQueue::Kind::Concurrent);
        constexpr int kReaders = 3;
        Rendezvous before(kReaders);
        Rendezvous after(kReaders);
        // Both gates start closed. `gateBefore` keeps the early readers unfinished and
        // `gateBarrier` keeps the barrier running while the test looks for work that started too
        // soon.
        Semaphore gateBefore;
        Semaphore gateBarrier;
        std::atomic<int> beforeMet{0}, beforeFinished{0}, afterStarted{0}, afterMet{0}, afterFinished{0};
        std::atomic<int> afterSawBarrierFinished{0};
        std::atomic<bool> barrierStarted{false}, barrierFinished{false}, barrierRanAlone{false};

        for (int i = 0; i < kReaders; ++i)
            queue->async([&] {
                if (before.arrive())
                    ++beforeMet;
                gateBefore.wait(kPatience);
                ++beforeFinished;
            });
        // The barrier is submitted only once all early readers are running, so it meets work in
        // progress and not merely queued work.
        ASSERT_TRUE(tests::spinUntil([&] { return before.arrived() == kReaders; }));

        auto barrier = [&] {
            // Sampled as the barrier's first step: all three early readers must be done and no
            // later one begun. Taken any later, the sample would not show the state at its start.
            barrierRanAlone = beforeFinished.load() == kReaders && afterStarted.load() == 0;
            barrierStarted = true;
            gateBarrier.wait(kPatience);
            barrierFinished = true;
        };
        auto submitAfterReaders = [&] {
            for (int i = 0; i < kReaders; ++i)
                queue->async([&] {
                    // Counted before anything else, so that a reader let in too early is noticed
                    // even if it then blocks in the rendezvous.
                    ++afterStarted;
                    if (barrierFinished.load())
                        ++afterSawBarrierFinished;
                    if (after.arrive())
                        ++afterMet;
                    ++afterFinished;
                });
        };
        if (syncBarrier) {
            // `syncBarrier` blocks its caller, so a worker makes the call and leaves this thread
            // free to open the gates. This thread cannot tell when that barrier has been queued,
            // so the later readers are held back until it has started; sent now, they could get in
            // ahead of it.
            DispatchQueue::global()->async([&] { queue->syncBarrier(barrier); });
        } else {
            queue->asyncBarrier(barrier);
            submitAfterReaders();
        }

        tests::spinFor(30ms);
        EXPECT_FALSE(barrierStarted.load()) << "the barrier started while earlier readers ran";
        EXPECT_EQ(afterStarted.load(), 0);

        // One signal per reader, since each successful wait uses one up.
        for (int i = 0; i < kReaders; ++i)
            gateBefore.signal();
        ASSERT_TRUE(tests::spinUntil([&] { return barrierStarted.load(); }));
        if (syncBarrier)
            submitAfterReaders();
        tests::spinFor(30ms);
        EXPECT_EQ(afterStarted.load(), 0) << "a later reader started while the barrier ran";

        gateBarrier.signal();
        // Waiting for the last reader also protects the locals of this iteration, which the
        // readers hold by reference.
        ASSERT_TRUE(tests::spinUntil([&] { return afterFinished.load() == kReaders; }));
        EXPECT_EQ(beforeMet.load(), kReaders);
        EXPECT_TRUE(barrierRanAlone.load());
        // Each later reader looked at `barrierFinished` as it started, so a full count means none
        // began before the barrier's end.
        EXPECT_EQ(afterSawBarrierFinished.load(), kReaders);
        EXPECT_EQ(afterMet.load(), kReaders);
    }
}

TEST(DispatchQueueTest, MainQueueWorkFromAWorkerRunsOnTheMainThread)
{
    // The rest of the test relies on this: work for the main queue runs while this thread spins
    // below.
    ASSERT_TRUE(platform::isMainThread());
    std::atomic<bool> asyncRan{false}, asyncOnMain{false}, syncOnMain{false}, syncReturned{false};
    QString labelOnMain;
    DispatchQueue::global()->async([&] {
        EXPECT_FALSE(platform::isMainThread());
        EXPECT_FALSE(DispatchQueue::main()->isCurrent());
        // `labelOnMain` needs no lock, as it is written and read on the main thread.
        platform::runOnMain([&] {
            asyncOnMain = platform::isMainThread() && DispatchQueue::main()->isCurrent();
            labelOnMain = platform::currentQueueLabel();
            asyncRan = true;
        });
        // The worker blocks here until the main thread runs the closure from within `spinUntil`.
        // If the main thread waited in a plain blocking call instead, neither side could go on.
        DispatchQueue::main()->sync([&] { syncOnMain = platform::isMainThread(); });
        syncReturned = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return asyncRan.load() && syncReturned.load(); }));
    EXPECT_TRUE(asyncOnMain.load());
    EXPECT_TRUE(syncOnMain.load());
    EXPECT_EQ(labelOnMain, DispatchQueue::main()->label());
}

TEST(DispatchQueueTest, MainQueueKeepsOrder)
{
    // No lock is needed: the work that appends and the predicate that reads the size both run on
    // this thread.
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        DispatchQueue::main()->async([&order, i] { order.push_back(i); });
    ASSERT_TRUE(tests::spinUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[i], i);
}

// `sync` onto a queue whose work the caller is already running must run inline, not deadlock.
TEST(DispatchQueueTest, SyncOntoTheCurrentQueueRunsInline)
{
    auto serial = DispatchQueue::create(QStringLiteral("com.halvern.test.a"));
    auto other = DispatchQueue::create(QStringLiteral("com.halvern.test.b"));
    auto concurrent = DispatchQueue::create(QStringLiteral("com.halvern.test.c"), DispatchQueue::Kind::Concurrent);

    // `outer` is the queue the work starts on, and `nested` is the chain of calls that leads back
    // to that same queue.
    struct Case {
        const char *name;
        DispatchQueuePtr outer;
        std::function<void(const std::function<void()> &)> nested;
    };
    // The last two cases put another queue in between. For instance, work on `serial` enters
    // `other` and then asks for `serial` again, whose work is suspended further down the same
    // stack. Looking only at the innermost current queue would miss that and wait forever.
    const std::vector<Case> cases = {
        {"serial from its own work", serial, [&](auto &inner) { serial->sync(inner); }},
        {"serial barrier from its own work", serial, [&](auto &inner) { serial->syncBarrier(inner); }},
        {"concurrent from its own work", concurrent, [&](auto &inner) { concurrent->sync(inner); }},
        {"concurrent barrier from its own work", concurrent, [&](auto &inner) { concurrent->syncBarrier(inner); }},
        {"back to the outer queue through another", serial,
         [&](auto &inner) { other->sync([&] { serial->sync(inner); }); }},
        {"back through a concurrent queue", concurrent,
         [&](auto &inner) { serial->syncBarrier([&] { concurrent->syncBarrier(inner); }); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps;
        std::thread::id outerThread, innerThread;
        // The work holds its own reference, because this thread may leave the iteration as soon as
        // its wait succeeds, while the worker is still inside `signal()`.
        auto finished = std::make_shared<Semaphore>();
        c.outer->async([&, finished] {
            outerThread = std::this_thread::get_id();
            c.nested([&] {
                innerThread = std::this_thread::get_id();
                steps.push_back("inner");
            });
            // Recorded after the nested call, so the expected order also proves that `sync` had
            // finished the inner work when it returned.
            steps.push_back("after sync");
            finished->signal();
        });
        ASSERT_TRUE(finished->wait(kPatience)) << "deadlock";
        EXPECT_EQ(steps, (std::vector<std::string>{"inner", "after sync"}));
        // Equal thread ids show that the inner work ran on the stack of the outer work and was not
        // handed to another worker.
        EXPECT_EQ(innerThread, outerThread);
    }

    // The main queue from the main thread.
    bool ran = false;
    DispatchQueue::main()->sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    DispatchQueue::main()->syncBarrier([&] { ran = false; });
    EXPECT_FALSE(ran);
}

// `sync` onto another queue waits for the work queued before it and runs on the caller's thread.
TEST(DispatchQueueTest, SyncWaitsForEarlierWork)
{
    for (const auto kind : {DispatchQueue::Kind::Serial, DispatchQueue::Kind::Concurrent}) {
        SCOPED_TRACE(kind == DispatchQueue::Kind::Serial ? "serial" : "concurrent");
        auto queue = DispatchQueue::create(QStringLiteral("com.halvern.test.sync"), kind);
        Semaphore gate;
        std::atomic<int> earlier{0};
        // Starts at -1, so a closure that never ran cannot be mistaken for one that saw no earlier
        // work.
        std::atomic<int> seenBySync{-1};
        std::atomic<bool> onCaller{false}, labelled{false};
        // A barrier as the first item blocks the concurrent queue just as it blocks the serial
        // one, so the same expectations serve both kinds.
        queue->asyncBarrier([&] {
            gate.wait(kPatience);
            ++earlier;
        });
        for (int i = 0; i < 5; ++i)
            queue->async([&] { ++earlier; });
        std::atomic<bool> returned{false};
        // A separate thread makes the blocking call, since this one still has to open the gate.
        std::thread caller([&] {
            const auto callerId = std::this_thread::get_id();
            queue->syncBarrier([&] {
                seenBySync = earlier.load();
                onCaller = std::this_thread::get_id() == callerId;
                labelled = queue->isCurrent() && platform::currentQueueLabel() == queue->label();
            });
            returned = true;
        });
        tests::spinFor(20ms);
        EXPECT_FALSE(returned.load());
        gate.signal();
        caller.join();
        // The gated barrier adds one and the five queued items add five, so the caller's closure
        // must find 6.
        EXPECT_EQ(seenBySync.load(), 6);
        EXPECT_TRUE(onCaller.load());
        EXPECT_TRUE(labelled.load());
    }
}

TEST(DispatchQueueTest, RunHereWhenIdleRunsOnTheCallerOnlyOnAnIdleSerialQueue)
{
    auto queue = DispatchQueue::create(QStringLiteral("com.halvern.test.runhere"));
    const auto callerId = std::this_thread::get_id();
    // Idle: the caller runs it before the call returns, as the queue's current work.
    bool ranHere = false, labelled = false;
    queue->asyncOrRunHereWhenIdle([&] {
        ranHere = std::this_thread::get_id() == callerId;
        labelled = queue->isCurrent();
    });
    EXPECT_TRUE(ranHere);
    EXPECT_TRUE(labelled);

    // Busy: it waits its turn behind the work before it, then the queue is idle again.
    Semaphore gate;
    std::mutex mutex;
    std::vector<int> order;
    // This item stays unfinished until the gate opens, so the queue is certainly not idle at the
    // next call.
    queue->async([&] {
        gate.wait(kPatience);
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    std::atomic<bool> laterOnCaller{false};
    queue->asyncOrRunHereWhenIdle([&] {
        laterOnCaller = std::this_thread::get_id() == callerId;
        std::lock_guard lock(mutex);
        order.push_back(2);
    });
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(order.empty()) << "queued work ran before the work ahead of it";
    }
    gate.signal();
    // Queued behind both items, so its return means they have run and `order` can be read without
    // the lock.
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(laterOnCaller.load());
    bool idleAgain = false;
    queue->asyncOrRunHereWhenIdle([&] { idleAgain = std::this_thread::get_id() == callerId; });
    EXPECT_TRUE(idleAgain);

    // A concurrent queue always hands the work to a worker.
    auto concurrent = DispatchQueue::create(QStringLiteral("com.halvern.test.runhere.c"), DispatchQueue::Kind::Concurrent);
    Semaphore done;
    // Starts true, so the expectation below passes only if the closure really ran on another
    // thread.
    std::atomic<bool> concurrentOnCaller{true};
    concurrent->asyncOrRunHereWhenIdle([&] {
        concurrentOnCaller = std::this_thread::get_id() == callerId;
        done.signal();
    });
    ASSERT_TRUE(done.wait(kPatience));
    EXPECT_FALSE(concurrentOnCaller.load());
}

// Blocked work must not starve the shared pool: more workers than the pool normally keeps wait for
// each other, and many workers do `sync` onto the same queues at once.
TEST(DispatchQueueTest, BlockingWorkDoesNotStarveThePool)
{
    // With 8 hardware threads this gives 64 parties, with 32 it gives 128. The floor of 16 also
    // covers `hardware_concurrency()` returning 0, which it may do when the number is unknown.
    const int parties = 4 * std::max(16, static_cast<int>(std::thread::hardware_concurrency()));
    auto rendezvous = std::make_shared<Rendezvous>(parties);
    auto met = std::make_shared<std::atomic<int>>(0);
    // Counted apart from `met`, so that closures whose rendezvous times out still finish the wait
    // below, and the failure then shows as too small a `met`.
    auto done = std::make_shared<std::atomic<int>>(0);
    // Odd items go to the low priority queue and even ones to the high, and all of them share one
    // rendezvous, so neither priority may be held up until the other has finished.
    for (int i = 0; i < parties; ++i)
        DispatchQueue::global(i % 2 ? DispatchQueue::Priority::Low : DispatchQueue::Priority::High)->async([=] {
            if (rendezvous->arrive())
                ++*met;
            ++*done;
        });
    ASSERT_TRUE(tests::spinUntil([&] { return done->load() == parties; }));
    EXPECT_EQ(met->load(), parties);

    auto serial = DispatchQueue::create(QStringLiteral("com.halvern.test.s"));
    auto concurrent = DispatchQueue::create(QStringLiteral("com.halvern.test.c"), DispatchQueue::Kind::Concurrent);
    Semaphore hold;
    concurrent->asyncBarrier([&] { hold.wait(kPatience); }); // every sync below queues up behind it
    std::atomic<int> counter{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < parties; ++i)
        DispatchQueue::global()->async([&] {
            // Each worker adds one through the barrier and one through the nested `sync`, so 64
            // parties end at 128.
            concurrent->syncBarrier([&] { ++counter; });
            // The worker stays inside the concurrent queue's work while it waits its turn on the
            // serial one, so blocked calls stack up across two queues.
            concurrent->sync([&] { serial->sync([&] { ++counter; }); });
            ++finished;
        });
    tests::spinFor(20ms);
    hold.signal();
    ASSERT_TRUE(tests::spinUntil([&] { return finished.load() == parties; }));
    EXPECT_EQ(counter.load(), 2 * parties);
}

// Work handed to the pool from many threads at once, in bursts with pauses between them (so that
// workers run dry, go idle and are woken again), runs exactly once each.
TEST(DispatchQueueTest, WorkFromManyThreadsRunsExactlyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    constexpr int kPerRound = 50;
    // 8 threads times 40 rounds times 50 items makes 16000 pieces of work.
    constexpr int kTotal = kThreads * kRounds * kPerRound;
    struct Counts {
        // Built at full size at once, because atomics can be neither copied nor moved and the
        // vector could not grow later.
        std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(kTotal);
        std::atomic<int> done{0};
    };
    auto counts = std::make_shared<Counts>();
    const DispatchQueue::Priority priorities[] = {DispatchQueue::Priority::High, DispatchQueue::Priority::Default,
                                                  DispatchQueue::Priority::Low, DispatchQueue::Priority::Background};
    std::vector<std::thread> submitters;
    for (int t = 0; t < kThreads; ++t)
        submitters.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kPerRound; ++i) {
                    // Gives every item its own slot: thread 1, round 2, item 3 becomes (1 * 40 +
                    // 2) * 50 + 3 = 2103.
                    const int id = (t * kRounds + round) * kPerRound + i;
                    DispatchQueue::global(priorities[i % 4])->async([counts, id] {
                        ++counts->runs[id];
                        ++counts->done;
                    });
                }
                // Rounds 0, 8, 16, 24 and 32 end in a pause, five for each thread.
                if (round % 8 == 0)
                    std::this_thread::sleep_for(2ms);
            }
        });
    for (std::thread &submitter : submitters)
        submitter.join();
    ASSERT_TRUE(tests::spinUntil([&] { return counts->done.load() == kTotal; }));
    // The total may be reached while a duplicate run is still to come, so a little more time is
    // given for one to show.
    tests::spinFor(20ms);
    EXPECT_EQ(counts->done.load(), kTotal);
    int wrong = 0;
    // Checked per item, since one lost run and one repeated run would cancel out in the total.
    for (const std::atomic<int> &runs : counts->runs)
        wrong += runs.load() != 1;
    EXPECT_EQ(wrong, 0);
}

TEST(DispatchQueueTest, DroppingTheLastReferenceStillRunsPendingWork)
{
    for (const auto kind : {DispatchQueue::Kind::Serial, DispatchQueue::Kind::Concurrent}) {
        SCOPED_TRACE(kind == DispatchQueue::Kind::Serial ? "serial" : "concurrent");
        auto queue = DispatchQueue::create(QStringLiteral("com.halvern.test.dropped"), kind);
        // Watches the queue's lifetime without extending it. None of the closures below captures
        // the queue, so they do not keep it alive through the test either.
        std::weak_ptr<DispatchQueue> weak = queue;
        auto gate = std::make_shared<Semaphore>();
        auto count = std::make_shared<std::atomic<int>>(0);
        // Keeps everything behind it pending until the test has let go of its reference.
        queue->asyncBarrier([gate, count] {
            gate->wait(kPatience);
            ++*count;
        });
        for (int i = 0; i < 50; ++i)
            queue->async([count] { ++*count; });
        queue->after(10ms, [count] { ++*count; });
        queue.reset();
        gate->signal();
        // One barrier, 50 queued items and one delayed item make 52. The delayed one shows that a
        // timer still pending at the drop is honoured too.
        ASSERT_TRUE(tests::spinUntil([&] { return count->load() == 52; }));
        EXPECT_TRUE(tests::spinUntil([&] { return weak.expired(); })) << "the queue outlived its work";
    }
}

TEST(DispatchQueueTest, CurrentQueueLabel)
{
    auto serial = DispatchQueue::create(QStringLiteral("com.halvern.test.label.serial"));
    auto concurrent =
        DispatchQueue::create(QStringLiteral("com.halvern.test.label.concurrent"), DispatchQueue::Kind::Concurrent);
    for (const auto &queue : {serial, concurrent, DispatchQueue::global(DispatchQueue::Priority::Background)}) {
        SCOPED_TRACE(queue->label().toStdString());
        QString label;
        bool current = false;
        auto done = std::make_shared<Semaphore>();
        // The label and flag are plain locals: the worker writes them before it signals, and this
        // thread reads them only after its wait has succeeded.
        queue->async([&, done] {
            label = platform::currentQueueLabel();
            current = queue->isCurrent();
            done->signal();
        });
        ASSERT_TRUE(done->wait(kPatience));
        EXPECT_EQ(label, queue->label());
        EXPECT_TRUE(current);
        // The same question asked from the main thread must get the opposite answer, so
        // `isCurrent()` depends on the calling thread and not on whether the queue is busy.
        EXPECT_FALSE(queue->isCurrent());
    }
    // The main thread carries the main queue's label even outside any queued work, whereas a plain
    // thread, checked next, has none.
    EXPECT_EQ(platform::currentQueueLabel(), DispatchQueue::main()->label());
    QString plainThreadLabel = QStringLiteral("unset");
    bool plainThreadIsMain = true;
    std::thread([&] {
        plainThreadLabel = platform::currentQueueLabel();
        plainThreadIsMain = platform::isMainThread();
    }).join();
    EXPECT_TRUE(plainThreadLabel.isEmpty());
    EXPECT_FALSE(plainThreadIsMain);
}

TEST(DispatchQueueTest, AfterRunsNoEarlierThanItsDelayAndInDeadlineOrder)
{
    auto queue = DispatchQueue::create(QStringLiteral("com.halvern.test.after"));
    for (const auto delay : {0ms, 15ms, 80ms}) {
        SCOPED_TRACE(delay.count());
        // `early` starts true and is written before `ran`, so once `ran` is seen it holds the
        // measured answer.
        std::atomic<bool> ran{false}, early{true};
        // Taken before the call to `after`, so the time spent in submitting counts towards the
        // delay and cannot make a correct run look early.
        const auto start = std::chrono::steady_clock::now();
        queue->after(delay, [&] {
            early = std::chrono::steady_clock::now() - start < delay;
            ran = true;
        });
        ASSERT_TRUE(tests::spinUntil([&] { return ran.load(); }));
        EXPECT_FALSE(early.load());
    }

    std::vector<int> order;
    std::mutex mutex;
    // Submitted in the reverse of the expected order, so the result 1, 2, 3 can come only from the
    // deadlines and not from the order of submission.
    queue->after(120ms, [&] { std::lock_guard lock(mutex); order.push_back(3); });
    queue->after(10ms, [&] { std::lock_guard lock(mutex); order.push_back(2); });
    queue->async([&] { std::lock_guard lock(mutex); order.push_back(1); });
    bool onMain = false;
    DispatchQueue::main()->after(5ms, [&] { onMain = platform::isMainThread(); });
    // The lock is for `order`, which the queue's work appends to. `onMain` is set and read on this
    // thread and needs none.
    ASSERT_TRUE(tests::spinUntil([&] { std::lock_guard lock(mutex); return order.size() == 3 && onMain; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchQueueTest, DispatchOnceRunsTheInitialiserOnce)
{
    platform::OnceFlag flag;
    std::atomic<int> calls{0};
    std::atomic<int> sawInitialised{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            platform::dispatchOnce(flag, [&] { ++calls; });
            // Every caller checks right after its own call returns. One let through while another
            // thread was still initialising would find 0, and a second run would show as 2.
            if (calls.load() == 1)
                ++sawInitialised;
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(sawInitialised.load(), 8);
}

TEST(DispatchSemaphoreTest, CountsSignalsAndTimesOut)
{
    struct Case {
        long initial;
        int signalsFirst;
        int waits;
        int expectedSuccesses;
    };
    // The fields are initial count, signals sent first, waits, and expected successes. In the
    // second case a count of 2 satisfies two waits and the third times out; in the last, the
    // initial 1 and one signal add up to 2.
    for (const Case &c : {Case{0, 0, 1, 0}, Case{2, 0, 3, 2}, Case{0, 3, 4, 3}, Case{1, 1, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << "initial " << c.initial << " signals " << c.signalsFirst);
        Semaphore semaphore(c.initial);
        for (int i = 0; i < c.signalsFirst; ++i)
            semaphore.signal();
        int successes = 0;
        for (int i = 0; i < c.waits; ++i)
            successes += semaphore.wait(5ms) ? 1 : 0;
        EXPECT_EQ(successes, c.expectedSuccesses);
    }
}

TEST(DispatchSemaphoreTest, SignalWakesAWaiter)
{
    for (const bool withTimeout : {false, true}) {
        SCOPED_TRACE(withTimeout);
        Semaphore semaphore;
        std::atomic<bool> waiting{false}, woke{false}, result{false};
        std::thread waiter([&] {
            // Set just before the wait begins, so seeing it does not prove that the thread is
            // blocked yet. The short spin that follows gives it time to get there.
            waiting = true;
            result = withTimeout ? semaphore.wait(kPatience) : semaphore.wait();
            woke = true;
        });
        ASSERT_TRUE(tests::spinUntil([&] { return waiting.load(); }));
        tests::spinFor(10ms);
        EXPECT_FALSE(woke.load());
        semaphore.signal();
        waiter.join();
        EXPECT_TRUE(result.load());
    }
}

TEST(DispatchTimerTest, RepeatsUntilCancelledFromItsHandler)
{
    for (const auto &queue : {DispatchQueue::create(QStringLiteral("com.halvern.test.timer")), DispatchQueue::main()}) {
        SCOPED_TRACE(queue->label().toStdString());
        std::atomic<int> fired{0};
        std::atomic<bool> rightQueue{true};
        std::shared_ptr<DispatchTimer> timer;
        // Declared first and assigned afterwards so that the handler can reach the timer through
        // the reference it captures. The timer does nothing until `resume()`.
        timer = DispatchTimer::create(queue, 5ms, [&] {
            if (!queue->isCurrent())
                rightQueue = false;
            // The third firing cancels from inside the handler, so a repeating timer must accept a
            // cancel while it is firing.
            if (++fired == 3)
                timer->cancel();
        });
        tests::spinFor(20ms);
        EXPECT_EQ(fired.load(), 0) << "fired before resume";
        timer->resume();
        ASSERT_TRUE(tests::spinUntil([&] { return timer->isCancelled(); }));
        // Twelve intervals of 5 ms, enough for a timer that ignored the cancel to push the count
        // past 3.
        tests::spinFor(60ms);
        EXPECT_EQ(fired.load(), 3);
        EXPECT_TRUE(rightQueue.load());
    }
}

TEST(DispatchTimerTest, OneShotFiresOnceAndDroppedTimerStops)
{
    auto queue = DispatchQueue::create(QStringLiteral("com.halvern.test.timer"));
    // Both counters are shared with their handlers by value, so a late firing still has a valid
    // counter to write to.
    auto oneShotCount = std::make_shared<std::atomic<int>>(0);
    // The final `false` turns repetition off; the other timers leave that argument out and repeat.
    auto oneShot = DispatchTimer::create(queue, 5ms, [oneShotCount] { ++*oneShotCount; }, false);
    oneShot->resume();
    oneShot->resume(); // arming twice changes nothing

    auto droppedCount = std::make_shared<std::atomic<int>>(0);
    auto dropped = DispatchTimer::create(queue, 5ms, [droppedCount] { ++*droppedCount; });
    dropped->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return oneShotCount->load() == 1 && droppedCount->load() > 0; }));
    dropped.reset();
    tests::spinFor(20ms); // a firing already under way when the timer was dropped may still land
    // Waits behind any firing already queued, so the count taken next is a settled baseline.
    queue->sync([] {});
    const int afterDrop = droppedCount->load();
    tests::spinFor(60ms);
    EXPECT_EQ(oneShotCount->load(), 1);
    EXPECT_EQ(droppedCount->load(), afterDrop);
}
