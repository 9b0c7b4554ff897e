#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// The record of one version-check reply (its `data` object).
class AFVersionInfo {
public:
    // Upgrade types: 2 forced, 0 normal (prompted at most once a day at launch), 1 offered only
    // on a check by hand.
    enum UpgradeType : qint64 { Normal = 0, Manual = 1, Forced = 2 };

    // From `version_code`, `version_url`, `version_size`, `version_desc`, `version_type`; a
    // missing key leaves the field empty or 0. A number sent as `version_code` is taken as its
    // text.
    static std::shared_ptr<AFVersionInfo> fromReplyData(const QVariantMap &data);

    QString versionCode;
    QString downloadURL;
    qint64 fileSize = 0;
    QString versionDesc;
    qint64 upgradeType = 0;
};

using AFVersionInfoPtr = std::shared_ptr<AFVersionInfo>;
