#pragma once

#include "platform/error.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;

// One named feature flag.
class AFFeatureFlag {
public:
    enum State : qint64 { Off = 0, On = 1, PartialRollout = 2 }; // any other value counts as off

    QString name;
    qint64 state = Off;
    QString flagDescription;
    QVariantMap metadata;
    double rolloutPercentage = 0.0; // 0.0 to 1.0, used in state 2
};
using AFFeatureFlagPtr = std::shared_ptr<const AFFeatureFlag>;

// Named feature flags (on, off, partial rollout) kept in "feature_flags.json" in the application
// support folder. All defaults are on.
//
// Thread-safe: the flag table and the use counters are guarded by one lock, and records handed
// out are never changed afterwards (a change replaces the record).
class AFFeatureFlagManager : public std::enable_shared_from_this<AFFeatureFlagManager> {
public:
    static std::shared_ptr<AFFeatureFlagManager> sharedManager();

    AFFeatureFlagManager();
    ~AFFeatureFlagManager();
    AFFeatureFlagManager(const AFFeatureFlagManager &) = delete;
    AFFeatureFlagManager &operator=(const AFFeatureFlagManager &) = delete;

    QString configurationPath() const { return m_configurationPath; }

    // The five default flags (all on), then the file's values, then the file written back.
    void loadDefaultConfiguration();
    void registerDefaultFlags();
    // Ignored without a name; replaces a record of the same name; saves the file.
    void registerFlag(const AFFeatureFlag &flag);
    void setFlag(const QString &name, qint64 state); // rollout 1.0
    void setFlag(const QString &name, qint64 state, double rollout);
    qint64 stateForFlag(const QString &name) const;
    AFFeatureFlagPtr flagNamed(const QString &name) const;

    bool isFeatureEnabled(const QString &name) const;
    // `userID` may be null (no user).
    bool isFeatureEnabledForUser(const QString &name, const QString &userID) const;
    // MD5 of the UTF-8 bytes; the first four bytes big-endian over 4294967295.0.
    static double consistentHashForString(const QString &text);

    QList<AFFeatureFlagPtr> allFlags() const;

    void loadConfigurationFromFile(const QString &path);
    // Plain GET; the completion runs on the main queue.
    void loadConfigurationFromRemote(const QString &address,
                                     std::function<void(bool success, std::optional<platform::Error> error)> completion);
    void saveConfiguration() const;

    void trackFeatureUsage(const QString &name, const QString &userID);
    qint64 usageCount(const QString &usageKey) const;

    // What draws a whole number 0..9999 for state-2 checks (the system generator by default).
    void setRandomSource(std::function<int()> source);

private:
    void applyConfiguration(const QVariantMap &root);
    void registerDefaultFlagsInMemory();

    QString m_configurationPath;
    mutable std::mutex m_mutex;
    QHash<QString, AFFeatureFlagPtr> m_flags;
    QHash<QString, qint64> m_usageTracking;
    std::function<int()> m_randomSource;
};
