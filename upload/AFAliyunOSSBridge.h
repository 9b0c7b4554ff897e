#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class DispatchQueue;
}
class AFOSSClient;
class AFOSSCredentialProvider;
class AFOSSResumableUpload;
struct AFOSSClientConfiguration;
struct AFOSSPartBody;

inline const QString AFOSSBridgeErrorDomain = QStringLiteral("OSSBridge");
inline constexpr int AFOSSBridgeErrorCode = -1;

// The one owner of the object-storage client: when it is made, replaced or dropped, and with
// which credentials. Results reach callers on the main queue.
//
//   no client, no provider --setupWithTokenURL / setupWithEndpoint--> client ready
//   client ready --resetOSSClient--> no client, no provider
//   provider kept, no client --ossClient (accessor)--> client present, not "initialized"
//   no client at a part or an initiate --credential fallback--> the upload API's temporary
//       credentials --setupWithEndpoint--> client ready --> the request
//   a part or a completion refused for its credentials (-403, InvalidAccessKeyId,
//       SecurityTokenExpired, InvalidSecurityToken) --> client and provider dropped --> fallback
//       --> the same request once more, on the same upload
//
// The parallel part upload keeps up to maxConcurrentPartUploads parts in flight; its submitter
// waits on a worker, never on the main thread. Its checkpoint records ("aliyun_oss_checkpoints.plist"
// in Documents) and the resumable uploads in flight each have a lock of their own.
class AFAliyunOSSBridge : public std::enable_shared_from_this<AFAliyunOSSBridge> {
public:
    using TextCompletion = std::function<void(const std::optional<QString> &text, const platform::OptionalError &error)>;
    using SuccessCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using ETagCompletion =
        std::function<void(bool success, const std::optional<QString> &eTag, const platform::OptionalError &error)>;
    using ETagListCompletion =
        std::function<void(bool success, const std::optional<QStringList> &eTags, const platform::OptionalError &error)>;
    // Bytes sent in this step, bytes sent so far, bytes expected; always on the main queue.
    using Progress = std::function<void(qint64 bytesSent, qint64 totalBytesSent, qint64 totalBytesExpected)>;

    static constexpr qint64 kPartSize = 1024 * 1024;

    // A fresh start of the engine's shared instances: AFUploadEngineStartFresh (AFUploadEngine.h).
    static std::shared_ptr<AFAliyunOSSBridge> sharedBridge();
    // "https://<default object-store endpoint>".
    static QString defaultEndpoint();
    // The upload host's "/3.0/gettoken.php" at its configured address (https by default).
    static QString defaultTokenURL();
    // The client settings every build uses: 3 retries, 30 s idle, one day in all, the request
    // client's trusted certificates.
    static AFOSSClientConfiguration clientConfiguration();

    AFAliyunOSSBridge();
    ~AFAliyunOSSBridge();
    AFAliyunOSSBridge(const AFAliyunOSSBridge &) = delete;
    AFAliyunOSSBridge &operator=(const AFAliyunOSSBridge &) = delete;

    // ---- state -----------------------------------------------------------------------------
    bool isInitialized() const;
    QString endpoint() const;
    std::optional<QString> accessKeyId() const;
    bool hasAccessKeySecret() const;
    bool hasSecurityToken() const;
    std::shared_ptr<AFOSSCredentialProvider> credentialProvider() const;
    qint64 maxConcurrentPartUploads() const;
    // Names of the resumable uploads in flight.
    QStringList uploadTaskNames() const;

    // ---- setups and the client ----------------------------------------------------------------
    void setupWithTokenURL(const std::optional<QString> &tokenURL, const std::optional<QString> &endpoint);
    void setupWithEndpoint(const QString &endpoint, const QString &accessKeyId, const QString &accessKeySecret,
                           const std::optional<QString> &securityToken);
    // The client, rebuilt from a kept provider when it is gone.
    std::shared_ptr<AFOSSClient> ossClient();
    void resetOSSClient();

    // ---- requests ------------------------------------------------------------------------------
    void resumableUploadFile(const QString &filePath, const QString &objectKey, const QString &bucketName,
                             const std::optional<QString> &uploadId, Progress progress, ETagCompletion completion);
    void initiateMultipartUpload(const QString &objectKey, const QString &bucketName, TextCompletion completion);
    void uploadPartData(const QByteArray &data, qint64 partNumber, const QString &uploadId, const QString &objectKey,
                        const QString &bucketName, TextCompletion completion);
    // The part is `length` bytes of the file from `offset`, read as they are sent.
    void uploadPartFromFile(const QString &filePath, qint64 offset, qint64 length, qint64 partNumber,
                            const QString &uploadId, const QString &objectKey, const QString &bucketName,
                            TextCompletion completion);
    // Part i + 1 is eTags[i].
    void completeMultipartUpload(const QString &uploadId, const QString &objectKey, const QString &bucketName,
                                 const QStringList &eTags, SuccessCompletion completion);

    // ---- the parallel part upload --------------------------------------------------------------
    void doMultipartUpload(const QString &filePath, const QString &objectKey, const QString &bucketName,
                           const QString &uploadId, qint64 startPartNumber, const QStringList &uploadedParts,
                           Progress progress, ETagListCompletion completion);
    // `fileData` stays valid until the completion has run.
    void uploadRemainingParts(const QByteArray &fileData, const QString &objectKey, const QString &bucketName,
                              const QString &uploadId, qint64 partSize, qint64 totalParts, qint64 currentPartNumber,
                              const QStringList &allETags, Progress progress, ETagListCompletion completion);
    void setMaxConcurrentPartUploads(qint64 count);

    // ---- checkpoints of the parallel part upload --------------------------------------------------
    std::optional<QVariantMap> getCheckpointForKey(const QString &key) const;
    void saveCheckpoint(const QVariantMap &record, const QString &key);
    void removeCheckpoint(const QString &key);
    void loadCheckpoints();
    void saveCheckpointsToFile();
    static QString checkpointsFilePath();
    // The resumable upload's marker file for "<bucket>_<key>.checkpoint" in Caches.
    static std::optional<QString> markerFilePath(const QString &name);

private:
    using ClientCompletion = std::function<void(const std::shared_ptr<AFOSSClient> &client, const platform::OptionalError &error)>;
    std::shared_ptr<AFOSSClient> buildClient(const QString &endpoint, const std::shared_ptr<AFOSSCredentialProvider> &provider) const;
    std::shared_ptr<AFOSSClient> ossClientLocked();
    // Temporary credentials from the upload API and a client built from them; concurrent callers
    // share one fetch.
    void fallbackClient(ClientCompletion completion);
    void finishFallback(const std::shared_ptr<AFOSSClient> &client, const platform::OptionalError &error);
    // Drops `failed` with its provider (unless another renewal already replaced it) and fetches anew.
    void renewClient(const std::shared_ptr<AFOSSClient> &failed, ClientCompletion completion);
    void initiateMultipartUploadInternal(const QString &objectKey, const QString &bucketName, TextCompletion completion);
    void uploadPart(const AFOSSPartBody &body, qint64 partNumber, const QString &uploadId, const QString &objectKey,
                    const QString &bucketName, TextCompletion completion);
    void uploadPartDataInternal(const AFOSSPartBody &body, qint64 partNumber, const QString &uploadId,
                                const QString &objectKey, const QString &bucketName, bool mayRenew,
                                TextCompletion completion);
    void completeWithClient(const std::shared_ptr<AFOSSClient> &client, const QString &uploadId, const QString &objectKey,
                            const QString &bucketName, const QStringList &eTags, bool mayRenew,
                            SuccessCompletion completion);
    // `source`: the whole upload, bytes in memory or a file read part by part as each is sent.
    void uploadParts(const AFOSSPartBody &source, const QString &objectKey, const QString &bucketName,
                     const QString &uploadId, qint64 partSize, qint64 totalParts, qint64 currentPartNumber,
                     const QStringList &allETags, Progress progress, ETagListCompletion completion);
    // Writes the checkpoint table soon, on its own queue; changes that come meanwhile share the write.
    void scheduleCheckpointsWrite();
    QString describeClient(const std::shared_ptr<AFOSSClient> &client) const;
    QString describeProvider() const;

    mutable std::recursive_mutex m_lock; // setups, accessor, reset and the state below
    bool m_isInitialized = false;
    std::shared_ptr<AFOSSClient> m_ossClient;
    std::shared_ptr<AFOSSCredentialProvider> m_credentialProvider;
    QString m_endpoint;
    std::optional<QString> m_accessKeyId;
    std::optional<QString> m_accessKeySecret;
    std::optional<QString> m_securityToken;
    qint64 m_maxConcurrentPartUploads = 3;

    std::mutex m_fallbackMutex;
    bool m_fallbackRunning = false;
    QList<ClientCompletion> m_fallbackWaiting;

    mutable std::recursive_mutex m_checkpointsMutex;
    QMap<QString, QVariantMap> m_checkpoints;
    bool m_checkpointsWriteScheduled = false;
    std::shared_ptr<platform::DispatchQueue> m_checkpointsWriter;

    mutable std::mutex m_uploadTasksMutex;
    QMap<QString, std::shared_ptr<AFOSSResumableUpload>> m_uploadTasks;
};
