/*
 * Reads the transfer settings from the user defaults, replacing missing or unfit values, and packs
 * them for the change notification. load() gathers its values through the single readers, which
 * store nothing; storeDownloadPath() is the one writer. The page-size functions stand apart and
 * map between segment and size through one table.
 */
#include "settings/AFTransferSettings.h"

#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "platform/user_defaults.h"

#include <QVariant>

qint64 AFTransferSettings::normalizedTaskCount(qint64 stored)
{
    return isValidTaskCount(stored) ? stored : kDefaultTaskCount;
}

qint64 AFTransferSettings::storedTaskCount(const platform::UserDefaults &defaults, const QString &key)
{
    return normalizedTaskCount(defaults.integerForKey(key));
}

QString AFTransferSettings::storedDownloadPath(const platform::UserDefaults &defaults)
{
    const QString stored = defaults.stringForKey(AFDefaultDownloadPath);
    // Only a null text counts as not stored here, so an empty one is returned as it is; the second
    // key also falls through when empty.
    if (!stored.isNull())
        return stored;
    const QString used = defaults.stringForKey(AFUserDefaultsKeyDownloadPath);
    return used.isEmpty() ? AFDataCenter::defaultDownloadPath() : used;
}

void AFTransferSettings::storeDownloadPath(platform::UserDefaults &defaults, const QString &path)
{
    if (path.isEmpty())
        return;
    defaults.setString(path, AFDefaultDownloadPath);
    AFDataCenter::sharedDataCenter()->setDownloadPath(path);
}

bool AFTransferSettings::storedUseDefaultLocation(const platform::UserDefaults &defaults)
{
    const QVariant stored = defaults.objectForKey(AFUseDefaultDownloadLocation);
    // Text, even "0", and a missing value match none of these types and give true.
    switch (stored.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return stored.toLongLong() != 0;
    case QMetaType::Double:
        // Tested as a double so that a fraction such as 0.25 counts as true instead of being
        // rounded to 0.
        return stored.toDouble() != 0;
    default:
        return true;
    }
}

AFTransferSettings AFTransferSettings::load(const platform::UserDefaults &defaults)
{
    AFTransferSettings values;
    values.downloadPath = storedDownloadPath(defaults);
    values.useDefaultLocation = storedUseDefaultLocation(defaults);
    values.maxUploadTasks = storedTaskCount(defaults, AFMaxUploadTasks);
    values.maxDownloadTasks = storedTaskCount(defaults, AFMaxDownloadTasks);
    return values;
}

QVariantMap AFTransferSettings::changeUserInfo() const
{
    return {{QStringLiteral("downloadPath"), downloadPath.isNull() ? QStringLiteral("") : downloadPath},
            {QStringLiteral("useDefaultLocation"), useDefaultLocation},
            {QStringLiteral("maxUploadTasks"), maxUploadTasks},
            {QStringLiteral("maxDownloadTasks"), maxDownloadTasks}};
}

namespace AFPageSizeChoices {

int segmentForPageSize(qint64 size)
{
    // Size 100 is found at segment 2, whereas 75 is not offered and gives segment 1.
    for (int segment = 0; segment < int(kSizes.size()); ++segment)
        if (kSizes[segment] == size)
            return segment;
    return kDefaultSegment;
}

qint64 pageSizeForSegment(int segment)
{
    // An index such as -1 must be caught before the array is read, since operator[] does not check
    // it.
    if (segment < 0 || segment >= int(kSizes.size()))
        return kSizes[kDefaultSegment];
    return kSizes[segment];
}

} // namespace AFPageSizeChoices
