/*
 * Implements the test clock and the widget helpers of the uitest namespace. ManualTimerSource
 * keeps scheduled timers in a list and runs them only from advance(), on the caller's stack, so
 * timing tests need no real waiting. The event helpers build Qt events and send them synchronously
 * to the given widget, bypassing the window's own search for the widget under the pointer.
 */
#include "tests/ui/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace uitest {

struct ManualTimerSource::Timer : platform::ui::ScheduledTimer {
    double due = 0;
    std::function<void()> fire;
    bool valid = true;
    void invalidate() override
    {
        // Dropping the callback also releases whatever it captured, even while the caller still
        // holds the timer.
        valid = false;
        fire = nullptr;
    }
    bool isValid() const override { return valid; }
};

std::shared_ptr<platform::ui::ScheduledTimer> ManualTimerSource::scheduleOnce(double seconds, std::function<void()> fire)
{
    auto timer = std::make_shared<Timer>();
    timer->due = m_now + seconds;
    timer->fire = std::move(fire);
    m_timers.append(timer);
    return timer;
}

// Picks the earliest due timer afresh on each pass, so timers scheduled by a callback also run if
// they fall within the span. With advance(3), a timer due at 1 that schedules another 1 second
// later sees that one fire at 2. Equal due times fire in the order scheduled.
void ManualTimerSource::advance(double seconds)
{
    const double end = m_now + seconds;
    for (;;) {
        std::shared_ptr<Timer> next;
        for (const auto &timer : std::as_const(m_timers)) {
            // The small allowance absorbs floating-point error: 0.1 + 0.2 is slightly more than
            // 0.3, yet is due at 0.3.
            if (timer->valid && timer->due <= end + 1e-9 && (!next || timer->due < next->due))
                next = timer;
        }
        if (!next)
            break;
        m_now = std::max(m_now, next->due);
        // The timer is retired before its callback runs, so a callback that calls advance() cannot
        // fire it again.
        auto fire = std::move(next->fire);
        next->valid = false;
        m_timers.removeAll(next);
        if (fire)
            fire();
    }
    m_now = end;
    m_timers.removeIf([](const std::shared_ptr<Timer> &timer) { return !timer->valid; });
}

int ManualTimerSource::pendingCount() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](const auto &timer) { return timer->valid; }));
}

void sendEnter(QWidget *widget, QPointF local)
{
    QEnterEvent event(local, widget->mapToGlobal(local), widget->mapToGlobal(local));
    QCoreApplication::sendEvent(widget, &event);
}

void sendLeave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

void sendMove(QWidget *widget, QPointF local, Qt::MouseButtons buttons)
{
    // A move has no button that caused it; `buttons` holds those kept down during a drag.
    QMouseEvent event(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void sendPress(QWidget *widget, QPointF local, Qt::MouseButton button)
{
    QMouseEvent event(QEvent::MouseButtonPress, local, widget->mapToGlobal(local), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void sendRelease(QWidget *widget, QPointF local, Qt::MouseButton button)
{
    QMouseEvent event(QEvent::MouseButtonRelease, local, widget->mapToGlobal(local), button, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

bool showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QImage snapshot(QWidget *widget)
{
    QPixmap pixmap = widget->grab();
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // On a scaled display the grab has more pixels than the widget has points; resizing makes
    // pixel and widget coordinates agree.
    if (image.devicePixelRatio() != 1.0)
        image = image.scaled(widget->size());
    return image;
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    const QByteArray folder = qgetenv("HALVERN_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    widget->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace uitest
