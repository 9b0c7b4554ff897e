/*
 * Turns two Qt events into notifications: a window becoming minimised, found by an event filter,
 * and the session manager's request to commit data, found by a signal connection. The filter
 * returns false on every path, so the events it sees still reach their receivers.
 */
#include "platform/ui/window_notifications.h"

#include "platform/application_notifications.h"
#include "platform/notification_center.h"
#include "platform/ui/application_filter_p.h"

#include <QApplication>
#include <QEvent>
#include <QSessionManager>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace platform::ui {

namespace {

class WindowNotifier : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::WindowStateChange)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // The QWindow behind a widget can get this event too; accepting only top-level widgets
        // avoids a second post.
        if (!widget || !widget->isWindow())
            return false;
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        const bool wasMinimised = change->oldState().testFlag(Qt::WindowMinimized);
        // The event carries the old state and the widget already has the new one, so a change
        // while minimised posts nothing.
        if (!wasMinimised && widget->windowState().testFlag(Qt::WindowMinimized))
            NotificationCenter::defaultCenter().post(kWindowDidMiniaturizeNotification, widget);
        return false;
    }
};

} // namespace

void installWindowNotifications()
{
    auto *notifier = detail::installApplicationFilter<WindowNotifier>(QStringLiteral("platform.windowNotifier"));
    if (!notifier)
        return;
    // With the notifier as context, the connection ends when it is destroyed.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, notifier, [](QSessionManager &) {
        NotificationCenter::defaultCenter().post(kWorkspaceWillPowerOffNotification);
    });
}

} // namespace platform::ui
