#pragma once

#include <QString>

namespace platform {

// Posted on the main thread by the application delegate as the application quits, after its own
// quit steps and before the process ends (no object, no user information). Observers release what
// must not outlive the run, such as caches that last one run.
inline const QString kApplicationWillTerminateNotification = QStringLiteral("NSApplicationWillTerminateNotification");

} // namespace platform

namespace platform {

// Posted on the main thread by the platform UI layer when a window is minimised (object: the
// window). See platform/ui/window_notifications.h.
inline const QString kWindowDidMiniaturizeNotification = QStringLiteral("NSWindowDidMiniaturizeNotification");
// Posted on the main thread by the platform UI layer when the desktop session is ending (the user
// logs out or the machine shuts down), before the application is asked to quit.
inline const QString kWorkspaceWillPowerOffNotification = QStringLiteral("NSWorkspaceWillPowerOffNotification");

} // namespace platform
