#pragma once

namespace platform::ui {

// Makes the application post the window and session notifications of
// platform/application_notifications.h on the default centre, on the main thread:
//  - kWindowDidMiniaturizeNotification when a top-level window becomes minimised (object: the
//    QWidget of the window);
//  - kWorkspaceWillPowerOffNotification when the desktop session asks the application to commit
//    its data before the session ends (log-out, shut-down).
// Needs the QApplication; installing more than once changes nothing.
void installWindowNotifications();

} // namespace platform::ui
