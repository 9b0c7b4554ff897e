#pragma once

#include <QList>
#include <QString>

// What the logins send as the device: the computer's name and a hardware address of one of its
// network interfaces as 12 upper-case hexadecimal digits. Without a usable interface every call
// answers a fresh random 16-digit value (two random 32-bit numbers, "%08X%08X"), so two reads
// of one form may differ, as the service expects of such devices.
namespace AFDeviceIdentity {

struct Interface {
    QString name;
    QString hardwareAddress; // "aa:bb:cc:dd:ee:ff" in either case
    bool isLoopback = false;
    bool isUp = false;
    bool isVirtual = false;  // bridges, veth pairs, tunnels, containers
};

// The interfaces of this machine.
QList<Interface> systemInterfaces();

// The chosen interface's address without colons in upper case, or an empty text when no
// interface has a usable address (six bytes, not all zero, not a loopback). Interfaces that are
// up and physical come first, then by name, so repeated reads pick the same one.
QString hardwareAddressFromInterfaces(const QList<Interface> &interfaces);

// 16 upper-case hexadecimal digits from two fresh random 32-bit numbers.
QString randomFallbackAddress();

// hardwareAddressFromInterfaces(systemInterfaces()), else randomFallbackAddress().
QString hardwareAddress();

// The name the system shows to users: the pretty host name of /etc/machine-info when set,
// else the host name.
QString hostName();

} // namespace AFDeviceIdentity
