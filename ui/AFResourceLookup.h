#pragma once

#include <QString>

// Paths into the application bundle, as the UI kit's icon lookups ask for them.
namespace AFResourceLookup {

// Icon names are one path component: nothing outside the resource folders is ever read.
bool isPlainName(const QString &name);
// The bundle's resource <subdirectory>/<name>.<type> (subdirectory relative to Resources), when
// that file exists; an empty string otherwise.
QString resourcePath(const QString &name, const QString &type, const QString &subdirectory);
// <bundle>/<relative> when that file exists; an empty string otherwise.
QString bundleFile(const QString &relative);

} // namespace AFResourceLookup
