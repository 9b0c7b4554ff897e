#include "upload/AFMainLoopTimers.h"

#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace afupload {

namespace {

// The main loop's timers serve the main thread only, and only while it has an application.
bool onMainLoop()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && application->thread() == QThread::currentThread();
}

} // namespace

void afterOnMain(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (!onMainLoop()) {
        platform::DispatchQueue::main()->after(delay, std::move(work));
        return;
    }
    // Precise: a coarse timer of the main loop may end a little before its time.
    QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
}

struct ReplyReminders::State {
    using Clock = std::chrono::steady_clock;
    struct Reminder {
        Clock::time_point due;
        std::shared_ptr<const std::atomic<bool>> answered;
    };

    std::chrono::milliseconds delay;
    std::chrono::milliseconds leeway;
    Serve serve;
    std::mutex mutex;
    std::deque<Reminder> reminders;
    bool armed = false; // a timer is set, or asked for on the main thread

    // On the main thread: a timer for the earliest reminder plus the leeway.
    static void arm(const std::shared_ptr<State> &state)
    {
        Clock::time_point due;
        {
            std::lock_guard lock(state->mutex);
            if (state->reminders.empty()) {
                state->armed = false;
                return;
            }
            due = state->reminders.front().due + state->leeway;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
        std::weak_ptr<State> weak = state;
        afterOnMain(std::max(wait, std::chrono::milliseconds(0)), [weak] {
            if (const auto alive = weak.lock())
                serveDue(alive);
        });
    }

    static void serveDue(const std::shared_ptr<State> &state)
    {
        std::vector<bool> due;
        {
            std::lock_guard lock(state->mutex);
            const Clock::time_point now = Clock::now();
            while (!state->reminders.empty() && state->reminders.front().due <= now) {
                due.push_back(state->reminders.front().answered && state->reminders.front().answered->load());
                state->reminders.pop_front();
            }
        }
        for (const bool answered : due)
            state->serve(answered);
        arm(state);
    }
};

ReplyReminders::ReplyReminders(std::chrono::milliseconds delay, std::chrono::milliseconds leeway, Serve serve)
    : m_state(std::make_shared<State>())
{
    m_state->delay = delay;
    m_state->leeway = leeway;
    m_state->serve = std::move(serve);
}

ReplyReminders::~ReplyReminders() = default;

void ReplyReminders::add(std::shared_ptr<const std::atomic<bool>> answered)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->reminders.push_back({State::Clock::now() + m_state->delay, std::move(answered)});
        if (std::exchange(m_state->armed, true))
            return; // the timer that is set serves this one too, or arms for it
    }
    if (onMainLoop()) {
        State::arm(m_state);
        return;
    }
    std::weak_ptr<State> weak = m_state;
    platform::runOnMain([weak] {
        if (const auto alive = weak.lock())
            State::arm(alive);
    });
}

std::size_t ReplyReminders::waiting() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->reminders.size();
}

} // namespace afupload
