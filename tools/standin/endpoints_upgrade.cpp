// The version-check host of the stand-in service: GET /1/mac/1.0.0/api/getVer, and the update
// packages' signatures on the download host.
//
// The reply names the version kept in the service state ("upgrade.version_code", default
// "1.0.0", the application's own, so that a local run sees no update) with its type
// ("upgrade.version_type", default 0), address, size and notes. A request without the token
// parameters gets {"state": false}.
#include "tools/standin/endpoints_upgrade.h"

#include "tools/standin/download_host.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace standin {

namespace {

// Both halves are stored by installUpgradeEndpoints; until then reading them gives an empty array,
// and signing with that gives an empty signature.
const QString kPrivateKey = QStringLiteral("upgrade.private_key");
const QString kPublicKey = QStringLiteral("upgrade.public_key");

// Returns a copy of the value, or `fallback` when the key is missing. It takes the state's mutex
// itself, and a std::mutex cannot be locked twice by one thread, so callers must not already hold
// it.
QVariant stateValue(ServiceState *state, const QString &key, const QVariant &fallback)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    const auto it = state->values.find(key);
    return it == state->values.end() ? fallback : it->second;
}

// The pointer leads into the BIO's own buffer, which has no terminating zero and goes away with
// the BIO; the bytes are therefore copied by length while the BIO is alive.
QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(length));
}

} // namespace

// Makes a new P-256 key and writes each half as PEM into its own memory BIO. When the key cannot
// be made, both halves come back empty.
UpdateKeyPair makeUpdateKeyPair()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    if (!key)
        return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> priv(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher and no passphrase are given, so the private half is written unencrypted and
    // signUpdate can read it back without a password callback.
    PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub.get(), key.get());
    return {bioText(priv.get()), bioText(pub.get())};
}

// Returns the DER signature, or an empty array when the PEM cannot be read or a signing step
// fails. Callers have to treat empty as failure, as there is no other sign of it.
QByteArray signUpdate(const QByteArray &privatePem, const QByteArray &content)
{
    // This BIO reads straight from the caller's bytes without copying them, so `privatePem` must
    // stay unchanged until the key is parsed.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(privatePem.constData(), int(privatePem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return {};
    size_t length = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(content.constData());
    // With no output buffer this call only reports the greatest length a signature can have;
    // nothing is signed yet.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, bytes, size_t(content.size())) != 1)
        return {};
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, bytes,
                       size_t(content.size()))
        != 1)
        return {};
    // An ECDSA signature in DER varies in length: for P-256 the first call reports up to 72 bytes,
    // while the second may write 70 or 71. The unused tail has to be cut off.
    signature.resize(qsizetype(length));
    return signature;
}

QByteArray updatePublicKeyPem(VexoService &service)
{
    return stateValue(&service.state(), kPublicKey, QByteArray()).toByteArray();
}

// Stores the package, signs it and makes it the version the next check names.
// installUpgradeEndpoints must have run before, or there is no private key and the package's
// ".sig" address answers 404.
PublishedUpdate publishUpdatePackage(VexoService &service, const QString &versionCode, int versionType,
                                     const QByteArray &content)
{
    const auto host = DownloadHost::of(service);
    // Version "1.2.0" is filed as "Halvern_1.2.0.deb" in the root folder "0". The returned id then
    // forms both the package's address and the key of its signature.
    const QString id = host->addFileWithContent(QStringLiteral("0"), QStringLiteral("Halvern_%1.deb").arg(versionCode), content);
    const QString url = service.baseUrl(QStringLiteral("download")).toString() + QStringLiteral("/file/%1").arg(id);
    // Signing comes before the lock below because stateValue locks the same mutex; moved under the
    // lock, this line would deadlock.
    const QByteArray signature = signUpdate(stateValue(&service.state(), kPrivateKey, QByteArray()).toByteArray(), content);
    ServiceState &state = service.state();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.values[QStringLiteral("upgrade.version_code")] = versionCode;
    state.values[QStringLiteral("upgrade.version_type")] = versionType;
    state.values[QStringLiteral("upgrade.version_url")] = url;
    state.values[QStringLiteral("upgrade.version_size")] = qint64(content.size());
    // Signatures are kept per file id, so publishing another package replaces the version values
    // above but leaves earlier packages' signatures available.
    state.values[QStringLiteral("upgrade.signature.") + id] = signature;
    return {id, url};
}

void installUpgradeEndpoints(VexoService &service)
{
    ServiceState *state = &service.state();
    // The service's update key, made at start; its public half goes out with the addresses.
    const UpdateKeyPair pair = makeUpdateKeyPair();
    {
        // The pair is made before the lock is taken, so key generation does not hold up other
        // users of the state. Each installation replaces the pair, and signatures made with an
        // earlier one do not match the new public key.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->values[kPrivateKey] = pair.privatePem;
        state->values[kPublicKey] = pair.publicPem;
        // Drops the BEGIN and END lines and joins the rest into one line. A P-256 public key is 91
        // bytes in DER, thus 124 base64 characters, which PEM breaks into lines of 64 and 60.
        QByteArray body;
        for (const QByteArray &line : pair.publicPem.split('\n'))
            if (!line.startsWith("-----"))
                body += line.trimmed();
        state->values[QStringLiteral("environment.HALVERN_UPDATE_PUBLIC_KEY")] = QString::fromLatin1(body);
    }
    service.route(QStringLiteral("version"), QStringLiteral("GET"), QStringLiteral("/1/mac/1\\.0\\.0/api/getVer"),
                  [state](const httplib::Request &request, httplib::Response &response) {
                      // Only "ac" is compared by value; "time", "token" and "app_os" merely have
                      // to be present, whatever they hold.
                      const bool complete = request.get_param_value("ac") == "get" && request.has_param("time")
                                            && request.has_param("token") && request.has_param("app_os");
                      if (!complete) {
                          replyJson(response, R"({"state":false,"error":"bad request"})");
                          return;
                      }
                      // The values are read on every request, so a package published or a value
                      // changed after installation shows in the next reply. The fallbacks apply to
                      // each value separately.
                      const QVariant code = stateValue(state, QStringLiteral("upgrade.version_code"), QStringLiteral("1.0.0"));
                      const QVariant type = stateValue(state, QStringLiteral("upgrade.version_type"), 0);
                      const QVariant url = stateValue(state, QStringLiteral("upgrade.version_url"),
                                                      QStringLiteral("https://www.vexo.com/download/Halvern.deb"));
                      const QVariant size = stateValue(state, QStringLiteral("upgrade.version_size"), qint64(52428800));
                      // fromVariant keeps the stored type: the size and type go out as JSON
                      // numbers because they were stored as integers. A test that stores a string
                      // there gets a JSON string in the reply.
                      const QJsonObject data{
                          {QStringLiteral("version_code"), QJsonValue::fromVariant(code)},
                          {QStringLiteral("version_url"), QJsonValue::fromVariant(url)},
                          {QStringLiteral("version_size"), QJsonValue::fromVariant(size)},
                          {QStringLiteral("version_desc"), QStringLiteral("1. 性能优化\n2. 问题修复")},
                          {QStringLiteral("version_type"), QJsonValue::fromVariant(type)},
                      };
                      const QJsonObject body{{QStringLiteral("state"), true}, {QStringLiteral("data"), data}};
                      replyJson(response, QJsonDocument(body).toJson(QJsonDocument::Compact));
                  });
    // A package's detached signature, as it was made when the package was published.
    service.route(QStringLiteral("download"), QStringLiteral("GET"), QStringLiteral("/file/([0-9A-Za-z]+)\\.sig"),
                  [state](const httplib::Request &request, httplib::Response &response) {
                      const QString id = QString::fromStdString(request.matches[1]);
                      const QByteArray signature =
                          stateValue(state, QStringLiteral("upgrade.signature.") + id, QByteArray()).toByteArray();
                      // Covers an id that was never published as well as a package whose signing
                      // failed, since both yield an empty array.
                      if (signature.isEmpty()) {
                          response.status = 404;
                          response.set_content("not found", "text/plain");
                          return;
                      }
                      // DER bytes may include zeros; passing a std::string keeps the full length,
                      // where a plain C string would end at the first one.
                      response.set_content(signature.toStdString(), "application/octet-stream");
                  });
}

} // namespace standin
