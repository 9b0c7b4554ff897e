#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the machine says about its network, read on Linux: the interfaces (from QNetworkInterface,
// their kind told by the kernel's description in /sys/class/net), whether the network is reachable
// (Qt's network information when a backend runs, else a default route through an interface that
// is up) and the medium of the default connection when the backend reports one.

enum class AFNetworkInterfaceKind { Loopback, Ethernet, WiFi, Cellular, Other };

struct AFNetworkInterfaceState {
    QString name;
    AFNetworkInterfaceKind kind = AFNetworkInterfaceKind::Other;
    bool isUp = false;       // administratively up (powered on)
    bool isRunning = false;  // has a carrier / is associated
    bool hasAddress = false; // holds an IPv4 or a non-link-local IPv6 address
    QString wifiNetworkName; // Wi-Fi only, when the driver tells it
};

struct AFNetworkSystemState {
    // False when reachability could not be read at all.
    bool reachabilityReadable = false;
    bool reachable = false;
    // nullopt when the interface list cannot be read.
    std::optional<QList<AFNetworkInterfaceState>> interfaces;
    // The medium of the default connection as the system reports it (2 Wi-Fi, 3 Ethernet,
    // 4 cellular, 5 other), or 0 when unknown.
    qint64 reportedMedium = 0;
};

using AFNetworkSystemStateSource = std::function<AFNetworkSystemState()>;

namespace AFNetworkSystem {

// The machine's current state.
AFNetworkSystemState readState();

// The interfaces, or nullopt when the list cannot be read. `sysfsRoot` is where the kernel
// describes them ("/sys/class/net").
std::optional<QList<AFNetworkInterfaceState>> readInterfaces(const QString &sysfsRoot = QStringLiteral("/sys/class/net"));

// The kind of one interface from its sysfs entry: "wireless" or "phy80211" or DEVTYPE=wlan is
// Wi-Fi; DEVTYPE=wwan, a PPP link (ARPHRD_PPP) or a phonet link is cellular; an Ethernet-type link
// (ARPHRD_ETHER) backed by a device is Ethernet; the loopback is Loopback; anything else (bridges,
// virtual pairs, tunnels) is Other.
AFNetworkInterfaceKind kindOfInterface(const QString &sysfsRoot, const QString &name, bool isLoopback);

// True when a default route (IPv4 or IPv6) goes through a non-loopback interface.
std::optional<bool> hasDefaultRoute(const QString &procNetRoot = QStringLiteral("/proc/net"));

// Link type by the interfaces, first match wins: 3 Ethernet (up and running), 2 Wi-Fi (up,
// running, with an address), 4 cellular (up and running), 5 any other non-loopback interface up
// and running, else 0.
qint64 linkType(const QList<AFNetworkInterfaceState> &interfaces);
// A Wi-Fi interface exists and is powered on.
bool isWiFiAvailable(const QList<AFNetworkInterfaceState> &interfaces);
bool isEthernetAvailable(const QList<AFNetworkInterfaceState> &interfaces);
bool isCellularAvailable(const QList<AFNetworkInterfaceState> &interfaces);
// The network name of the first connected Wi-Fi interface, or an empty text.
QString wifiNetworkName(const QList<AFNetworkInterfaceState> &interfaces);

// Watches the system's reachability events (Qt's network information, loaded on the main thread
// at the first call). `onChange` runs on the main thread; returns a token for
// removeReachabilityObserver.
quint64 addReachabilityObserver(std::function<void()> onChange);
void removeReachabilityObserver(quint64 token);
// False while no backend reports reachability events (none could be loaded, or not yet): a
// watcher then polls.
bool hasReachabilityEvents();

} // namespace AFNetworkSystem
