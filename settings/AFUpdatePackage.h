#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The update package on disk and the checks it passes before anything runs it.
//
// A package is "Halvern_<version>.deb" in the folder "HalvernUpdate" of the cache home, with its
// detached signature beside it ("<package>.sig", fetched from the package's address + ".sig").
// It counts as verified only when its size is the announced one (when one was announced) and the
// signature, ECDSA P-256 over SHA-256 of the whole file, checks out with the configured public key.
namespace AFUpdatePackage {

// The public key (PEM, or its base64 DER body on one line): the preference below, which the
// environment variable overrides.
inline const QString kPublicKeyPreference = QStringLiteral("AFUpdatePublicKey");
inline constexpr char kPublicKeyEnvironment[] = "HALVERN_UPDATE_PUBLIC_KEY";
// Ceiling on a signature's size; a DER ECDSA P-256 signature is at most 72 bytes.
inline constexpr qsizetype kMaximumSignatureSize = 1024;

QString updateFolder();
// A version text fit for a file name: 1 to 32 of letters, digits, ".", "-" and "_", not "." or "..".
bool isSafeVersionName(const QString &versionCode);
// <folder>/Halvern_<version>.deb through the safe-path helper; nullopt for an unfit version.
std::optional<QString> packagePath(const QString &folder, const QString &versionCode);
inline QString signaturePath(const QString &packagePath) { return packagePath + QStringLiteral(".sig"); }
// Where the signature of a package address is served.
QUrl signatureURL(const QUrl &packageURL);
// Only an https address with a host is downloaded from.
bool isAcceptablePackageURL(const QUrl &url);

// The configured public key as PEM; empty when none is configured.
QByteArray configuredPublicKey();

enum class Verdict { Verified, Missing, SizeMismatch, NoPublicKey, NoSignature, BadSignature };
// `expectedSize` ≤ 0: any size.
Verdict verify(const QString &packagePath, qint64 expectedSize, const QByteArray &signature,
               const QByteArray &publicKeyPem);
// The same with the signature read from beside the package.
Verdict verifyWithStoredSignature(const QString &packagePath, qint64 expectedSize, const QByteArray &publicKeyPem);

} // namespace AFUpdatePackage
