#pragma once

#include "platform/error.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {
class DispatchQueue;
}
namespace secretfile_detail {
struct Reply;
}
class AFSecretFileManager;

inline const QString AFSecretFileManagerErrorDomain = QStringLiteral("AFSecretFileManager");
enum AFSecretFileManagerErrorCode : int {
    // Refused before any request: an empty key, or a change while unverified.
    AFSecretFileManagerErrorRefused = -1,
    // The credential vault is not offered by this client.
    AFSecretFileManagerErrorUnsupported = -2,
};

// Told of key checks, hidden-mode switches and hidden-file lists, always on the main queue and
// after the completion of the call that caused it.
class AFSecretFileManagerDelegate {
public:
    virtual ~AFSecretFileManagerDelegate() = default;
    virtual void secretFileManagerDidVerifySuccess(AFSecretFileManager *) {}
    // The service refused the key (not on a transport failure).
    virtual void secretFileManagerDidFailVerifyWithError(AFSecretFileManager *, const platform::Error &) {}
    virtual void secretFileManagerDidUpdateHiddenMode(AFSecretFileManager *, bool /*enabled*/) {}
    virtual void secretFileManagerDidUpdateFileList(AFSecretFileManager *, const QVariantList & /*files*/) {}
};

// The client of the account's secret space: the security-key check and its token, hidden mode,
// hiding and showing files, the hidden-file list and the diary on the note host.
//
// verifySecurityKey → passport key check → token to the secret store → verified
// start-up: token from the secret store → my-host token check → verified, or token dropped
// toggleHiddenMode / updateFileHiddenStatus: only while verified → proapi → state, hidden list
//
// The token lives in the secret store (the account engine's), never in the preferences; a token
// an older build left under AFSecretFileToken there is moved into the store. Used on the main
// thread only; every completion of a request runs on the main queue.
class AFSecretFileManager {
public:
    using BoolCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using MapCompletion = std::function<void(const QVariantMap &data, const platform::OptionalError &error)>;
    using ListCompletion = std::function<void(const QVariantList &list, const platform::OptionalError &error)>;
    using PageCompletion = std::function<void(const QVariantList &list, qint64 count, const platform::OptionalError &error)>;
    using IdentifierCompletion = std::function<void(bool success, const QString &identifier, const platform::OptionalError &error)>;
    using TextCompletion = std::function<void(const QString &text, const platform::OptionalError &error)>;
    // Query parameters in the order they are sent.
    using Query = QList<QPair<QString, QString>>;

    static std::shared_ptr<AFSecretFileManager> sharedManager();

    AFSecretFileManager();
    ~AFSecretFileManager();
    AFSecretFileManager(const AFSecretFileManager &) = delete;
    AFSecretFileManager &operator=(const AFSecretFileManager &) = delete;

    bool isHiddenModeEnabled() const { return m_hiddenModeEnabled; }
    bool isVerified() const { return m_verified; }
    QString securityKey() const { return m_securityKey; }
    void setSecurityKey(const QString &key) { m_securityKey = key; }
    QString secretToken() const { return m_secretToken; }
    void setSecretToken(const QString &token) { m_secretToken = token; }
    QVariantList hiddenFiles() const { return m_hiddenFiles; }
    std::shared_ptr<platform::DispatchQueue> secretQueue() const { return m_secretQueue; }
    void setDelegate(std::weak_ptr<AFSecretFileManagerDelegate> delegate) { m_delegate = std::move(delegate); }

    // Reads the hidden-mode flag and the token; checks a kept token with the service.
    void loadSavedState();
    // Writes the hidden-mode flag and the token (removed when there is none).
    void saveState();

    void verifySecurityKey(const QString &key, BoolCompletion completion);
    void checkSecretTokenWithCompletion(BoolCompletion completion);
    void clearSecurityVerification();

    void toggleHiddenMode(bool enabled, BoolCompletion completion);
    void checkHiddenModeStatusWithCompletion(std::function<void(bool enabled, const platform::OptionalError &error)> completion);
    void fetchUserSettingsWithCompletion(MapCompletion completion);

    void updateFileHiddenStatus(const QStringList &fileIDs, bool hidden, BoolCompletion completion);
    void hideFiles(const QStringList &fileIDs, BoolCompletion completion);
    void showFiles(const QStringList &fileIDs, BoolCompletion completion);
    // File identifier → hidden flag, in the given order; reported once, on the main queue.
    void batchUpdateFileHiddenStatus(const QList<QPair<QString, bool>> &changes, BoolCompletion completion);
    void fetchHiddenFilesWithCompletion(ListCompletion completion);

    void fetchDiaryListWithOffset(qint64 offset, qint64 limit, PageCompletion completion);
    void addDiary(const QVariantMap &diary, IdentifierCompletion completion);
    void updateDiary(const QString &diaryID, const QVariantMap &data, BoolCompletion completion);
    void deleteDiary(const QString &diaryID, BoolCompletion completion);
    void fetchDiaryDetail(const QString &diaryID, MapCompletion completion);
    void searchDiariesWithKeyword(const QString &keyword, ListCompletion completion);

    // The credential vault is not offered here: each fails at once, on the calling thread, with
    // AFSecretFileManagerErrorUnsupported and no identifier, sending nothing.
    void fetchCredentialListWithCompletion(ListCompletion completion);
    void addCredential(const QVariantMap &credential, IdentifierCompletion completion);
    void updateCredential(const QString &credentialID, const QVariantMap &data, BoolCompletion completion);
    void deleteCredential(const QString &credentialID, BoolCompletion completion);
    void uploadCredentialImage(const QByteArray &image, IdentifierCompletion completion);
    void fetchCredentialImageURL(const QString &imageID, TextCompletion completion);

    // {"X-Secret-Token": token} while a token is held, else empty.
    QMap<QString, QString> buildRequestHeaders() const;
    // key=value pairs joined by "&", each value through the strict escaper (keys as they are).
    static QString buildQueryString(const Query &query);
    // The computer's name with spaces as "_": the pretty host name, else the host name, else "macOS".
    static QString deviceIdentifier(const QString &prettyHostName, const QString &hostName);
    static QString currentDeviceIdentifier();

private:
    using Reply = secretfile_detail::Reply;
    enum class Token { Without, With };
    void send(const QString &url, const QString &method, Token token, const std::optional<QVariantMap> &body,
              const QString &failureText, std::function<void(const Reply &)> handler);
    void tellDelegate(std::function<void(AFSecretFileManagerDelegate &)> call);
    static platform::Error refusal(const QString &text);
    static platform::Error unsupported();

    bool m_hiddenModeEnabled = false;
    bool m_verified = false;
    QString m_securityKey;
    QString m_secretToken;
    QVariantList m_hiddenFiles;
    std::shared_ptr<platform::DispatchQueue> m_secretQueue;
    std::weak_ptr<AFSecretFileManagerDelegate> m_delegate;
    std::shared_ptr<bool> m_alive;
};
