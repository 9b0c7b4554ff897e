/*
 * Checks how a notification centre carries a post to its observers. A block registered without a
 * queue runs on the posting thread inside post(); one registered with a queue is handed over and
 * runs later. Registrations end by token, by owner, by an ObserverGuard or with a QObject owner,
 * and the cases place such removals before, during and after a post, including while a delivery is
 * still queued. CallLog collects tags in call order, so one list comparison shows both who was
 * called and when. Each test builds its own centre except the one on the shared default.
 */
#include "platform/notification_center.h"

#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <ostream>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::DispatchQueue;
using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverGuard;

// Readable failure messages for string lists.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kChanged = QStringLiteral("HalvernTestDidChangeNotification");
const QString kOther = QStringLiteral("HalvernTestOtherNotification");

// Records which observers were called, from any thread.
class CallLog {
public:
    // The returned block keeps a bare pointer to this log and its own copy of the tag, so the log
    // must still exist whenever a delivery can run.
    NotificationCenter::Block observer(const QString &tag)
    {
        return [this, tag](const Notification &) { add(tag); };
    }
    void add(const QString &tag)
    {
        std::lock_guard lock(mutex_);
        calls_.append(tag);
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // adding.
    QStringList calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    QStringList calls_;
};

} // namespace

TEST(NotificationCenterTest, ObserverWithoutQueueRunsOnThePostingThreadBeforePostReturns)
{
    NotificationCenter center;
    std::thread::id observedOn;
    QVariantMap received;
    const void *sender = nullptr;
    // The block writes plain locals without a lock. That works because it runs on the posting
    // thread, and join() orders those writes before the checks below.
    center.addObserver(kChanged, nullptr, nullptr, [&](const Notification &notification) {
        observedOn = std::this_thread::get_id();
        received = notification.userInfo;
        sender = notification.object;
    });
    int object = 0;
    std::thread::id postedOn;
    bool deliveredBeforeReturn = false;
    std::thread([&] {
        postedOn = std::this_thread::get_id();
        center.post(kChanged, &object, {{QStringLiteral("directoryID"), QStringLiteral("42")}});
        // Compared inside the thread, straight after post(). A delivery that came later would find
        // observedOn still default-constructed, an id that equals no running thread, and the flag
        // would stay false.
        deliveredBeforeReturn = observedOn == postedOn;
    }).join();
    EXPECT_TRUE(deliveredBeforeReturn);
    EXPECT_EQ(received.value(QStringLiteral("directoryID")).toString(), QStringLiteral("42"));
    EXPECT_EQ(sender, &object);
}

TEST(NotificationCenterTest, ObserverWithQueueRunsThere)
{
    NotificationCenter center;
    auto serial = DispatchQueue::create(QStringLiteral("com.halvern.test.observer"));
    std::atomic<int> onMain{0}, onSerial{0}, elsewhere{0};
    QString reason;
    // reason needs no lock: this block writes it on the main thread, which is also where the test
    // reads it.
    center.addObserver(kChanged, nullptr, DispatchQueue::main(), [&](const Notification &notification) {
        // The conditional picks which counter to increment, so a delivery on the wrong thread
        // shows up in elsewhere and not merely as a missing count.
        ++(platform::isMainThread() ? onMain : elsewhere);
        reason = notification.userInfo.value(QStringLiteral("reason")).toString();
    });
    center.addObserver(kChanged, nullptr, serial,
                       [&](const Notification &) { ++(serial->isCurrent() ? onSerial : elsewhere); });

    // From the main thread itself the main-queue observer still runs later, not inside post().
    center.post(kChanged, nullptr, {{QStringLiteral("reason"), QStringLiteral("cookie_expired")}});
    EXPECT_EQ(onMain.load(), 0);
    // The serial observer may already have run, but the main-queue one can run only while this
    // wait lets the main thread process its work.
    ASSERT_TRUE(tests::spinUntil([&] { return onMain.load() == 1 && onSerial.load() == 1; }));
    EXPECT_EQ(reason, QStringLiteral("cookie_expired"));

    std::thread([&] { center.post(kChanged, nullptr, {{QStringLiteral("reason"), QStringLiteral("session_invalid")}}); })
        .join();
    // The counters carry on from the first post, so one more delivery to each observer makes two.
    ASSERT_TRUE(tests::spinUntil([&] { return onMain.load() == 2 && onSerial.load() == 2; }));
    EXPECT_EQ(reason, QStringLiteral("session_invalid"));
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(NotificationCenterTest, NameAndSenderFilters)
{
    // Only the addresses of these two matter; they stand for two distinct senders and their values
    // are not read.
    int first = 0, second = 0;
    struct Case {
        const char *name;
        QString observedName;
        const void *observedObject;
        QString postedName;
        const void *postedObject;
        bool delivered;
    };
    // In the filter, a null object accepts any sender and a null name accepts any name. It does
    // not work the other way round: a post with a null sender does not reach an observer that
    // asked for &first.
    const std::vector<Case> cases = {
        {"any sender", kChanged, nullptr, kChanged, &first, true},
        {"same sender", kChanged, &first, kChanged, &first, true},
        {"other sender", kChanged, &first, kChanged, &second, false},
        {"no sender", kChanged, &first, kChanged, nullptr, false},
        {"other name", kChanged, nullptr, kOther, nullptr, false},
        {"any name", QString(), nullptr, kOther, &second, true},
        {"any name, other sender", QString(), &first, kOther, &second, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NotificationCenter center;
        int calls = 0;
        center.addObserver(c.observedName, c.observedObject, nullptr, [&](const Notification &) { ++calls; });
        center.post(c.postedName, c.postedObject);
        // The observer has no queue, so the count is final as soon as post() returns.
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
    }
}

TEST(NotificationCenterTest, RemovalByTokenOwnerAndGuard)
{
    int owner = 0;
    struct Case {
        const char *name;
        // Receives all three handles so that each row can use the one it is about. The guard comes
        // by non-const reference because rows reset it or move from it.
        std::function<void(NotificationCenter &, NotificationCenter::Token, ObserverGuard &)> remove;
        QStringList expected;
    };
    // Each run posts kChanged (owned, guarded) and then kOther (owned-other, stranger).
    const std::vector<Case> cases = {
        {"token", [](auto &center, auto token, auto &) { center.removeObserver(token); },
         {QStringLiteral("guarded"), QStringLiteral("owned-other"), QStringLiteral("stranger")}},
        {"owner", [&](auto &center, auto, auto &) { center.removeObserversForOwner(&owner); },
         {QStringLiteral("guarded"), QStringLiteral("stranger")}},
        {"owner and name", [&](auto &center, auto, auto &) { center.removeObserversForOwner(&owner, kChanged); },
         {QStringLiteral("guarded"), QStringLiteral("owned-other"), QStringLiteral("stranger")}},
        {"guard", [](auto &, auto, auto &guard) { guard.reset(); },
         {QStringLiteral("owned"), QStringLiteral("owned-other"), QStringLiteral("stranger")}},
        {"guard moved and dropped", [](auto &, auto, auto &guard) { ObserverGuard taken = std::move(guard); },
         {QStringLiteral("owned"), QStringLiteral("owned-other"), QStringLiteral("stranger")}},
        {"unknown token", [](auto &center, auto, auto &) { center.removeObserver(987654); },
         {QStringLiteral("owned"), QStringLiteral("guarded"), QStringLiteral("owned-other"), QStringLiteral("stranger")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NotificationCenter center;
        CallLog log;
        // The owner is just an address used as a key. This registration can be ended by token or
        // by owner, while the next one shares the owner but observes another name, which separates
        // the "owner" row from "owner and name".
        const auto token = center.addObserver(kChanged, nullptr, nullptr, log.observer(QStringLiteral("owned")), &owner);
        center.addObserver(kOther, nullptr, nullptr, log.observer(QStringLiteral("owned-other")), &owner);
        ObserverGuard guard(center, center.addObserver(kChanged, nullptr, nullptr, log.observer(QStringLiteral("guarded"))));
        center.addObserver(kOther, nullptr, nullptr, log.observer(QStringLiteral("stranger")));
        c.remove(center, token, guard);
        center.post(kChanged);
        center.post(kOther);
        // The order comes from the two posts and, within each, from registration: with nothing
        // removed it is owned, guarded, owned-other, stranger.
        EXPECT_EQ(log.calls(), c.expected);
        // Each remaining observer listens to exactly one of the two names and so is called once,
        // which makes the number of calls equal the number of registrations left.
        EXPECT_EQ(center.observerCount(), c.expected.size());
    }
}

// An observer that removes others (or itself) while a post is being delivered.
TEST(NotificationCenterTest, RemovalDuringDelivery)
{
    int owner = 0;
    NotificationCenter center;
    CallLog log;
    // Declared ahead of the block, which captures them by reference and reads them only when a
    // post runs it; by then both hold real tokens.
    NotificationCenter::Token self = 0, later = 0;
    self = center.addObserver(kChanged, nullptr, nullptr, [&](const Notification &) {
        log.add(QStringLiteral("remover"));
        center.removeObserver(self);
        center.removeObserver(later);
        center.removeObserversForOwner(&owner);
    });
    later = center.addObserver(kChanged, nullptr, nullptr, log.observer(QStringLiteral("later")));
    center.addObserver(kChanged, nullptr, nullptr, log.observer(QStringLiteral("owned")), &owner);
    center.addObserver(kChanged, nullptr, DispatchQueue::main(), log.observer(QStringLiteral("queued")), &owner);
    center.addObserver(kChanged, nullptr, nullptr, log.observer(QStringLiteral("kept")));

    // In the first post the remover logs itself, then takes out itself, later, owned and queued,
    // none of which has had its turn; only kept still runs. The second post finds kept alone,
    // which gives remover, kept, kept and a count of 1.
    center.post(kChanged);
    center.post(kChanged);
    tests::spinFor(20ms); // let a wrongly queued delivery show up
    EXPECT_EQ(log.calls(), (QStringList{QStringLiteral("remover"), QStringLiteral("kept"), QStringLiteral("kept")}));
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(NotificationCenterTest, QueuedDeliveryIsDroppedWhenRemovedBeforeItRuns)
{
    NotificationCenter center;
    CallLog log;
    ObserverGuard guard(center, center.addObserver(kChanged, nullptr, DispatchQueue::main(),
                                                   log.observer(QStringLiteral("queued"))));
    center.post(kChanged); // handed to the main queue, which has not run yet
    // The delivery is already waiting on the main queue, so dropping it needs a check of the
    // registration when it runs, not only when it is posted.
    guard.reset();
    // Gives the main queue time to run what was handed to it; without this the log would be empty
    // whatever the removal did.
    tests::spinFor(20ms);
    EXPECT_TRUE(log.calls().isEmpty());
}

TEST(NotificationCenterTest, ObserversMayPostAndAddObserversWhileDelivering)
{
    NotificationCenter center;
    CallLog log;
    // Limits the registration to the first of the two posts, so "added" can appear only once in
    // the second.
    bool added = false;
    center.addObserver(kChanged, nullptr, nullptr, [&](const Notification &) {
        log.add(QStringLiteral("first"));
        center.post(kOther);
        if (!added) {
            added = true;
            center.addObserver(kChanged, nullptr, nullptr, log.observer(QStringLiteral("added")));
        }
    });
    center.addObserver(kOther, nullptr, nullptr, log.observer(QStringLiteral("nested")));
    center.addObserver(kChanged, nullptr, nullptr, log.observer(QStringLiteral("second")));

    center.post(kChanged);
    // The post of kOther is delivered in full inside the first observer, so nested comes before
    // second. The observer registered during this delivery is not part of it.
    EXPECT_EQ(log.calls(), (QStringList{QStringLiteral("first"), QStringLiteral("nested"), QStringLiteral("second")}));
    center.post(kChanged);
    // Skips the three entries of the first post; now the added observer takes part, last because
    // it registered last.
    EXPECT_EQ(log.calls().mid(3), (QStringList{QStringLiteral("first"), QStringLiteral("nested"),
                                               QStringLiteral("second"), QStringLiteral("added")}));
}

TEST(NotificationCenterTest, DestroyedQObjectOwnerLosesItsObservers)
{
    NotificationCenter center;
    CallLog log;
    // Created with new so that the test decides the moment of destruction, between a post and its
    // queued delivery.
    auto *owner = new QObject;
    center.addObserver(owner, kChanged, nullptr, nullptr, log.observer(QStringLiteral("owned")));
    center.addObserver(owner, kOther, nullptr, DispatchQueue::main(), log.observer(QStringLiteral("owned-queued")));
    center.addObserver(kChanged, nullptr, nullptr, log.observer(QStringLiteral("kept")));
    center.post(kChanged);
    EXPECT_EQ(log.calls(), (QStringList{QStringLiteral("owned"), QStringLiteral("kept")}));

    center.post(kOther); // queued, then the owner goes before the main queue runs it
    delete owner;
    EXPECT_EQ(center.observerCount(), 1);
    // Calls kept at once; the spin after it gives the dropped kOther delivery a chance to appear.
    center.post(kChanged);
    tests::spinFor(20ms);
    EXPECT_EQ(log.calls(), (QStringList{QStringLiteral("owned"), QStringLiteral("kept"), QStringLiteral("kept")}));

    // A centre that is gone before the owner is not touched by the owner's destruction.
    auto *lateOwner = new QObject;
    {
        NotificationCenter shortLived;
        shortLived.addObserver(lateOwner, kChanged, nullptr, nullptr, log.observer(QStringLiteral("late")));
    }
    // Any link still left from the owner to the centre would fire here, after the centre's scope
    // has ended.
    delete lateOwner;
}

TEST(NotificationCenterTest, DefaultCenterIsShared)
{
    auto &center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
    std::atomic<int> calls{0};
    // The default centre outlives this test, and the block refers to the local counter. The guard
    // ends the registration with the scope, so later posts of the same name cannot reach a counter
    // that is gone.
    ObserverGuard guard(center, center.addObserver(kChanged, nullptr, nullptr, [&](const Notification &) { ++calls; }));
    std::thread([] { NotificationCenter::defaultCenter().post(kChanged); }).join();
    EXPECT_EQ(calls.load(), 1);
}

// Posting, adding and removing from many threads at once; run under the thread sanitizer too.
TEST(NotificationCenterTest, ConcurrentPostsAndRegistrations)
{
    NotificationCenter center;
    std::atomic<int> steady{0};
    std::atomic<int> queued{0};
    auto serial = DispatchQueue::create(QStringLiteral("com.halvern.test.stress"));
    center.addObserver(kChanged, nullptr, nullptr, [&](const Notification &) { ++steady; });
    center.addObserver(kChanged, nullptr, serial, [&](const Notification &) { ++queued; });
    constexpr int kPosters = 4;
    constexpr int kPosts = 300;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // These two threads keep changing the observer list while posts walk it. Their blocks do
    // nothing, so they do not disturb the counts.
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            while (!stop.load()) {
                auto token = center.addObserver(kChanged, nullptr, nullptr, [](const Notification &) {});
                center.removeObserver(token);
            }
        });
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i)
        posters.emplace_back([&] {
            for (int post = 0; post < kPosts; ++post)
                center.post(kChanged);
        });
    // The posters are joined before stop is set, so the adding and removing goes on until the last
    // post has been made.
    for (auto &poster : posters)
        poster.join();
    stop = true;
    for (auto &thread : threads)
        thread.join();
    // Direct deliveries end before post() returns, so the joins alone settle this count at 4 * 300
    // = 1200. The serial queue may still be working, which is why the queued count is waited for.
    EXPECT_EQ(steady.load(), kPosters * kPosts);
    EXPECT_TRUE(tests::spinUntil([&] { return queued.load() == kPosters * kPosts; }));
}
