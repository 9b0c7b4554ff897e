#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class AFOSSUploadService;
namespace platform {
class URLSessionTask;
}

inline const QString AFOSSUploadServiceErrorDomain = QStringLiteral("AFOSSUploadServiceErrorDomain");
enum AFOSSUploadServiceErrorCode : int {
    AFOSSUploadServiceErrorMissingArgument = 1001, // "文件路径或对象键不能为空"
    AFOSSUploadServiceErrorFile = 1006,            // no file, or it cannot be read
    AFOSSUploadServiceErrorNotRetried = 1007,      // raised below; never retried
};

// One set of temporary object-store credentials. "Expiration" is read as
// "yyyy-MM-ddTHH:mm:ssZ" in UTC; an absent or unparsable text leaves no expiration.
class AFOSSSTSCredentials {
public:
    // Credentials with fewer seconds than this left count as expired.
    static constexpr double kExpiryMarginSeconds = 300;

    explicit AFOSSSTSCredentials(const QVariantMap &dictionary);

    QString accessKeyId() const { return m_accessKeyId; }
    QString accessKeySecret() const { return m_accessKeySecret; }
    QString securityToken() const { return m_securityToken; }
    QDateTime expiration() const { return m_expiration; } // invalid: none

    // No expiration, or fewer than 300 s left.
    bool isExpired() const { return isExpired(QDateTime::currentDateTimeUtc()); }
    bool isExpired(const QDateTime &now) const;
    // Seconds until the expiration: negative once past, 0 without one.
    double timeUntilExpiration() const { return timeUntilExpiration(QDateTime::currentDateTimeUtc()); }
    double timeUntilExpiration(const QDateTime &now) const;

private:
    QString m_accessKeyId;
    QString m_accessKeySecret;
    QString m_securityToken;
    QDateTime m_expiration;
};

// One upload of the alternative object-store service. Status: 0 idle or paused, 1 registered and
// waiting for credentials, 2 uploading, 4 completed, 5 failed, 6 cancelled (there is no 3).
// Every field sits behind the record's lock; cancel, pause and resume change the status under it.
class AFOSSUploadTask {
public:
    enum Status : qint64 { Idle = 0, Registered = 1, Uploading = 2, Completed = 4, Failed = 5, Cancelled = 6 };
    using Progress = std::function<void(qint64 bytesSent, qint64 totalBytesSent, qint64 totalBytesExpected)>;
    using Completion = std::function<void(bool success, const platform::OptionalError &error)>;

    AFOSSUploadTask();

    QString taskId() const;
    void setTaskId(const QString &value);
    QString filePath() const;
    void setFilePath(const QString &value);
    QString objectKey() const;
    void setObjectKey(const QString &value);
    QString bucketName() const;
    void setBucketName(const QString &value);
    qint64 fileSize() const;
    void setFileSize(qint64 value);
    qint64 status() const;
    void setStatus(qint64 value);
    float progress() const;
    void setProgress(float value);
    platform::OptionalError error() const;
    void setError(const platform::OptionalError &value);
    QString uploadId() const;
    void setUploadId(const QString &value);
    qint64 retryCount() const;
    void setRetryCount(qint64 value);
    qint64 maxRetryCount() const;
    void setMaxRetryCount(qint64 value);
    std::shared_ptr<AFOSSUploadService> uploadService() const;
    void setUploadService(const std::shared_ptr<AFOSSUploadService> &value);
    std::shared_ptr<platform::URLSessionTask> currentTask() const;
    void setCurrentTask(const std::shared_ptr<platform::URLSessionTask> &value);

    // From 1 or 2: cancelled. From 2: paused (0). From 0: uploading (2). Otherwise nothing.
    void cancel();
    void pause();
    void resume();

private:
    friend class AFOSSUploadService;
    // What a retry needs to send the same upload again, and the caller's callbacks, which hear
    // the final outcome once.
    struct Attempt {
        QByteArray data;     // a data upload's bytes; a file upload reads its file again
        Progress progress;
        Completion completion;
        bool answered = false;
    };
    // Hands the outcome to the caller's completion unless it was already answered.
    void answer(bool success, const platform::OptionalError &error);

    mutable std::recursive_mutex m_mutex;
    QString m_taskId;
    QString m_filePath;
    QString m_objectKey;
    QString m_bucketName;
    qint64 m_fileSize = 0;
    qint64 m_status = Idle;
    float m_progress = 0;
    platform::OptionalError m_error;
    QString m_uploadId;
    qint64 m_retryCount = 0;
    qint64 m_maxRetryCount = 0;
    std::weak_ptr<AFOSSUploadService> m_uploadService;
    std::shared_ptr<platform::URLSessionTask> m_currentTask;
    Attempt m_attempt;
};

using AFOSSUploadTaskPtr = std::shared_ptr<AFOSSUploadTask>;
