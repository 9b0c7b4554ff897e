#pragma once

#include "tools/standin/http_server.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace standin {

// A certificate authority made at run time, and the server certificates it issues for chosen host
// names: a client that trusts the authority's certificate checks a stand-in's certificate as it
// would a real one (name, validity, chain).
// Seconds from now; the defaults make a certificate valid from an hour ago for a week.
struct CertificateValidity {
    long notBeforeOffset = -3600;
    long notAfterOffset = 7L * 24 * 3600;
};

class CertificateAuthority {
public:
    using Validity = CertificateValidity;

    // Keys and certificates are written into `folder`; nothing on failure.
    static std::optional<CertificateAuthority> create(const QString &folder);

    QByteArray certificatePem() const;
    // A server certificate for `dnsNames` (the first is also the common name; "*.name" allowed; an
    // IP address such as "127.0.0.1" is named as one),
    // with its key, written into the authority's folder under `fileStem`.
    std::optional<Certificate> issue(const QStringList &dnsNames, const QString &fileStem,
                                     Validity validity = CertificateValidity()) const;
    // A certificate for `dnsNames` signed by its own key (no authority vouches for it).
    std::optional<Certificate> selfSigned(const QStringList &dnsNames, const QString &fileStem) const;

    struct Private;

private:
    std::optional<Certificate> makeLeaf(const QStringList &dnsNames, const QString &fileStem, Validity validity,
                                        bool selfSigned) const;
    std::shared_ptr<Private> d;
};

} // namespace standin
