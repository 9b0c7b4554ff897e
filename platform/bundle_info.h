#pragma once

#include <QString>

// The bundle's information list (<Resources>/Info.plist, XML or binary) in the manner of the
// bundle's info dictionary.

namespace platform {

// The text value of a key, or an empty string when the file, the key or a text value is missing.
QString bundleInfoString(const QString &key);

} // namespace platform
