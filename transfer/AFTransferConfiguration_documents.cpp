// The transfer configuration's documents: JSON files, the preference, the remote document and the
// update check, versions and updates, validation, export and snapshots.
#include "transfer/AFTransferConfiguration.h"

#include "model/AFServiceHosts.h"
#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/url_session.h"
#include "platform/user_defaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUuid>

Q_DECLARE_LOGGING_CATEGORY(lcTransferConfiguration)

namespace {

// The first three names are reserved in exports: exportState writes them last, and restoreState
// reads the version and environment back from them.
const QString kVersionKey = QStringLiteral("version");
const QString kEnvironmentKey = QStringLiteral("environment");
const QString kExportTimeKey = QStringLiteral("exportTime");
const QString kDefaultVersion = QStringLiteral("1.0.0");
const QStringList kRequiredKeys{QStringLiteral("BaseURL"), QStringLiteral("UploadURL"), QStringLiteral("DownloadURL"),
                                QStringLiteral("MaxConcurrentTasks"), QStringLiteral("ChunkSize")};
// Configuration documents are small; a larger one is refused unread.
constexpr qint64 kMaxDocumentSize = 16LL * 1024 * 1024;

platform::Error configurationError(int code, const QString &description, const QVariantMap &info = {})
{
    QVariantMap userInfo = info;
    // Inserted after the copy of `info`, so the description wins over an entry of the same name.
    userInfo.insert(QStringLiteral("NSLocalizedDescription"), description);
    return platform::Error(AFTransferConfigurationErrorDomain, code, description, userInfo);
}

// A JSON document whose top level is an object; anything else is refused with a parse error.
std::optional<QVariantMap> parseDocument(const QByteArray &data, platform::OptionalError *error)
{
    // `error` may be null, as in the update check, where the reason for a failure is not passed
    // on.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = platform::Error(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError,
                                     parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error)
            *error = platform::Error(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError,
                                     QStringLiteral("the document's top level is not an object"));
        return std::nullopt;
    }
    // A JSON null becomes a valid QVariant holding a null pointer, not an invalid one. Such a key
    // counts as present in effectiveValue and in missingRequiredKeys.
    return document.object().toVariantMap();
}

QString webapiAddress(const QString &path)
{
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI, path);
}

} // namespace

// ---- loading ------------------------------------------------------------------------------------

void AFTransferConfiguration::loadDefaultConfiguration()
{
    // Default keys go back to their built-in base values; base keys unknown to the defaults and
    // the overrides remain. resetToDefaults is the form that drops both.
    writeState([](State &state) { mergeInto(state.configData, defaultConfiguration()); });
}

bool AFTransferConfiguration::loadConfigurationFromFile(const QString &path, platform::OptionalError *error)
{
    // Reading and parsing happen on the caller's thread, so the config queue is not held up by the
    // disk, and a failure in either leaves the state untouched.
    const auto data = platform::readWholeFile(path, nullptr, kMaxDocumentSize);
    if (!data) {
        if (error)
            *error = configurationError(AFTransferConfigurationErrorUnreadableFile, QStringLiteral("无法读取配置文件"));
        return false;
    }
    const auto document = parseDocument(*data, error);
    if (!document)
        return false;
    // Only the merge is queued, so true can be returned before it has run; a read from the same
    // thread still waits behind it. A "version" in the file lands in the base map and does not
    // change configurationVersion.
    writeState([document = *document](State &state) {
        mergeInto(state.configData, document);
        state.lastUpdateTime = QDateTime::currentDateTimeUtc();
    });
    return true;
}

void AFTransferConfiguration::loadConfigurationFromUserDefaults()
{
    // The error domain's text doubles as the name of the preference. A missing preference or one
    // that is not a map is ignored.
    const QVariant stored = platform::UserDefaults::standardUserDefaults().objectForKey(AFTransferConfigurationErrorDomain);
    if (stored.typeId() != QMetaType::QVariantMap)
        return;
    writeState([values = stored.toMap()](State &state) { mergeInto(state.configData, values); });
}

void AFTransferConfiguration::mergeRemoteDocument(const QVariantMap &document)
{
    // The version is compared inside the job, against the state as it is then. If two remote loads
    // overlap, the older document is dropped even when it arrives last.
    writeState([document](State &state) {
        if (!document.contains(kVersionKey))
            return;
        const QString version = document.value(kVersionKey).toString();
        // An equal or older version discards the whole document. With 1.0.0 in place, "1.0.1" is
        // merged and a second "1.0.1" is not.
        if (!isVersionNewer(version, state.configurationVersion))
            return;
        mergeInto(state.configData, document);
        state.configurationVersion = version;
        state.lastUpdateTime = QDateTime::currentDateTimeUtc();
    });
}

void AFTransferConfiguration::loadRemoteConfigurationWithCompletion(ResultCompletion completion)
{
    // The address is itself a setting, so an override or a loaded document can redirect it. A
    // value that is not text falls back to the default address.
    const QString address = stringForKey(QStringLiteral("RemoteConfigURL"), webapiAddress(QStringLiteral("/config/transfer.json")));
    // The handler holds only a weak reference, so a pending request does not keep the
    // configuration alive.
    std::weak_ptr<AFTransferConfiguration> weak = weak_from_this();
    auto task = m_urlSession->dataTask(
        platform::URLRequest(QUrl(address)),
        [weak, completion](const QByteArray &data, const platform::URLResponsePtr &, const platform::OptionalError &error) {
            if (error) {
                if (completion)
                    completion(false, error);
                return;
            }
            platform::OptionalError parseError;
            const auto document = parseDocument(data, &parseError);
            if (!document) {
                if (completion)
                    completion(false, parseError);
                return;
            }
            // The merge is queued before the completion is called, so a read made in the
            // completion waits for it and sees the new values. If the configuration is gone, the
            // merge is skipped and success is still reported.
            if (auto self = weak.lock())
                self->mergeRemoteDocument(*document);
            // Success means the document arrived, whether or not it was newer.
            if (completion)
                completion(true, std::nullopt);
        });
    // Without a task no handler will run, so the completion is called here, on the caller's thread
    // and before this method returns.
    if (task)
        task->resume();
    else if (completion)
        completion(false, platform::Error(platform::kURLErrorDomain, platform::URLErrorCancelled, QStringLiteral("cancelled")));
}

void AFTransferConfiguration::resetToDefaults()
{
    writeState([](State &state) {
        // Assignment rather than a merge, so keys brought in by files, the preference or updates
        // disappear. The configuration version, observers and snapshots stay, and observers are
        // not notified.
        state.configData = defaultConfiguration();
        state.overrides.clear();
        state.lastUpdateTime = QDateTime::currentDateTimeUtc();
    });
}

// ---- versions -----------------------------------------------------------------------------------

bool AFTransferConfiguration::isVersionNewer(const QString &candidate, const QString &current)
{
    // Parts are compared as numbers from the left, and the first difference decides: "1.10.0" is
    // newer than "1.9.9" because 10 > 9, where a text comparison would say the opposite.
    const QStringList theirs = candidate.split(QLatin1Char('.'));
    const QStringList ours = current.split(QLatin1Char('.'));
    const auto part = [](const QString &text) {
        // Only the leading digits of a part count, so "3-beta" reads as 3 and "1.0.3-beta" is not
        // newer than "1.0.3".
        qsizetype end = 0;
        while (end < text.size() && text[end].isDigit())
            ++end;
        return text.left(end).toLongLong(); // no digits read as 0
    };
    const qsizetype common = std::min(theirs.size(), ours.size());
    for (qsizetype i = 0; i < common; ++i) {
        const qint64 a = part(theirs[i]);
        const qint64 b = part(ours[i]);
        if (a != b)
            return a > b;
    }
    // When the shared parts are equal the longer version is newer: "1.0.0" is newer than "1.0",
    // but not the other way round. Identical versions give false.
    return theirs.size() > ours.size();
}

bool AFTransferConfiguration::shouldUpdateToVersion(const QString &version) const
{
    return isVersionNewer(version, configurationVersion());
}

void AFTransferConfiguration::checkForUpdatesWithCompletion(UpdateCheckCompletion completion)
{
    const QString address = stringForKey(QStringLiteral("UpdateCheckURL"), webapiAddress(QStringLiteral("/config/version.json")));
    std::weak_ptr<AFTransferConfiguration> weak = weak_from_this();
    auto task = m_urlSession->dataTask(
        platform::URLRequest(QUrl(address)),
        [weak, completion](const QByteArray &data, const platform::URLResponsePtr &, const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error || data.isEmpty()) {
                completion(false, std::nullopt);
                return;
            }
            const auto document = parseDocument(data, nullptr);
            const QVariant latest = document ? document->value(QStringLiteral("latestVersion")) : QVariant();
            // A failed parse and a document without latestVersion both end here and look the same
            // to the caller as a failed request: no update, no version.
            if (!latest.isValid()) {
                completion(false, std::nullopt);
                return;
            }
            const QString version = latest.toString();
            const auto self = weak.lock();
            // The version is passed even when it is not newer, so the caller can show it. The
            // comparison waits on the config queue; if the configuration is gone the answer is
            // false.
            completion(self && self->shouldUpdateToVersion(version), version);
        });
    if (task)
        task->resume();
    else if (completion)
        completion(false, std::nullopt);
}

void AFTransferConfiguration::applyUpdate(const QVariant &update, ResultCompletion completion)
{
    // The whole update is one job, so no other write falls between the snapshot and the merge. The
    // completion runs inside that job: a slow one holds up later reads and writes, and a write it
    // issues runs only after it returns.
    writeState([update, completion](State &state) {
        // A snapshot of the configuration as it was, kept in both outcomes.
        const QString snapshot = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        state.snapshots.insert(snapshot, exportState(state));
        if (update.typeId() != QMetaType::QVariantMap) {
            restoreState(state, state.snapshots.value(snapshot));
            if (completion)
                completion(false, configurationError(AFTransferConfigurationErrorUpdateFailed, QStringLiteral("更新失败"),
                                                     {{QStringLiteral("exception"),
                                                       QStringLiteral("the update is not a map")}}));
            return;
        }
        const QVariantMap values = update.toMap();
        // Updates go into the base map, so existing overrides keep hiding the updated keys. Unlike
        // a remote document, an update is applied without comparing versions and may also lower
        // the version.
        mergeInto(state.configData, values);
        if (values.contains(kVersionKey))
            state.configurationVersion = values.value(kVersionKey).toString();
        state.lastUpdateTime = QDateTime::currentDateTimeUtc();
        if (completion)
            completion(true, std::nullopt);
    });
}

bool AFTransferConfiguration::rollbackToVersion(const QString &version, platform::OptionalError *error)
{
    QString found;
    // The version is matched as exact text, so "1.0" does not find a snapshot of "1.0.0". With
    // several matches the one with the lowest identifier is taken, whatever its age.
    readState([&](const State &state) {
        for (auto it = state.snapshots.cbegin(); it != state.snapshots.cend(); ++it) {
            if (it->value(kVersionKey).toString() == version) {
                found = it.key();
                break;
            }
        }
    });
    if (found.isEmpty()) {
        if (error)
            *error = configurationError(AFTransferConfigurationErrorNoSnapshotForVersion, QStringLiteral("未找到指定版本的快照"));
        return false;
    }
    // Search and restore are two separate jobs. If the snapshot is deleted in between,
    // restoreSnapshot reports that it does not exist, a different code from the one above.
    return restoreSnapshot(found, error);
}

// ---- validation ---------------------------------------------------------------------------------

QStringList AFTransferConfiguration::missingRequiredKeys() const
{
    QStringList missing;
    readState([&](const State &state) {
        for (const QString &key : kRequiredKeys) {
            // Only presence is tested, and an override is enough to satisfy it. Empty text counts
            // as present.
            if (!effectiveValue(state, key).isValid())
                missing.append(key);
        }
    });
    return missing;
}

bool AFTransferConfiguration::validateConfiguration(platform::OptionalError *error) const
{
    QStringList messages;
    for (const QString &key : missingRequiredKeys())
        messages.append(QStringLiteral("缺少必需配置: %1").arg(key));
    // A missing key reads as 0 and so fails the range too: without MaxConcurrentTasks the list
    // holds both the missing-key message and the range message. Text is read as a number, so "8"
    // passes.
    const qint64 maxConcurrent = integerForKey(QStringLiteral("MaxConcurrentTasks"));
    if (maxConcurrent < 1 || maxConcurrent > 10)
        messages.append(QStringLiteral("MaxConcurrentTasks 必须在1-10之间"));
    const qint64 chunkSize = integerForKey(QStringLiteral("ChunkSize"));
    // Both limits are included: 1024 bytes is the least and 104857600 = 100 * 1024 * 1024 the
    // most. The default of 4194304 lies between them.
    if (chunkSize < 1024 || chunkSize > 104857600)
        messages.append(QStringLiteral("ChunkSize 必须在1KB-100MB之间"));
    if (messages.isEmpty())
        return true;
    if (error)
        *error = configurationError(AFTransferConfigurationErrorInvalid, QStringLiteral("配置验证失败"),
                                    {{QStringLiteral("errors"), messages}});
    return false;
}

// ---- export -------------------------------------------------------------------------------------

QVariantMap AFTransferConfiguration::exportState(const State &state)
{
    // The order sets the precedence: base values, then overrides, then the store's own fields. The
    // last step replaces a "version" that a loaded document left in the base map with the version
    // actually in force.
    QVariantMap exported = state.configData;
    mergeInto(exported, state.overrides);
    exported.insert(kVersionKey, state.configurationVersion);
    exported.insert(kEnvironmentKey, state.environment);
    exported.insert(kExportTimeKey, QDateTime::currentDateTimeUtc());
    return exported;
}

QVariantMap AFTransferConfiguration::exportConfiguration() const
{
    QVariantMap exported;
    readState([&](const State &state) { exported = exportState(state); });
    return exported;
}

std::optional<QString> AFTransferConfiguration::exportConfigurationAsJSON(platform::OptionalError *error) const
{
    // Works on a copy, so only the JSON text gets the time as a string; exportConfiguration and
    // the snapshots keep it as a QDateTime.
    QVariantMap exported = exportConfiguration();
    // Dates are written as ISO 8601 text in UTC.
    exported.insert(kExportTimeKey, exported.value(kExportTimeKey).toDateTime().toUTC().toString(Qt::ISODateWithMs));
    const QJsonObject object = QJsonObject::fromVariantMap(exported);
    if (object.size() != exported.size()) {
        if (error)
            *error = platform::Error(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                     QStringLiteral("the configuration holds a value without a JSON form"));
        return std::nullopt;
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool AFTransferConfiguration::saveConfigurationToFile(const QString &path, platform::OptionalError *error) const
{
    // The text holds effective values on one level. Loaded again with loadConfigurationFromFile,
    // former overrides come back as base values.
    const auto text = exportConfigurationAsJSON(error);
    if (!text)
        return false;
    const auto writeError = platform::writeFileAtomically(path, text->toUtf8());
    if (writeError) {
        if (error)
            *error = writeError;
        return false;
    }
    return true;
}

// ---- snapshots ----------------------------------------------------------------------------------

QString AFTransferConfiguration::createSnapshot()
{
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The contents are taken before the method returns, so later writes do not get into the
    // snapshot. Only its storing is queued, and restoreSnapshot called next from the same thread
    // waits behind that and finds it.
    const QVariantMap snapshot = exportConfiguration();
    writeState([identifier, snapshot](State &state) { state.snapshots.insert(identifier, snapshot); });
    return identifier;
}

void AFTransferConfiguration::restoreState(State &state, const QVariantMap &snapshot)
{
    // The base map is replaced whole, so keys added since the snapshot disappear from it. A
    // snapshot without an environment reads as 0, which is Production.
    state.configData = snapshot;
    state.configurationVersion = snapshot.contains(kVersionKey) ? snapshot.value(kVersionKey).toString() : kDefaultVersion;
    state.environment = snapshot.value(kEnvironmentKey).toLongLong();
}

bool AFTransferConfiguration::restoreSnapshot(const QString &identifier, platform::OptionalError *error)
{
    bool restored = false;
    // Works on the queue but not through writeState, because the caller needs to know at once
    // whether the snapshot existed. The references to `restored` and `identifier` hold since both
    // ways of running it finish before the method goes on.
    const auto restore = [&](State &state) {
        const auto it = state.snapshots.constFind(identifier);
        if (it == state.snapshots.cend())
            return;
        restoreState(state, *it);
        restored = true;
    };
    // Already on the queue, for instance in applyUpdate's completion, a sync would wait for
    // itself, so the restore runs in place.
    if (m_configQueue->isCurrent())
        restore(m_state);
    else
        m_configQueue->sync([&] { restore(m_state); });
    if (!restored && error)
        *error = configurationError(AFTransferConfigurationErrorNoSnapshot, QStringLiteral("快照不存在"));
    return restored;
}

void AFTransferConfiguration::deleteSnapshot(const QString &identifier)
{
    // An unknown identifier is ignored. Deletion is queued, so a restore issued earlier from the
    // same thread still finds the snapshot.
    writeState([identifier](State &state) { state.snapshots.remove(identifier); });
}

QStringList AFTransferConfiguration::listSnapshots() const
{
    QStringList identifiers;
    // Identifiers come in the map's ascending key order, which says nothing about age; exportTime
    // inside a snapshot tells when it was taken.
    readState([&](const State &state) { identifiers = state.snapshots.keys(); });
    return identifiers;
}
