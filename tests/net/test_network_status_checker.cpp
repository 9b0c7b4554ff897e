/*
 * Drives the network status checker against a machine that exists just in memory. A test writes
 * interface and reachability state into a mutex-guarded fake, the checker reads it through a
 * callable in its options, and the published record, delegate calls or completion callbacks are
 * then compared with tables of expected values. Readings arrive asynchronously, so a test has to
 * set the state, ask for a refresh and turn the main loop until a newer record appears before
 * asserting on it. Probe tests talk to a stub server on the loopback host, and preferences live in
 * a temporary home that is reset around each test.
 */
#include "net/AFNetworkStatusChecker.h"
#include "platform/dispatch.h"
#include "platform/user_defaults.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_home.h"
#include "platform/test_seams.h"
#include "net/AFNetTestSeams.h"
#include "tests/support/refusing_port.h"

#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Defaults describe a link in full working order, so a table row spells out just the flag it wants
// to break. Up, running and address are separate because the checker weighs them separately: up
// alone makes Wi-Fi available, but being the link in use takes more.
AFNetworkInterfaceState iface(const QString &name, AFNetworkInterfaceKind kind, bool up = true, bool running = true,
                              bool address = true, const QString &ssid = {})
{
    AFNetworkInterfaceState state;
    state.name = name;
    state.kind = kind;
    state.isUp = up;
    state.isRunning = running;
    state.hasAddress = address;
    state.wifiNetworkName = ssid;
    return state;
}

// Present in the connected and the disconnected presets alike, so that a loopback interface that
// is up and running is shown not to count as a connection.
const AFNetworkInterfaceState kLoopback = iface(QStringLiteral("lo"), AFNetworkInterfaceKind::Loopback);

// The machine as a test wants it; changed from any thread. Shared with the checker's reads: a
// reading that started just before the test ended still finds it.
struct FakeNetwork : std::enable_shared_from_this<FakeNetwork> {
    // Guards `state`: the test thread writes it while the checker may be reading it from another
    // thread. Code that touches `state` directly has to take this lock too.
    std::mutex mutex;
    AFNetworkSystemState state;

    // Replaces the whole picture under one lock, so a reading sees either the old machine or the
    // new one and not a mixture. Leaving out `medium` puts it back to 0, which clears a value set
    // by an earlier row.
    void set(bool readable, bool reachable, QList<AFNetworkInterfaceState> interfaces, qint64 medium = 0)
    {
        std::lock_guard lock(mutex);
        state.reachabilityReadable = readable;
        state.reachable = reachable;
        state.interfaces = interfaces;
        state.reportedMedium = medium;
    }
    void connectEthernet() { set(true, true, {kLoopback, iface(QStringLiteral("eth0"), AFNetworkInterfaceKind::Ethernet)}); }
    void connectWiFi(const QString &ssid = QStringLiteral("Home"))
    {
        set(true, true, {kLoopback, iface(QStringLiteral("wlan0"), AFNetworkInterfaceKind::WiFi, true, true, true, ssid)});
    }
    // Readable but not reachable, which the checker reports as type 1, no connection. An
    // unreadable state would give type 0, unknown, instead.
    void disconnect() { set(true, false, {kLoopback}); }

    // Works just on an object already owned by a shared_ptr; otherwise shared_from_this() throws
    // std::bad_weak_ptr. The fixture meets this by creating the fake with make_shared.
    AFNetworkSystemStateSource source()
    {
        // The lambda owns a reference to the fake and returns a copy of the state made under the
        // lock, so the caller can go on using the result while a test changes the original.
        return [self = shared_from_this()] {
            std::lock_guard lock(self->mutex);
            return self->state;
        };
    }
};

// Flattens each callback to a "kind:type" string, for example "change:1" for a change to no
// connection. One list for the three callbacks lets a test check their relative order as well as
// their number.
struct RecordingDelegate : AFNetworkStatusCheckerDelegate {
    // Has no lock, so the callbacks must arrive on the main thread, where the tests read the list
    // while spinning.
    QStringList events; // main thread only
    void networkStatusCheckerDidChangeStatus(AFNetworkStatusChecker &, const AFNetworkStatusInfo &s) override
    {
        events << QStringLiteral("change:%1").arg(s.connectionType);
    }
    void networkStatusCheckerDidReconnect(AFNetworkStatusChecker &, const AFNetworkStatusInfo &s) override
    {
        events << QStringLiteral("reconnect:%1").arg(s.connectionType);
    }
    void networkStatusCheckerDidDisconnect(AFNetworkStatusChecker &, const AFNetworkStatusInfo &s) override
    {
        events << QStringLiteral("disconnect:%1").arg(s.connectionType);
    }
};

class NetworkStatusCheckerTest : public ::testing::Test {
protected:
    void SetUp() override { freshHome(); }
    // The checker goes first, then the main loop gets a moment to run what is still queued, and
    // just then are the shared instances and the home replaced. Resetting the home earlier could
    // let leftover work of this test touch the next one's files.
    void TearDown() override
    {
        m_checker.reset();
        tests::spinFor(1ms);
        freshHome();
    }
    // Shared instances are restarted on both sides of the home reset. The first round drops those
    // tied to the old home; the second makes sure that nothing created while the home was being
    // replaced carries over into the test.
    static void freshHome()
    {
        AFNetTestSeams::restartSharedInstances();
        platform::test_seams::restartSharedInstances();
        tests::TempHome::reset();
        platform::test_seams::restartSharedInstances();
    }

    // The default probe addresses stay on the loopback host, so a test that does not care about
    // probes sends nothing off the machine. A second call replaces `m_checker`, dropping the
    // fixture's reference to the earlier one; tests use this to see what a new checker picks up
    // from stored preferences.
    std::shared_ptr<AFNetworkStatusChecker> makeChecker(const QString &latencyHost = QStringLiteral("127.0.0.1:9"),
                                                        const QString &bandwidthURL = QStringLiteral("http://127.0.0.1:9"))
    {
        AFNetworkStatusCheckerOptions options;
        options.stateSource = m_network.source();
        options.latencyProbeHost = latencyHost;
        options.bandwidthProbeURL = bandwidthURL;
        m_checker = AFNetworkStatusChecker::create(options);
        return m_checker;
    }

    // Waits until the checker has published a reading of the fake state as it is now. Readings
    // carry milliseconds, so the clock moves on first: a reading stamped later than `after` was
    // taken after the state was set.
    void settle()
    {
        // An ASSERT in a helper leaves just the helper, not the calling test. After a timeout here
        // the test therefore goes on, and its later expectations may fail against an old record;
        // look at the first failure.
        const QDateTime after = QDateTime::currentDateTime();
        ASSERT_TRUE(tests::spinUntil([&] { return QDateTime::currentDateTime() > after; }));
        // The refresh does not deliver its result before returning, so the loop below has to turn
        // until the new record is published.
        m_checker->refreshNetworkStatus();
        ASSERT_TRUE(tests::spinUntil([&] { return m_checker->currentNetworkInfo().lastUpdated > after; }));
    }

    // Declaration order matters: the reference below binds to the object held here, so the holder
    // must be initialised first. Members are destroyed in reverse, so the checker reference goes
    // before the fake.
    std::shared_ptr<FakeNetwork> m_networkHolder = std::make_shared<FakeNetwork>();
    FakeNetwork &m_network = *m_networkHolder;
    std::shared_ptr<AFNetworkStatusChecker> m_checker;
};

TEST_F(NetworkStatusCheckerTest, StatusRecordDescriptions)
{
    // The position in each list is the numeric value under test. The last entry lies one past the
    // known values (6 for types, 5 for qualities) and must read as unknown, like 0.
    const QStringList types = {"未知", "无连接", "WiFi", "以太网", "蜂窝网络", "其他", "未知"};
    const QStringList qualities = {"未知", "较差", "一般", "良好", "优秀", "未知"};
    for (int i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(i);
        AFNetworkStatusInfo info;
        info.connectionType = i;
        EXPECT_EQ(info.connectionTypeDescription(), types.at(i));
        // Wi-Fi (2) and Ethernet (3) count as high speed; the values on either side, and the
        // out-of-range 6, do not.
        EXPECT_EQ(info.isHighSpeedConnection(), i == 2 || i == 3);
    }
    for (int i = 0; i < qualities.size(); ++i) {
        SCOPED_TRACE(i);
        AFNetworkStatusInfo info;
        info.quality = i;
        EXPECT_EQ(info.qualityDescription(), qualities.at(i));
    }
    AFNetworkStatusInfo info;
    info.connectionType = AFNetworkConnectionTypeWiFi;
    info.quality = AFNetworkQualityGood;
    info.estimatedBandwidth = 25;
    info.isConnected = true;
    EXPECT_EQ(info.description(), QStringLiteral("<AFNetworkStatusInfo: WiFi 良好 25.0Mbps Connected>"));
    const AFNetworkStatusInfo copy = info; // a copy carries every value
    EXPECT_EQ(copy.description(), info.description());

    struct Row {
        qint64 type;
        qint64 quality;
        double bandwidth;
        bool suitable;
    };
    // Three conditions must hold together: type 2 or 3, quality at least 2, and bandwidth strictly
    // above 5. So {2, 2, 5.1} passes, {2, 2, 5.0} fails on the bandwidth alone, {2, 1, 100} on the
    // quality, and {4, 4, 100} on the type.
    const Row rows[] = {{2, 2, 5.1, true},  {3, 4, 100, true}, {2, 2, 5.0, false},
                        {2, 1, 100, false}, {4, 4, 100, false}, {5, 4, 100, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type * 100 + row.quality);
        AFNetworkStatusInfo r;
        r.connectionType = row.type;
        r.quality = row.quality;
        r.estimatedBandwidth = row.bandwidth;
        EXPECT_EQ(r.isSuitableForLargeFileTransfer(), row.suitable);
    }
}

TEST_F(NetworkStatusCheckerTest, QualityRuleAndBandwidthArithmetic)
{
    struct Row {
        double bandwidth;
        double latency;
        qint64 quality;
    };
    // A level needs both its bandwidth floor and its latency ceiling, and both limits are
    // inclusive: 50/50 gives 4, 20/100 gives 3, 5/200 gives 2, anything else 1. Rows sit on each
    // limit and just past it: 50 with 50.1 drops to 3 on latency, 49.9 with 10 drops to 3 on
    // bandwidth. Zero bandwidth with zero latency is poor, not unknown.
    const Row rows[] = {{50, 50, 4}, {50, 50.1, 3}, {49.9, 10, 3}, {20, 100, 3}, {20, 100.1, 2},
                        {5, 200, 2}, {5, 200.1, 1},  {4.9, 1, 1},   {0, 0, 1}};
    for (const Row &row : rows) {
        // Folds both inputs into one number to identify the row: 20 and 100.1 show up as 20100.1.
        SCOPED_TRACE(row.bandwidth * 1000 + row.latency);
        EXPECT_EQ(AFNetworkStatusInfo::qualityFor(row.bandwidth, row.latency), row.quality);
    }
    // A megabit here is 1024 × 1024 bits: 1024 bytes are 8192 bits, over 0.01 s that is 819200
    // bits per second, and divided by 1048576 it gives 0.78125.
    EXPECT_DOUBLE_EQ(AFNetworkStatusChecker::bandwidthMegabitsPerSecond(1024, 0.01), 0.78125);
    EXPECT_DOUBLE_EQ(AFNetworkStatusChecker::bandwidthMegabitsPerSecond(1048576, 1.0), 8.0);
    // A transfer too quick for the clock can have a duration of 0; the result must stay finite,
    // since it feeds the quality rule and the record.
    EXPECT_TRUE(std::isfinite(AFNetworkStatusChecker::bandwidthMegabitsPerSecond(1024, 0.0)));
}

TEST_F(NetworkStatusCheckerTest, CellularLimitPreference)
{
    struct Row {
        const char *name;
        std::optional<qint64> stored;
        qint64 expected;
    };
    // A stored 0 is treated like a missing value, and both give the default of 104857600 bytes,
    // which is 100 × 1024 × 1024. A limit of 0 therefore cannot be used to forbid cellular
    // transfers.
    const Row rows[] = {
        {"missing", std::nullopt, 104857600}, {"stored 0", 0, 104857600}, {"stored 5000", 5000, 5000}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Without a new home for each row, the value stored by one row would still be there for
        // the next, and the order of the rows would matter.
        freshHome();
        if (row.stored)
            platform::UserDefaults::standardUserDefaults().setInteger(*row.stored, AFNetworkCellularLimit);
        EXPECT_EQ(makeChecker()->getCellularTransferLimit(), row.expected);
    }

    freshHome();
    makeChecker()->setCellularTransferLimit(2048);
    platform::test_seams::restartSharedInstances(); // read back from the file
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey(AFNetworkCellularLimit), 2048);
    EXPECT_EQ(makeChecker()->getCellularTransferLimit(), 2048);
    // Setting 0 brings the default back, both in this checker and in one created afterwards, so
    // the 2048 stored above must not resurface.
    m_checker->setCellularTransferLimit(0);
    EXPECT_EQ(m_checker->getCellularTransferLimit(), 104857600);
    EXPECT_EQ(makeChecker()->getCellularTransferLimit(), 104857600);
}

TEST_F(NetworkStatusCheckerTest, WiFiOnlyModePreference)
{
    // With nothing stored the mode is off.
    EXPECT_FALSE(makeChecker()->isWiFiOnlyModeEnabled());
    // Two setters differ by one letter's case. setWiFiOnlyMode also writes the preference, which
    // is why the value survives the restart below; setWifiOnlyMode changes this checker alone, so
    // a new checker still finds the stored true.
    m_checker->setWiFiOnlyMode(true);
    EXPECT_TRUE(m_checker->isWiFiOnlyModeEnabled());
    platform::test_seams::restartSharedInstances();
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(AFNetworkWiFiOnlyMode));
    EXPECT_TRUE(makeChecker()->wifiOnlyMode());
    m_checker->setWifiOnlyMode(false); // the plain setter does not store
    EXPECT_FALSE(m_checker->isWiFiOnlyModeEnabled());
    EXPECT_TRUE(makeChecker()->isWiFiOnlyModeEnabled());
}

TEST_F(NetworkStatusCheckerTest, RecordsFromTheMachineState)
{
    struct Row {
        const char *name;
        bool readable;
        bool reachable;
        QList<AFNetworkInterfaceState> interfaces;
        qint64 medium;
        qint64 type;
        QString connectionName;
        bool wifi, ethernet, cellular;
    };
    // Availability and the link in use are judged apart. Wi-Fi that is up counts as available
    // without a carrier or an address, but it becomes the link just when it has both; otherwise
    // the next kind is taken, as in the cellular row. Ethernet needs a carrier even to be
    // available. The reported medium decides for the virtual link, turning what would be 5 into 2.
    // A connected record without a recognised link is named "未知连接", one that is not connected has
    // an empty name.
    const QList<Row> rows = {
        {"unreadable", false, false, {kLoopback}, 0, 0, {}, false, false, false},
        {"not reachable", true, false, {kLoopback, iface("eth0", AFNetworkInterfaceKind::Ethernet)}, 0, 1, {}, false, false, false},
        {"ethernet before wi-fi", true, true,
         {kLoopback, iface("wlan0", AFNetworkInterfaceKind::WiFi, true, true, true, "Cafe"), iface("enp3s0", AFNetworkInterfaceKind::Ethernet)},
         0, 3, "以太网", true, true, false},
        {"wi-fi with its name", true, true, {kLoopback, iface("wlan0", AFNetworkInterfaceKind::WiFi, true, true, true, "Cafe")},
         0, 2, "Cafe", true, false, false},
        {"wi-fi without a name", true, true, {iface("wlp2s0", AFNetworkInterfaceKind::WiFi)}, 0, 2, "WiFi", true, false, false},
        {"wi-fi without an address is not the link", true, true,
         {iface("wlan0", AFNetworkInterfaceKind::WiFi, true, true, false), iface("wwan0", AFNetworkInterfaceKind::Cellular)},
         0, 4, "蜂窝网络", true, false, true},
        {"powered wi-fi without a carrier", true, true,
         {iface("wlan0", AFNetworkInterfaceKind::WiFi, true, false, false), iface("tun0", AFNetworkInterfaceKind::Other)},
         0, 5, "未知连接", true, false, false},
        {"ethernet down", true, true,
         {iface("eth0", AFNetworkInterfaceKind::Ethernet, true, false), iface("veth1", AFNetworkInterfaceKind::Other)},
         0, 5, "未知连接", false, false, false},
        {"virtual link, the system says wi-fi", true, true, {iface("veth1", AFNetworkInterfaceKind::Other)}, 2, 2, "WiFi",
         false, false, false},
        {"only the loopback", true, true, {kLoopback}, 0, 0, "未知连接", false, false, false},
        {"interfaces unreadable", true, true, {}, 0, 0, "未知连接", false, false, false},
    };
    // One checker serves the whole table, so a value left over from the previous row would show up
    // as a failure in the next.
    makeChecker();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_network.set(row.readable, row.reachable, row.interfaces, row.medium);
        // set() takes a list and so cannot express that the interfaces could not be read. That
        // case is an empty optional, written here under the same lock and before settle() asks for
        // the reading that is checked.
        if (QString::fromLatin1(row.name) == QLatin1String("interfaces unreadable")) {
            std::lock_guard lock(m_network.mutex);
            m_network.state.interfaces = std::nullopt;
        }
        settle();
        const AFNetworkStatusInfo info = m_checker->currentNetworkInfo();
        // Connection follows reachability alone: the loopback-only and unreadable-interfaces rows
        // are connected although their type stays 0.
        EXPECT_EQ(info.isConnected, row.readable && row.reachable);
        EXPECT_EQ(info.connectionType, row.type);
        EXPECT_EQ(info.connectionName, row.connectionName);
        EXPECT_EQ(info.isWiFiAvailable, row.wifi);
        EXPECT_EQ(info.isEthernetAvailable, row.ethernet);
        EXPECT_EQ(info.isCellularAvailable, row.cellular);
        // Before any probe the bandwidth and latency are 0: a connected record starts poor.
        EXPECT_EQ(info.quality, info.isConnected ? AFNetworkQualityPoor : AFNetworkQualityUnknown);
    }
}

TEST_F(NetworkStatusCheckerTest, QueriesAnswerFromThePublishedRecord)
{
    m_network.connectEthernet();
    makeChecker();
    // Nothing published yet: the empty record.
    EXPECT_FALSE(m_checker->isNetworkConnected());
    EXPECT_EQ(m_checker->getCurrentConnectionType(), AFNetworkConnectionTypeUnknown);
    EXPECT_EQ(m_checker->getNetworkQuality(), AFNetworkQualityUnknown);
    // The first reading reaches the record while the main loop turns; until then queries answer at
    // once from the empty record instead of blocking.
    ASSERT_TRUE(tests::spinUntil([&] { return m_checker->isNetworkConnected(); }));
    EXPECT_TRUE(m_checker->isEthernetConnected());
    EXPECT_FALSE(m_checker->isWiFiConnected());
    EXPECT_FALSE(m_checker->isCellularConnected());
    EXPECT_FALSE(m_checker->isNetworkSuitableForUpload()); // quality poor until probed
    EXPECT_FALSE(m_checker->isNetworkSuitableForLargeFileUpload());
    // Poor quality rules out uploads but not transfers as such: with Wi-Fi-only mode off, being
    // connected is enough here.
    EXPECT_TRUE(m_checker->canPerformTransferOnCurrentNetwork());
    EXPECT_EQ(m_checker->getNetworkStatusInfo().connectionName, QStringLiteral("以太网"));
}

TEST_F(NetworkStatusCheckerTest, WiFiOnlyModeDecisions)
{
    struct Row {
        const char *name;
        bool mode;
        std::function<void(FakeNetwork &)> network;
        bool shouldWait;
        bool canTransfer;
    };
    // The two answers are not opposites. Offline with the mode off gives false for both: nothing
    // can be transferred, yet there is no reason to wait for Wi-Fi in particular.
    const QList<Row> rows = {
        {"mode off, ethernet", false, [](FakeNetwork &n) { n.connectEthernet(); }, false, true},
        {"mode on, ethernet, wi-fi off", true, [](FakeNetwork &n) { n.connectEthernet(); }, true, false},
        {"mode on, wi-fi connected", true, [](FakeNetwork &n) { n.connectWiFi(); }, false, true},
        {"mode on, wi-fi powered but ethernet in use", true,
         [](FakeNetwork &n) {
             // Wi-Fi is powered but has no carrier, so it is available while Ethernet is the link
             // in use. The mode asks for Wi-Fi as the link, so the transfer still has to wait.
             n.set(true, true, {iface("eth0", AFNetworkInterfaceKind::Ethernet), iface("wlan0", AFNetworkInterfaceKind::WiFi, true, false, false)});
         },
         true, false},
        {"mode on, offline", true, [](FakeNetwork &n) { n.disconnect(); }, true, false},
        {"mode off, offline", false, [](FakeNetwork &n) { n.disconnect(); }, false, false},
    };
    makeChecker();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.network(m_network);
        // Uses the setter that does not store, so the mode of a row stays out of the preferences.
        m_checker->setWifiOnlyMode(row.mode);
        settle();
        EXPECT_EQ(m_checker->shouldWaitForWiFi(), row.shouldWait);
        EXPECT_EQ(m_checker->canPerformTransferOnCurrentNetwork(), row.canTransfer);
    }
}

TEST_F(NetworkStatusCheckerTest, MonitoringTellsTheDelegateOfChanges)
{
    m_network.connectEthernet();
    makeChecker();
    // Publishes the Ethernet record before monitoring starts, giving the monitor a known state to
    // compare with; the disconnect event below reports type 3 from it.
    settle();
    auto delegate = std::make_shared<RecordingDelegate>();
    m_checker->setDelegate(delegate);
    m_checker->startMonitoring();
    m_checker->startMonitoring(); // once
    EXPECT_TRUE(m_checker->isMonitoring());

    m_checker->reachabilityDidChange(); // nothing changed
    m_network.disconnect();
    m_checker->reachabilityDidChange();
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->events.size() == 2; }));
    // One loss gives two events that carry different records: the change carries the new one (1,
    // none), the disconnect the last connected one (3, Ethernet). Two events in total also show
    // that neither the second start nor the notification without a change added one.
    EXPECT_EQ(delegate->events, (QStringList{"change:1", "disconnect:3"})); // the record from before the loss

    m_network.connectWiFi();
    m_checker->reachabilityDidChange();
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->events.size() == 4; }));
    // On the way back both events carry the new record, so the type is 2 in each.
    EXPECT_EQ(delegate->events.mid(2), (QStringList{"change:2", "reconnect:2"}));

    m_network.connectEthernet(); // still connected, another link
    m_checker->reachabilityDidChange();
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->events.size() == 5; }));
    // Connected before and after, so there is a change event but neither a disconnect nor a
    // reconnect.
    EXPECT_EQ(delegate->events.last(), QStringLiteral("change:3"));

    // A query's refresh in between does not hide a change from the monitor.
    m_network.disconnect();
    // This publishes the disconnected record outside the monitor. If the monitor compared with the
    // published record, it would see no difference at the next notification and the loss would go
    // unreported; it has to keep its own last state.
    settle();
    m_checker->reachabilityDidChange();
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->events.size() == 7; }));
    EXPECT_EQ(delegate->events.mid(5), (QStringList{"change:1", "disconnect:3"}));

    m_checker->stopMonitoring();
    EXPECT_FALSE(m_checker->isMonitoring());
    m_network.connectEthernet();
    m_checker->reachabilityDidChange();
    // The state did change and was read again, so silence from here on comes from having stopped
    // and not from a lack of news.
    settle();
    tests::spinFor(20ms);
    EXPECT_EQ(delegate->events.size(), 7);
}

TEST_F(NetworkStatusCheckerTest, WaitCompletesAtOnceWhenConnected)
{
    m_network.connectWiFi();
    makeChecker();
    settle();
    // A plain int is enough because the callback runs inside the call, on this thread; the tests
    // that really wait use an atomic.
    int calls = 0;
    qint64 type = -1;
    m_checker->waitForNetworkConnection(5, [&](bool connected, qint64 t) {
        ++calls;
        EXPECT_TRUE(connected);
        type = t;
    });
    EXPECT_EQ(calls, 1); // on the calling thread, before returning
    EXPECT_EQ(type, AFNetworkConnectionTypeWiFi);
    bool wifi = false;
    m_checker->waitForWiFiConnection(5, [&](bool connected) { wifi = connected; });
    EXPECT_TRUE(wifi);
}

TEST_F(NetworkStatusCheckerTest, WaitEndsOnceWhenTheNetworkComesBack)
{
    m_network.disconnect();
    makeChecker();
    settle();
    std::atomic<int> calls{0};
    bool result = false;
    qint64 type = -1;
    bool onMain = false;
    // The 30 s limit lies well beyond the 10 s the test is prepared to spin, so a completion seen
    // below must come from the network's return and not from the timeout.
    m_checker->waitForNetworkConnection(30, [&](bool connected, qint64 t) {
        ++calls;
        result = connected;
        type = t;
        onMain = platform::isMainThread();
    });
    // Gives a premature answer the chance to show itself: while offline, the wait must stay silent
    // until its limit.
    tests::spinFor(50ms);
    EXPECT_EQ(calls.load(), 0);
    m_network.connectEthernet();
    ASSERT_TRUE(tests::spinUntil([&] { return calls.load() > 0; }, 10s));
    EXPECT_TRUE(result);
    EXPECT_EQ(type, AFNetworkConnectionTypeEthernet);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(m_checker->currentNetworkInfo().isConnected); // the wait published its reading
    m_network.disconnect();
    tests::spinFor(1500ms); // further ticks would have found it gone again
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(NetworkStatusCheckerTest, WaitTimesOutOnceWithTheStateAtTheEnd)
{
    m_network.disconnect();
    makeChecker();
    settle();
    std::atomic<int> calls{0};
    // The result starts as true and the type as -1, values that the timeout must not report, so
    // the checks below prove that the callback wrote them.
    bool result = true;
    qint64 type = -1;
    m_checker->waitForNetworkConnection(0.2, [&](bool connected, qint64 t) {
        ++calls;
        result = connected;
        type = t;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return calls.load() > 0; }, 10s));
    EXPECT_FALSE(result);
    // The timeout passes on the type read at the end: none, since the network was readable but not
    // reachable.
    EXPECT_EQ(type, AFNetworkConnectionTypeNone);

    // Connected, but never over Wi-Fi.
    m_network.connectEthernet();
    std::atomic<int> wifiCalls{0};
    bool wifiResult = true;
    m_checker->waitForWiFiConnection(0.2, [&](bool connected) {
        ++wifiCalls;
        wifiResult = connected;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return wifiCalls.load() > 0; }, 10s));
    EXPECT_FALSE(wifiResult);
    tests::spinFor(1500ms); // no tick after the end calls again
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(wifiCalls.load(), 1);
}

TEST_F(NetworkStatusCheckerTest, WaitOfAReleasedCheckerStillEndsOnce)
{
    m_network.disconnect();
    makeChecker();
    settle();
    std::atomic<int> calls{0};
    m_checker->waitForNetworkConnection(0.2, [&](bool connected, qint64) {
        ++calls;
        EXPECT_FALSE(connected);
    });
    // Drops the fixture's reference while the wait is pending. The callback must still come, once
    // and with false, so a caller is not left waiting for an answer because the checker went away.
    m_checker.reset();
    ASSERT_TRUE(tests::spinUntil([&] { return calls.load() > 0; }, 10s));
    tests::spinFor(300ms);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(NetworkStatusCheckerTest, ProbesGoToTheConfiguredAddresses)
{
    tests::StubServer server;
    server.on(QStringLiteral("GET"), QStringLiteral("/"), tests::StubReply::text("pong"));
    // The bandwidth probe appends /bytes/1024 to its base URL; the stub replies with exactly that
    // many bytes.
    server.on(QStringLiteral("GET"), QStringLiteral("/bytes/1024"), tests::StubReply::text(QByteArray(1024, 'x')));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    m_network.connectEthernet();
    // The base URL is given with a trailing slash and must be kept without it, otherwise the
    // joined path would start with two slashes and miss the stub's route.
    makeChecker(host, QStringLiteral("http://%1/").arg(host));
    EXPECT_EQ(m_checker->latencyProbeHost(), host);
    EXPECT_EQ(m_checker->bandwidthProbeURL(), QStringLiteral("http://%1").arg(host));

    // Both stay empty until their callback has run, which separates "no answer yet" from an answer
    // without an error.
    std::optional<std::pair<double, platform::OptionalError>> latency, bandwidth;
    m_checker->measureLatency([&](double ms, const platform::OptionalError &e) { latency = {ms, e}; });
    m_checker->estimateBandwidth([&](double mbps, const platform::OptionalError &e) { bandwidth = {mbps, e}; });
    ASSERT_TRUE(tests::spinUntil([&] { return latency && bandwidth; }));
    EXPECT_FALSE(latency->second.has_value());
    EXPECT_GE(latency->first, 0.0);
    EXPECT_FALSE(bandwidth->second.has_value());
    EXPECT_GT(bandwidth->first, 0.0);
    // The counts are taken before the quality test below sends probes of its own. Being an ASSERT,
    // it also protects the first() call on the next line from an empty list.
    ASSERT_EQ(server.requests(QStringLiteral("/")).size(), 1);
    // Probe requests must not carry cookies.
    EXPECT_TRUE(server.requests(QStringLiteral("/")).first().header(QStringLiteral("cookie")).isEmpty());
    EXPECT_EQ(server.requests(QStringLiteral("/bytes/1024")).size(), 1);

    std::optional<std::pair<qint64, QVariantMap>> quality;
    m_checker->performQualityTest([&](qint64 q, const QVariantMap &details) { quality = {q, details}; });
    ASSERT_TRUE(tests::spinUntil([&] { return quality.has_value(); }));
    const QVariantMap &details = quality->second;
    EXPECT_TRUE(details.value(QStringLiteral("latencyError")).isNull());
    EXPECT_TRUE(details.value(QStringLiteral("bandwidthError")).isNull());
    // Speeds on the loopback vary from run to run, so the expected quality is worked out from the
    // reported figures instead of being fixed.
    EXPECT_EQ(quality->first, AFNetworkStatusInfo::qualityFor(details.value(QStringLiteral("bandwidth")).toDouble(),
                                                              details.value(QStringLiteral("latency")).toDouble()));

    // The reachability answer comes on the probe session's queue, not the main one.
    std::atomic<bool> reachable{false};
    std::atomic<bool> answered{false};
    m_checker->checkReachabilityToHost(host, [&](bool r, double) {
        // The result is stored before the flag: once the main thread sees `answered` as true,
        // `reachable` holds the answer.
        reachable = r;
        answered = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return answered.load(); }));
    EXPECT_TRUE(reachable.load());
}

TEST_F(NetworkStatusCheckerTest, FailedProbesReportTheirErrors)
{
    // Stays alive to the end of the test, so the port number keeps its meaning for the later
    // probes as well.
    const tests::RefusingPort closed;
    const quint16 closedPort = closed.port();
    ASSERT_NE(closedPort, 0);
    tests::StubServer server;
    // The server does answer here, but a 404 has to count as a failed measurement, with bandwidth
    // 0 and an error, and not as a very small download.
    server.on(QStringLiteral("GET"), QStringLiteral("/bytes/1024"), tests::StubReply::text("missing", 404));
    const QString dead = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    m_network.connectEthernet();
    makeChecker(dead, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));

    std::optional<std::pair<double, platform::OptionalError>> bandwidth;
    m_checker->estimateBandwidth([&](double mbps, const platform::OptionalError &e) { bandwidth = {mbps, e}; });
    ASSERT_TRUE(tests::spinUntil([&] { return bandwidth.has_value(); }));
    EXPECT_EQ(bandwidth->first, 0.0);
    ASSERT_TRUE(bandwidth->second.has_value());

    std::optional<std::pair<qint64, QVariantMap>> quality;
    m_checker->performQualityTest([&](qint64 q, const QVariantMap &details) { quality = {q, details}; });
    ASSERT_TRUE(tests::spinUntil([&] { return quality.has_value(); }, 20s));
    // A failed quality test gives unknown (0), unlike a measured 0/0, which the quality rule rates
    // as poor (1).
    EXPECT_EQ(quality->first, AFNetworkQualityUnknown);
    EXPECT_FALSE(quality->second.value(QStringLiteral("latencyError")).isNull());
    // In the details the error is a nested map whose "code" entry tells a refused connection from
    // other failures.
    EXPECT_EQ(quality->second.value(QStringLiteral("latencyError")).toMap().value(QStringLiteral("code")).toInt(),
              platform::URLErrorCannotConnectToHost);

    // The reachability answers come on the probe session's queue: -1 until each one is in.
    std::atomic<int> reachable{-1};
    m_checker->checkReachabilityToHost(dead, [&](bool r, double) { reachable = r ? 1 : 0; });
    std::atomic<int> malformed{-1};
    // A host that cannot form a valid address must still be answered with false; if the callback
    // were dropped, the caller would wait for good.
    m_checker->checkReachabilityToHost(QStringLiteral("bad host/"), [&](bool r, double) { malformed = r ? 1 : 0; });
    ASSERT_TRUE(tests::spinUntil([&] { return reachable.load() >= 0 && malformed.load() >= 0; }, 20s));
    EXPECT_EQ(reachable.load(), 0);
    EXPECT_EQ(malformed.load(), 0);
}

TEST_F(NetworkStatusCheckerTest, PeriodicCheckMeasuresLatencyEveryTickAndBandwidthEveryTenth)
{
    tests::StubServer server;
    server.on(QStringLiteral("GET"), QStringLiteral("/"), tests::StubReply::text("pong"));
    server.on(QStringLiteral("GET"), QStringLiteral("/bytes/1024"), tests::StubReply::text(QByteArray(1024, 'x')));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    m_network.disconnect();
    makeChecker(host, QStringLiteral("http://") + host);
    settle();
    m_checker->performPeriodicQualityCheck(); // not connected: nothing
    tests::spinFor(50ms);
    EXPECT_TRUE(server.requests().isEmpty());

    m_network.connectEthernet();
    settle();
    // Ten ticks in a row, without waiting for the answers: ten latency requests must go out but a
    // single bandwidth request, as that probe runs on one tick in ten.
    for (int i = 0; i < 10; ++i)
        m_checker->performPeriodicQualityCheck();
    // Counting requests alone would be too early, since the server sees a request before the
    // checker has its answer; the two stored figures show that the answers are in.
    ASSERT_TRUE(tests::spinUntil([&] {
        return server.requests(QStringLiteral("/")).size() == 10 && m_checker->lastEstimatedBandwidth() > 0
               && m_checker->lastMeasuredLatency() > 0;
    }));
    EXPECT_EQ(server.requests(QStringLiteral("/bytes/1024")).size(), 1);
    // The measured figures enter the record with the next reading, so a new one is taken before
    // comparing.
    settle();
    const AFNetworkStatusInfo info = m_checker->currentNetworkInfo();
    EXPECT_DOUBLE_EQ(info.estimatedBandwidth, m_checker->lastEstimatedBandwidth());
    EXPECT_EQ(info.quality, AFNetworkStatusInfo::qualityFor(info.estimatedBandwidth, info.latency));
}

TEST_F(NetworkStatusCheckerTest, UsageCountersSumByDirection)
{
    makeChecker();
    m_checker->recordDataTransfer(100, AFNetworkConnectionTypeWiFi, QStringLiteral("upload"));
    m_checker->recordDataTransfer(40, AFNetworkConnectionTypeEthernet, QStringLiteral("download"));
    m_checker->recordDataTransfer(10, AFNetworkConnectionTypeWiFi, QStringLiteral("download"));
    // A direction other than upload or download counts in the total alone: 100 + 40 + 10 + 7 =
    // 157, while upload stays at 100 and download at 40 + 10 = 50.
    m_checker->recordDataTransfer(7, AFNetworkConnectionTypeCellular, QStringLiteral("sync"));
    for (const QVariantMap &usage : {m_checker->getTodayNetworkUsage(), m_checker->getMonthlyNetworkUsage(),
                                     m_checker->getNetworkUsageForTimeframe(QStringLiteral("all"))}) {
        EXPECT_EQ(usage.value(QStringLiteral("upload")).toLongLong(), 100);
        EXPECT_EQ(usage.value(QStringLiteral("download")).toLongLong(), 50);
        EXPECT_EQ(usage.value(QStringLiteral("total")).toLongLong(), 157);
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"))
                    .match(AFNetworkStatusChecker::todayDateString())
                    .hasMatch());
    // These names are coarser than the record's descriptions: no connection (1) and other (5) both
    // come out as "Unknown".
    const QStringList names = {"Unknown", "Unknown", "WiFi", "Ethernet", "Cellular", "Unknown"};
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(AFNetworkStatusChecker::stringForConnectionType(i), names.at(i)) << i;
}

TEST_F(NetworkStatusCheckerTest, SharedCheckerReadsThisMachine)
{
    const auto shared = AFNetworkStatusChecker::sharedChecker();
    EXPECT_EQ(shared, AFNetworkStatusChecker::sharedChecker());
    // Asking for the shared checker does not start monitoring; that takes an explicit call.
    EXPECT_DOUBLE_EQ(shared->qualityCheckInterval(), 30.0);
    EXPECT_FALSE(shared->isMonitoring());
    EXPECT_EQ(shared->getCellularTransferLimit(), AFNetworkStatusChecker::kDefaultCellularLimit);
    // Some reading gets published: connected or not, never the untouched empty record.
    ASSERT_TRUE(tests::spinUntil([&] { return shared->currentNetworkInfo().lastUpdated.isValid(); }));
}

} // namespace
