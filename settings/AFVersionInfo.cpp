/*
 * Builds a version record from the data map of a version-check reply, reading each field from its
 * own key.
 */
#include "settings/AFVersionInfo.h"

#include "model/AFReplyValue.h"

std::shared_ptr<AFVersionInfo> AFVersionInfo::fromReplyData(const QVariantMap &data)
{
    auto info = std::make_shared<AFVersionInfo>();
    const QVariant code = data.value(QStringLiteral("version_code"));
    // A null code is skipped like a missing one, so versionCode stays empty.
    if (code.isValid() && !code.isNull())
        info->versionCode = code.toString();
    info->downloadURL = data.value(QStringLiteral("version_url")).toString();
    info->fileSize = AFReplyValue::integerValue(data.value(QStringLiteral("version_size")));
    info->versionDesc = data.value(QStringLiteral("version_desc")).toString();
    info->upgradeType = AFReplyValue::integerValue(data.value(QStringLiteral("version_type")));
    return info;
}
