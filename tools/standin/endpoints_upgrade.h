#pragma once

#include <QByteArray>
#include <QString>

namespace standin {

class VexoService;

// Update packages of the version host: a package is a file of the download host (ranged GETs and
// its faults), "<address>.sig" its detached signature (ECDSA P-256 over SHA-256, DER), made with
// the service's update key when the package is published. The service's public key is exported
// with the addresses (HALVERN_UPDATE_PUBLIC_KEY, the key's base64 DER body).
//
// State values a test may change: "upgrade.version_code", "upgrade.version_type",
// "upgrade.version_url", "upgrade.version_size" (what the version reply names) and
// "upgrade.signature.<file id>" (the signature served; removed: 404).
struct PublishedUpdate {
    QString fileID;
    QString url; // the package's address, as the version reply names it
};
PublishedUpdate publishUpdatePackage(VexoService &service, const QString &versionCode, int versionType,
                                     const QByteArray &content);

// A key pair of the kind the service signs with (PEM), and a signature with its private half:
// for tests that need another key than the service's.
struct UpdateKeyPair {
    QByteArray privatePem;
    QByteArray publicPem;
};
UpdateKeyPair makeUpdateKeyPair();
QByteArray signUpdate(const QByteArray &privatePem, const QByteArray &content);
// The service's public key (PEM).
QByteArray updatePublicKeyPem(VexoService &service);

} // namespace standin
