// The crypto utility's identity of this machine and application: the user agents, the system
// version, the host name and the hardware address.
#include "net/AFCryptoUtility.h"
#include "net/AFCryptoUtility_p.h"

#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSysInfo>

using namespace crypto_detail;

// ---- identity and user agents -------------------------------------------------------------------

QString AFCryptoUtility::getUserAgent()
{
    // The fallback keeps the agent well formed when the bundle gives no version;
    // getWebViewUserAgent uses a different one.
    QString version = applicationShortVersion();
    if (version.isEmpty())
        version = QStringLiteral("35.26.0.1");
    return QStringLiteral("Mozilla/5.0; Mac OS X/10.15; Halvern/%1").arg(version);
}

QString AFCryptoUtility::getWebViewUserAgent()
{
    QString version = applicationShortVersion();
    if (version.isEmpty())
        version = QStringLiteral("1.0.0");
    QString system = getSystemVersion();
    // The dots become underscores for this form of the agent: "6.1.0" is sent as "6_1_0".
    system.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("Mozilla/5.0 (Macintosh; %1 Mac OS X %2) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "VexoDesktop/%3 VexoMac")
        .arg(QStringLiteral("Intel"), system, version);
}

QString AFCryptoUtility::getSystemVersion()
{
    // The kernel's release ("6.1.0-13-amd64") gives the three numbers.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(QSysInfo::kernelVersion());
    // A release that does not begin with a digit gives the fixed text, so the result has three
    // parts in every case.
    if (!match.hasMatch())
        return QStringLiteral("0.0.0");
    // A group that did not match is captured as empty and counts as 0, so "6.1-rc2" gives "6.1.0".
    // Going through a number also removes leading zeros: "08" becomes "8".
    auto part = [&](int i) { return match.captured(i).isEmpty() ? QStringLiteral("0") : QString::number(match.captured(i).toLongLong()); };
    return QStringLiteral("%1.%2.%3").arg(part(1), part(2), part(3));
}

QString AFCryptoUtility::getHostName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

QString AFCryptoUtility::getMacAddress(bool removeColons)
{
    QString wifi;
    QString ethernet;
    // The first Wi-Fi address wins and ends the search; the first Ethernet address is merely
    // remembered, as a Wi-Fi interface may still follow.
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const QString address = interface.hardwareAddress().toUpper();
        // Leaves out interfaces without a six-part address, such as one with an empty address, and
        // the all-zero address.
        if (address.split(QLatin1Char(':')).size() != 6 || address == QLatin1String("00:00:00:00:00:00"))
            continue;
        const QString name = interface.name();
        // Type and name are both consulted, so an interface whose type is not recognised can still
        // be matched by its name. Wi-Fi is tested first and takes precedence if both match.
        const bool isWifi = interface.type() == QNetworkInterface::Wifi || name.startsWith(QLatin1String("wl"))
                            || name.startsWith(QLatin1String("en1")) || name.contains(QLatin1String("Wi-Fi"));
        const bool isEthernet = interface.type() == QNetworkInterface::Ethernet || name.startsWith(QLatin1String("en0"))
                                || name.startsWith(QLatin1String("eth")) || name.contains(QLatin1String("Ethernet"));
        if (isWifi) {
            wifi = address;
            break;
        }
        if (isEthernet && ethernet.isEmpty())
            ethernet = address;
    }
    // Empty when neither kind was found. Without colons, an address shrinks from 17 characters to
    // 12.
    QString result = wifi.isEmpty() ? ethernet : wifi;
    if (removeColons)
        result.remove(QLatin1Char(':'));
    return result;
}
