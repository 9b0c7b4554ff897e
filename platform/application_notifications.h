#pragma once

#include <QString>

namespace platform {

// Posted on the main thread by the application delegate as the application quits, after its own
// quit steps and before the process ends (no object, no user information). Observers release what
// must not outlive the run, such as caches that last one run.
inline const QString kApplicationWillTerminateNotification = QStringLiteral("NSApplicationWillTerminateNotification");

} // namespace platform
