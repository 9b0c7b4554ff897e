// The label window of one drive file, opened and held by the main window.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"

#include "fileactions/AFLabelManagerWindowController.h"

#include <QGuiApplication>
#include <QScreen>

// The member is held as a plain QObject, so the cast yields null when no controller is held or the
// object is of another type.
AFLabelManagerWindowController *AFDriveFileActions::labelManagerController() const
{
    return qobject_cast<AFLabelManagerWindowController *>(m_labelManagerController.data());
}

void AFDriveFileActions::showLabelManagerForFileNode(const AFFileNodePtr &node)
{
    if (!node)
        return;
    // The one before gives way: its window goes with it.
    if (QObject *previous = m_labelManagerController.data()) {
        // The window is closed at once, while deleteLater() puts off the controller's destruction
        // until control is back in the event loop, so code of the old controller still on the
        // stack can finish.
        if (auto *controller = qobject_cast<AFLabelManagerWindowController *>(previous); controller && controller->window())
            controller->window()->close();
        previous->deleteLater();
    }
    auto *controller = new AFLabelManagerWindowController(node, this);
    m_labelManagerController = controller;
    QWidget *labels = controller->window();
    // The main window's screen is preferred, then the primary one; with neither, the window keeps
    // its default position.
    if (QScreen *screen = m_context.window() && m_context.window()->screen() ? m_context.window()->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = labels->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        labels->move(frame.topLeft());
    }
    labels->show();
    labels->raise();
    labels->activateWindow();
}
