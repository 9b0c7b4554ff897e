#pragma once

#include "net/AFNetworkManager.h"
#include "platform/error.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AFOSSUploadManager;

// The upload engine's client of the service's upload protocol and of the object store requests
// it signs itself. One upload goes
//
//   getUserKeyWithCompletion (proapi /os_mac/user/info, key stored on the user record)
//   -> initUploadWithFileName (upload /4.0/initupload.php: signed, EC-encoded form)
//        statuscode 0, status 2: instant upload, done
//        statuscode 701 + sign_check: the same form again with the SHA-1 of that byte range
//        statuscode 0, status 1: bucket, object and callback values for the object store
//   -> getOSSUploadCredentialsForFile (the above as upload parameters)
//   -> getOSSSTSCredentialsWithCompletion (getuploadinfo.php names the token service; the token
//      service answers AccessKeyId, AccessKeySecret, SecurityToken; fetched anew for every use)
//   -> getUploadIdWithOSSParams (POST <object>?uploads&sequential, signed: UploadId)
//   -> parts (the object-store bridge)
//   -> mergeUploadWithUploadId (POST <object>?uploadId=..., signed, with x-oss-callback so that
//      the object store reports the finished file to the service)
//
// Completions run once. Service requests answer on the main queue; the object-store requests
// (initiation, signed completion, part upload) answer on the HTTP session's delegate queue.
// Failures found before anything is sent answer at once on the caller's thread.
//
// Logs carry no secret: cookie values, sig, token and the user key are masked; the signature
// constant and the credentials' secret are never written.
class AFVexoUploadAPI : public std::enable_shared_from_this<AFVexoUploadAPI> {
public:
    using Headers = QMap<QString, QString>;
    using ReplyCompletion = std::function<void(const std::optional<QVariantMap> &reply, const platform::OptionalError &error)>;
    using TextCompletion = std::function<void(const std::optional<QString> &text, const platform::OptionalError &error)>;
    using SuccessCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using UploadInfoCompletion = std::function<void(const std::optional<QString> &endpoint,
                                                    const std::optional<QString> &tokenURL,
                                                    const platform::OptionalError &error)>;
    using TokenCompletion = std::function<void(const std::optional<QString> &accessKeyId,
                                               const std::optional<QString> &accessKeySecret,
                                               const std::optional<QString> &securityToken,
                                               const platform::OptionalError &error)>;
    using Progress = AFNetworkManager::Progress;

    // A fresh start of the engine's shared instances: AFUploadEngineStartFresh (AFUploadEngine.h).
    static std::shared_ptr<AFVexoUploadAPI> sharedAPI();

    AFVexoUploadAPI(std::shared_ptr<AFNetworkManager> networkManager, std::shared_ptr<AFOSSUploadManager> ossManager);
    AFVexoUploadAPI(const AFVexoUploadAPI &) = delete;
    AFVexoUploadAPI &operator=(const AFVexoUploadAPI &) = delete;

    std::shared_ptr<AFNetworkManager> networkManager() const { return m_networkManager; }
    std::shared_ptr<AFOSSUploadManager> ossManager() const { return m_ossManager; }

    // ---- user key and init upload -----------------------------------------------------------
    void getUserKeyWithCompletion(TextCompletion completion);
    void initUploadWithFileName(const QString &fileName, qint64 fileSize, const QString &fileSHA1,
                                const QString &targetPath, const QString &newPath, const QString &filePath,
                                qint64 topupload, ReplyCompletion completion);
    // The init upload with the key already on the user record.
    void performInitUploadWithFileName(const QString &fileName, qint64 fileSize, const QString &fileSHA1,
                                       const QString &targetPath, const QString &newPath, const QString &filePath,
                                       qint64 topupload, ReplyCompletion completion);
    void doPerformInitUploadWithFileName(const QString &fileName, qint64 fileSize, const QString &fileSHA1,
                                         const QString &targetPath, const QString &newPath, const QString &filePath,
                                         qint64 topupload, ReplyCompletion completion);
    // The init-upload address; the form replaces `postData`. Empty (postData untouched) without a
    // signed-in user with identifier and user key.
    QString getUploadRequestURLWithName(const QString &name, qint64 fileSize, const QString &fileHash,
                                        const QString &target, const QString &newPath, const QString &partFileHash,
                                        const QString &signKey, QString &postData, const QString &signCheck,
                                        qint64 topupload);
    // 40 lower-case hex digits.
    static QString generateUploadSigWithUserId(const QString &userId, const QString &userKey,
                                               const QString &fileHash, const QString &target);
    // The SHA-1 (40 upper-case hex digits) of the inclusive byte range "start-end" of a file, or
    // an empty text when the range cannot be hashed.
    static QString calculatePartFileHashForFile(const QString &filePath, const QString &signCheck);
    static std::optional<QString> getAppVersion();
    // The init upload as upload parameters (instant: quickUpload, pickcode, status 2).
    void getOSSUploadCredentialsForFile(const QString &fileName, const QString &sha1, qint64 fileSize,
                                        const QString &target, const QString &filePath, ReplyCompletion completion);
    // Reports success locally; sends nothing.
    void notifyOSSUploadComplete(const QVariantMap &parameters, const QString &sha1, qint64 fileSize,
                                 SuccessCompletion completion);
    // The upload token, or an empty text.
    static QString generateECVexoTokenWithUserId(const QString &userId, double timestamp, qint64 fileSize,
                                                 const QString &fileHash, const QString &preId, const QString &version);

    // ---- temporary credentials and remote folders ------------------------------------------
    // {AccessKeyId, AccessKeySecret, SecurityToken, endPoint}, fetched anew on every call.
    void getOSSSTSCredentialsWithCompletion(ReplyCompletion completion);
    void getUploadInfoWithCompletion(UploadInfoCompletion completion);
    void getUploadTokenWithURL(const QString &tokenURL, TokenCompletion completion);
    // An empty parent identifier is the root "0".
    void createFolderWithName(const QString &name, const QString &parentId, TextCompletion completion);
    void getOSSConfigInfo(ReplyCompletion completion);

    // ---- hand-signed object-store requests -------------------------------------------------
    void getUploadIdWithOSSParams(const QVariantMap &parameters, TextCompletion completion);
    // A callback address that is present (even empty) sends the callback headers.
    void mergeUploadWithUploadId(const QString &uploadId, const QStringList &eTags, const QString &bucket,
                                 const QString &objectId, const std::optional<QString> &callbackUrl,
                                 const std::optional<QString> &callbackBody, const QVariantMap &callbackVars,
                                 SuccessCompletion completion);
    void uploadSegmentOriginal(const QByteArray &data, qint64 segmentNo, const QString &uploadId,
                               const QString &bucket, const QString &objectId, Progress progress,
                               TextCompletion completion);
    void uploadSegment(const QByteArray &data, qint64 segmentNo, const QString &uploadId, const QString &bucket,
                       const QString &objectId, TextCompletion completion);
    void uploadSegment(const QByteArray &data, qint64 segmentNo, const QString &uploadId, const QString &bucket,
                       const QString &objectId, Progress progress, TextCompletion completion);

    // ---- the object store's version 1 signature (empty method, date, bucket, key or secret:
    //      no signature) -----------------------------------------------------------------------
    static std::optional<QString> generateOSSSignatureWithMethod(const QString &method, const QString &contentMD5,
                                                                 const QString &contentType, const QString &date,
                                                                 const Headers &requestHeaders,
                                                                 const QString &bucketName, const QString &objectKey,
                                                                 const QMap<QString, QString> &parameters,
                                                                 const QString &accessKey);
    static QString stringToSignWithMethod(const QString &method, const QString &contentMD5, const QString &contentType,
                                          const QString &date, const Headers &requestHeaders,
                                          const QString &bucketName, const QString &objectKey,
                                          const QMap<QString, QString> &parameters);
    static QString canonicalizedHeadersWithHeaders(const Headers &headers);
    static QString canonicalizedResourcesWithBucket(const QString &bucketName, const QString &objectKey,
                                                    const QMap<QString, QString> &parameters);
    static const QSet<QString> &ossSignedParams();
    static QString currentGMTDateString();
    static QByteArray calculateMD5DataOfData(const QByteArray &data);
    static QString base64EncodeString(const QString &text);
    // The text of the (last) UploadId element, or nothing; an empty identifier is nothing.
    static std::optional<QString> extractUploadIdFromOSSResponse(const QString &response);
    static QString urlEncodeString(const QString &text);
    static QString calculateMD5OfString(const QString &text);
    static QString calculateMD5OfData(const QByteArray &data);
    static QString hexStringFromData(const QByteArray &data);

    // "https://<bucket>.<endpoint host>/<key>" with every key segment percent-encoded and the
    // query items' values escaped (a name alone for an empty value). Nothing for a bucket that is
    // not a DNS label or an empty key.
    static std::optional<QString> objectAddress(const QString &bucket, const QString &objectKey,
                                                const QList<QPair<QString, QString>> &query);

private:
    struct InitRequest;
    void sendInitUpload(const std::shared_ptr<InitRequest> &request, bool secondCheck, ReplyCompletion completion);
    void handleInitReply(const std::shared_ptr<InitRequest> &request, bool secondCheck, bool encoded,
                         const std::optional<QByteArray> &data, const platform::OptionalError &error,
                         ReplyCompletion completion);

    std::shared_ptr<AFNetworkManager> m_networkManager;
    std::shared_ptr<AFOSSUploadManager> m_ossManager;
};
