/*
 * Makes a small certificate authority and the server certificates that hang from it, as PEM files
 * in one folder. Creating the authority generates its key and root certificate, which the returned
 * object then holds in shared state. Issued and self-signed certificates go through one routine
 * that differs only in who signs and which name stands as issuer. In both cases names and
 * extensions are set before signing, because the signature covers them. A failure to make a key,
 * sign or write a file comes back as an empty optional.
 */
#include "tools/standin/certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>

namespace standin {

namespace {

QAtomicInt serialCounter(1);

// Encodes into memory first, so the same bytes can go to the file and to the caller's copy. The
// copy is filled only when everything succeeded.
bool writeFile(const QString &path, const std::function<int(BIO *)> &write, QByteArray *copy = nullptr)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return false;
    const bool ok = write(bio) == 1;
    BUF_MEM *mem = nullptr;
    BIO_get_mem_ptr(bio, &mem);
    // A deep copy, needed because the buffer belongs to the BIO freed on the next line.
    const QByteArray bytes(mem->data, qsizetype(mem->length));
    BIO_free(bio);
    QFile file(path);
    if (!ok || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (copy)
        *copy = bytes;
    return true;
}

// The context names subject and issuer because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. X509_add_ext stores a duplicate,
// so the extension is freed here.
void addExtension(X509 *cert, X509 *issuer, const char *name, const QByteArray &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION *ext = X509V3_EXT_conf(nullptr, &ctx, name, value.constData())) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// Leaves issuer name, extensions and signature to the caller, who also owns the result. The two
// times are offsets in seconds from now.
X509 *newCertificate(EVP_PKEY *key, const QString &commonName, long notBefore, long notAfter)
{
    X509 *cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    // The low 24 bits of the clock move up 7 bits to make room for the counter: clock bits 5 and
    // counter 1 give 5 * 128 + 1 = 641. Certificates made in the same second differ by the
    // counter.
    ASN1_INTEGER_set(X509_get_serialNumber(cert),
                     long((QDateTime::currentSecsSinceEpoch() & 0xffffff) << 7) + serialCounter.fetchAndAddRelaxed(1));
    X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
    X509_set_pubkey(cert, key);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    return cert;
}

} // namespace

// Owns the key and certificate. Both free functions accept null, so a half-built object can be
// destroyed when creation stops early.
struct CertificateAuthority::Private {
    QString folder;
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    QByteArray pem;
    ~Private()
    {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

std::optional<CertificateAuthority> CertificateAuthority::create(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return std::nullopt;
    auto d = std::make_shared<Private>();
    d->folder = folder;
    d->key = EVP_EC_gen("prime256v1");
    if (!d->key)
        return std::nullopt;
    // Valid from an hour ago, which tolerates a slightly slow clock, until 30 days from now.
    d->certificate = newCertificate(d->key, QStringLiteral("Halvern Stand-in Authority"), -3600, 30L * 24 * 3600);
    X509_set_issuer_name(d->certificate, X509_get_subject_name(d->certificate));
    addExtension(d->certificate, d->certificate, "basicConstraints", "critical,CA:TRUE");
    addExtension(d->certificate, d->certificate, "keyUsage", "critical,keyCertSign,cRLSign");
    // Gives issued certificates the identifier that their "keyid" extension copies.
    addExtension(d->certificate, d->certificate, "subjectKeyIdentifier", "hash");
    if (X509_sign(d->certificate, d->key, EVP_sha256()) <= 0)
        return std::nullopt;
    if (!writeFile(folder + QStringLiteral("/authority.pem"),
                   [&](BIO *bio) { return PEM_write_bio_X509(bio, d->certificate); }, &d->pem))
        return std::nullopt;
    CertificateAuthority authority;
    authority.d = std::move(d);
    return authority;
}

QByteArray CertificateAuthority::certificatePem() const { return d->pem; }

std::optional<Certificate> CertificateAuthority::issue(const QStringList &dnsNames, const QString &fileStem,
                                                       Validity validity) const
{
    return makeLeaf(dnsNames, fileStem, validity, false);
}

std::optional<Certificate> CertificateAuthority::selfSigned(const QStringList &dnsNames, const QString &fileStem) const
{
    return makeLeaf(dnsNames, fileStem, Validity{}, true);
}

std::optional<Certificate> CertificateAuthority::makeLeaf(const QStringList &dnsNames, const QString &fileStem,
                                                          Validity validity, bool selfSigned) const
{
    // The first name becomes the common name below, so there must be one.
    if (dnsNames.isEmpty())
        return std::nullopt;
    EVP_PKEY *key = EVP_EC_gen("prime256v1");
    if (!key)
        return std::nullopt;
    X509 *cert = newCertificate(key, dnsNames.first(), validity.notBeforeOffset, validity.notAfterOffset);
    X509 *issuer = selfSigned ? cert : d->certificate;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    QStringList alternatives;
    for (const QString &name : dnsNames)
        alternatives << (QHostAddress(name).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + name;
    addExtension(cert, issuer, "subjectAltName", alternatives.join(QLatin1Char(',')).toUtf8());
    addExtension(cert, issuer, "basicConstraints", "critical,CA:FALSE");
    addExtension(cert, issuer, "keyUsage", "critical,digitalSignature");
    addExtension(cert, issuer, "extendedKeyUsage", "serverAuth");
    // A self-signed certificate gets no subject key identifier here, so there is none for "keyid"
    // to copy.
    if (!selfSigned)
        addExtension(cert, issuer, "authorityKeyIdentifier", "keyid");

    Certificate result;
    result.certificateFile = d->folder + QLatin1Char('/') + fileStem + QStringLiteral("-cert.pem");
    result.privateKeyFile = d->folder + QLatin1Char('/') + fileStem + QStringLiteral("-key.pem");
    // The chain stops at the first failure, so the key file is written only after its certificate.
    // X509_sign returns the signature's length, hence the test for more than zero. The result is
    // kept in ok so that both frees below run either way.
    const bool ok = X509_sign(cert, selfSigned ? key : d->key, EVP_sha256()) > 0
                    && writeFile(result.certificateFile, [&](BIO *bio) { return PEM_write_bio_X509(bio, cert); },
                                 &result.certificatePem)
                    && writeFile(result.privateKeyFile, [&](BIO *bio) {
                           // With no cipher given the key is written unencrypted, and loading it
                           // needs no passphrase.
                           return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
                       });
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok)
        return std::nullopt;
    return result;
}

} // namespace standin
