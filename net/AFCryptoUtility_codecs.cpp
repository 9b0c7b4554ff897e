// The crypto utility's body codecs: the M codec with the process's M key, and the EC codec, both
// through libecvexo under its call lock.
#include "net/AFCryptoUtility.h"
#include "net/AFCryptoUtility_p.h"

#include "platform/crypto.h"

#include <QDateTime>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

using namespace crypto_detail;

namespace {

// Capacity handed to the library for the token; a reported length above it is not read.
constexpr uint32_t kEcTokenBufferSize = 1024;
// The M key's template: 17 characters with one decimal placeholder.
constexpr char kMKeyTemplate[] = "Halvern@%u#MKey.7";

// The codec buffers: zero-filled, max(1024, 10 x n) bytes; nothing when that does not fit the
// library's 32-bit lengths or cannot be allocated.
struct Buffer {
    // Owns the memory, so every early return of a codec releases it.
    std::unique_ptr<unsigned char[]> bytes;
    // Capacity in bytes, kept in the library's 32-bit type and used as the starting value of the
    // in/out output length.
    uint32_t size = 0;
};
std::optional<Buffer> codecBuffer(quint64 n)
{
    // 50 input bytes would give 500 and are raised to 1024; 2000 give 20000.
    const quint64 size = std::max<quint64>(1024, n * 10);
    // The test on n catches inputs whose product could wrap in 64 bits, the one on size sets the
    // real limit: 214748364 bytes give 2147483640 and pass, one byte more gives 2147483650 and is
    // refused.
    if (n > 0xFFFFFFFFull / 10 || size > 0x7FFFFFFFull)
        return std::nullopt;
    Buffer buffer;
    // Not cleared: the library writes the output and says how long it is, and only that much is
    // read. Clearing ten times the input cost a large listing several milliseconds.
    buffer.bytes.reset(new (std::nothrow) unsigned char[size]);
    // The nothrow form turns an allocation failure into nullopt instead of an exception.
    if (!buffer.bytes)
        return std::nullopt;
    buffer.size = uint32_t(size);
    return buffer;
}

// Derives the key from a timestamp that is fixed on first use, so repeated calls give the same 32
// characters until cleanup resets it. The key is also stored for currentMKey and mVexoDecode.
QString makeMKey()
{
    uint32_t timestamp = g_fixedTimestamp.load();
    if (timestamp == 0) {
        uint32_t expected = 0;
        // If two threads arrive together, one exchange succeeds and the other leaves the value
        // alone; both then load the winner's timestamp and so build the same key.
        g_fixedTimestamp.compare_exchange_strong(expected, uint32_t(QDateTime::currentSecsSinceEpoch()));
        timestamp = g_fixedTimestamp.load();
    }
    // The placeholder expands to at most 10 digits, giving 25 characters and the terminator, well
    // within 64.
    char text[64];
    std::snprintf(text, sizeof text, kMKeyTemplate, timestamp);
    const QString key = platform::crypto::md5Hex(QByteArrayView(text, qsizetype(std::strlen(text))));
    std::lock_guard keyLock(g_keyMutex);
    if (g_mvexoCurrentKey1 != key)
        g_mvexoCurrentKey1 = key;
    return key;
}

} // namespace

// ---- M codec ------------------------------------------------------------------------------------

QString AFCryptoUtility::currentMKey()
{
    // The lock covers the copy into the return value, as another thread may be storing or clearing
    // the key.
    std::lock_guard keyLock(g_keyMutex);
    return g_mvexoCurrentKey1;
}

std::optional<QByteArray> AFCryptoUtility::mVexoEncode(const QByteArray &data)
{
    if (data.isEmpty()) {
        logInfo(QStringLiteral("[AFCryptoUtility] mVexoEncode: 输入数据为空"));
        return std::nullopt;
    }
    // Loads on demand, which the EC methods do not do. It happens before the call lock is taken,
    // because loadEcVexo takes that lock itself.
    if (!hasMEncoder()) {
        initializeCryptoLibraries();
        if (!hasMEncoder()) {
            const EcFunctions *f = ec();
            logInfo(QStringLiteral("[AFCryptoUtility] mvexo_encode_function: %1, mvexo_edinit_function: %2")
                        .arg(pointerText(f ? reinterpret_cast<const void *>(f->mEncode) : nullptr),
                             pointerText(f ? reinterpret_cast<const void *>(f->mEdinit) : nullptr)));
            initializeCryptoLibraries();
        }
        if (!hasMEncoder()) {
            logInfo(QStringLiteral("[AFCryptoUtility] mVexoEncode: 重新初始化后仍然失败"));
            return std::nullopt;
        }
    }
    // The bytes must stay in a named variable, since the library gets a pointer into them. The key
    // is stored even if the encoding then fails.
    const QByteArray key = makeMKey().toLatin1();
    std::optional<Buffer> buffer = codecBuffer(quint64(data.size()));
    if (!buffer)
        return std::nullopt;
    // Goes in as the capacity and comes back as the number of bytes written.
    uint32_t outputLength = buffer->size;
    int rc = 0;
    {
        std::lock_guard callLock(g_ecCallMutex);
        // Read again under the lock, because cleanup clears g_ec under the same lock and may have
        // run since the check above.
        const EcFunctions *f = ec();
        if (!f || !f->mEncode)
            return std::nullopt;
        rc = f->mEncode(reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size()),
                        buffer->bytes.get(), &outputLength, key.constData(), nullptr);
    }
    if (rc != 0) {
        logError(QStringLiteral("[ERROR] MVexo编码失败，错误码: %1").arg(rc));
        return std::nullopt;
    }
    // A length beyond the buffer would make the copy below read past its end, so it counts as
    // failure.
    if (outputLength > buffer->size)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes.get()), qsizetype(outputLength));
}

std::optional<QByteArray> AFCryptoUtility::mVexoDecode(const QByteArray &data)
{
    // Decoding uses the key left by an earlier encoding and never makes one itself; before that
    // the key is empty and fails the length test of 32.
    const QByteArray key = currentMKey().toLatin1();
    if (data.isEmpty() || key.size() != 32 || !hasMEncoder())
        return std::nullopt;
    std::optional<Buffer> buffer = codecBuffer(quint64(data.size()));
    if (!buffer)
        return std::nullopt;
    uint32_t outputLength = buffer->size;
    // An argument the decoder takes; its content is not looked at afterwards.
    unsigned char ignored[16] = {};
    int rc = 0;
    {
        std::lock_guard callLock(g_ecCallMutex);
        const EcFunctions *f = ec();
        if (!f || !f->mDecode)
            return std::nullopt;
        rc = f->mDecode(reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size()),
                        buffer->bytes.get(), &outputLength, key.constData(), ignored);
    }
    if (rc != 0 || outputLength > buffer->size)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes.get()), qsizetype(outputLength));
}

// ---- EC codec -----------------------------------------------------------------------------------

std::optional<QByteArray> AFCryptoUtility::ecVexoEncode(const QByteArray &data, QString *token)
{
    // The pointer may be used after the check without holding the lock, because a published table
    // is never freed, even by cleanup.
    const EcFunctions *f = ec();
    if (data.isEmpty() || !f || !f->ecEncode)
        return std::nullopt;
    std::optional<Buffer> buffer = codecBuffer(quint64(data.size()));
    if (!buffer)
        return std::nullopt;
    uint32_t outputLength = buffer->size;
    unsigned char tokenBuffer[kEcTokenBufferSize] = {};
    uint32_t tokenLength = kEcTokenBufferSize;
    int rc = 0;
    {
        // Descriptor 1 belongs to the whole process, so silencing needs the lock as much as the
        // call does: a second thread saving it in between would save /dev/null and later restore
        // that.
        std::lock_guard callLock(g_ecCallMutex);
        int saved = -1;
        suppressStdout(&saved);
        rc = f->ecEncode(kEcProductCode, reinterpret_cast<const unsigned char *>(data.constData()),
                         uint32_t(data.size()), buffer->bytes.get(), &outputLength, tokenBuffer, &tokenLength);
        restoreStdout(saved);
    }
    // On failure the caller's token stays untouched, because it is assigned only after this check.
    if (rc != 0 || outputLength > buffer->size)
        return std::nullopt;
    // The length is passed explicitly, so no terminator is needed; 1024 is still accepted, while 0
    // or 1025 leaves the token as it was.
    if (token && tokenLength > 0 && tokenLength <= kEcTokenBufferSize)
        *token = QString::fromUtf8(reinterpret_cast<const char *>(tokenBuffer), qsizetype(tokenLength));
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes.get()), qsizetype(outputLength));
}

qint64 AFCryptoUtility::ecVexoDecodeLength(const QByteArray &data)
{
    const EcFunctions *f = ec();
    if (data.isEmpty() || !f || !f->ecDecodeLen)
        return 0;
    std::lock_guard callLock(g_ecCallMutex);
    int saved = -1;
    suppressStdout(&saved);
    const int32_t n = f->ecDecodeLen(reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size()));
    restoreStdout(saved);
    // Negative results and zero are folded into 0, so callers have one value for "no length".
    return n > 0 ? n : 0;
}

std::optional<QByteArray> AFCryptoUtility::ecVexoDecode(const QByteArray &data)
{
    const EcFunctions *f = ec();
    if (data.isEmpty() || !f || !f->ecDecode || !f->ecDecodeLen)
        return std::nullopt;
    // This call takes and releases the call lock itself, so it has to stay outside the locked
    // block below.
    const qint64 n = ecVexoDecodeLength(data);
    if (n <= 0)
        return std::nullopt;
    // Sized from the announced length, not the input: 300 gives room for 3000 bytes. What is
    // returned is cut to the length the decoder reports.
    std::optional<Buffer> buffer = codecBuffer(quint64(n));
    if (!buffer)
        return std::nullopt;
    uint32_t outputLength = buffer->size;
    int rc = 0;
    {
        std::lock_guard callLock(g_ecCallMutex);
        int saved = -1;
        suppressStdout(&saved);
        rc = f->ecDecode(reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size()),
                         buffer->bytes.get(), &outputLength);
        restoreStdout(saved);
    }
    if (rc != 0 || outputLength > buffer->size)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes.get()), qsizetype(outputLength));
}
