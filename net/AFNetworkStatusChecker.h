#pragma once

#include "net/AFNetworkStatusInfo.h"
#include "net/AFNetworkSystemState.h"
#include "platform/error.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class DispatchQueue;
class DispatchTimer;
class URLSession;
}

// Preferences of the checker.
inline const QString AFNetworkWiFiOnlyMode = QStringLiteral("AFNetworkWiFiOnlyMode");   // bool
inline const QString AFNetworkCellularLimit = QStringLiteral("AFNetworkCellularLimit"); // bytes; 0: the default
// Where the quality probes go. Each is read from the checker's options, then the environment
// (HALVERN_LATENCY_PROBE_HOST, HALVERN_BANDWIDTH_PROBE_URL), then these preferences, then the
// built-in default.
inline const QString AFNetworkLatencyProbeHost = QStringLiteral("AFNetworkLatencyProbeHost");   // "host[:port]"
inline const QString AFNetworkBandwidthProbeURL = QStringLiteral("AFNetworkBandwidthProbeURL"); // base of "/bytes/1024"

class AFNetworkStatusChecker;

// Told on the main queue when monitoring sees the connection change. Every method has an empty
// default.
class AFNetworkStatusCheckerDelegate {
public:
    virtual ~AFNetworkStatusCheckerDelegate() = default;
    virtual void networkStatusCheckerDidChangeStatus(AFNetworkStatusChecker &checker, const AFNetworkStatusInfo &status) {}
    virtual void networkStatusCheckerDidReconnect(AFNetworkStatusChecker &checker, const AFNetworkStatusInfo &status) {}
    // With the record from before the loss.
    virtual void networkStatusCheckerDidDisconnect(AFNetworkStatusChecker &checker, const AFNetworkStatusInfo &status) {}
};

struct AFNetworkStatusCheckerOptions {
    // The machine's network state; null reads Linux (and then also follows its reachability
    // events while monitoring).
    AFNetworkSystemStateSource stateSource;
    // The latency probe's "host[:port]" and the bandwidth probe's base address; empty ones are
    // read as described above.
    QString latencyProbeHost;
    QString bandwidthProbeURL;
};

// The network connection: reachable or not, over which link (Wi-Fi, Ethernet, cellular, other),
// how good (from a measured latency and an estimated bandwidth), whether transfers should wait for
// Wi-Fi; a wait for a connection with a time-out; byte counters per day, link and direction.
//
// Refreshes, probes, waits and counting run on the serial queue "com.halvern.network.checker".
// The published record is replaced on the main queue; queries answer from the record last
// published, so an answer lags one refresh behind (a wait instead tests a fresh reading). Probes
// go only to the configured probe addresses and never carry the login cookie.
//
//   create -> refresh (queue: read state -> record) -> publish (main) -> queries
//   startMonitoring -> reachability events / poll -> refresh -> compare -> delegate
//                   -> quality timer -> latency (every tick), bandwidth (every 10th tick)
class AFNetworkStatusChecker : public std::enable_shared_from_this<AFNetworkStatusChecker> {
    struct PrivateTag {};

public:
    static constexpr qint64 kDefaultCellularLimit = 104857600;

    static std::shared_ptr<AFNetworkStatusChecker> sharedChecker();
    // A checker of its own (the shared one uses the default options). Starts a refresh.
    static std::shared_ptr<AFNetworkStatusChecker> create(AFNetworkStatusCheckerOptions options = {});

    AFNetworkStatusChecker(PrivateTag, AFNetworkStatusCheckerOptions options);
    ~AFNetworkStatusChecker();
    AFNetworkStatusChecker(const AFNetworkStatusChecker &) = delete;
    AFNetworkStatusChecker &operator=(const AFNetworkStatusChecker &) = delete;

    // ---- Queries (each starts a refresh, then answers from the published record) -------------------
    bool isNetworkConnected();
    bool isWiFiConnected();
    bool isEthernetConnected();
    bool isCellularConnected();
    AFNetworkStatusInfo getNetworkStatusInfo();
    qint64 getCurrentConnectionType();
    qint64 getNetworkQuality();
    void refreshNetworkStatus();
    // Connected with a quality of at least fair.
    bool isNetworkSuitableForUpload();
    bool isNetworkSuitableForLargeFileUpload();
    // Wi-Fi-only mode on and the connection is not Wi-Fi (or Wi-Fi is off).
    bool shouldWaitForWiFi();
    // Connected, and Wi-Fi-only mode off or the connection is Wi-Fi.
    bool canPerformTransferOnCurrentNetwork();

    // ---- Preferences ------------------------------------------------------------------------------
    // Sets and stores the mode.
    void setWiFiOnlyMode(bool enabled);
    bool isWiFiOnlyModeEnabled() const;
    // Sets the mode without storing it.
    void setWifiOnlyMode(bool enabled);
    bool wifiOnlyMode() const { return isWiFiOnlyModeEnabled(); }
    // Sets and stores the limit (kept for the transfer engines; nothing enforces it here).
    void setCellularTransferLimit(qint64 bytes);
    qint64 getCellularTransferLimit() const;

    // ---- Monitoring -------------------------------------------------------------------------------
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return m_isMonitoring.load(); }
    // Takes effect at the next start.
    double qualityCheckInterval() const { return m_qualityCheckInterval.load(); }
    void setQualityCheckInterval(double seconds) { m_qualityCheckInterval.store(seconds); }
    // What a reachability event does: refresh, compare with the record last seen, tell the
    // delegate. Called on the main queue by the system's events while monitoring.
    void reachabilityDidChange();
    // One tick of the quality timer.
    void performPeriodicQualityCheck();

    // ---- Probes -----------------------------------------------------------------------------------
    using ProbeCompletion = std::function<void(double value, const platform::OptionalError &error)>;
    // GET "http://<host>"; the time to any answer in milliseconds. On the probe session's queue.
    void pingHost(const QString &host, ProbeCompletion completion);
    // pingHost of the latency probe host; on the main queue.
    void measureLatency(ProbeCompletion completion);
    // GET <bandwidth probe>/bytes/1024; megabits per second; on the main queue.
    void estimateBandwidth(ProbeCompletion completion);
    // Latency, then bandwidth, then the quality rule (0 when a probe failed), with "latency",
    // "bandwidth", "latencyError", "bandwidthError" (null when none); on the main queue.
    void performQualityTest(std::function<void(qint64 quality, const QVariantMap &details)> completion);
    // Reachable when the ping got an answer; with the milliseconds it took. On the probe
    // session's queue, as pingHost.
    void checkReachabilityToHost(const QString &host, std::function<void(bool reachable, double milliseconds)> completion);
    // bytes × 8 / (seconds × 2^20).
    static double bandwidthMegabitsPerSecond(qint64 bytes, double seconds);
    QString latencyProbeHost() const;
    QString bandwidthProbeURL() const;
    double lastMeasuredLatency() const { return m_lastMeasuredLatency.load(); }
    double lastEstimatedBandwidth() const { return m_lastEstimatedBandwidth.load(); }

    // ---- Waiting ----------------------------------------------------------------------------------
    // Calls `completion` exactly once: at once on the calling thread when the published record is
    // already connected; otherwise on the main queue with a fresh reading as soon as one is
    // connected (checked at once and every second), or with the reading at the time-out.
    void waitForNetworkConnection(double timeout, std::function<void(bool connected, qint64 connectionType)> completion);
    // The same, waiting for a Wi-Fi connection.
    void waitForWiFiConnection(double timeout, std::function<void(bool connected)> completion);

    // ---- Usage ------------------------------------------------------------------------------------
    // Adds to the counter "<yyyy-MM-dd>_<type>_<direction>" (memory only). `direction` is "upload"
    // or "download".
    void recordDataTransfer(qint64 bytes, qint64 connectionType, const QString &direction);
    // {"upload", "download", "total"} in bytes: "today" counts today's counters, "month" those of
    // this month, anything else every counter.
    QVariantMap getNetworkUsageForTimeframe(const QString &timeframe) const;
    QVariantMap getTodayNetworkUsage() const;
    QVariantMap getMonthlyNetworkUsage() const;
    static QString todayDateString();
    // "WiFi", "Ethernet", "Cellular" for 2 to 4, else "Unknown".
    static QString stringForConnectionType(qint64 connectionType);

    // ---- Fields -----------------------------------------------------------------------------------
    AFNetworkStatusInfo currentNetworkInfo() const;
    std::shared_ptr<AFNetworkStatusCheckerDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<AFNetworkStatusCheckerDelegate> &delegate);

private:
    struct Wait;
    AFNetworkStatusInfo readRecord() const; // on the queue
    // Reads on the queue, publishes on the main queue, then runs `published` there.
    void refresh(std::function<void(const AFNetworkStatusInfo &)> published = {});
    void publish(const AFNetworkStatusInfo &record, std::function<void(const AFNetworkStatusInfo &)> published = {});
    void startWait(double timeout, std::function<bool(const AFNetworkStatusInfo &)> test,
                   std::function<void(bool, const AFNetworkStatusInfo &)> finish);
    void compareWithLastSeen(const AFNetworkStatusInfo &record); // main queue
    // The bandwidth probe; the completion runs on the probe session's queue.
    void fetchBandwidth(ProbeCompletion completion);

    AFNetworkStatusCheckerOptions m_options;
    bool m_readsTheMachine = false;
    std::shared_ptr<platform::DispatchQueue> m_networkQueue;
    std::shared_ptr<platform::URLSession> m_probeSession;
    std::atomic<bool> m_isMonitoring{false};
    std::atomic<double> m_qualityCheckInterval{30.0};
    std::atomic<double> m_lastMeasuredLatency{0.0};
    std::atomic<double> m_lastEstimatedBandwidth{0.0};
    std::atomic<qint64> m_qualityCheckCount{0};

    mutable std::mutex m_mutex;
    AFNetworkStatusInfo m_currentNetworkInfo;
    AFNetworkStatusInfo m_lastSeenInfo; // by the change handler, main queue
    std::weak_ptr<AFNetworkStatusCheckerDelegate> m_delegate;
    bool m_wifiOnlyMode = false;
    qint64 m_cellularTransferLimit = kDefaultCellularLimit;
    std::shared_ptr<platform::DispatchTimer> m_qualityCheckTimer;
    std::shared_ptr<platform::DispatchTimer> m_reachabilityPollTimer;
    quint64 m_reachabilityObserver = 0;

    QHash<QString, qint64> m_networkUsageStats; // on the queue
};
