#pragma once

#include "platform/error.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class DispatchQueue;
class URLSession;
} // namespace platform

inline const QString AFTransferConfigurationErrorDomain = QStringLiteral("AFTransferConfiguration");
enum AFTransferConfigurationErrorCode : int {
    AFTransferConfigurationErrorUnreadableFile = -1,  // "无法读取配置文件"
    AFTransferConfigurationErrorInvalid = -2,         // "配置验证失败", "errors": the messages
    AFTransferConfigurationErrorUpdateFailed = -3,    // "更新失败", "exception": the reason
    AFTransferConfigurationErrorNoSnapshotForVersion = -4, // "未找到指定版本的快照"
    AFTransferConfigurationErrorNoSnapshot = -5,      // "快照不存在"
};

enum AFTransferEnvironment : qint64 {
    AFTransferEnvironmentProduction = 0,
    AFTransferEnvironmentStaging = 1,
    AFTransferEnvironmentDevelopment = 2,
    AFTransferEnvironmentTest = 3,
};

// A process-wide key-value store of transfer settings in two layers: the base layer (built-in
// defaults, extended or replaced by environment presets, JSON files, the "AFTransferConfiguration"
// preference, a remote JSON document and applied updates) and the override layer set by callers.
// The effective value of a key is its override, else its base value. Typed reads, observers per
// key, validation of required keys and ranges, export as a map or JSON text, and in-memory
// snapshots restorable by identifier or by version.
//
// Every read and write of the layers, the observers and the snapshots runs on the serial queue
// "com.halvern.transfer.config": reads wait for it, writes are queued, so a read issued after a
// write from the same thread sees the write. Observer callbacks run on the main queue; remote and
// update-check callbacks on the URL session's delegate queue; applyUpdate's on the config queue.
class AFTransferConfiguration : public std::enable_shared_from_this<AFTransferConfiguration> {
    struct Passkey {};
public:
    using ObserverHandler = std::function<void(const QString &key, const QVariant &oldValue, const QVariant &newValue)>;
    using ResultCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using UpdateCheckCompletion = std::function<void(bool hasUpdate, const std::optional<QString> &latestVersion)>;

    static std::shared_ptr<AFTransferConfiguration> sharedConfiguration();
    explicit AFTransferConfiguration(Passkey);
    ~AFTransferConfiguration();

    // ---- reads ----------------------------------------------------------------------------------
    QVariant valueForKey(const QString &key) const; // null when absent
    std::optional<QString> stringForKey(const QString &key) const;
    std::optional<QVariantList> arrayForKey(const QString &key) const;
    std::optional<QVariantMap> dictionaryForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    double timeIntervalForKey(const QString &key) const;
    std::optional<QUrl> URLForKey(const QString &key) const;
    QVariant abTestValueForKey(const QString &key) const;
    // The string, list and map forms give the default when the typed read gives none; the numeric
    // and boolean forms only when the key has no value at all.
    QString stringForKey(const QString &key, const QString &defaultValue) const;
    qint64 integerForKey(const QString &key, qint64 defaultValue) const;
    double doubleForKey(const QString &key, double defaultValue) const;
    bool boolForKey(const QString &key, bool defaultValue) const;
    QVariantList arrayForKey(const QString &key, const QVariantList &defaultValue) const;
    QVariantMap dictionaryForKey(const QString &key, const QVariantMap &defaultValue) const;
    double timeIntervalForKey(const QString &key, double defaultValue) const;

    // ---- writes (queued) ------------------------------------------------------------------------
    // A null value removes the key's override. Observers hear every write, also an unchanged value.
    void setValue(const QVariant &value, const QString &key);
    void setValuesWithDictionary(const QVariantMap &values);
    void removeOverrideForKey(const QString &key);
    void clearAllOverrides(); // notifies nobody
    void setABTestGroup(const QString &group);
    QString abTestGroup() const;

    // ---- loading --------------------------------------------------------------------------------
    void loadDefaultConfiguration();
    bool loadConfigurationFromFile(const QString &path, platform::OptionalError *error = nullptr);
    void loadConfigurationFromUserDefaults();
    void loadRemoteConfigurationWithCompletion(ResultCompletion completion);
    void resetToDefaults();

    // ---- versions -------------------------------------------------------------------------------
    bool shouldUpdateToVersion(const QString &version) const;
    static bool isVersionNewer(const QString &candidate, const QString &current);
    void checkForUpdatesWithCompletion(UpdateCheckCompletion completion);
    // `update` must be a map; anything else is undone from the snapshot taken first (-3).
    void applyUpdate(const QVariant &update, ResultCompletion completion);
    bool rollbackToVersion(const QString &version, platform::OptionalError *error = nullptr);

    // ---- validation -----------------------------------------------------------------------------
    bool validateConfiguration(platform::OptionalError *error = nullptr) const;
    bool hasRequiredConfigurations() const { return validateConfiguration(nullptr); }
    QStringList missingRequiredKeys() const;

    // ---- export ---------------------------------------------------------------------------------
    QVariantMap exportConfiguration() const;
    std::optional<QString> exportConfigurationAsJSON(platform::OptionalError *error = nullptr) const;
    bool saveConfigurationToFile(const QString &path, platform::OptionalError *error = nullptr) const;

    // ---- observers ------------------------------------------------------------------------------
    // `observer` identifies the registration (compared by address).
    void addObserver(const void *observer, const QString &key, ObserverHandler handler);
    // An empty key removes the observer's registrations of every key.
    void removeObserver(const void *observer, const QString &key = QString());
    void notifyObserversForKey(const QString &key, const QVariant &oldValue, const QVariant &newValue);

    // ---- environments ---------------------------------------------------------------------------
    void switchToEnvironment(qint64 environment);
    static QVariantMap configurationForEnvironment(qint64 environment);

    // ---- snapshots ------------------------------------------------------------------------------
    QString createSnapshot();
    bool restoreSnapshot(const QString &identifier, platform::OptionalError *error = nullptr);
    void deleteSnapshot(const QString &identifier);
    QStringList listSnapshots() const;

    // ---- fields ---------------------------------------------------------------------------------
    qint64 environment() const;
    void setEnvironment(qint64 environment);
    QString configurationVersion() const;
    void setConfigurationVersion(const QString &version);
    QDateTime lastUpdateTime() const;
    void setLastUpdateTime(const QDateTime &time);

    static QVariantMap defaultConfiguration();

private:
    struct Registration {
        const void *observer = nullptr;
        ObserverHandler handler;
    };
    struct State {
        qint64 environment = AFTransferEnvironmentProduction;
        QString configurationVersion = QStringLiteral("1.0.0");
        QDateTime lastUpdateTime;
        QVariantMap configData;
        QVariantMap overrides;
        QMap<QString, QList<Registration>> observers;
        QMap<QString, QVariantMap> snapshots;
        QString abTestGroup;
    };

    // Runs `work` on the queue and waits (at once when already on it).
    void readState(const std::function<void(const State &)> &work) const;
    void writeState(std::function<void(State &)> work);
    static QVariant effectiveValue(const State &state, const QString &key);
    static QVariantMap exportState(const State &state);
    static void restoreState(State &state, const QVariantMap &snapshot);
    static void mergeInto(QVariantMap &base, const QVariantMap &values);
    void notifyLocked(const State &state, const QString &key, const QVariant &oldValue, const QVariant &newValue);
    void mergeRemoteDocument(const QVariantMap &document);

    std::shared_ptr<platform::DispatchQueue> m_configQueue;
    std::shared_ptr<platform::URLSession> m_urlSession;
    State m_state; // on m_configQueue only
};
