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
// True for the integer values a property list reads back (its other numbers are not sizes).
inline bool isIntegerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}
} // namespace afupload
