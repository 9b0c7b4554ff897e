/*
 * Looks up one text value in the bundle's Info.plist, reading and parsing the file again on each
 * call, with nothing cached.
 */
#include "platform/bundle_info.h"

#include "platform/file_util.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"

namespace platform {

namespace {
constexpr qint64 kMaxInfoSize = 1024 * 1024;
}

QString bundleInfoString(const QString &key)
{
    const QString path = Bundle::mainBundle().pathForResource(QStringLiteral("Info"), QStringLiteral("plist"));
    if (path.isEmpty())
        return {};
    const std::optional<QByteArray> data = readWholeFile(path, nullptr, kMaxInfoSize);
    if (!data)
        return {};
    const std::optional<QVariant> info = propertyListFromData(*data);
    if (!info || info->typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant value = info->toMap().value(key);
    // The type is checked first because toString() would turn the integer 5 into "5"; here it
    // gives an empty string.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace platform
