#pragma once

// The holder of the shared upload manager and the manager's logging category; not for use
// outside upload/.

#include "model/AFSharedInstance.h"

#include <QLoggingCategory>
#include <QVariant>

class AFUploadManager;

Q_DECLARE_LOGGING_CATEGORY(lcUploadManager)

namespace afupload {
AFSharedInstance<AFUploadManager> &uploadManagerHolder();
// Drops the options installed for the shared manager.
void resetSharedManagerOptions();
} // namespace afupload
