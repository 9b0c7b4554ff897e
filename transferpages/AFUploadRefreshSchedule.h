#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

// The drive list reloaded after an upload completes, so that the new file shows up: at 2 s, and
// while the row count has not changed one second after a reload, again at 6 s and a last time
// at 11 s. One sequence at a time: a completion while a sequence runs joins it. A sequence only
// starts, and each reload only runs, while the drive page shows a folder listing (no search,
// filter or label page, no other page): a reload never replaces results the user is looking at.
//
//   uploadCompleted ─ not a folder listing ──→ nothing
//                   ─ a sequence runs ───────→ joins it
//                   └─ attempt 0 ─(2 s)→ reload ─(1 s)→ count changed? ─ yes → end
//                                                             └ no → attempt 1 ─(4 s)→ ...
//   attempt n waits n + 2 seconds; attempts 0 and 1 are checked, attempt 2 is the last.
//
// Main thread only. The timers are the caller's (a virtual clock in tests).
class AFUploadRefreshSchedule {
public:
    struct Hooks {
        // Runs `work` once after `delay` on the main queue.
        std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> after;
        std::function<bool()> showsFolderListing;
        std::function<qint64()> rowCount;
        std::function<void(qint64 attempt)> reload; // attempt counted from 0
    };

    explicit AFUploadRefreshSchedule(Hooks hooks);
    ~AFUploadRefreshSchedule();

    void uploadCompleted();
    bool isRunning() const { return m_running; }

    static constexpr qint64 kLastAttempt = 2;

private:
    void schedule(qint64 attempt);
    void attempt(qint64 attempt);

    Hooks m_hooks;
    bool m_running = false;
    // Blocks queued by this object check it, so none runs after the object is gone.
    std::shared_ptr<bool> m_alive;
};
