// The crypto utility's signatures: the signature library's initialisation and signing, the
// signature of a user and time, and the upload token of the EC library.
#include "net/AFCryptoUtility.h"
#include "net/AFCryptoUtility_p.h"

#include "net/AFLogRedaction.h"
#include "platform/crypto.h"

using namespace crypto_detail;

namespace {

constexpr uint32_t kSigBufferSize = 2048;
constexpr uint32_t kUploadTokenBufferSize = 10240;

} // namespace

// ---- signature ----------------------------------------------------------------------------------

bool AFCryptoUtility::isSigVexoInitialized() { return g_sigVexoInitialized.load(); }

// Hands the signature blob to the library and records in g_sigVexoInitialized whether it was
// accepted; signVexo refuses to run until that flag is true.
bool AFCryptoUtility::initializeSigVexoWithData(const QByteArray &blob)
{
    const SigFunctions *sig = g_sig.load();
    if (!sig || !sig->init) {
        logError(QStringLiteral("[ERROR] initializeSigVexo: sig_init_function未初始化"));
        return false;
    }
    // The limit is 10 bytes: a blob of 9 is skipped without a call into the library, one of 10 is
    // passed on. A skipped or refused blob also clears the flag, so an earlier successful
    // initialisation no longer counts.
    if (blob.size() < 10) {
        logInfo(QStringLiteral("[WARNING] 签名数据无效或为测试数据，跳过初始化"));
        g_sigVexoInitialized.store(false);
        return false;
    }
    const int32_t rc = sig->init(blob.constData(), uint32_t(blob.size()));
    if (rc != 0) {
        g_sigVexoInitialized.store(false);
        logInfo(QStringLiteral("[INFO] signVexo签名系统未初始化（返回值: %1）- 这不影响文件上传功能").arg(rc));
        return false;
    }
    g_sigVexoInitialized.store(true);
    logInfo(QStringLiteral("[AFCryptoUtility] 签名系统初始化成功"));
    return true;
}

QString AFCryptoUtility::signVexo(const QString &message)
{
    // One load serves both the check and the call, so a record that cleanup publishes in between
    // cannot turn calc into null halfway.
    const SigFunctions *sig = g_sig.load();
    if (!sig || !sig->calc) {
        logError(QStringLiteral("[ERROR] signVexo: sig_calc_function未初始化"));
        return QString();
    }
    if (!g_sigVexoInitialized.load()) {
        logError(QStringLiteral("[ERROR] signVexo: 签名系统未初始化"));
        return QString();
    }
    const QByteArray bytes = message.toUtf8();
    char output[kSigBufferSize] = {};
    const int32_t rc = sig->calc(bytes.constData(), uint32_t(bytes.size()), output);
    // A positive value means success here, unlike in init, where 0 does.
    if (rc < 1) {
        logError(QStringLiteral("[ERROR] signVexo: sig_calc_function失败，返回值: %1").arg(rc));
        return QString();
    }
    // fromUtf8 gets no length below and reads up to the first zero byte, so the last byte of the
    // buffer is forced to be one.
    output[kSigBufferSize - 1] = '\0';
    return QString::fromUtf8(output);
}

// Signs the MD5 hex text of uid and timestamp written side by side, the timestamp cut to an
// integer: uid "12" at 1700000000.9 is hashed as "121700000000". An empty uid gives an empty
// result, as does a failure in signVexo.
QString AFCryptoUtility::generateSignForUID(const QString &uid, double timestamp)
{
    if (uid.isEmpty())
        return QString();
    const QString message = QStringLiteral("%1%2").arg(uid).arg(qint64(timestamp));
    return signVexo(platform::crypto::md5Hex(message.toUtf8()));
}

// ---- upload token -------------------------------------------------------------------------------

std::optional<QString> AFCryptoUtility::ecVexoGetToken(quint32 uid, quint32 timestamp, qint64 fileSize,
                                                       const QString &sha1, const QString &preId,
                                                       const QString &appVersion)
{
    const EcFunctions *f = ec();
    if (!f || !f->getToken)
        return std::nullopt;
    // The UTF-8 copies are named variables because getToken receives bare pointers into them,
    // which must stay valid until it returns.
    const QByteArray sha1Bytes = sha1.toUtf8();
    const QByteArray preIdBytes = preId.toUtf8();
    const QByteArray versionBytes = appVersion.toUtf8();
    unsigned char output[kUploadTokenBufferSize] = {};
    // Goes in as the buffer's capacity and comes back as the token's length.
    uint32_t outputLength = kUploadTokenBufferSize;
    int rc = 0;
    {
        std::lock_guard callLock(g_ecCallMutex);
        rc = f->getToken(uid, uint64_t(timestamp), int64_t(fileSize),
                         reinterpret_cast<const unsigned char *>(sha1Bytes.constData()), sha1Bytes.size(),
                         reinterpret_cast<const unsigned char *>(preIdBytes.constData()), preIdBytes.size(),
                         reinterpret_cast<const unsigned char *>(versionBytes.constData()), versionBytes.size(),
                         output, &outputLength);
    }
    // A length above the capacity is refused as well, since fromUtf8 below reads exactly
    // outputLength bytes from output and looks for no terminator.
    if (rc != 0 || outputLength < 1 || outputLength > kUploadTokenBufferSize)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char *>(output), qsizetype(outputLength));
}

std::optional<QString> AFCryptoUtility::getToken(const QString &uid, quint64 timeStamp, quint64 fileSize,
                                                 const QString &fileSha, const QString &filePreSha)
{
    // Text that is not a number becomes 0, and both values keep their low 32 bits: 4294967297
    // turns into 1.
    const quint32 uid32 = quint32(uid.toLongLong());
    const quint32 ts32 = quint32(timeStamp);
    const QString preSha = filePreSha;
    std::optional<QString> token =
        ecVexoGetToken(uid32, ts32, qint64(fileSize), fileSha, preSha, applicationShortVersion());
    if (token) {
        logInfo(QStringLiteral("[Token生成] 成功 - token: %1").arg(AFLogRedaction::mask(*token)));
        return token;
    }
    logInfo(QStringLiteral("[Token生成] 失败 - uid: %1, timestamp: %2, fileSize: %3, sha1: %4, preSha: %5")
                .arg(uid32)
                .arg(ts32)
                .arg(qint64(fileSize))
                .arg(fileSha, preSha));
    return std::nullopt;
}
