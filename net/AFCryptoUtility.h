#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// Binds the application to its two run-time libraries and offers the small digest and identity
// operations the rest of the application shares.
//
// libsigvexo (signing of password and SMS logins) and libecvexo (the M body codec, the EC
// request/reply codec and the upload token) are opened by file name from the bundle's Frameworks
// folder, or, in development builds only, from a development folder named explicitly
// (environment HALVERN_DEV_FRAMEWORKS_DIR or the build option of the same name). A library file,
// or any folder from its own up to the bundle's (or the development folder), that group or others
// may write is refused. Without a library every operation that needs it answers nothing and the
// application goes on: requests travel plain, uploads get no token, signing is unavailable.
//
// Thread safety: loading runs once under a lock and publishes the function references once.
// Every call into libecvexo, with the silencing of the standard output around it, is serialised
// under one lock. The signature library's state is meant for the main thread.
class AFCryptoUtility {
public:
    AFCryptoUtility() = delete;

    // ---- run-time libraries -------------------------------------------------------------------
    // Loads what is not loaded yet; true when the EC encoder or the M encoder is available.
    static bool initializeCryptoLibraries();
    static bool isSigVexoLoaded();
    static bool isEcVexoLoaded();
    // The folder searched, in order: the explicit development folder (when set), then the
    // bundle's Frameworks folder.
    static QStringList librarySearchFolders();
    // True in development builds (the build option HALVERN_DEVELOPMENT_BUILD), the only ones that
    // look at a development folder.
    static bool honoursDevelopmentFolder();
    static QString sigVexoFileName(); // "libsigvexo.so"
    static QString ecVexoFileName();  // "libecvexo.so"

    // ---- signature ----------------------------------------------------------------------------
    static bool initializeSigVexoWithData(const QByteArray &blob);
    // The signature text, or an empty text on any failure.
    static QString signVexo(const QString &message);
    static bool isSigVexoInitialized();

    // ---- M codec ------------------------------------------------------------------------------
    static std::optional<QByteArray> mVexoEncode(const QByteArray &data);
    static std::optional<QByteArray> mVexoDecode(const QByteArray &data);
    // The M key of this process (32 lower-case hex characters), empty before the first encoding.
    static QString currentMKey();

    // ---- EC codec -----------------------------------------------------------------------------
    // Encoded bytes, or nothing. `token`, when given, receives the token only when the library
    // produced one (it is left untouched otherwise).
    static std::optional<QByteArray> ecVexoEncode(const QByteArray &data, QString *token = nullptr);
    static std::optional<QByteArray> ecVexoDecode(const QByteArray &data);
    static qint64 ecVexoDecodeLength(const QByteArray &data);

    // ---- upload token -------------------------------------------------------------------------
    static std::optional<QString> ecVexoGetToken(quint32 uid, quint32 timestamp, qint64 fileSize, const QString &sha1,
                                                 const QString &preId, const QString &appVersion);
    static std::optional<QString> getToken(const QString &uid, quint64 timeStamp, quint64 fileSize,
                                           const QString &fileSha, const QString &filePreSha);

    // ---- identity and user agents -------------------------------------------------------------
    static QString getUserAgent();
    static QString getWebViewUserAgent();
    static QString getSystemVersion();
    static QString getHostName();
    static QString getMacAddress(bool removeColons);

    // ---- digests ------------------------------------------------------------------------------
    static std::optional<QString> sha1HashOfString(const std::optional<QString> &text);
    // Upper-case hex SHA-1 of a whole file (the same reader as AFSHAUtility), or nothing.
    static std::optional<QString> sha1HashOfFile(const QString &path);
    static std::optional<QString> hmacSHA1(const std::optional<QString> &text, const std::optional<QString> &key);
    static QString encryptPassword(const QString &text);
    static QString generateSignForUID(const QString &uid, double timestamp);

    static void testCryptoLibrariesLoading();
    // Forgets the function references and the M key (libraries are never unloaded).
    static void cleanup();

    // The fixed product code passed first to every EC encoding.
    static constexpr int kEcProductCode = 0x5EC0;
};

// Silencing of the standard output around library calls: `suppressStdout` saves descriptor 1 in
// `saved` and points it at /dev/null; `restoreStdout` puts it back (nothing for -1).
void suppressStdout(int *saved);
void restoreStdout(int saved);
