/*
 * Keeps the transfer settings in memory as a base map with an override map above it, and answers
 * lookups from the pair. State is reached through readState, which waits on one serial queue, or
 * writeState, which queues the change there, so no mutex is needed. Typed getters take a copy of a
 * single QVariant through valueForKey and convert it on the caller's thread. A write of an
 * override looks up the old value in the same queued job as the change, then posts both values to
 * the key's observers on the main queue. Environment presets go into the base map and so stay
 * below overrides.
 */
#include "transfer/AFTransferConfiguration.h"

#include "model/AFServiceHosts.h"
#include "platform/dispatch.h"
#include "platform/url_session.h"
#include "platform/user_defaults.h"
#include "transfer/AFTransferSingletons_p.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcTransferConfiguration, "halvern.transfer.configuration")

namespace {

const QString kUploadInitPath = QStringLiteral("/3.0/sampleinitupload.php");
const QString kABKeyPattern = QStringLiteral("ab_%1_%2");

// Bool counts as a number, so true reads as 1 in integerReading and doubleReading. A type that is
// neither listed here nor a QString, such as a list, a map or a JSON null, ends as 0 or false in
// the readings below.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool: case QMetaType::Long:
    case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// The numeric reading of a text as its leading number ("42abc" → 42, "abc" → 0).
double leadingNumber(const QString &text, bool integral)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == QLatin1Char('-') || trimmed[end] == QLatin1Char('+')))
        ++end;
    while (end < trimmed.size() && trimmed[end].isDigit())
        ++end;
    if (!integral && end < trimmed.size() && trimmed[end] == QLatin1Char('.')) {
        ++end;
        while (end < trimmed.size() && trimmed[end].isDigit())
            ++end;
    }
    // An empty prefix or a lone sign does not convert; ok is then false and the result is 0.
    bool ok = false;
    const double value = trimmed.left(end).toDouble(&ok);
    return ok ? value : 0.0;
}

qint64 integerReading(const QVariant &value)
{
    // Fractions are cut toward zero here, before the general number branch can convert them: 2.9
    // gives 2 and -2.9 gives -2.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return qint64(std::trunc(value.toDouble()));
    if (isNumber(value))
        return value.toLongLong();
    // With integral set the scan stops at the point, so the text "3.9" gives 3, in line with the
    // number 3.9 above. doubleReading passes false and gets 3.9.
    if (value.typeId() == QMetaType::QString)
        return qint64(leadingNumber(value.toString(), true));
    return 0;
}

double doubleReading(const QVariant &value)
{
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString)
        return leadingNumber(value.toString(), false);
    return 0;
}

// A text reads true when it starts (after blanks, a sign and zeros) with Y, y, T, t or 1 to 9.
bool boolReading(const QVariant &value)
{
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString().trimmed();
    // The first character after the sign and the zeros decides. "007" stops at 7 and is true;
    // "0.5" stops at the point and is false, although the number 0.5 is true by the branch above.
    // Blank text, a lone sign or nothing but zeros leaves no character and is false.
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    while (i < text.size() && text[i] == QLatin1Char('0'))
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text[i];
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t')
        || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

QString hostFor(const QString &role, const QString &environment)
{
    return QStringLiteral("https://%1-%2.%3").arg(environment, role, AFServiceHosts::serviceDomain());
}

QString httpsAddress(const QString &address)
{
    QUrl url(address);
    // Only plain http on a host of the service domain is raised to https. Another scheme or a
    // foreign host keeps its scheme, so an address pointed at some other server still works as
    // configured.
    if (url.scheme() == QLatin1String("http") && AFServiceHosts::isServiceDomainHost(url.host()))
        url.setScheme(QStringLiteral("https"));
    return url.toString();
}

} // namespace

AFSharedInstance<AFTransferConfiguration> &transfer_detail::sharedConfigurationHolder()
{
    // Lives until exit (never destroyed, so nothing runs after the platform's own statics are gone).
    static auto *holder = new AFSharedInstance<AFTransferConfiguration>();
    return *holder;
}

std::shared_ptr<AFTransferConfiguration> AFTransferConfiguration::sharedConfiguration()
{
    // Built with make_shared because the loading methods call weak_from_this, which needs a
    // shared_ptr as owner. The Passkey argument is what allows make_shared to use a constructor
    // that has to be public.
    return transfer_detail::sharedConfigurationHolder().get([] { return std::make_shared<AFTransferConfiguration>(Passkey{}); });
}

AFTransferConfiguration::AFTransferConfiguration(Passkey)
    : m_configQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.transfer.config"))),
      m_urlSession(platform::URLSession::create(platform::URLSessionConfiguration::defaultConfiguration()))
{
    // The state is written directly, without the queue, because no other thread can hold the
    // object yet. After construction it may be touched only on m_configQueue.
    m_state.lastUpdateTime = QDateTime::currentDateTimeUtc();
    m_state.configData = defaultConfiguration();
}

// The empty sync is the last job on the serial queue, so it returns once the writes queued before
// it have run. The last reference must therefore not be dropped from a job on that queue, where
// the sync would wait for itself.
AFTransferConfiguration::~AFTransferConfiguration()
{
    m_configQueue->sync([] {}); // queued writes hold no reference; let them end before the state goes
    m_urlSession->invalidateAndCancel();
}

QVariantMap AFTransferConfiguration::defaultConfiguration()
{
    const QString webapi = httpsAddress(AFServiceHosts::baseAddress(AFServiceHosts::Role::WebAPI));
    const QString upload = httpsAddress(AFServiceHosts::baseAddress(AFServiceHosts::Role::Upload));
    // A fresh store has to pass validateConfiguration, so the five required keys must stay
    // present, MaxConcurrentTasks within 1 to 10 and ChunkSize within 1024 to 104857600.
    // MaxFileSize starts from a qint64 because 100 * 1024 * 1024 * 1024 = 107374182400 does not
    // fit a 32-bit int.
    return {
        {QStringLiteral("UserAgent"), QStringLiteral("Halvern_MacOS/1.0")},
        {QStringLiteral("APIVersion"), QStringLiteral("1.0.0")},
        {QStringLiteral("BaseURL"), webapi},
        {QStringLiteral("UploadURL"), upload + kUploadInitPath},
        {QStringLiteral("DownloadURL"), webapi + QStringLiteral("/files/download")},
        {QStringLiteral("OSSEndpoint"), httpsAddress(AFServiceHosts::baseAddress(AFServiceHosts::Role::OSS))},
        {QStringLiteral("RequestTimeout"), 60},
        {QStringLiteral("MaxRetries"), 3},
        {QStringLiteral("RetryDelay"), 2},
        {QStringLiteral("MaxConcurrentTasks"), 5},
        {QStringLiteral("ChunkSize"), 4194304},
        {QStringLiteral("MaxSegments"), 10},
        {QStringLiteral("EnableResume"), true},
        {QStringLiteral("EnableVerification"), true},
        {QStringLiteral("VerificationAlgorithm"), QStringLiteral("SHA1")},
        {QStringLiteral("EnableCompression"), false},
        {QStringLiteral("CompressionLevel"), 5},
        {QStringLiteral("MaxFileSize"), qint64(100) * 1024 * 1024 * 1024},
        {QStringLiteral("MinFileSize"), 0},
        {QStringLiteral("AllowedFileTypes"), QVariantList()},
        {QStringLiteral("BlockedFileTypes"), QVariantList{QStringLiteral(".exe"), QStringLiteral(".bat"), QStringLiteral(".cmd")}},
        {QStringLiteral("MaxPathLength"), 4096},
        {QStringLiteral("MaxFileNameLength"), 255},
        {QStringLiteral("EnableSpeedLimit"), false},
        {QStringLiteral("UploadSpeedLimit"), 0},
        {QStringLiteral("DownloadSpeedLimit"), 0},
        {QStringLiteral("EnableCache"), true},
        {QStringLiteral("CacheSize"), 104857600},
        {QStringLiteral("CacheDuration"), 3600},
        {QStringLiteral("EnableSSL"), true},
        {QStringLiteral("SSLPinning"), false},
        {QStringLiteral("EnableEncryption"), false},
        {QStringLiteral("EncryptionKey"), QString(QLatin1String(""))},
        {QStringLiteral("EnableSignature"), true},
        {QStringLiteral("SignatureAlgorithm"), QStringLiteral("HMAC-SHA256")},
    };
}

QVariantMap AFTransferConfiguration::configurationForEnvironment(qint64 environment)
{
    // The upload address gets the same init path as in defaultConfiguration, so callers find a
    // complete address under UploadURL in each environment.
    const auto preset = [](const QString &webapi, const QString &upload) {
        return QVariantMap{{QStringLiteral("BaseURL"), webapi}, {QStringLiteral("UploadURL"), upload + kUploadInitPath}};
    };
    switch (environment) {
    case AFTransferEnvironmentProduction:
        return preset(httpsAddress(AFServiceHosts::baseAddress(AFServiceHosts::Role::WebAPI)),
                      httpsAddress(AFServiceHosts::baseAddress(AFServiceHosts::Role::Upload)));
    case AFTransferEnvironmentStaging:
        return preset(hostFor(QStringLiteral("webapi"), QStringLiteral("staging")),
                      hostFor(QStringLiteral("uplb"), QStringLiteral("staging")));
    case AFTransferEnvironmentDevelopment: {
        QVariantMap map = preset(hostFor(QStringLiteral("webapi"), QStringLiteral("dev")),
                                 hostFor(QStringLiteral("uplb"), QStringLiteral("dev")));
        map.insert(QStringLiteral("DebugMode"), true);
        return map;
    }
    case AFTransferEnvironmentTest: {
        QVariantMap map = preset(hostFor(QStringLiteral("webapi"), QStringLiteral("test")),
                                 hostFor(QStringLiteral("uplb"), QStringLiteral("test")));
        map.insert(QStringLiteral("MockMode"), true);
        return map;
    }
    // An unknown number gives an empty map; switchToEnvironment then stores the number and merges
    // nothing.
    default:
        return {};
    }
}

// ---- the queue ----------------------------------------------------------------------------------

void AFTransferConfiguration::readState(const std::function<void(const State &)> &work) const
{
    // A sync from a job already on the serial queue would wait for itself. This happens when
    // applyUpdate's completion, which runs on the queue, calls a getter, so the work is done in
    // place.
    if (m_configQueue->isCurrent()) {
        work(m_state);
        return;
    }
    // Capturing by reference is fine here because sync returns only after the work has run.
    // Callers rely on the same thing when they fill local variables from their lambdas.
    m_configQueue->sync([&] { work(m_state); });
}

// Returns before the work has run. From another thread a later read queues behind it and sees the
// change. From a job on the queue itself the work waits for that job to end, while a read there
// runs at once and still sees the old state.
void AFTransferConfiguration::writeState(std::function<void(State &)> work)
{
    // The store waits for its queue before it goes (see the destructor), so `this` outlives the work.
    m_configQueue->async([this, work = std::move(work)] { work(m_state); });
}

QVariant AFTransferConfiguration::effectiveValue(const State &state, const QString &key)
{
    // Presence in the map decides, not the value: an override of 0, false or empty text still
    // hides the base value. Invalid values never get into the overrides, since both setters turn
    // them into a removal. A key in neither map gives an invalid QVariant.
    const auto override = state.overrides.constFind(key);
    if (override != state.overrides.cend())
        return *override;
    return state.configData.value(key);
}

void AFTransferConfiguration::mergeInto(QVariantMap &base, const QVariantMap &values)
{
    // The merge is shallow and removes nothing. A nested map under an existing key is replaced
    // whole, and keys absent from `values` keep what they had.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        base.insert(it.key(), it.value());
}

// ---- reads --------------------------------------------------------------------------------------

QVariant AFTransferConfiguration::valueForKey(const QString &key) const
{
    QVariant value;
    readState([&](const State &state) { value = effectiveValue(state, key); });
    return value;
}

std::optional<QString> AFTransferConfiguration::stringForKey(const QString &key) const
{
    const QVariant value = valueForKey(key);
    // No conversion takes place: a key holding the number 60 gives nullopt, and the overload with
    // a default then returns the default.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

std::optional<QVariantList> AFTransferConfiguration::arrayForKey(const QString &key) const
{
    const QVariant value = valueForKey(key);
    // A QStringList set by a caller has its own type id, so it is accepted next to QVariantList
    // and converted by toList.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    return std::nullopt;
}

std::optional<QVariantMap> AFTransferConfiguration::dictionaryForKey(const QString &key) const
{
    const QVariant value = valueForKey(key);
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    return std::nullopt;
}

// A missing key reads as 0 or false here, the same as a stored zero. The overloads with a default
// tell the two apart.
qint64 AFTransferConfiguration::integerForKey(const QString &key) const { return integerReading(valueForKey(key)); }
double AFTransferConfiguration::doubleForKey(const QString &key) const { return doubleReading(valueForKey(key)); }
bool AFTransferConfiguration::boolForKey(const QString &key) const { return boolReading(valueForKey(key)); }
double AFTransferConfiguration::timeIntervalForKey(const QString &key) const { return doubleForKey(key); }

std::optional<QUrl> AFTransferConfiguration::URLForKey(const QString &key) const
{
    const auto text = stringForKey(key);
    if (!text)
        return std::nullopt;
    // Strict mode rejects malformed text instead of repairing it, so a mistyped address gives
    // nullopt.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || text->isEmpty())
        return std::nullopt;
    return url;
}

QVariant AFTransferConfiguration::abTestValueForKey(const QString &key) const
{
    QVariant value;
    readState([&](const State &state) {
        // Group "B" and key "ChunkSize" look up "ab_B_ChunkSize", in the overrides first and then
        // in the base map. The group and the value are read in one job, so a concurrent
        // setABTestGroup cannot mix them. There is no fallback to the plain key.
        if (!state.abTestGroup.isNull())
            value = effectiveValue(state, kABKeyPattern.arg(state.abTestGroup, key));
    });
    return value;
}

QString AFTransferConfiguration::stringForKey(const QString &key, const QString &defaultValue) const
{
    return stringForKey(key).value_or(defaultValue);
}

qint64 AFTransferConfiguration::integerForKey(const QString &key, qint64 defaultValue) const
{
    const QVariant value = valueForKey(key);
    // Only an absent key yields the default. A value that cannot be read as a number, such as the
    // text "abc" or a JSON null, is still valid and gives 0.
    return value.isValid() ? integerReading(value) : defaultValue;
}

double AFTransferConfiguration::doubleForKey(const QString &key, double defaultValue) const
{
    const QVariant value = valueForKey(key);
    return value.isValid() ? doubleReading(value) : defaultValue;
}

bool AFTransferConfiguration::boolForKey(const QString &key, bool defaultValue) const
{
    const QVariant value = valueForKey(key);
    return value.isValid() ? boolReading(value) : defaultValue;
}

QVariantList AFTransferConfiguration::arrayForKey(const QString &key, const QVariantList &defaultValue) const
{
    return arrayForKey(key).value_or(defaultValue);
}

QVariantMap AFTransferConfiguration::dictionaryForKey(const QString &key, const QVariantMap &defaultValue) const
{
    return dictionaryForKey(key).value_or(defaultValue);
}

double AFTransferConfiguration::timeIntervalForKey(const QString &key, double defaultValue) const
{
    return doubleForKey(key, defaultValue);
}

// ---- writes -------------------------------------------------------------------------------------

void AFTransferConfiguration::setValue(const QVariant &value, const QString &key)
{
    writeState([this, value, key](State &state) {
        // The old value must be taken before the map changes, and inside the job, so that earlier
        // queued writes are counted. The new value passed on is the one written: after a removal
        // observers get an invalid QVariant, not the base value that applies from then on.
        const QVariant old = effectiveValue(state, key);
        if (value.isValid())
            state.overrides.insert(key, value);
        else
            state.overrides.remove(key);
        notifyLocked(state, key, old, value);
    });
}

void AFTransferConfiguration::setValuesWithDictionary(const QVariantMap &values)
{
    // The whole dictionary is one job, so no reader sees it half applied. Keys are handled in
    // ascending order, and an invalid value removes its override as in setValue.
    writeState([this, values](State &state) {
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const QVariant old = effectiveValue(state, it.key());
            if (it.value().isValid())
                state.overrides.insert(it.key(), it.value());
            else
                state.overrides.remove(it.key());
            notifyLocked(state, it.key(), old, it.value());
        }
    });
}

void AFTransferConfiguration::removeOverrideForKey(const QString &key)
{
    setValue(QVariant(), key);
}

void AFTransferConfiguration::clearAllOverrides()
{
    writeState([](State &state) { state.overrides.clear(); });
}

void AFTransferConfiguration::setABTestGroup(const QString &group)
{
    // A null string ends the test group: abTestValueForKey then returns an invalid value for any
    // key.
    writeState([group](State &state) { state.abTestGroup = group; });
}

QString AFTransferConfiguration::abTestGroup() const
{
    QString group;
    readState([&](const State &state) { group = state.abTestGroup; });
    return group;
}

// ---- observers ----------------------------------------------------------------------------------

void AFTransferConfiguration::addObserver(const void *observer, const QString &key, ObserverHandler handler)
{
    writeState([observer, key, handler = std::move(handler)](State &state) {
        // Registrations are not checked for duplicates; the same observer added twice for a key is
        // called twice. The pointer serves only for comparison in removeObserver and is not
        // dereferenced, so the handler must look after the lifetime of what it captures.
        state.observers[key].append(Registration{observer, handler});
    });
}

void AFTransferConfiguration::removeObserver(const void *observer, const QString &key)
{
    writeState([observer, key](State &state) {
        for (auto it = state.observers.begin(); it != state.observers.end(); ++it) {
            if (!key.isEmpty() && it.key() != key)
                continue;
            // Matching is by address, and every registration of the observer under the key goes at
            // once. A call already posted to the main queue carries its own copy of the handler
            // and can still arrive after the removal.
            it->removeIf([observer](const Registration &registration) { return registration.observer == observer; });
        }
    });
}

void AFTransferConfiguration::notifyLocked(const State &state, const QString &key, const QVariant &oldValue,
                                           const QVariant &newValue)
{
    // Must run on the config queue, because it reads the observers map. value() gives an empty
    // list for an unobserved key without adding an entry.
    for (const Registration &registration : state.observers.value(key)) {
        if (!registration.handler)
            continue;
        // The handler runs outside the config queue, so it may read or write the configuration
        // freely. By then later writes may have changed the key again; the captured values
        // describe this one change.
        platform::runOnMain([handler = registration.handler, key, oldValue, newValue] { handler(key, oldValue, newValue); });
    }
}

void AFTransferConfiguration::notifyObserversForKey(const QString &key, const QVariant &oldValue, const QVariant &newValue)
{
    writeState([this, key, oldValue, newValue](State &state) { notifyLocked(state, key, oldValue, newValue); });
}

// ---- fields -------------------------------------------------------------------------------------

qint64 AFTransferConfiguration::environment() const
{
    qint64 value = 0;
    readState([&](const State &state) { value = state.environment; });
    return value;
}

void AFTransferConfiguration::setEnvironment(qint64 environment)
{
    // Stores the number alone. The preset addresses are merged by switchToEnvironment, which
    // compares its argument with this field.
    writeState([environment](State &state) { state.environment = environment; });
}

QString AFTransferConfiguration::configurationVersion() const
{
    QString value;
    readState([&](const State &state) { value = state.configurationVersion; });
    return value;
}

void AFTransferConfiguration::setConfigurationVersion(const QString &version)
{
    writeState([version](State &state) { state.configurationVersion = version; });
}

QDateTime AFTransferConfiguration::lastUpdateTime() const
{
    QDateTime value;
    readState([&](const State &state) { value = state.lastUpdateTime; });
    return value;
}

void AFTransferConfiguration::setLastUpdateTime(const QDateTime &time)
{
    writeState([time](State &state) { state.lastUpdateTime = time; });
}

// ---- environments -------------------------------------------------------------------------------

void AFTransferConfiguration::switchToEnvironment(qint64 environment)
{
    writeState([environment](State &state) {
        // A repeated switch does nothing, so base values changed since the first switch are not
        // put back to the preset.
        if (state.environment == environment)
            return;
        state.environment = environment;
        // Only the base map changes: an override of BaseURL stays in effect after the switch.
        // Observers are not told.
        mergeInto(state.configData, configurationForEnvironment(environment));
    });
}
