/*
 * Keeps named feature flags in memory, answers whether a feature is on, and mirrors the table to a
 * JSON file. At construction the defaults are merged with the file; later changes come from
 * registerFlag, setFlag or a remote document, and each of them ends by saving the whole table
 * through a deferred write. One non-recursive mutex guards the flags, the usage counters and the
 * random source, so methods that take it must not be called while it is held. A stored flag is
 * never edited in place but replaced by a new object, so pointers already handed out keep showing
 * the old state.
 */
#include "app/AFFeatureFlagManager.h"

#include "model/AFConstants.h"
#include "model/AFLoginCookie.h"
#include "model/AFReplyValue.h"
#include "model/AFSharedInstance.h"
#include "platform/crypto.h"
#include "platform/deferred_writes.h"
#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/standard_paths.h"
#include "platform/url_session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>

namespace {
Q_LOGGING_CATEGORY(lcFeatureFlags, "halvern.featureflags")

const QString kConfigurationFileName = QStringLiteral("feature_flags.json");

AFSharedInstance<AFFeatureFlagManager> &sharedHolder()
{
    // Never deleted, so the holder stays usable for code that still runs while static objects are
    // being destroyed.
    static auto *holder = new AFSharedInstance<AFFeatureFlagManager>();
    return *holder;
}

QString configurationFolder()
{
    QString folder = platform::applicationSupportDirectory();
    // When no directory is reported, the same kind of path is put together from the base directory
    // and the application folder name, so that the manager still has a place for its file.
    if (folder.isEmpty()) {
        folder = QDir(platform::applicationSupportBaseDirectory()).filePath(platform::kApplicationFolderName);
        QDir().mkpath(folder); // failure ignored
    }
    return folder;
}

double clampRollout(double rollout)
{
    // Comparisons with NaN are false, so the negated form sends it to 0.0, where a plain rollout
    // <= 0.0 would let it through. Examples: -0.2 gives 0.0, 0.35 stays, 1.5 gives 1.0.
    if (!(rollout > 0.0)) // also NaN
        return 0.0;
    return rollout > 1.0 ? 1.0 : rollout;
}

AFFeatureFlagPtr makeFlag(const QString &name, qint64 state, double rollout, const QString &description)
{
    auto flag = std::make_shared<AFFeatureFlag>();
    flag->name = name;
    flag->state = state;
    flag->rolloutPercentage = rollout;
    flag->flagDescription = description;
    return flag;
}

} // namespace

std::shared_ptr<AFFeatureFlagManager> AFFeatureFlagManager::sharedManager()
{
    return sharedHolder().get([] { return std::make_shared<AFFeatureFlagManager>(); });
}

void AFFeatureFlagManager::resetForTesting()
{
    sharedHolder().reset();
}

// The path is set in the initializer list because loadDefaultConfiguration() both reads and writes
// that file.
AFFeatureFlagManager::AFFeatureFlagManager()
    : m_configurationPath(QDir(configurationFolder()).filePath(kConfigurationFileName))
{
    loadDefaultConfiguration();
}

AFFeatureFlagManager::~AFFeatureFlagManager() = default;

// The defaults go in first, then the file's values replace them, and the result is written back
// once: values edited in the file between launches take effect at the next launch.
void AFFeatureFlagManager::loadDefaultConfiguration()
{
    registerDefaultFlagsInMemory();
    if (QFile::exists(m_configurationPath))
        loadConfigurationFromFile(m_configurationPath);
    // Runs without a file as well: if it is missing or does not parse, the defaults stay in force
    // and are written out here.
    saveConfiguration();
}

// Puts the built-in flags back to their defaults and leaves flags of other names alone. Startup
// calls the in-memory half directly, because saving at this point would queue a write of the bare
// defaults before the file has been read.
void AFFeatureFlagManager::registerDefaultFlags()
{
    registerDefaultFlagsInMemory();
    saveConfiguration();
}

void AFFeatureFlagManager::registerDefaultFlagsInMemory()
{
    // The rollout matters only in the PartialRollout state. AFFeatureContractTesting is On with a
    // rollout of 0.0 and is therefore enabled.
    const AFFeatureFlagPtr defaults[] = {
        makeFlag(AFFeatureDependencyInjection, AFFeatureFlag::On, 1.0, QStringLiteral("启用依赖注入容器")),
        makeFlag(AFFeatureContractTesting, AFFeatureFlag::On, 0.0, QStringLiteral("启用API契约测试")),
        makeFlag(AFFeatureNewAudioPlayer, AFFeatureFlag::On, 1.0, QStringLiteral("新版音频播放器")),
        makeFlag(AFFeatureEnhancedUserService, AFFeatureFlag::On, 1.0, QStringLiteral("增强用户服务验证")),
        makeFlag(AFFeatureEnhancedFileIndexing, AFFeatureFlag::On, 1.0, QStringLiteral("增强文件索引系统")),
    };
    // All defaults go in under one lock, so another thread cannot see only some of them replaced.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &flag : defaults)
        m_flags.insert(flag->name, flag);
}

void AFFeatureFlagManager::registerFlag(const AFFeatureFlag &flag)
{
    if (flag.name.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The table gets its own copy, so later changes to the caller's flag do not reach it.
        m_flags.insert(flag.name, std::make_shared<AFFeatureFlag>(flag));
    }
    // Called after the lock's scope has ended, since saveConfiguration() takes the same mutex and
    // would deadlock otherwise.
    saveConfiguration();
}

void AFFeatureFlagManager::setFlag(const QString &name, qint64 state)
{
    // Sets the rollout to 1.0 as well, so a flag that was at 0.25 loses that share. Use the
    // three-argument form to keep or choose one.
    setFlag(name, state, 1.0);
}

void AFFeatureFlagManager::setFlag(const QString &name, qint64 state, double rollout)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const AFFeatureFlagPtr existing = m_flags.value(name);
        // Copying the existing flag carries over its description and metadata, while holders of
        // the old pointer see no change. An unknown name creates a new flag.
        auto flag = existing ? std::make_shared<AFFeatureFlag>(*existing) : std::make_shared<AFFeatureFlag>();
        flag->name = name;
        flag->state = state;
        flag->rolloutPercentage = clampRollout(rollout);
        m_flags.insert(name, flag);
    }
    saveConfiguration();
}

qint64 AFFeatureFlagManager::stateForFlag(const QString &name) const
{
    const AFFeatureFlagPtr flag = flagNamed(name);
    return flag ? flag->state : AFFeatureFlag::Off;
}

AFFeatureFlagPtr AFFeatureFlagManager::flagNamed(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flags.value(name);
}

// For a partial rollout each call draws again, so two calls in a row may differ. Callers that need
// a steady answer should use isFeatureEnabledForUser() with a user id.
bool AFFeatureFlagManager::isFeatureEnabled(const QString &name) const
{
    const AFFeatureFlagPtr flag = flagNamed(name);
    if (!flag)
        return false;
    if (flag->state == AFFeatureFlag::On)
        return true;
    if (flag->state == AFFeatureFlag::PartialRollout) {
        int draw;
        {
            // Guards m_randomSource against being replaced during the call. The source runs with
            // the lock held, so it must not call back into this manager.
            std::lock_guard<std::mutex> lock(m_mutex);
            draw = m_randomSource ? m_randomSource() : int(QRandomGenerator::global()->bounded(10000));
        }
        // The draw is between 0 and 9999 and the comparison is strict. With a rollout of 0.25 the
        // draws 0 to 2499 pass, which is 2500 of 10000; 0.0 lets none through and 1.0 lets all
        // through.
        return flag->rolloutPercentage > double(draw) / 10000.0;
    }
    return false;
}

bool AFFeatureFlagManager::isFeatureEnabledForUser(const QString &name, const QString &userID) const
{
    const AFFeatureFlagPtr flag = flagNamed(name);
    if (!flag || flag->state == AFFeatureFlag::Off)
        return false;
    if (flag->state == AFFeatureFlag::On)
        return true;
    // The flag name is part of the hashed text, so a user who falls inside one partial rollout is
    // not bound to fall inside the others. The same name and id give the same number each time, so
    // raising the percentage adds users without dropping any.
    if (flag->state == AFFeatureFlag::PartialRollout && !userID.isNull())
        return consistentHashForString(QStringLiteral("%1_%2").arg(name, userID)) < flag->rolloutPercentage;
    // Reached with a null user id, where a partial rollout falls back to a random draw, and for
    // unknown states, which come out as disabled.
    return isFeatureEnabled(name);
}

double AFFeatureFlagManager::consistentHashForString(const QString &text)
{
    const QByteArray digest = platform::crypto::md5(text.toUtf8());
    const auto *bytes = reinterpret_cast<const unsigned char *>(digest.constData());
    // Reads the first four digest bytes as a big-endian number and scales it to 0.0 to 1.0, both
    // ends included. Bytes 40 00 00 00 give 1073741824 and so about 0.25, which is inside a
    // rollout of 0.3 but outside 0.2. The casts keep a first byte of 0x80 or more from overflowing
    // a signed int. Changing this formula would reassign users in running rollouts.
    const quint32 value = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
    return double(value) / 4294967295.0;
}

QList<AFFeatureFlagPtr> AFFeatureFlagManager::allFlags() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flags.values();
}

// Merges the document into the table: a listed flag is replaced as a whole, so a description or
// metadata missing from its entry is not kept from the old flag. Flags that are not listed stay as
// they are.
void AFFeatureFlagManager::applyConfiguration(const QVariantMap &root)
{
    const QVariant flags = root.value(QStringLiteral("flags"));
    // Without a list under "flags" nothing is changed. Entries that are not objects are skipped
    // one by one in the loop below.
    if (flags.metaType().id() != QMetaType::QVariantList)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const QVariant &entry : flags.toList()) {
        if (entry.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap object = entry.toMap();
        auto flag = std::make_shared<AFFeatureFlag>();
        const QVariant name = object.value(QStringLiteral("name"));
        // A name that is not a string becomes empty, and the check at the end of the loop then
        // drops the entry.
        flag->name = name.metaType().id() == QMetaType::QString ? name.toString() : QString();
        flag->state = AFReplyValue::integerValue(object.value(QStringLiteral("state")));
        flag->rolloutPercentage = AFReplyValue::doubleValue(object.value(QStringLiteral("rollout"))).value_or(0.0);
        const QVariant description = object.value(QStringLiteral("description"));
        if (description.metaType().id() == QMetaType::QString)
            flag->flagDescription = description.toString();
        const QVariant metadata = object.value(QStringLiteral("metadata"));
        if (metadata.metaType().id() == QMetaType::QVariantMap)
            flag->metadata = metadata.toMap();
        if (!flag->name.isEmpty())
            m_flags.insert(flag->name, flag);
    }
}

void AFFeatureFlagManager::loadConfigurationFromFile(const QString &path)
{
    const std::optional<QByteArray> data = platform::readWholeFile(path, nullptr, 16 * 1024 * 1024);
    if (!data)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    // Text that does not parse gives a null document, which is not an object either, so this one
    // check covers both broken JSON and a different root type.
    if (!document.isObject())
        return;
    applyConfiguration(document.object().toVariantMap());
}

void AFFeatureFlagManager::loadConfigurationFromRemote(
    const QString &address, std::function<void(bool, std::optional<platform::Error>)> completion)
{
    // Wraps the callback so that the outcome is delivered on the main thread whichever path ends
    // the request, and so that a null completion is accepted.
    auto finish = [completion](bool success, std::optional<platform::Error> error) {
        platform::runOnMain([completion, success, error] {
            if (completion)
                completion(success, error);
        });
    };
    const QUrl url(address);
    // A plain GET on the shared session, behind the gate for the login cookie: the cookie store
    // must not hand the login to wherever the flags are kept.
    auto session = AFLoginCookieGate::sharedSession();
    // The request holds only a weak reference, so a pending download does not keep the manager
    // alive. If it is gone when the reply arrives, the caller gets a cancelled error.
    std::weak_ptr<AFFeatureFlagManager> weak = weak_from_this();
    auto task = session ? session->dataTask(url, [weak, finish](const QByteArray &data, const platform::URLResponsePtr &,
                                                                    const platform::OptionalError &error) {
        if (error) {
            finish(false, error);
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            finish(false, platform::Error(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError, parseError.errorString()));
            return;
        }
        platform::runOnMain([weak, document, finish] {
            const auto self = weak.lock();
            if (!self) {
                finish(false, platform::Error(platform::kURLErrorDomain, platform::URLErrorCancelled,
                                              QStringLiteral("feature flag manager went away")));
                return;
            }
            if (document.isObject())
                self->applyConfiguration(document.object().toVariantMap());
            // Flags are applied first, then saved, then reported, so the completion already sees
            // the new values. The file write is deferred and may still be pending at that time.
            self->saveConfiguration();
            finish(true, std::nullopt);
        });
    })
                        : nullptr;
    // Covers both a missing session and a session that returned no task for the address.
    if (!task) {
        finish(false, platform::Error(platform::kURLErrorDomain, platform::URLErrorBadURL, QStringLiteral("bad URL")));
        return;
    }
    // Tasks are created suspended; without this call the request would not start and the
    // completion would not be called.
    task->resume();
}

void AFFeatureFlagManager::saveConfiguration() const
{
    QJsonArray flags;
    {
        // The lock is held only while the flags are copied into JSON objects. Turning them into
        // text and queuing the write happen without it, so readers are not held up.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const AFFeatureFlagPtr &flag : m_flags) {
            QJsonObject object;
            object.insert(QStringLiteral("name"), flag->name.isNull() ? QString(QLatin1String("")) : flag->name);
            object.insert(QStringLiteral("state"), flag->state);
            object.insert(QStringLiteral("rollout"), flag->rolloutPercentage);
            object.insert(QStringLiteral("description"),
                          flag->flagDescription.isNull() ? QString(QLatin1String("")) : flag->flagDescription);
            object.insert(QStringLiteral("metadata"), QJsonObject::fromVariantMap(flag->metadata));
            flags.append(object);
        }
    }
    QJsonObject root;
    // This key and those of the entries above must match what applyConfiguration() reads.
    // updated_at is not read back there.
    root.insert(QStringLiteral("flags"), flags);
    // The offset is literal text in the format, so the time has to be UTC.
    root.insert(QStringLiteral("updated_at"),
                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // Nothing is written if there is no output, so the existing file keeps its content.
    if (bytes.isEmpty())
        return;
    // Written off the caller's thread (the first save happens before the first window); errors
    // are only logged.
    platform::writeFileAtomicallyLater(m_configurationPath, bytes);
}

void AFFeatureFlagManager::trackFeatureUsage(const QString &name, const QString &userID)
{
    // Named and anonymous use are counted apart: a user "7" of feature "A" adds to "A_7" and not
    // to "A".
    const QString key = userID.isNull() ? name : QStringLiteral("%1_%2").arg(name, userID);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_usageTracking[key] += 1;
    }
    // Read the total when the log line is written, as the counter may have moved on by then.
    std::weak_ptr<const AFFeatureFlagManager> weak = weak_from_this();
    // Taken now in case the manager is gone when the log line is written. usageCount() locks the
    // mutex itself, so it has to come after the block above.
    const qint64 fallback = usageCount(key);
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Low)->async([weak, name, userID, key, fallback] {
        const auto manager = weak.lock();
        const qint64 total = manager ? manager->usageCount(key) : fallback;
        qCInfo(lcFeatureFlags).noquote() << QStringLiteral("Feature %1 used by user %2. Total: %3")
                                                .arg(name, userID.isNull() ? QStringLiteral("anonymous") : userID)
                                                .arg(total);
    });
}

// Expects the full key as built by trackFeatureUsage(), including the user part. A key that was
// never counted gives 0.
qint64 AFFeatureFlagManager::usageCount(const QString &usageKey) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_usageTracking.value(usageKey);
}

// The source has to return values from 0 to 9999, as isFeatureEnabled() divides them by 10000. An
// empty function brings the normal random generator back.
void AFFeatureFlagManager::setRandomSourceForTesting(std::function<int()> source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_randomSource = std::move(source);
}
