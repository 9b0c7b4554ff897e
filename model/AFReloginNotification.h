#pragma once

#include <QString>

// Posted (no object; user info "reason": a text) when an engine finds that the service no longer
// accepts the signed-in user's login and the user must sign in again. The main window observes it
// and offers a new sign-in.
inline const QString AFUserNeedsReloginNotification = QStringLiteral("AFUserNeedsReloginNotification");
