/*
 * Reads the network state on a serial queue, publishes it as a record on the main queue, and
 * answers questions about the connection from the record last published. A query starts a refresh
 * but does not wait for it, so the new reading shows up in a later call. Monitoring drives the
 * same refresh from reachability events and a poll timer, then compares each new record with the
 * one last seen to decide what the delegate hears. One mutex guards the records, the preferences,
 * the delegate and the timers. Queued work holds only weak references, so the checker must be
 * owned by a shared_ptr.
 */
#include "net/AFNetworkStatusChecker.h"
#include "net/AFNetSharedInstances_p.h"

#include "model/AFSharedInstance.h"
#include "platform/dispatch.h"
#include "platform/url_session.h"
#include "platform/user_defaults.h"

#include <chrono>

AFSharedInstance<AFNetworkStatusChecker> &net_detail::networkStatusCheckerHolder()
{
    // Allocated once and not deleted, so the holder is still there for code that runs while other
    // statics are being destroyed.
    static auto *holder = new AFSharedInstance<AFNetworkStatusChecker>();
    return *holder;
}

namespace {

// Without reachability events from the system, monitoring looks this often.
constexpr std::chrono::seconds kReachabilityPollInterval(5);
// The probes' idle time-out.
constexpr double kProbeTimeout = 15.0;

} // namespace

std::shared_ptr<AFNetworkStatusChecker> AFNetworkStatusChecker::sharedChecker()
{
    return net_detail::networkStatusCheckerHolder().get([] { return create(); });
}

std::shared_ptr<AFNetworkStatusChecker> AFNetworkStatusChecker::create(AFNetworkStatusCheckerOptions options)
{
    // make_shared needs a public constructor; the private tag, which outside code cannot name,
    // points callers to create() instead.
    auto checker = std::make_shared<AFNetworkStatusChecker>(PrivateTag{}, std::move(options));
    // Must follow construction: weak_from_this() is still empty inside the constructor, so a
    // refresh queued there would find no checker and do nothing.
    checker->refreshNetworkStatus();
    return checker;
}

AFNetworkStatusChecker::AFNetworkStatusChecker(PrivateTag, AFNetworkStatusCheckerOptions options)
    : m_options(std::move(options)),
      m_networkQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.network.checker")))
{
    // Noted before the default source is filled in, because afterwards a caller's source and the
    // machine's look the same. startMonitoring depends on the difference.
    m_readsTheMachine = !m_options.stateSource;
    if (m_readsTheMachine)
        m_options.stateSource = &AFNetworkSystem::readState;
    // The probes get a session of their own: no cookie store, so the login cookie never goes to a
    // probe address.
    platform::URLSessionConfiguration configuration = platform::URLSessionConfiguration::ephemeralConfiguration();
    configuration.timeoutIntervalForRequest = kProbeTimeout;
    m_probeSession = platform::URLSession::create(configuration);

    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    m_wifiOnlyMode = defaults.boolForKey(AFNetworkWiFiOnlyMode);
    // A stored 0 stands for the default of 104857600 bytes (100 × 2^20), so the field itself does
    // not hold 0.
    const qint64 limit = defaults.integerForKey(AFNetworkCellularLimit);
    m_cellularTransferLimit = limit == 0 ? kDefaultCellularLimit : limit;
}

AFNetworkStatusChecker::~AFNetworkStatusChecker()
{
    // The reachability observer is registered outside this object, so it has to be removed here if
    // monitoring is still on.
    stopMonitoring();
    m_probeSession->invalidateAndCancel();
}

// ---- Refresh --------------------------------------------------------------------------------------

AFNetworkStatusInfo AFNetworkStatusChecker::readRecord() const
{
    AFNetworkStatusInfo record;
    // Set before the early returns, so even an unreadable state gives a record with a valid time.
    // startMonitoring takes an invalid time to mean that nothing was published yet.
    record.lastUpdated = QDateTime::currentDateTime();
    const AFNetworkSystemState state = m_options.stateSource();
    if (!state.reachabilityReadable)
        return record;
    // Unreachable is kept apart from unreadable: here the type becomes None explicitly, while the
    // return above leaves the record's default type.
    record.isConnected = state.reachable;
    if (!record.isConnected) {
        record.connectionType = AFNetworkConnectionTypeNone;
        return record;
    }
    // A missing interface list counts as empty for the availability flags, but the type then
    // starts as Unknown instead of being worked out from an empty list.
    const QList<AFNetworkInterfaceState> interfaces = state.interfaces.value_or(QList<AFNetworkInterfaceState>{});
    qint64 type = state.interfaces ? AFNetworkSystem::linkType(interfaces) : AFNetworkConnectionTypeUnknown;
    // Where the interfaces do not tell (a virtual link), the system's word on the medium does.
    if ((type == AFNetworkConnectionTypeUnknown || type == AFNetworkConnectionTypeOther) && state.reportedMedium != 0)
        type = state.reportedMedium;
    record.connectionType = type;
    // Availability is separate from the link in use: Wi-Fi can be available while the connection
    // runs over Ethernet.
    record.isWiFiAvailable = AFNetworkSystem::isWiFiAvailable(interfaces);
    record.isEthernetAvailable = AFNetworkSystem::isEthernetAvailable(interfaces);
    record.isCellularAvailable = AFNetworkSystem::isCellularAvailable(interfaces);
    switch (type) {
    case AFNetworkConnectionTypeCellular: record.connectionName = QStringLiteral("蜂窝网络"); break;
    case AFNetworkConnectionTypeEthernet: record.connectionName = QStringLiteral("以太网"); break;
    case AFNetworkConnectionTypeWiFi: {
        const QString name = AFNetworkSystem::wifiNetworkName(interfaces);
        record.connectionName = name.isEmpty() ? QStringLiteral("WiFi") : name;
        break;
    }
    default: record.connectionName = QStringLiteral("未知连接"); break;
    }
    // Results of earlier periodic probes, both 0.0 until the first success. Reading a record does
    // not probe, so the quality is as old as those values.
    record.estimatedBandwidth = m_lastEstimatedBandwidth.load();
    record.latency = m_lastMeasuredLatency.load();
    record.quality = AFNetworkStatusInfo::qualityFor(record.estimatedBandwidth, record.latency);
    return record;
}

void AFNetworkStatusChecker::refresh(std::function<void(const AFNetworkStatusInfo &)> published)
{
    // A pending refresh does not keep the checker alive; if it is gone by then, `published` is not
    // called. The serial queue keeps the readings in the order they were asked for.
    m_networkQueue->async([weakSelf = weak_from_this(), published = std::move(published)] {
        if (auto self = weakSelf.lock())
            self->publish(self->readRecord(), published);
    });
}

void AFNetworkStatusChecker::publish(const AFNetworkStatusInfo &record,
                                     std::function<void(const AFNetworkStatusInfo &)> published)
{
    platform::runOnMain([weakSelf = weak_from_this(), record, published = std::move(published)] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_currentNetworkInfo = record;
        }
        // Called after the lock is released, because callbacks such as the one in startMonitoring
        // take the same non-recursive mutex.
        if (published)
            published(record);
    });
}

void AFNetworkStatusChecker::refreshNetworkStatus()
{
    refresh();
}

AFNetworkStatusInfo AFNetworkStatusChecker::currentNetworkInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_currentNetworkInfo;
}

// ---- Queries --------------------------------------------------------------------------------------

AFNetworkStatusInfo AFNetworkStatusChecker::getNetworkStatusInfo()
{
    refresh();
    // On the main thread this cannot be the reading just started, since that is published through
    // the main queue. Right after create() it can still be the empty record.
    return currentNetworkInfo();
}

bool AFNetworkStatusChecker::isNetworkConnected() { return getNetworkStatusInfo().isConnected; }

bool AFNetworkStatusChecker::isWiFiConnected()
{
    return getNetworkStatusInfo().connectionType == AFNetworkConnectionTypeWiFi;
}

bool AFNetworkStatusChecker::isEthernetConnected()
{
    return getNetworkStatusInfo().connectionType == AFNetworkConnectionTypeEthernet;
}

bool AFNetworkStatusChecker::isCellularConnected()
{
    return getNetworkStatusInfo().connectionType == AFNetworkConnectionTypeCellular;
}

qint64 AFNetworkStatusChecker::getCurrentConnectionType() { return getNetworkStatusInfo().connectionType; }

qint64 AFNetworkStatusChecker::getNetworkQuality() { return getNetworkStatusInfo().quality; }

bool AFNetworkStatusChecker::isNetworkSuitableForUpload()
{
    // One copy serves both tests, so they judge the same record.
    const AFNetworkStatusInfo info = getNetworkStatusInfo();
    return info.isConnected && info.quality >= AFNetworkQualityFair;
}

bool AFNetworkStatusChecker::isNetworkSuitableForLargeFileUpload()
{
    return getNetworkStatusInfo().isSuitableForLargeFileTransfer();
}

bool AFNetworkStatusChecker::shouldWaitForWiFi()
{
    if (!isWiFiOnlyModeEnabled())
        return false;
    const AFNetworkStatusInfo info = getNetworkStatusInfo();
    // Needed besides the type test, since the two can disagree: the type may come from the
    // reported medium while this flag comes from the interfaces.
    if (!info.isWiFiAvailable)
        return true;
    return info.connectionType != AFNetworkConnectionTypeWiFi;
}

bool AFNetworkStatusChecker::canPerformTransferOnCurrentNetwork()
{
    const AFNetworkStatusInfo info = getNetworkStatusInfo();
    // Not the exact opposite of shouldWaitForWiFi(): offline with the mode off, both return false.
    return info.isConnected && (!isWiFiOnlyModeEnabled() || info.connectionType == AFNetworkConnectionTypeWiFi);
}

// ---- Preferences ----------------------------------------------------------------------------------

void AFNetworkStatusChecker::setWiFiOnlyMode(bool enabled)
{
    // The two setters differ only in the case of one letter, so check which one a caller means.
    // The lock is taken and released inside this call and is not held while the preference is
    // written.
    setWifiOnlyMode(enabled);
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(enabled, AFNetworkWiFiOnlyMode);
    defaults.synchronize();
}

void AFNetworkStatusChecker::setWifiOnlyMode(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_wifiOnlyMode = enabled;
}

bool AFNetworkStatusChecker::isWiFiOnlyModeEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_wifiOnlyMode;
}

void AFNetworkStatusChecker::setCellularTransferLimit(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        // After a call with 0 the getter returns 104857600, while the preference keeps the 0 that
        // the constructor again reads as the default.
        m_cellularTransferLimit = bytes == 0 ? kDefaultCellularLimit : bytes;
    }
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setInteger(bytes, AFNetworkCellularLimit);
    defaults.synchronize();
}

qint64 AFNetworkStatusChecker::getCellularTransferLimit() const
{
    std::lock_guard lock(m_mutex);
    return m_cellularTransferLimit;
}

// ---- Monitoring -----------------------------------------------------------------------------------

void AFNetworkStatusChecker::startMonitoring()
{
    bool expected = false;
    // Only the caller that flips the flag goes on, so a second start adds no second observer or
    // timers.
    if (!m_isMonitoring.compare_exchange_strong(expected, true))
        return;
    std::weak_ptr<AFNetworkStatusChecker> weakSelf = weak_from_this();
    {
        std::lock_guard lock(m_mutex);
        m_lastSeenInfo = m_currentNetworkInfo;
    }
    // The first reading becomes the baseline when nothing had been published yet.
    refresh([weakSelf](const AFNetworkStatusInfo &record) {
        if (auto self = weakSelf.lock()) {
            std::lock_guard lock(self->m_mutex);
            // Fills the baseline only if it is still empty; a reachability event may have set a
            // newer one in the meantime.
            if (!self->m_lastSeenInfo.lastUpdated.isValid())
                self->m_lastSeenInfo = record;
        }
    });

    std::shared_ptr<platform::DispatchTimer> poll;
    quint64 observer = 0;
    // A checker with a supplied state source gets neither observer nor poll; its owner has to call
    // reachabilityDidChange() to report a change.
    if (m_readsTheMachine) {
        observer = AFNetworkSystem::addReachabilityObserver([weakSelf] {
            if (auto self = weakSelf.lock())
                self->reachabilityDidChange();
        });
        poll = platform::DispatchTimer::create(platform::DispatchQueue::main(), kReachabilityPollInterval, [weakSelf] {
            auto self = weakSelf.lock();
            // Asked at each tick, so polling takes over whenever the system delivers no events and
            // is idle while it does.
            if (self && !AFNetworkSystem::hasReachabilityEvents())
                self->reachabilityDidChange();
        });
    }
    // Seconds to whole milliseconds: 30.0 gives 30000. Zero or a negative interval is raised to
    // 0.001 and gives 1 ms.
    const auto interval = std::chrono::milliseconds(qint64(std::max(0.001, m_qualityCheckInterval.load()) * 1000.0));
    auto quality = platform::DispatchTimer::create(m_networkQueue, interval, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->performPeriodicQualityCheck();
    });
    {
        std::lock_guard lock(m_mutex);
        m_reachabilityObserver = observer;
        m_reachabilityPollTimer = poll;
        m_qualityCheckTimer = quality;
    }
    if (poll)
        poll->resume();
    quality->resume();
}

void AFNetworkStatusChecker::stopMonitoring()
{
    bool expected = true;
    // Does nothing unless monitoring is on, so the destructor can call it in either case.
    if (!m_isMonitoring.compare_exchange_strong(expected, false))
        return;
    std::shared_ptr<platform::DispatchTimer> poll, quality;
    quint64 observer = 0;
    {
        // The handles are moved out under the lock and cancelled after it, so no outside call runs
        // with the mutex held. An observer id of 0 means none is registered.
        std::lock_guard lock(m_mutex);
        poll = std::move(m_reachabilityPollTimer);
        quality = std::move(m_qualityCheckTimer);
        observer = std::exchange(m_reachabilityObserver, 0);
    }
    if (observer)
        AFNetworkSystem::removeReachabilityObserver(observer);
    if (poll)
        poll->cancel();
    if (quality)
        quality->cancel();
}

void AFNetworkStatusChecker::reachabilityDidChange()
{
    std::weak_ptr<AFNetworkStatusChecker> weakSelf = weak_from_this();
    refresh([weakSelf](const AFNetworkStatusInfo &record) {
        if (auto self = weakSelf.lock())
            self->compareWithLastSeen(record);
    });
}

void AFNetworkStatusChecker::compareWithLastSeen(const AFNetworkStatusInfo &record)
{
    AFNetworkStatusInfo previous;
    {
        std::lock_guard lock(m_mutex);
        // The baseline moves on before the delegate is looked at, so a change seen while there is
        // no delegate is not reported later.
        previous = m_lastSeenInfo;
        m_lastSeenInfo = record;
    }
    // delegate() locks the mutex itself, so it must be called outside the block above. The shared
    // pointer keeps the target alive through the calls below.
    const std::shared_ptr<AFNetworkStatusCheckerDelegate> target = delegate();
    if (!target || !m_isMonitoring.load())
        return;
    // Only the type and the connected flag count: a new Wi-Fi name or quality tells the delegate
    // nothing. Wi-Fi to Ethernet gives the status call alone; Wi-Fi to no connection gives the
    // status call, then the disconnect call with the old record.
    if (record.connectionType == previous.connectionType && record.isConnected == previous.isConnected)
        return;
    target->networkStatusCheckerDidChangeStatus(*this, record);
    if (!previous.isConnected && record.isConnected)
        target->networkStatusCheckerDidReconnect(*this, record);
    else if (previous.isConnected && !record.isConnected)
        target->networkStatusCheckerDidDisconnect(*this, previous);
}

std::shared_ptr<AFNetworkStatusCheckerDelegate> AFNetworkStatusChecker::delegate() const
{
    std::lock_guard lock(m_mutex);
    // Null when no delegate was set or when it has since been destroyed.
    return m_delegate.lock();
}

void AFNetworkStatusChecker::setDelegate(const std::weak_ptr<AFNetworkStatusCheckerDelegate> &delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

QString AFNetworkStatusChecker::stringForConnectionType(qint64 connectionType)
{
    switch (connectionType) {
    case AFNetworkConnectionTypeWiFi: return QStringLiteral("WiFi");
    case AFNetworkConnectionTypeEthernet: return QStringLiteral("Ethernet");
    case AFNetworkConnectionTypeCellular: return QStringLiteral("Cellular");
    // None and Other also end here. These words are fixed, unlike connectionName, which may hold
    // the network's own name.
    default: return QStringLiteral("Unknown");
    }
}
