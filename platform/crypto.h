#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// Digests, HMAC, AES-128 and the byte encodings (hex, Base64) shared by the application. The
// streaming digests, HMAC, AES and the signature check are on OpenSSL's EVP interface (which uses
// the processor's SHA and AES instructions when present); the one-shot digests on Qt's.
namespace platform::crypto {

// One-shot digests (raw bytes: 16 for MD5, 20 for SHA-1, 32 for SHA-256).
QByteArray md5(QByteArrayView data);
QByteArray sha1(QByteArrayView data);
QByteArray sha256(QByteArrayView data);

// Streaming digest; feed any number of pieces, then `final()` once. After `final()` the object
// starts over with an empty message.
class Digest {
public:
    enum class Algorithm { MD5, SHA1, SHA256 };
    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;
    Digest(Digest &&) noexcept;
    Digest &operator=(Digest &&) noexcept;

    void update(QByteArrayView data);
    void update(const char *data, qsizetype length) { update(QByteArrayView(data, length)); }
    QByteArray final();
    void reset();

private:
    struct State;
    std::unique_ptr<State> d;
};

class Sha1 : public Digest {
public:
    Sha1() : Digest(Algorithm::SHA1) {}
};

class Md5 : public Digest {
public:
    Md5() : Digest(Algorithm::MD5) {}
};

// SHA-1 of a whole file, read in pieces of `chunkSize` bytes; nullopt when it cannot be read.
std::optional<QByteArray> sha1OfFile(const QString &path, qsizetype chunkSize = 1 << 20);

// Checks a detached ECDSA P-256 / SHA-256 signature (DER) over a whole file, read in pieces of
// `chunkSize` bytes, with a public key in PEM form. False for a key that is not a P-256 public
// key, a file that cannot be read, and a signature that does not match.
bool verifyEcdsaSha256FileSignature(const QString &path, QByteArrayView signatureDer, QByteArrayView publicKeyPem,
                                    qsizetype chunkSize = 1 << 20);

// HMAC-SHA1 (20 raw bytes).
QByteArray hmacSha1(QByteArrayView key, QByteArrayView message);

// AES-128 with a 16-byte key. ECB and CBC use PKCS#7 padding. nullopt for a key or IV of the
// wrong length, and for a cipher text that does not decrypt (wrong length or bad padding).
std::optional<QByteArray> aes128EcbEncrypt(QByteArrayView key, QByteArrayView plain);
std::optional<QByteArray> aes128EcbDecrypt(QByteArrayView key, QByteArrayView cipher);
std::optional<QByteArray> aes128CbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plain);
std::optional<QByteArray> aes128CbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView cipher);

// Hexadecimal text of bytes, lower or upper case.
enum class HexCase { Lower, Upper };
QString toHex(QByteArrayView data, HexCase hexCase = HexCase::Lower);
// Strict: an even number of hexadecimal digits (either case), nothing else.
std::optional<QByteArray> fromHex(QByteArrayView hex);

// Standard Base64 with padding, no line breaks.
QByteArray base64Encode(QByteArrayView data);
// Strict: only the standard alphabet, length a multiple of 4, "=" only as final padding.
std::optional<QByteArray> base64Decode(QByteArrayView text);
// Like base64Decode, but ASCII whitespace (line breaks included) is skipped first.
std::optional<QByteArray> base64DecodeIgnoringWhitespace(QByteArrayView text);

// Cryptographically secure random bytes.
QByteArray randomBytes(qsizetype count);

// Convenience forms used all over the application.
inline QString md5Hex(QByteArrayView data) { return toHex(md5(data)); }
inline QString sha1Hex(QByteArrayView data, HexCase hexCase = HexCase::Lower) { return toHex(sha1(data), hexCase); }

} // namespace platform::crypto
