/*
 * Checks how the kernel's interface and routing files are turned into interface kinds, a link type
 * and a yes, no or unknown about the default route. The functions under test take the folder to
 * read from, or a ready list of interfaces, so the tests write small imitations of the kernel's
 * files into temporary folders and compare the answers with tables. The last test reads the real
 * machine and asserts just what holds whether or not it is online.
 */
#include "net/AFNetworkSystemState.h"
#include "tests/support/qstring_printer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates missing parent folders and replaces earlier content. The file is closed when `file` goes
// out of scope, so the bytes can be read as soon as this returns. A failed open ends this helper
// but not the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// One interface as the kernel describes it under <root>/<name>.
void describe(const QDir &root, const QString &name, int arpType, const QByteArray &uevent,
              const QStringList &subfolders = {})
{
    // The number is written as text with a line end, so the reader has to cope with the trailing
    // newline: 1 becomes "1\n".
    writeFile(root.filePath(name + QStringLiteral("/type")), QByteArray::number(arpType) + '\n');
    writeFile(root.filePath(name + QStringLiteral("/uevent")), uevent);
    // The folders stay empty; it is their presence that tells the kinds apart.
    for (const QString &sub : subfolders)
        QDir().mkpath(root.filePath(name + QLatin1Char('/') + sub));
}

TEST(NetworkSystemStateTest, InterfaceKindsFromTheKernelsDescription)
{
    QTemporaryDir sysfs;
    const QDir root(sysfs.path());
    // Each interface leaves out some clue. wlp2s0 has no DEVTYPE and is known as Wi-Fi by its
    // phy80211 folder; ppp0 is cellular by its type number alone; veth12 has the same type as eth0
    // but no device folder, which makes it other and not Ethernet. lo must be recognised by its
    // type even when the loopback flag is false, and a name without a folder falls back to other.
    describe(root, QStringLiteral("wlan0"), 1, "DEVTYPE=wlan\nINTERFACE=wlan0\n", {QStringLiteral("wireless"), QStringLiteral("device")});
    describe(root, QStringLiteral("wlp2s0"), 1, "INTERFACE=wlp2s0\n", {QStringLiteral("phy80211"), QStringLiteral("device")});
    describe(root, QStringLiteral("wwan0"), 65534, "DEVTYPE=wwan\nINTERFACE=wwan0\n", {QStringLiteral("device")});
    describe(root, QStringLiteral("ppp0"), 512, "INTERFACE=ppp0\n");
    describe(root, QStringLiteral("eth0"), 1, "INTERFACE=eth0\n", {QStringLiteral("device")});
    describe(root, QStringLiteral("en0"), 1, "INTERFACE=en0\n", {QStringLiteral("device")});
    describe(root, QStringLiteral("veth12"), 1, "INTERFACE=veth12\n");
    describe(root, QStringLiteral("br0"), 1, "DEVTYPE=bridge\nINTERFACE=br0\n");
    describe(root, QStringLiteral("tun0"), 65534, "DEVTYPE=tun\n");
    describe(root, QStringLiteral("lo"), 772, "INTERFACE=lo\n");

    struct Row {
        const char *name;
        bool loopbackFlag;
        AFNetworkInterfaceKind kind;
    };
    const Row rows[] = {
        {"wlan0", false, AFNetworkInterfaceKind::WiFi},      {"wlp2s0", false, AFNetworkInterfaceKind::WiFi},
        {"wwan0", false, AFNetworkInterfaceKind::Cellular},  {"ppp0", false, AFNetworkInterfaceKind::Cellular},
        {"eth0", false, AFNetworkInterfaceKind::Ethernet},   {"en0", false, AFNetworkInterfaceKind::Ethernet},
        {"veth12", false, AFNetworkInterfaceKind::Other},    {"br0", false, AFNetworkInterfaceKind::Other},
        {"tun0", false, AFNetworkInterfaceKind::Other},      {"lo", false, AFNetworkInterfaceKind::Loopback},
        {"lo", true, AFNetworkInterfaceKind::Loopback},      {"missing", false, AFNetworkInterfaceKind::Other},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AFNetworkSystem::kindOfInterface(sysfs.path(), QString::fromLatin1(row.name), row.loopbackFlag), row.kind);
    }
}

// Up and running have no defaults here, so each row states them; the address defaults to present,
// and the Wi-Fi name is left as the struct initialises it.
AFNetworkInterfaceState stateIface(const char *name, AFNetworkInterfaceKind kind, bool up, bool running, bool address = true)
{
    AFNetworkInterfaceState state;
    state.name = QString::fromLatin1(name);
    state.kind = kind;
    state.isUp = up;
    state.isRunning = running;
    state.hasAddress = address;
    return state;
}

TEST(NetworkSystemStateTest, LinkTypeFirstMatchWins)
{
    using K = AFNetworkInterfaceKind;
    struct Row {
        const char *name;
        QList<AFNetworkInterfaceState> interfaces;
        qint64 type;
        bool wifi, ethernet, cellular;
    };
    // The order of preference is Ethernet, Wi-Fi, cellular, other, whatever the order in the list:
    // several rows put the weaker kind first. Ethernet is accepted without an address but not
    // without a carrier, in which case Wi-Fi takes over with type 2. An interface of another kind
    // that is up but not running gives 0, not 5, and loopback does not count.
    const QList<Row> rows = {
        {"nothing", {}, 0, false, false, false},
        {"loopback only", {stateIface("lo", K::Loopback, true, true)}, 0, false, false, false},
        {"ethernet", {stateIface("eth0", K::Ethernet, true, true, false)}, 3, false, true, false},
        {"ethernet beats wi-fi", {stateIface("wlan0", K::WiFi, true, true), stateIface("eth0", K::Ethernet, true, true)}, 3, true, true, false},
        {"ethernet without a carrier", {stateIface("eth0", K::Ethernet, true, false), stateIface("wlan0", K::WiFi, true, true)}, 2, true, false, false},
        {"wi-fi beats cellular", {stateIface("wwan0", K::Cellular, true, true), stateIface("wlan0", K::WiFi, true, true)}, 2, true, false, true},
        {"wi-fi powered off", {stateIface("wlan0", K::WiFi, false, false), stateIface("wwan0", K::Cellular, true, true)}, 4, false, false, true},
        {"other", {stateIface("tun0", K::Other, true, true)}, 5, false, false, false},
        {"everything down", {stateIface("eth0", K::Ethernet, false, false), stateIface("tun0", K::Other, true, false)}, 0, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AFNetworkSystem::linkType(row.interfaces), row.type);
        EXPECT_EQ(AFNetworkSystem::isWiFiAvailable(row.interfaces), row.wifi);
        EXPECT_EQ(AFNetworkSystem::isEthernetAvailable(row.interfaces), row.ethernet);
        EXPECT_EQ(AFNetworkSystem::isCellularAvailable(row.interfaces), row.cellular);
    }
    AFNetworkInterfaceState named = stateIface("wlan0", K::WiFi, true, true);
    named.wifiNetworkName = QStringLiteral("Library");
    // The first Wi-Fi interface has no name, so the search must go on to the second instead of
    // stopping there.
    EXPECT_EQ(AFNetworkSystem::wifiNetworkName({stateIface("wlan1", K::WiFi, true, true), named}), QStringLiteral("Library"));
    // The name is still set and the interface still up, but without a carrier it belongs to no
    // current connection, so the result is empty.
    named.isRunning = false;
    EXPECT_EQ(AFNetworkSystem::wifiNetworkName({named}), QString());
}

TEST(NetworkSystemStateTest, DefaultRouteFromTheRoutingTables)
{
    // A table holding just this line is readable and has no routes, which means false and not
    // unknown; the IPv6 rows use it for that.
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Row {
        const char *name;
        QByteArray ipv4;
        QByteArray ipv6;
        std::optional<bool> expected;
    };
    // A default route has a destination and mask of zeros, the lowest flag bit set, and a device
    // other than the loopback. Flags 0003 have that bit, 0002 does not, so the same route counts
    // as down. For IPv6, 00000003 passes while 00200200 has the bit clear and is rejected. One
    // table with a usable default is enough.
    const QList<Row> rows = {
        {"default through eth0", header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                          "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         "", true},
        {"local network only", header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", "", false},
        {"default route that is down", header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
        {"default through the loopback", header + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
        {"IPv6 default", header,
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
         "00000400 00000001 00000000 00000003 wlan0\n",
         true},
        {"IPv6 unreachable default", header,
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "ffffffff 00000001 00000000 00200200 lo\n",
         false},
        {"no tables", "", "", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so a table written by one row cannot answer for the next.
        QTemporaryDir proc;
        // Empty text means that no file is written, not that an empty one is. With both missing
        // the answer is nullopt, cannot tell, while one missing table still lets the other decide.
        if (!row.ipv4.isEmpty())
            writeFile(QDir(proc.path()).filePath(QStringLiteral("route")), row.ipv4);
        if (!row.ipv6.isEmpty())
            writeFile(QDir(proc.path()).filePath(QStringLiteral("ipv6_route")), row.ipv6);
        EXPECT_EQ(AFNetworkSystem::hasDefaultRoute(proc.path()), row.expected);
    }
}

TEST(NetworkSystemStateTest, ReadsThisMachine)
{
    const std::optional<QList<AFNetworkInterfaceState>> interfaces = AFNetworkSystem::readInterfaces();
    // Has to be an ASSERT: the loop below dereferences the optional.
    ASSERT_TRUE(interfaces.has_value());
    bool loopback = false;
    for (const AFNetworkInterfaceState &i : *interfaces)
        loopback = loopback || (i.name == QLatin1String("lo") && i.kind == AFNetworkInterfaceKind::Loopback && i.isUp);
    EXPECT_TRUE(loopback);
    // Checks that the state could be read, not that the network is reachable, so the test also
    // passes on a machine that is offline.
    EXPECT_TRUE(AFNetworkSystem::readState().reachabilityReadable);
}

} // namespace
