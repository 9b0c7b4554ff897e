#pragma once

// Waits of the upload engine that end on the main queue, kept on the main loop's own timers.
//
// A delay through DispatchQueue::after goes by way of the dispatch timer thread: that thread is
// woken to arm it, wakes again when it is due and hands the work to the main thread, three
// thread switches for a wait that the main loop can keep by itself. A folder upload waits twice
// per file (after hashing, and for the slow-reply reminder of the user key request).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace afupload {

// Runs `work` on the main queue no earlier than `delay` from now: on the main loop's timer when
// called on the main thread, otherwise through DispatchQueue::main()->after.
void afterOnMain(std::chrono::milliseconds delay, std::function<void()> work);

// Reminders served a fixed time after they were added, on the main thread, by one timer for all
// of them: the timer waits for the earliest reminder plus a leeway and serves every reminder due
// by then, so that requests sent close together cost one wake of the main thread between them
// instead of one each. A reminder is never served early; it may be late by up to the leeway.
// Each is served once, in the order added, with the value its flag holds at that moment.
class ReplyReminders {
public:
    using Serve = std::function<void(bool answered)>;

    ReplyReminders(std::chrono::milliseconds delay, std::chrono::milliseconds leeway, Serve serve);
    ReplyReminders(const ReplyReminders &) = delete;
    ReplyReminders &operator=(const ReplyReminders &) = delete;

    // From any thread: a reminder for a request sent now, served `delay` from now with `answered`.
    void add(std::shared_ptr<const std::atomic<bool>> answered);
    // Reminders added and not yet served.
    std::size_t waiting() const;

    ~ReplyReminders();

private:
    struct State;
    std::shared_ptr<State> m_state; // the timers hold it weakly: a reminder list that is gone is not served
};

} // namespace afupload
