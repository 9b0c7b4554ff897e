#pragma once

// What the cloud download client's files share.
#include "model/AFLogRedaction.h"

#include <QLoggingCategory>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(lcOffline)

namespace AFOfflineReplies {
// The error text of a refused reply: "error_msg", "errtype", else the text of its "errno".
QString messageOf(const QVariantMap &response);
} // namespace AFOfflineReplies

// Drops the extraction manager (the engine's fresh state, AFOfflineTestSeams).
void resetExtractManager();
