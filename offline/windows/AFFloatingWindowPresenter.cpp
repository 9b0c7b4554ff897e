/*
 * Centres a window on the free area of its screen, using its current size, and brings it to the
 * front.
 */
#include "offline/windows/AFFloatingWindowPresenter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void AFPresentFloatingWindow(QWidget *window)
{
    if (const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Changing a window flag hides a visible widget, so the show comes after it.
    window->show();
    window->raise();
    window->activateWindow();
}
