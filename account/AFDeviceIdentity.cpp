/*
 * Derives a machine identifier and a display name for the host. The identifier comes from the
 * network interfaces: they are copied into plain Interface records, filtered and ranked, and the
 * best one's address is returned as bare hex digits, with random digits when none qualifies.
 * Ranking works on a passed list, apart from the system query, so it can be run on made-up
 * interfaces. The name is taken from /etc/machine-info first, then from the system host name.
 */
#include "account/AFDeviceIdentity.h"

#include <QFile>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

namespace AFDeviceIdentity {

namespace {

bool looksVirtual(const QString &name)
{
    // Compared with the start of the name, case-sensitively: "docker0" and "br-12ab" match, while
    // "br0" does not because the hyphen is part of the prefix.
    static const QStringList prefixes = {QStringLiteral("docker"), QStringLiteral("veth"),  QStringLiteral("br-"),
                                         QStringLiteral("virbr"),  QStringLiteral("vnet"),  QStringLiteral("tun"),
                                         QStringLiteral("tap"),    QStringLiteral("lxc"),   QStringLiteral("lxd"),
                                         QStringLiteral("cni"),    QStringLiteral("flannel"), QStringLiteral("vmnet"),
                                         QStringLiteral("zt"),     QStringLiteral("wg")};
    for (const QString &prefix : prefixes) {
        if (name.startsWith(prefix))
            return true;
    }
    return false;
}

// "AABBCCDDEEFF", or empty when the text is not a usable six-byte address.
QString normalized(const QString &address)
{
    // Accepts exactly six colon-separated pairs, so an empty or longer hardware address is
    // rejected here.
    static const QRegularExpression pattern(QStringLiteral("^([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}$"));
    if (!pattern.match(address).hasMatch())
        return {};
    QString digits = address.toUpper();
    digits.remove(QLatin1Char(':'));
    if (digits == QLatin1String("000000000000"))
        return {};
    return digits;
}

} // namespace

QList<Interface> systemInterfaces()
{
    QList<Interface> result;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        Interface entry;
        entry.name = iface.name();
        entry.hardwareAddress = iface.hardwareAddress();
        entry.isLoopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack)
                           || iface.type() == QNetworkInterface::Loopback;
        entry.isUp = iface.flags().testFlag(QNetworkInterface::IsUp);
        // Either sign is enough: a known name prefix or the type Qt reports.
        entry.isVirtual = looksVirtual(entry.name) || iface.type() == QNetworkInterface::Virtual;
        result << entry;
    }
    return result;
}

QString hardwareAddressFromInterfaces(const QList<Interface> &interfaces)
{
    QList<Interface> candidates;
    for (const Interface &iface : interfaces) {
        if (!iface.isLoopback && !normalized(iface.hardwareAddress).isEmpty())
            candidates << iface;
    }
    // Lower rank wins: physical and up is 0, physical but down 1, virtual and up 2, virtual and
    // down 3. A physical card that is down thus still beats a running bridge, which keeps the
    // choice from changing as virtual interfaces come and go. Equal ranks are ordered by name, so
    // the result does not depend on the order of enumeration.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Interface &a, const Interface &b) {
        const int rankA = (a.isVirtual ? 2 : 0) + (a.isUp ? 0 : 1);
        const int rankB = (b.isVirtual ? 2 : 0) + (b.isUp ? 0 : 1);
        if (rankA != rankB)
            return rankA < rankB;
        return a.name < b.name;
    });
    return candidates.isEmpty() ? QString() : normalized(candidates.first().hardwareAddress);
}

QString randomFallbackAddress()
{
    QRandomGenerator *random = QRandomGenerator::global();
    // Each 32-bit number is padded to eight hex digits, so 0x1a2b becomes 00001A2B. The result has
    // 16 digits, against 12 for a real address, and differs on each call, so a caller needing a
    // lasting value must store it.
    return QStringLiteral("%1%2")
        .arg(random->generate(), 8, 16, QLatin1Char('0'))
        .arg(random->generate(), 8, 16, QLatin1Char('0'))
        .toUpper();
}

QString hardwareAddress()
{
    const QString address = hardwareAddressFromInterfaces(systemInterfaces());
    return address.isEmpty() ? randomFallbackAddress() : address;
}

QString hostName()
{
    QFile machineInfo(QStringLiteral("/etc/machine-info"));
    if (machineInfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList lines = QString::fromUtf8(machineInfo.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
                continue;
            // 16 is the length of "PRETTY_HOSTNAME=".
            QString value = line.mid(16).trimmed();
            // Strips one matching pair of quotes: "My PC" in double quotes becomes My PC. The size
            // test stops a lone quote from counting as both ends.
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
                && value.endsWith(value.at(0)))
                value = value.mid(1, value.size() - 2);
            // An empty value does not end the search; later lines and then the system host name
            // are still tried.
            if (!value.isEmpty())
                return value;
        }
    }
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

} // namespace AFDeviceIdentity
