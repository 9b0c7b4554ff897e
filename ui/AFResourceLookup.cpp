/*
 * Builds paths inside the main bundle and returns one when a regular file is there, so a caller
 * can try several places and test for an empty string.
 */
#include "ui/AFResourceLookup.h"

#include "platform/standard_paths.h"

#include <QFileInfo>

namespace AFResourceLookup {

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name != QLatin1String(".") && name != QLatin1String("..");
}

QString resourcePath(const QString &name, const QString &type, const QString &subdirectory)
{
    if (!isPlainName(name))
        return {};
    QString path = platform::Bundle::mainBundle().resourcesPath();
    if (!subdirectory.isEmpty())
        path += QLatin1Char('/') + subdirectory;
    path += QLatin1Char('/') + name + QLatin1Char('.') + type;
    // A directory of that name counts as missing.
    return QFileInfo(path).isFile() ? path : QString();
}

QString bundleFile(const QString &relative)
{
    // The test is by whole component: "a/../b" is refused, while "a..b/c" passes because no
    // component equals "..".
    if (relative.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return {};
    const QString path = platform::Bundle::mainBundle().bundlePath() + QLatin1Char('/') + relative;
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace AFResourceLookup
