#pragma once

#include "platform/ui/timer.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

namespace uitest {

// A clock that moves only when the test advances it: timers fire in due order during advance().
class ManualTimerSource : public platform::ui::TimerSource {
public:
    std::shared_ptr<platform::ui::ScheduledTimer> scheduleOnce(double seconds, std::function<void()> fire) override;
    void advance(double seconds);
    // Timers still waiting.
    int pendingCount() const;

private:
    struct Timer;
    double m_now = 0;
    QList<std::shared_ptr<Timer>> m_timers;
};

// Pointer events delivered straight to a widget; positions in its Qt (top-left) coordinates.
void sendEnter(QWidget *widget, QPointF local);
void sendLeave(QWidget *widget);
void sendMove(QWidget *widget, QPointF local, Qt::MouseButtons buttons = Qt::NoButton);
void sendPress(QWidget *widget, QPointF local, Qt::MouseButton button = Qt::LeftButton);
void sendRelease(QWidget *widget, QPointF local, Qt::MouseButton button = Qt::LeftButton);

// Shows the window and makes it the active one (tracking areas of key windows need that).
bool showActive(QWidget *window);

// Colours equal within `tolerance` per channel (antialiasing, rounding of alpha).
bool near(const QColor &a, const QColor &b, int tolerance = 3);
// What the widget shows, at scale 1.
QImage snapshot(QWidget *widget);

// A screenshot for a person to look at, when HALVERN_SCREENSHOT_DIR names a folder.
void saveScreenshot(QWidget *widget, const QString &name);

} // namespace uitest
