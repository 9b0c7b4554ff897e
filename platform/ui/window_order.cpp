/*
 * Creates hidden top-level windows and brings a window forward by showing, raising and activating
 * it.
 */
#include "platform/ui/window_order.h"

#include <QWidget>

namespace platform::ui {

QWidget *makeWindow(const QString &objectName, const QString &title, const QSize &contentSize)
{
    // Without a parent nothing deletes the window automatically; the caller owns it.
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->resize(contentSize);
    return window;
}

void makeKeyAndOrderFront(QWidget *window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace platform::ui
