#pragma once

#include <functional>
#include <mutex>
#include <vector>

class QEvent;
class QObject;

namespace platform {

// Work for the thread of one QObject (its receiver), handed over from any thread through that
// thread's event queue. A piece added while the inbox already waits for its turn joins that turn
// instead of posting (and waking the thread) again, and so does a piece added by the work of a
// turn while it runs. Pieces run in the order they were added, on the receiver's thread, never
// inside add(). A turn runs at most a few rounds of newly added work before it lets the rest of
// the event queue in (the rest then waits for a turn of its own).
//
// The receiver owns the inbox and passes its events to handle(). Work still waiting when the
// receiver goes is dropped unrun (Qt drops the receiver's posted events with it). Work never
// deletes the receiver itself (deleteLater() does it after the turn).
class WorkInbox {
public:
    explicit WorkInbox(QObject *receiver);
    ~WorkInbox();
    WorkInbox(const WorkInbox &) = delete;
    WorkInbox &operator=(const WorkInbox &) = delete;

    // Any thread.
    void add(std::function<void()> work);
    // For the receiver's event(): runs the waiting work when `event` is the inbox's; false for
    // any other event.
    bool handle(QEvent *event);
    // Whether `event` is the turn of an inbox (of any): a receiver may do its own housekeeping
    // first, from the top of its event loop.
    static bool isTurn(const QEvent *event);
    // How many times the inbox has posted to its receiver's thread.
    int posts() const;

    // Rounds of work one turn runs: the pieces waiting when it began, then those added meanwhile.
    static constexpr int kRoundsPerTurn = 4;

private:
    void post(); // the lock is not held

    QObject *const m_receiver;
    mutable std::mutex m_mutex;
    std::vector<std::function<void()>> m_work;
    bool m_posted = false;
    int m_posts = 0;
};

} // namespace platform
