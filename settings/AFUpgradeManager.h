#pragma once

#include "model/AFErrors.h"
#include "platform/error.h"
#include "settings/AFVersionInfo.h"

#include <QString>

#include <functional>
#include <memory>

// The process-wide update manager: asks the version-check host whether a newer release exists
// and keeps the answer. Main thread only.
//
// Process states: 0 idle, 1 checking, 2 check failed, 3 up to date, 4 newer version available,
// 5 downloading, 6 paused, 7 download failed, 8 package ready.
class AFUpgradeManager : public std::enable_shared_from_this<AFUpgradeManager> {
public:
    using CheckCompletion =
        std::function<void(bool hasNewVersion, const AFVersionInfoPtr &info, const platform::OptionalError &error)>;

    static std::shared_ptr<AFUpgradeManager> sharedManager();

    AFUpgradeManager() = default; // hold it by shared_ptr (checks keep it alive)

    // GET <version host>/1/mac/1.0.0/api/getVer?... with the request client's 30-second time-out
    // and without request encoding; the completion runs on the main queue, exactly once.
    // `method` is 1 for the launch checks and 0 for the main window (the answer does not depend
    // on it).
    void checkForUpdateWithMethod(qint64 method, CheckCompletion completion);
    QString buildCheckUpdateURL() const;
    static QString buildCheckUpdateURL(qint64 time, const QString &systemVersion);

    QString systemVersion() const;
    QString currentAppVersion() const;
    AFVersionInfoPtr currentVersionInfo() const { return m_currentVersionInfo; }
    AFVersionInfoPtr getCachedVersionInfo() const { return m_currentVersionInfo; }
    qint64 currentProcess() const { return m_currentProcess; }
    void setCurrentProcess(qint64 state) { m_currentProcess = state; }

    // True when `toVersion` is newer than `fromVersion` (dotted numeric comparison).
    static bool isNeedUpdateFromVersion(const QString &fromVersion, const QString &toVersion);

    // Handles a reply of the version check (on the main queue).
    void handleCheckReply(const std::optional<QByteArray> &data, const platform::OptionalError &error,
                          const CheckCompletion &completion);

private:
    AFVersionInfoPtr m_currentVersionInfo;
    qint64 m_currentProcess = 0;
};
