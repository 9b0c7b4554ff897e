#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AFNetworkManager;

inline const QString AFOSSUploadManagerErrorDomain = QStringLiteral("AFOSSUploadManager");
enum AFOSSUploadManagerErrorCode : int {
    AFOSSUploadManagerErrorNoUploadId = 1001,   // "无法解析uploadId"
    AFOSSUploadManagerErrorUnsupported = 1002,  // abort and list: not offered by this manager
    AFOSSUploadManagerErrorInvalidAddress = 1003,
};

// The whole-data object-store upload manager, created with the upload API (its `ossManager`).
//
//   uploadData: token setup of the bridge -> temporary file (0600, replaced atomically) ->
//     the bridge's resumable upload -> file removed; a credential refusal resets the bridge
//   hand-signed requests: temporary credentials -> initiate (record in "oss_checkpoints.plist")
//     -> parts (reported by the caller into the record) -> complete (record dropped)
//
// Hand-signed requests answer on the HTTP session's delegate queue; uploadData on the main queue
// (at once on the caller's thread when the temporary file cannot be written or the bridge has no
// client). Records older than seven days are dropped when the manager is made. One lock guards
// the record table and its file.
class AFOSSUploadManager : public std::enable_shared_from_this<AFOSSUploadManager> {
public:
    using Headers = QMap<QString, QString>;
    using ETagCompletion = std::function<void(const std::optional<QString> &eTag, const platform::OptionalError &error)>;
    using SuccessCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using PartsCompletion = std::function<void(const std::optional<QVariantList> &parts, const platform::OptionalError &error)>;
    using CredentialsCompletion =
        std::function<void(const std::optional<QVariantMap> &credentials, const platform::OptionalError &error)>;
    using Progress = std::function<void(qint64 bytesSent, qint64 totalBytesSent, qint64 totalBytesExpected)>;

    static constexpr qint64 kCheckpointLifetimeSeconds = 604800;

    static std::shared_ptr<AFOSSUploadManager> sharedManager();

    explicit AFOSSUploadManager(std::shared_ptr<AFNetworkManager> networkManager);

    std::shared_ptr<AFNetworkManager> networkManager() const { return m_networkManager; }
    QString endpoint() const { return m_endpoint; }

    // ---- whole data ---------------------------------------------------------------------------
    void uploadData(const QByteArray &data, const QString &objectKey, const QString &bucketName, Progress progress,
                    SuccessCompletion completion);
    // The temporary file's name for an object key at a time (seconds since 1970).
    static QString temporaryFileName(const QString &objectKey, double secondsSince1970);
    void resetOSSClient();

    // ---- hand-signed requests -----------------------------------------------------------------
    // The upload API's temporary credentials.
    void getSTSCredentialsWithCompletion(CredentialsCompletion completion);
    void initiateMultipartUploadWithObjectKey(const QString &objectKey, const QString &bucketName, ETagCompletion completion);
    // One part; a reply without a usable ETag is an error (AFVexoUploadAPIError 1009).
    void uploadPartData(const QByteArray &data, qint64 partNumber, const QString &uploadId, const QString &objectKey,
                        const QString &bucketName, ETagCompletion completion);
    void completeMultipartUploadWithUploadId(const QString &uploadId, const QString &objectKey, const QString &bucketName,
                                             const QStringList &eTags, SuccessCompletion completion);
    // Not offered: answer at once with AFOSSUploadManagerErrorUnsupported; nothing is sent.
    void abortMultipartUploadWithUploadId(const QString &uploadId, const QString &objectKey, const QString &bucketName,
                                          SuccessCompletion completion);
    void listUploadedPartsWithUploadId(const QString &uploadId, const QString &objectKey, const QString &bucketName,
                                       PartsCompletion completion);
    // The completion document: parts numbered from 1 by position, no separators.
    static QByteArray completionDocument(const QStringList &eTags);
    // The text between the first "<UploadId>" and the first "</UploadId>" after it; nothing when
    // either is missing or the text is empty.
    static std::optional<QString> uploadIdFromReply(const QByteArray &body);

    // ---- checkpoints ----------------------------------------------------------------------------
    // The record under "<bucket>_<object key>", or nothing.
    std::optional<QVariantMap> getCheckpointForObjectKey(const QString &objectKey, const QString &bucketName) const;
    // Appends {partNumber, etag, uploadTime} to the record's "uploadedParts"; nothing without a record.
    void updateCheckpointForObjectKey(const QString &objectKey, const QString &bucketName, qint64 partNumber,
                                      const QString &eTag);
    void saveCheckpoints();
    // Reads the file and drops records older than seven days (rewriting the file when it did).
    void loadCheckpoints();
    static QString checkpointsFilePath();

    // ---- signing ------------------------------------------------------------------------------
    // Base64 of the MD5 digest.
    static QString calculateMD5ForData(const QByteArray &data);
    static QString currentGMTDateString();
    // The version 1 signature over a ready canonical resource; "x-oss-" headers are those whose
    // name as written starts so, lines sorted whole.
    static QString generateSignatureForMethod(const QString &method, const QString &contentMD5,
                                              const QString &contentType, const QString &date,
                                              const QString &resource, const Headers &headers,
                                              const QString &accessKey);

private:
    using Reply = std::function<void(const QByteArray &body, const QMap<QString, QString> &fields,
                                     const platform::OptionalError &error)>;
    // Credentials, then the signed request; `reply` on the network manager's reply queue.
    void sendSigned(const QString &method, const QString &bucketName, const QString &objectKey,
                    const QList<QPair<QString, QString>> &query, Headers headers, const std::optional<QByteArray> &body,
                    Reply reply);
    void saveCheckpointsLocked();

    std::shared_ptr<AFNetworkManager> m_networkManager;
    QString m_endpoint;
    QVariantMap m_credentials; // not read by any operation
    QVariantMap m_uploadTasks; // not read by any operation
    mutable std::recursive_mutex m_checkpointsMutex;
    QMap<QString, QVariantMap> m_uploadCheckpoints;
};
