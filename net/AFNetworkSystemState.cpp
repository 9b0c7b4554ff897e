/*
 * Builds a snapshot of the machine's network from three sources: Qt's interface list refined by
 * sysfs and a wireless ioctl, the kernel's route tables, and Qt's network information. The last is
 * bound to the main thread, so a single watcher copies its figures into atomics and then calls the
 * observers. A snapshot starts the watcher if needed, reads the interfaces afresh and takes
 * reachability from the first source that has an answer. The functions that take an interface list
 * are pure tests on such a snapshot.
 */
#include "net/AFNetworkSystemState.h"

#include "platform/dispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <linux/wireless.h>
#include <mutex>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcNetworkSystem, "halvern.net.system")

// Link types of modem links that glibc's <net/if_arp.h> does not name (<linux/if_arp.h>).
constexpr int kArpTypePhonet = 820;
constexpr int kArpTypePhonetPipe = 821;

// A file that cannot be opened gives the same empty result as an empty one, and callers take both
// as "not told". At most 64 KiB are read.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

QString ueventValue(const QByteArray &uevent, const QByteArray &key)
{
    for (const QByteArray &line : uevent.split('\n')) {
        // The "=" is part of the match, so a longer key with the same beginning does not pass. For
        // DEVTYPE the value starts at 7 + 1 = 8, which turns "DEVTYPE=wlan" into "wlan".
        if (line.startsWith(key + '='))
            return QString::fromLatin1(line.mid(key.size() + 1)).trimmed();
    }
    return {};
}

// The SSID through the wireless-extensions ioctl; empty when the driver does not answer it.
QString readWifiNetworkName(const QString &interfaceName)
{
    const QByteArray name = interfaceName.toLocal8Bit();
    // IFNAMSIZ includes the closing zero byte, so a name of that size or longer cannot fit into
    // ifr_name and is refused rather than cut to another interface's name.
    if (name.isEmpty() || name.size() >= IFNAMSIZ)
        return {};
    // The socket is only a handle for the ioctl; nothing is sent through it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    char essid[IW_ESSID_MAX_SIZE + 1] = {};
    struct iwreq request {};
    std::strncpy(request.ifr_name, name.constData(), IFNAMSIZ - 1);
    request.u.essid.pointer = essid;
    request.u.essid.length = IW_ESSID_MAX_SIZE;
    QString ssid;
    // On return the length is the driver's own figure, so it is capped at the size of the buffer
    // before it is used. An interface without a network name gives length 0 and an empty text.
    if (::ioctl(fd, SIOCGIWESSID, &request) == 0)
        ssid = QString::fromUtf8(essid, qMin<int>(request.u.essid.length, IW_ESSID_MAX_SIZE));
    ::close(fd);
    return ssid;
}

bool isUsableAddress(const QHostAddress &address)
{
    if (address.isLoopback() || address.isNull())
        return false;
    // An IPv6 link-local address is set up by the interface itself and so does not show that a
    // network gave it one. IPv4 link-local addresses do count.
    if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal())
        return false;
    return true;
}

bool isUpAndRunning(const AFNetworkInterfaceState &i) { return i.isUp && i.isRunning; }

// ---- Reachability events --------------------------------------------------------------------------

// Qt's network information lives on the main thread; its figures are copied into atomics there so
// that other threads read them without touching the object.
class ReachabilityWatcher {
public:
    static ReachabilityWatcher &instance()
    {
        // Never deleted: the block posted to the main thread and the signal handlers hold a bare
        // pointer to it.
        static auto *watcher = new ReachabilityWatcher;
        return *watcher;
    }

    void ensureStarted()
    {
        // Only the first call posts the load, and a load that fails is not tried again. A caller
        // on another thread can go on before the load has run and then reads -1.
        std::call_once(m_started, [this] {
            platform::runOnMain([this] { loadOnMainThread(); });
        });
    }

    // -1 while unknown or without a backend.
    int reachability() const { return m_reachability.load(); }
    int medium() const { return m_medium.load(); }
    bool hasEvents() const { return m_loaded.load(); }

    quint64 addObserver(std::function<void()> block)
    {
        std::lock_guard lock(m_mutex);
        // Tokens start at 1 and are not reused after a removal, so 0 can stand for "no observer".
        const quint64 token = ++m_nextToken;
        m_observers.insert(token, std::move(block));
        return token;
    }

    void removeObserver(quint64 token)
    {
        std::lock_guard lock(m_mutex);
        m_observers.remove(token);
    }

private:
    void loadOnMainThread()
    {
        // Without a backend both figures stay at -1 and hasEvents() at false, which sends
        // readState to the routes and interfaces.
        if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
            qCInfo(lcNetworkSystem) << "[Network] no network-information backend; reading interfaces and routes";
            return;
        }
        QNetworkInformation *info = QNetworkInformation::instance();
        m_context = new QObject; // lives until exit, as the information object does
        // The first figures are stored without a notify(), so an observer hears of later changes
        // only and has to read the starting state itself.
        store(info);
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, m_context, [this, info] {
            store(info);
            notify();
        });
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, m_context, [this, info] {
            store(info);
            notify();
        });
        // Set after the figures and handlers are in place. A backend that reports only the medium
        // leaves it false, though medium changes still call the observers.
        m_loaded.store(info->supports(QNetworkInformation::Feature::Reachability));
    }

    void store(QNetworkInformation *info)
    {
        // Qt's Unknown is stored as -1, like a missing feature, so that readState tries its next
        // source instead of taking it as "not reachable".
        if (info->supports(QNetworkInformation::Feature::Reachability)
            && info->reachability() != QNetworkInformation::Reachability::Unknown)
            m_reachability.store(int(info->reachability()));
        else
            m_reachability.store(-1);
        if (info->supports(QNetworkInformation::Feature::TransportMedium))
            m_medium.store(int(info->transportMedium()));
    }

    void notify()
    {
        QList<std::function<void()>> blocks;
        {
            std::lock_guard lock(m_mutex);
            // Copied under the lock and called without it, so a block may add or remove observers
            // without a deadlock. A block removed after the copy can still run once more.
            blocks = m_observers.values();
        }
        for (const auto &block : blocks)
            block();
    }

    std::once_flag m_started;
    std::atomic<int> m_reachability{-1};
    std::atomic<int> m_medium{-1};
    std::atomic<bool> m_loaded{false};
    QObject *m_context = nullptr;
    // Guards m_nextToken and m_observers; the figures above are atomics and are read without it.
    std::mutex m_mutex;
    quint64 m_nextToken = 0;
    QHash<quint64, std::function<void()>> m_observers;
};

// Maps Qt's medium to the numbers of AFNetworkConnectionType; an unknown or unlisted medium
// becomes 0.
qint64 connectionTypeForMedium(int medium)
{
    switch (QNetworkInformation::TransportMedium(medium)) {
    case QNetworkInformation::TransportMedium::Ethernet: return 3;
    case QNetworkInformation::TransportMedium::WiFi: return 2;
    case QNetworkInformation::TransportMedium::Cellular: return 4;
    case QNetworkInformation::TransportMedium::Bluetooth: return 5;
    default: return 0;
    }
}

} // namespace

namespace AFNetworkSystem {

AFNetworkInterfaceKind kindOfInterface(const QString &sysfsRoot, const QString &name, bool isLoopback)
{
    if (isLoopback)
        return AFNetworkInterfaceKind::Loopback;
    const QDir entry(QDir(sysfsRoot).filePath(name));
    const QByteArray uevent = readSmallFile(entry.filePath(QStringLiteral("uevent")));
    const QString devtype = ueventValue(uevent, "DEVTYPE").toLower();
    // Must come before the Ethernet test: Wi-Fi adapters commonly report the Ethernet link type
    // and have a device behind them too.
    if (entry.exists(QStringLiteral("wireless")) || entry.exists(QStringLiteral("phy80211")) || devtype == QLatin1String("wlan"))
        return AFNetworkInterfaceKind::WiFi;
    bool ok = false;
    const int arpType = readSmallFile(entry.filePath(QStringLiteral("type"))).trimmed().toInt(&ok);
    // ok is false when the type file is missing or not a number; DEVTYPE alone can then still mark
    // a modem, and anything else ends as Other.
    if (devtype == QLatin1String("wwan") || (ok && (arpType == ARPHRD_PPP || arpType == kArpTypePhonet
                                                    || arpType == kArpTypePhonetPipe)))
        return AFNetworkInterfaceKind::Cellular;
    if (ok && arpType == ARPHRD_LOOPBACK)
        return AFNetworkInterfaceKind::Loopback;
    // A real adapter has a device behind it; bridges, virtual pairs and tunnels do not.
    if (ok && arpType == ARPHRD_ETHER && devtype.isEmpty() && entry.exists(QStringLiteral("device")))
        return AFNetworkInterfaceKind::Ethernet;
    return AFNetworkInterfaceKind::Other;
}

std::optional<QList<AFNetworkInterfaceState>> readInterfaces(const QString &sysfsRoot)
{
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    if (all.isEmpty())
        return std::nullopt; // even a machine without a network has its loopback
    QList<AFNetworkInterfaceState> result;
    for (const QNetworkInterface &qi : all) {
        AFNetworkInterfaceState state;
        state.name = qi.name();
        const auto flags = qi.flags();
        state.isUp = flags.testFlag(QNetworkInterface::IsUp);
        state.isRunning = flags.testFlag(QNetworkInterface::IsRunning);
        state.kind = kindOfInterface(sysfsRoot, state.name, flags.testFlag(QNetworkInterface::IsLoopBack));
        for (const QNetworkAddressEntry &address : qi.addressEntries())
            state.hasAddress = state.hasAddress || isUsableAddress(address.ip());
        // An interface that is down has no network to name, so it is spared the socket and ioctl.
        if (state.kind == AFNetworkInterfaceKind::WiFi && state.isUp)
            state.wifiNetworkName = readWifiNetworkName(state.name);
        result.append(state);
    }
    return result;
}

// Gives nullopt only when neither table could be read. A readable table without a default route
// gives false, which readState takes as a firm "not reachable".
std::optional<bool> hasDefaultRoute(const QString &procNetRoot)
{
    const QByteArray ipv4 = readSmallFile(QDir(procNetRoot).filePath(QStringLiteral("route")));
    const QByteArray ipv6 = readSmallFile(QDir(procNetRoot).filePath(QStringLiteral("ipv6_route")));
    if (ipv4.isEmpty() && ipv6.isEmpty())
        return std::nullopt;
    // "Iface Destination Gateway Flags ..." with hexadecimal fields; RTF_UP is 0x1.
    const QList<QByteArray> lines4 = ipv4.split('\n');
    // Starts at 1 to skip the heading line.
    for (qsizetype i = 1; i < lines4.size(); ++i) {
        const QList<QByteArray> f = lines4.at(i).simplified().split(' ');
        // The empty piece after the last newline has a single field and is dropped here as well.
        if (f.size() < 8 || f.at(0) == "lo")
            continue;
        bool ok = false;
        const uint flags = f.at(3).toUInt(&ok, 16);
        // Destination and mask (field 7) must both be zero, as a zero destination with another
        // mask is not the default route. Flags "0003" read as hexadecimal give 3, and 3 & 0x1 is
        // set, so that route is up.
        if (f.at(1) == "00000000" && f.at(7) == "00000000" && ok && (flags & 0x1))
            return true;
    }
    // "dest prefixlen src srcprefixlen nexthop metric refcnt use flags iface"
    for (const QByteArray &line : ipv6.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10 || f.at(9) == "lo")
            continue;
        bool ok = false;
        const uint flags = f.at(8).toUInt(&ok, 16);
        // The default route is 32 zeros with prefix length "00". Flags 00000201 are up but also
        // carry 0x200, so that entry, which refuses traffic, does not count.
        if (f.at(0) == QByteArray(32, '0') && f.at(1) == "00" && ok && (flags & 0x1) && !(flags & 0x200 /* reject */))
            return true;
    }
    return false;
}

AFNetworkSystemState readState()
{
    ReachabilityWatcher &watcher = ReachabilityWatcher::instance();
    watcher.ensureStarted();
    AFNetworkSystemState state;
    state.interfaces = readInterfaces();
    const int reachability = watcher.reachability();
    // Any figure from 0 up settles the matter: a stored Disconnected leaves reachable false and
    // the routes are not asked.
    if (reachability >= 0) {
        state.reachabilityReadable = true;
        const auto r = QNetworkInformation::Reachability(reachability);
        // Local and Site count too, so reachable does not promise access to the internet.
        state.reachable = r == QNetworkInformation::Reachability::Local || r == QNetworkInformation::Reachability::Site
                          || r == QNetworkInformation::Reachability::Online;
    } else if (const std::optional<bool> route = hasDefaultRoute()) {
        state.reachabilityReadable = true;
        state.reachable = *route;
    } else if (state.interfaces) {
        state.reachabilityReadable = true;
        // The last resort, when Qt and the route tables are both silent: a running non-loopback
        // interface with a usable address.
        for (const AFNetworkInterfaceState &i : *state.interfaces)
            state.reachable = state.reachable || (i.kind != AFNetworkInterfaceKind::Loopback && isUpAndRunning(i) && i.hasAddress);
    }
    if (watcher.medium() >= 0)
        state.reportedMedium = connectionTypeForMedium(watcher.medium());
    return state;
}

qint64 linkType(const QList<AFNetworkInterfaceState> &interfaces)
{
    auto any = [&](const std::function<bool(const AFNetworkInterfaceState &)> &test) {
        return std::any_of(interfaces.cbegin(), interfaces.cend(), test);
    };
    if (any([](const auto &i) { return i.kind == AFNetworkInterfaceKind::Ethernet && isUpAndRunning(i); }))
        return 3;
    // Wi-Fi needs an address, unlike Ethernet and cellular. While it has none, a running Wi-Fi
    // interface falls through to the last test and gives 5, unless a cellular link gives 4 first.
    if (any([](const auto &i) { return i.kind == AFNetworkInterfaceKind::WiFi && isUpAndRunning(i) && i.hasAddress; }))
        return 2;
    if (any([](const auto &i) { return i.kind == AFNetworkInterfaceKind::Cellular && isUpAndRunning(i); }))
        return 4;
    if (any([](const auto &i) { return i.kind != AFNetworkInterfaceKind::Loopback && isUpAndRunning(i); }))
        return 5;
    return 0;
}

// isRunning is left out on purpose of the meaning "powered on": an adapter that has joined no
// network still counts, whereas the Ethernet and cellular tests need a running link.
bool isWiFiAvailable(const QList<AFNetworkInterfaceState> &interfaces)
{
    return std::any_of(interfaces.cbegin(), interfaces.cend(),
                       [](const auto &i) { return i.kind == AFNetworkInterfaceKind::WiFi && i.isUp; });
}

bool isEthernetAvailable(const QList<AFNetworkInterfaceState> &interfaces)
{
    return std::any_of(interfaces.cbegin(), interfaces.cend(),
                       [](const auto &i) { return i.kind == AFNetworkInterfaceKind::Ethernet && isUpAndRunning(i); });
}

bool isCellularAvailable(const QList<AFNetworkInterfaceState> &interfaces)
{
    return std::any_of(interfaces.cbegin(), interfaces.cend(),
                       [](const auto &i) { return i.kind == AFNetworkInterfaceKind::Cellular && isUpAndRunning(i); });
}

QString wifiNetworkName(const QList<AFNetworkInterfaceState> &interfaces)
{
    for (const AFNetworkInterfaceState &i : interfaces) {
        // An interface whose name could not be read is passed over in favour of a later one. No
        // address is asked for, so a name can be given while linkType does not yet say Wi-Fi.
        if (i.kind == AFNetworkInterfaceKind::WiFi && isUpAndRunning(i) && !i.wifiNetworkName.isEmpty())
            return i.wifiNetworkName;
    }
    return {};
}

quint64 addReachabilityObserver(std::function<void()> onChange)
{
    ReachabilityWatcher &watcher = ReachabilityWatcher::instance();
    watcher.ensureStarted();
    return watcher.addObserver(std::move(onChange));
}

// A token that is not registered, or was already removed, has no effect.
void removeReachabilityObserver(quint64 token)
{
    ReachabilityWatcher::instance().removeObserver(token);
}

// Does not start the watcher itself: the answer stays false until readState or
// addReachabilityObserver has been called and the load has run.
bool hasReachabilityEvents()
{
    return ReachabilityWatcher::instance().hasEvents();
}

} // namespace AFNetworkSystem
