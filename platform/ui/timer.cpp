/*
 * Runs one-shot callbacks from the Qt event loop, each through a single-shot QTimer.
 * scheduleOnce() arms the timer and returns a shared handle, while the timer's connection holds a
 * second reference, so the callback still runs when the caller drops the handle. Firing and
 * cancelling both end in invalidate().
 */
#include "platform/ui/timer.h"

#include <QCoreApplication>
#include <QTimer>

namespace platform::ui {
namespace {

class RunLoopTimer : public ScheduledTimer, public std::enable_shared_from_this<RunLoopTimer> {
public:
    void start(double seconds, std::function<void()> fire)
    {
        m_fire = std::move(fire);
        m_timer = new QTimer(QCoreApplication::instance());
        m_timer->setSingleShot(true);
        // Rounds to the nearest millisecond, so 0.0126 s gives 13; a negative delay becomes 0.
        m_timer->setInterval(std::max(0, int(seconds * 1000 + 0.5)));
        // The timer keeps itself alive until it fires or is invalidated.
        auto self = shared_from_this();
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [self] { self->fired(); });
        m_timer->start();
    }

    void invalidate() override
    {
        if (!m_timer)
            return;
        QTimer *timer = m_timer;
        m_timer = nullptr;
        m_fire = nullptr;
        timer->stop();
        timer->deleteLater(); // drops the connection, and with it the self reference
    }

    bool isValid() const override { return m_timer != nullptr; }

private:
    void fired()
    {
        if (!m_timer)
            return;
        auto keep = shared_from_this();
        // Taken out before invalidate() clears m_fire. While it runs, isValid() is already false
        // and a further invalidate() does nothing.
        std::function<void()> fire = std::move(m_fire);
        invalidate();
        if (fire)
            fire();
    }

    QTimer *m_timer = nullptr;
    std::function<void()> m_fire;
};

class MainRunLoopSource : public TimerSource {
public:
    std::shared_ptr<ScheduledTimer> scheduleOnce(double seconds, std::function<void()> fire) override
    {
        auto timer = std::make_shared<RunLoopTimer>();
        timer->start(seconds, std::move(fire));
        return timer;
    }
};

} // namespace

TimerSource &TimerSource::mainRunLoop()
{
    static MainRunLoopSource source;
    return source;
}

} // namespace platform::ui
