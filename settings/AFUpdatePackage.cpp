/*
 * Names the update package and its signature, and decides whether a package on disk passes. A
 * version text is checked before it becomes part of a file name. verifyWithStoredSignature() only
 * loads the signature file and leaves the verdict to verify().
 */
#include "settings/AFUpdatePackage.h"

#include "platform/crypto.h"
#include "platform/file_util.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace AFUpdatePackage {

QString updateFolder()
{
    return QDir(platform::cachesDirectory()).filePath(QStringLiteral("HalvernUpdate"));
}

bool isSafeVersionName(const QString &versionCode)
{
    if (versionCode.isEmpty() || versionCode.size() > 32 || versionCode == QLatin1String(".")
        || versionCode == QLatin1String(".."))
        return false;
    // Comparing with ASCII ranges shuts out path separators and blanks, and also letters and
    // digits of other scripts, which QChar's own tests would accept.
    for (const QChar c : versionCode) {
        const char16_t u = c.unicode();
        const bool fit = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                         || u == '-' || u == '_';
        if (!fit)
            return false;
    }
    return true;
}

std::optional<QString> packagePath(const QString &folder, const QString &versionCode)
{
    if (!isSafeVersionName(versionCode))
        return std::nullopt;
    return platform::safePathInFolder(folder, QStringLiteral("Halvern_%1.deb").arg(versionCode));
}

QUrl signatureURL(const QUrl &packageURL)
{
    return QUrl(packageURL.toString(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::StrictMode);
}

bool isAcceptablePackageURL(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QByteArray configuredPublicKey()
{
    QByteArray key = qgetenv(kPublicKeyEnvironment).trimmed();
    if (key.isEmpty())
        key = platform::UserDefaults::standardUserDefaults().stringForKey(kPublicKeyPreference).toUtf8().trimmed();
    if (key.isEmpty() || key.contains("-----BEGIN"))
        return key;
    // The bare base64 body on one line (as an environment line carries it): wrap it as PEM.
    QByteArray pem = "-----BEGIN PUBLIC KEY-----\n";
    // PEM lines hold 64 characters; mid() shortens the last one, so a body of 124 becomes lines of
    // 64 and 60.
    for (qsizetype at = 0; at < key.size(); at += 64)
        pem += key.mid(at, 64) + '\n';
    pem += "-----END PUBLIC KEY-----\n";
    return pem;
}

Verdict verify(const QString &packagePath, qint64 expectedSize, const QByteArray &signature,
               const QByteArray &publicKeyPem)
{
    // The first failed check decides the verdict, and the signature check, which needs the whole
    // file, comes last.
    const QFileInfo info(packagePath);
    if (!info.isFile())
        return Verdict::Missing;
    if (expectedSize > 0 && info.size() != expectedSize)
        return Verdict::SizeMismatch;
    if (publicKeyPem.isEmpty())
        return Verdict::NoPublicKey;
    if (signature.isEmpty())
        return Verdict::NoSignature;
    return platform::crypto::verifyEcdsaSha256FileSignature(packagePath, signature, publicKeyPem) ? Verdict::Verified
                                                                                                : Verdict::BadSignature;
}

Verdict verifyWithStoredSignature(const QString &packagePath, qint64 expectedSize, const QByteArray &publicKeyPem)
{
    QFile file(signaturePath(packagePath));
    QByteArray signature;
    // An unreadable file leaves the signature empty, which verify() reports as NoSignature unless
    // an earlier check fails. Reading one byte past the limit reveals an oversized file without
    // loading it all: 1025 bytes means too large, and clearing them leads to the same verdict.
    if (file.open(QIODevice::ReadOnly))
        signature = file.read(kMaximumSignatureSize + 1);
    if (signature.size() > kMaximumSignatureSize)
        signature.clear();
    return verify(packagePath, expectedSize, signature, publicKeyPem);
}

} // namespace AFUpdatePackage
