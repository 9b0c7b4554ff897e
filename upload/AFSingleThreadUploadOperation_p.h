#pragma once

// Shared by the source files of AFSingleThreadUploadOperation; not for use elsewhere.

#include "platform/error.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUploadOperation)

namespace afupload {
// An error of AFUploadErrorDomain ("AFUploadError").
platform::Error uploadError(int code, const QString &description);
} // namespace afupload
