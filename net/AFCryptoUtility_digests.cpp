// The crypto utility's digests: SHA-1 of a text or a file, HMAC-SHA1 and the password digest.
#include "net/AFCryptoUtility.h"
#include "net/AFCryptoUtility_p.h"

#include "net/AFSHAUtility.h"
#include "platform/crypto.h"

#include <QFileInfo>

using namespace crypto_detail;

// ---- digests ------------------------------------------------------------------------------------

std::optional<QString> AFCryptoUtility::sha1HashOfString(const std::optional<QString> &text)
{
    // Absent and empty differ: no text gives nothing, while an empty text still gets its digest.
    if (!text)
        return std::nullopt;
    return platform::crypto::sha1Hex(text->toUtf8());
}

std::optional<QString> AFCryptoUtility::sha1HashOfFile(const QString &path)
{
    if (path.isEmpty()) {
        logInfo(QStringLiteral("[SHA1] 文件路径为空"));
        return std::nullopt;
    }
    platform::OptionalError error;
    const std::optional<QString> digest = AFSHAUtility::calculateSHA1ForFileAtPath(path, {}, &error);
    // The error decides just the wording of the log line; each case ends in nullopt.
    if (!digest) {
        if (error && error->is(AFSHAUtilityErrorDomain, AFSHAUtilityErrorFileNotFound))
            logInfo(QStringLiteral("[SHA1] 文件不存在: %1").arg(path));
        else if (error && error->is(AFSHAUtilityErrorDomain, AFSHAUtilityErrorReadFailed))
            logInfo(QStringLiteral("[SHA1] 读取文件时发生异常: %1").arg(error->localizedDescription));
        else
            logInfo(QStringLiteral("[SHA1] 无法打开文件: %1").arg(path));
        return std::nullopt;
    }
    logInfo(QStringLiteral("[SHA1] 文件 %1 的SHA1: %2").arg(QFileInfo(path).fileName(), *digest));
    return digest;
}

std::optional<QString> AFCryptoUtility::hmacSHA1(const std::optional<QString> &text, const std::optional<QString> &key)
{
    // An empty but present text or key is accepted; only an absent one gives nothing.
    if (!text || !key)
        return std::nullopt;
    // The key is the first argument of hmacSha1, the reverse of this method's order. The raw
    // digest is returned as Base64, unlike the hex of the SHA-1 methods.
    return QString::fromLatin1(platform::crypto::base64Encode(platform::crypto::hmacSha1(key->toUtf8(), text->toUtf8())));
}

QString AFCryptoUtility::encryptPassword(const QString &text)
{
    // An empty text stays empty, so callers do not receive the digest of zero bytes. Other texts
    // give the MD5 of their UTF-8 form in hex.
    if (text.isEmpty())
        return QString();
    return platform::crypto::md5Hex(text.toUtf8());
}
