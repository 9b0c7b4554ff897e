#pragma once

// Shared by the archives of the upload resume records; not for use elsewhere.

#include "platform/keyed_archive.h"

#include <QString>

namespace afupload {
// The text under `key`, or a null text when there is none or it is not a text.
QString decodedText(platform::KeyedUnarchiver &coder, const QString &key);
} // namespace afupload
