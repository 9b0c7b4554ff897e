#include "platform/ui/window_notifications.h"

#include "platform/application_notifications.h"
#include "platform/notification_center.h"

#include <QApplication>
#include <QEvent>
#include <QSessionManager>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace platform::ui {

namespace {

class WindowNotifier : public QObject {
public:
    explicit WindowNotifier(QObject *parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("platform.windowNotifier"));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::WindowStateChange)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isWindow())
            return false;
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        const bool wasMinimised = change->oldState().testFlag(Qt::WindowMinimized);
        if (!wasMinimised && widget->windowState().testFlag(Qt::WindowMinimized))
            NotificationCenter::defaultCenter().post(kWindowDidMiniaturizeNotification, widget);
        return false;
    }
};

} // namespace

void installWindowNotifications()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application || application->findChild<WindowNotifier *>(QStringLiteral("platform.windowNotifier"),
                                                                 Qt::FindDirectChildrenOnly))
        return;
    auto *notifier = new WindowNotifier(application);
    application->installEventFilter(notifier);
    QObject::connect(application, &QGuiApplication::commitDataRequest, notifier, [](QSessionManager &) {
        NotificationCenter::defaultCenter().post(kWorkspaceWillPowerOffNotification);
    });
}

} // namespace platform::ui
