#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AFNetworkManager;

// The whole-data object-store upload manager, created with the upload API (its `ossManager`).
// So far it carries what the upload API's part-upload pass-throughs use: a hand-signed part upload
// (PUT <object>?partNumber=N&uploadId=U with Content-MD5, answering on the HTTP session's delegate
// queue) and the per-object checkpoint records, kept in memory. The records are made by the
// manager's own initiation, which comes with the whole-data upload; until then a report for an
// object without a record changes nothing.
class AFOSSUploadManager : public std::enable_shared_from_this<AFOSSUploadManager> {
public:
    using Headers = QMap<QString, QString>;
    using ETagCompletion = std::function<void(const std::optional<QString> &eTag, const platform::OptionalError &error)>;
    using CredentialsCompletion =
        std::function<void(const std::optional<QVariantMap> &credentials, const platform::OptionalError &error)>;

    static std::shared_ptr<AFOSSUploadManager> sharedManager();

    explicit AFOSSUploadManager(std::shared_ptr<AFNetworkManager> networkManager);

    std::shared_ptr<AFNetworkManager> networkManager() const { return m_networkManager; }

    // The upload API's temporary credentials.
    void getSTSCredentialsWithCompletion(CredentialsCompletion completion);
    // One part; a reply without a usable ETag is an error (AFVexoUploadAPIError 1009).
    void uploadPartData(const QByteArray &data, qint64 partNumber, const QString &uploadId, const QString &objectKey,
                        const QString &bucketName, ETagCompletion completion);

    // The record under "<bucket>_<object key>", or nothing.
    std::optional<QVariantMap> getCheckpointForObjectKey(const QString &objectKey, const QString &bucketName) const;
    // Appends {partNumber, etag, uploadTime} to the record's "uploadedParts"; nothing without a record.
    void updateCheckpointForObjectKey(const QString &objectKey, const QString &bucketName, qint64 partNumber,
                                      const QString &eTag);

    // Base64 of the MD5 digest.
    static QString calculateMD5ForData(const QByteArray &data);
    // The version 1 signature over a ready canonical resource; "x-oss-" headers are those whose
    // name as written starts so, lines sorted whole.
    static QString generateSignatureForMethod(const QString &method, const QString &contentMD5,
                                              const QString &contentType, const QString &date,
                                              const QString &resource, const Headers &headers,
                                              const QString &accessKey);

private:
    std::shared_ptr<AFNetworkManager> m_networkManager;
    mutable std::mutex m_checkpointsMutex;
    QMap<QString, QVariantMap> m_uploadCheckpoints;
};
