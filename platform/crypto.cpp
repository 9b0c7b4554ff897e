/*
 * Provides digests, HMAC, AES-128, hex and base64 coding, random bytes and an ECDSA file check.
 * OpenSSL calls go through the table of function pointers that libcrypto() fills on first use,
 * while the one-shot digests and the text codings never open the library. Bad input mostly comes
 * back as an empty optional, an empty array or false. A library that cannot be loaded, or a
 * failing random generator, ends the process instead.
 */
#include "platform/crypto.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace platform::crypto {

namespace {

// The crypto library is opened on its first use instead of being linked. Linked, the dynamic
// loader maps and relocates it before main, and its first use reads its configuration and
// providers: some 8 ms in all, on the launch's path. Opened here, that falls to the first
// streaming digest, HMAC or signature check, on the thread of the transfer that needs it.
#define HALVERN_LIBCRYPTO_FUNCTIONS(X)                                                  \
    X(BIO_free) X(BIO_new_mem_buf) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new)         \
    X(EVP_CIPHER_CTX_set_padding) X(EVP_CIPHER_get_iv_length) X(EVP_CipherFinal_ex)     \
    X(EVP_CipherInit_ex) X(EVP_CipherUpdate) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) \
    X(EVP_DigestUpdate) X(EVP_DigestVerifyFinal) X(EVP_DigestVerifyInit)                \
    X(EVP_DigestVerifyUpdate) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) X(EVP_MD_fetch)      \
    X(EVP_PKEY_free) X(EVP_PKEY_get_base_id) X(EVP_PKEY_get_utf8_string_param)          \
    X(EVP_aes_128_cbc) X(EVP_aes_128_ecb) X(EVP_md5) X(EVP_sha1) X(EVP_sha256)          \
    X(PEM_read_bio_PUBKEY) X(RAND_bytes)

struct Libcrypto {
// The pointer type is taken from the OpenSSL header's own declaration, so calls through the table
// are type-checked like direct ones. A further function needs only an entry in the list above.
#define HALVERN_DECLARE(name) decltype(&::name) name = nullptr;
    HALVERN_LIBCRYPTO_FUNCTIONS(HALVERN_DECLARE)
#undef HALVERN_DECLARE
};

Libcrypto openLibcrypto()
{
    // Never closed: digests are taken until the process ends.
    void *handle = dlopen(HALVERN_LIBCRYPTO_NAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        qFatal("cannot load %s: %s", HALVERN_LIBCRYPTO_NAME, dlerror());
    Libcrypto library;
#define HALVERN_RESOLVE(name)                                                                              \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                              \
    if (!library.name)                                                                                     \
        qFatal("%s has no %s", HALVERN_LIBCRYPTO_NAME, #name);
    // Resolves the whole list at once, so a missing function shows at the first use of the library
    // and not halfway through some later operation.
    HALVERN_LIBCRYPTO_FUNCTIONS(HALVERN_RESOLVE)
#undef HALVERN_RESOLVE
    return library;
}

const Libcrypto &libcrypto()
{
    // Initialised once even when several threads arrive together; the others wait until the table
    // is full.
    static const Libcrypto library = openLibcrypto();
    return library;
}

const EVP_MD *mdFor(Digest::Algorithm algorithm) {
    const Libcrypto &ossl = libcrypto();
    switch (algorithm) {
    case Digest::Algorithm::MD5: return ossl.EVP_md5();
    case Digest::Algorithm::SHA1: return ossl.EVP_sha1();
    case Digest::Algorithm::SHA256: return ossl.EVP_sha256();
    }
    // Reached only by a value outside the enumeration.
    return ossl.EVP_sha1();
}

// Common body of the four AES functions. It checks the sizes, runs the input through one cipher
// context with padding switched on, and cuts the output to what was written. Any failure gives
// std::nullopt, never partial output.
std::optional<QByteArray> aes128(const EVP_CIPHER *cipher, bool encrypt, QByteArrayView key, QByteArrayView iv,
                                 QByteArrayView input) {
    const Libcrypto &ossl = libcrypto();
    if (key.size() != 16)
        return std::nullopt;
    const int ivLength = ossl.EVP_CIPHER_get_iv_length(cipher);
    // ECB has an IV length of 0 and skips this check; CBC needs exactly 16 bytes.
    if (ivLength > 0 && iv.size() != ivLength)
        return std::nullopt;
    // Padded ciphertext is whole blocks and at least one, as even an empty text encrypts to 16
    // bytes.
    if (!encrypt && (input.isEmpty() || input.size() % 16 != 0))
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> ctx(ossl.EVP_CIPHER_CTX_new(),
                                                                   ossl.EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.data());
    const auto *ivBytes = iv.isEmpty() ? nullptr : reinterpret_cast<const unsigned char *>(iv.data());
    if (ossl.EVP_CipherInit_ex(ctx.get(), cipher, nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    ossl.EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
    // Padding adds 1 to 16 bytes, so one extra block is enough. Encrypting 20 bytes reserves 36:
    // the update writes 16, the final step 16 more, and the result is cut to 32.
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    if (ossl.EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char *>(input.data()),
                              int(input.size())) != 1)
        return std::nullopt;
    // When decrypting, this step checks the padding. A wrong key or damaged data usually fails
    // here, but can pass by chance, so success does not prove the data genuine.
    if (ossl.EVP_CipherFinal_ex(ctx.get(), outBytes + written, &tail) != 1)
        return std::nullopt;
    out.truncate(written + tail);
    return out;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // Also the answer for '=', so padding anywhere but at the end makes base64Decode refuse the
    // text.
    return -1;
}

} // namespace

// The one-shot digests are of short texts (request signatures, tokens, names): Qt's own code
// needs no library opened and no implementation fetched, which cost more than the hashing itself.
QByteArray md5(QByteArrayView data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }
QByteArray sha1(QByteArrayView data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha1); }
QByteArray sha256(QByteArrayView data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

// Owns the context but not `md`, which points to an object belonging to the library.
struct Digest::State {
    const EVP_MD *md = nullptr;
    EVP_MD_CTX *ctx = nullptr;
    ~State() { libcrypto().EVP_MD_CTX_free(ctx); }
};

Digest::Digest(Algorithm algorithm) : d(std::make_unique<State>()) {
    d->md = mdFor(algorithm);
    d->ctx = libcrypto().EVP_MD_CTX_new();
    // Starts the first message, so update can be called straight after construction.
    reset();
}

// Defined here because the unique_ptr needs the complete State to delete it.
Digest::~Digest() = default;
// A moved-from Digest has no State left: it may only be destroyed or assigned to.
Digest::Digest(Digest &&) noexcept = default;
Digest &Digest::operator=(Digest &&) noexcept = default;

// Discards whatever was fed in so far and starts a new message.
void Digest::reset() { libcrypto().EVP_DigestInit_ex(d->ctx, d->md, nullptr); }

void Digest::update(QByteArrayView data) {
    if (!data.isEmpty())
        libcrypto().EVP_DigestUpdate(d->ctx, data.data(), size_t(data.size()));
}

QByteArray Digest::final() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    libcrypto().EVP_DigestFinal_ex(d->ctx, out, &length);
    // A finished context takes no more data until it is initialised again. Doing so here lets the
    // same object digest the next message.
    reset();
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

std::optional<QByteArray> sha1OfFile(const QString &path, qsizetype chunkSize) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Sha1 digest;
    // The lower bound also covers a chunk size of zero or less: reading zero bytes would look like
    // the end of the file.
    QByteArray buffer(qMax<qsizetype>(chunkSize, 4096), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        // A read error halfway yields no digest, rather than one of the part read so far.
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        digest.update(buffer.constData(), n);
    }
    return digest.final();
}

QByteArray hmacSha1(QByteArrayView key, QByteArrayView message) {
    const Libcrypto &ossl = libcrypto();
    // HMAC (RFC 2104) over SHA-1 with one digest context per thread and the digest fetched once:
    // OpenSSL's one-shot HMAC() looks the MAC and the digest up again on every call, which cost
    // more than the hashing of a request's few hundred bytes.
    static EVP_MD *const sha1Md = ossl.EVP_MD_fetch(nullptr, "SHA1", nullptr);
    // Reused by all calls on the same thread. Each hash below begins with EVP_DigestInit_ex, which
    // clears what an earlier or failed call left behind.
    thread_local std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(ossl.EVP_MD_CTX_new(), ossl.EVP_MD_CTX_free);
    // Falls back to the built-in SHA-1 object when the fetch gave nothing.
    const EVP_MD *md = sha1Md ? sha1Md : ossl.EVP_sha1();
    constexpr int kBlock = 64;
    // The zeros matter: they fill up a key shorter than 64 bytes.
    unsigned char block[kBlock] = {};
    unsigned char inner[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty array reports failure here and below; a real result has 20 bytes, so the two cannot
    // be confused.
    if (!ctx)
        return {};
    // A longer key is replaced by its 20-byte digest, leaving the other 44 bytes of the block
    // zero. A key of exactly 64 bytes is used as it is.
    if (key.size() > kBlock) {
        if (ossl.EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1
            || ossl.EVP_DigestUpdate(ctx.get(), key.data(), size_t(key.size())) != 1
            || ossl.EVP_DigestFinal_ex(ctx.get(), block, &length) != 1)
            return {};
    } else if (!key.isEmpty()) {
        std::memcpy(block, key.data(), size_t(key.size()));
    }
    unsigned char pad[kBlock];
    for (int i = 0; i < kBlock; ++i)
        pad[i] = block[i] ^ 0x36;
    // The inner hash: the key block XORed with 0x36, then the message.
    if (ossl.EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 || ossl.EVP_DigestUpdate(ctx.get(), pad, kBlock) != 1
        || (!message.isEmpty() && ossl.EVP_DigestUpdate(ctx.get(), message.data(), size_t(message.size())) != 1)
        || ossl.EVP_DigestFinal_ex(ctx.get(), inner, &length) != 1)
        return {};
    for (int i = 0; i < kBlock; ++i)
        pad[i] = block[i] ^ 0x5c;
    unsigned char out[EVP_MAX_MD_SIZE];
    // Kept apart because the outer hash below writes its own size into `length`.
    const unsigned int innerLength = length;
    if (ossl.EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 || ossl.EVP_DigestUpdate(ctx.get(), pad, kBlock) != 1
        || ossl.EVP_DigestUpdate(ctx.get(), inner, innerLength) != 1
        || ossl.EVP_DigestFinal_ex(ctx.get(), out, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

std::optional<QByteArray> aes128EcbEncrypt(QByteArrayView key, QByteArrayView plain) {
    // ECB takes no IV; the empty view makes aes128 pass a null pointer for it.
    return aes128(libcrypto().EVP_aes_128_ecb(), true, key, {}, plain);
}
std::optional<QByteArray> aes128EcbDecrypt(QByteArrayView key, QByteArrayView cipher) {
    return aes128(libcrypto().EVP_aes_128_ecb(), false, key, {}, cipher);
}
std::optional<QByteArray> aes128CbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plain) {
    // Refuses a wrong IV before the library has to be opened.
    if (iv.size() != 16)
        return std::nullopt;
    return aes128(libcrypto().EVP_aes_128_cbc(), true, key, iv, plain);
}
std::optional<QByteArray> aes128CbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView cipher) {
    if (iv.size() != 16)
        return std::nullopt;
    return aes128(libcrypto().EVP_aes_128_cbc(), false, key, iv, cipher);
}

QString toHex(QByteArrayView data, HexCase hexCase) {
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    const char *digits = hexCase == HexCase::Upper ? upper : lower;
    QString out(data.size() * 2, Qt::Uninitialized);
    QChar *p = out.data();
    for (char c : data) {
        // Where char is signed, a byte such as 0xAF is negative and would index before the table.
        // As unsigned it gives 10 and 15, hence "af".
        const auto b = static_cast<unsigned char>(c);
        *p++ = QLatin1Char(digits[b >> 4]);
        *p++ = QLatin1Char(digits[b & 0xF]);
    }
    return out;
}

// Accepts both cases, even mixed. An empty text is valid and gives an empty array, unlike an odd
// length or a foreign character, which give std::nullopt.
std::optional<QByteArray> fromHex(QByteArrayView hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    QByteArray out(hex.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int hi = nibble(hex[2 * i]);
        const int lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "2f" becomes 2 * 16 + 15 = 47.
        out[i] = char((hi << 4) | lo);
    }
    return out;
}

QByteArray base64Encode(QByteArrayView data) { return data.toByteArray().toBase64(); }

// Strict decoder: the length must be a multiple of four, with padding included and no blanks. Each
// character adds six bits to the accumulator, and a byte is taken out whenever eight are there.
// "TWE=" brings 19, 22 and 4, which give the bytes "Ma" and two spare zero bits.
std::optional<QByteArray> base64Decode(QByteArrayView text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // At most two '=' are taken off, so the last group keeps at least two characters, enough for
    // one byte.
    if (!text.isEmpty() && text.back() == '=') {
        padding = 1;
        if (text.size() >= 2 && text[text.size() - 2] == '=')
            padding = 2;
    }
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    quint32 accumulator = 0;
    int bits = 0;
    const qsizetype body = text.size() - padding;
    for (qsizetype i = 0; i < body; ++i) {
        const int v = base64Value(text[i]);
        if (v < 0)
            return std::nullopt;
        // Older bits run out at the top of the 32-bit value. Only the lowest `bits` bits are still
        // pending, so nothing needed is lost.
        accumulator = (accumulator << 6) | quint32(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((accumulator >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero (canonical encoding): "QQ==" decodes, "QR==" does not.
    if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> base64DecodeIgnoringWhitespace(QByteArrayView text) {
    QByteArray compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v')
            compact.append(c);
    // The blanks are gone by now, so the multiple-of-four rule applies to the remaining characters
    // only.
    return base64Decode(compact);
}

QByteArray randomBytes(qsizetype count) {
    const Libcrypto &ossl = libcrypto();
    QByteArray out(count, Qt::Uninitialized);
    // Ends the process on failure, because the buffer is uninitialised and its content must not
    // pass for random bytes. A count of zero gives an empty array.
    if (count > 0 && ossl.RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), int(count)) != 1)
        qFatal("RAND_bytes failed");
    return out;
}

// Checks a DER signature over the SHA-256 of a file, read in chunks so that large files need
// little memory. Every failure, from an unreadable file to a wrong key type, gives the same false
// as a signature that does not fit.
bool verifyEcdsaSha256FileSignature(const QString &path, QByteArrayView signatureDer, QByteArrayView publicKeyPem,
                                    qsizetype chunkSize)
{
    // A chunk size of zero would make the first read look like the end of the file.
    if (signatureDer.isEmpty() || publicKeyPem.isEmpty() || chunkSize <= 0)
        return false;
    const Libcrypto &ossl = libcrypto();
    // The BIO reads the caller's key text in place without copying it, so the text must stay alive
    // until the BIO is freed.
    std::unique_ptr<BIO, int (*)(BIO *)> bio(ossl.BIO_new_mem_buf(publicKeyPem.data(), int(publicKeyPem.size())),
                                             ossl.BIO_free);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> key(ossl.PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                        ossl.EVP_PKEY_free);
    // Only the curve the packages are signed with: another key type or curve is refused, not tried.
    if (!key || ossl.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
        return false;
    char curve[64] = {};
    size_t curveLength = 0;
    // prime256v1 is OpenSSL's name for the P-256 curve. The whole name is compared, with the
    // length that was reported.
    if (ossl.EVP_PKEY_get_utf8_string_param(key.get(), "group", curve, sizeof curve, &curveLength) != 1
        || QByteArrayView(curve, qsizetype(curveLength)) != QByteArrayView("prime256v1"))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(ossl.EVP_MD_CTX_new(), ossl.EVP_MD_CTX_free);
    if (!ctx || ossl.EVP_DigestVerifyInit(ctx.get(), nullptr, ossl.EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (ossl.EVP_DigestVerifyUpdate(ctx.get(), buffer.constData(), size_t(got)) != 1)
            return false;
    }
    // Only 1 means a valid signature. A mismatch gives 0 and other errors may give a negative
    // value, so testing for non-zero would accept some failures.
    return ossl.EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char *>(signatureDer.data()),
                                 size_t(signatureDer.size()))
           == 1;
}

} // namespace platform::crypto
