#pragma once

#include "upload/AFOSSUploadRecords.h"

#include <QList>
#include <QMap>

#include <memory>
#include <mutex>
#include <optional>

class AFNetworkManager;
class AFVexoUploadAPI;
namespace platform {
class DispatchQueue;
class OperationQueue;
}

// A self-contained service that uploads a file or a block of data to the object store under an
// object key, with its own table of tasks. It holds no access key, secret or token of its own:
// temporary credentials come from the upload API at run time, and the bytes travel through
// AFOSSUploadManager's whole-data upload.
//
//   uploadFileAtPath -> (below 100 MiB) read -> uploadData | (from 100 MiB) multipartUploadFileAtPath
//   uploadData -> task (status 1) in the table -> performUploadForTask:
//     ensureValidCredentials (refresh when none or < 300 s left) -> status 2
//     -> AFOSSUploadManager::uploadData -> progress -> 4 | 5
//     -> failure that may be retried: retryUploadTask (retryCount + 1, after retryDelay on the
//        main queue the same task sends its data, or its file read again, once more)
//   The caller's completion hears the final outcome of the task exactly once.
class AFOSSUploadService : public std::enable_shared_from_this<AFOSSUploadService> {
public:
    using Progress = AFOSSUploadTask::Progress;
    using Completion = AFOSSUploadTask::Completion;
    using CredentialsCompletion =
        std::function<void(const std::shared_ptr<AFOSSSTSCredentials> &credentials, const platform::OptionalError &error)>;

    static constexpr qint64 kWholeReadLimit = 104857600; // 100 MiB
    static constexpr qint64 kDefaultMaxRetryCount = 3;
    static constexpr qint64 kMaxRetryCountCeiling = 10;
    static constexpr double kDefaultRetryDelay = 2.0;

    static std::shared_ptr<AFOSSUploadService> sharedService();
    AFOSSUploadService();
    ~AFOSSUploadService();
    AFOSSUploadService(const AFOSSUploadService &) = delete;
    AFOSSUploadService &operator=(const AFOSSUploadService &) = delete;

    std::shared_ptr<AFNetworkManager> networkManager() const { return m_networkManager; }
    std::shared_ptr<AFVexoUploadAPI> uploadAPI() const { return m_uploadAPI; }
    QString endpoint() const;
    QString bucketName() const;
    std::shared_ptr<AFOSSSTSCredentials> currentCredentials() const;
    qint64 maxRetryCount() const;
    // Clamped to 0 through 10.
    void setMaxRetryCount(qint64 count);
    // Seconds between a failure decided for retry and the next attempt (2.0).
    double retryDelay() const;
    void setRetryDelay(double seconds);

    void configureWithEndpoint(const QString &endpoint, const QString &bucketName);
    void updateSTSCredentials(const std::shared_ptr<AFOSSSTSCredentials> &credentials);
    void refreshSTSCredentialsWithCompletion(std::function<void(bool success, const platform::OptionalError &error)> completion);
    void ensureValidCredentialsWithCompletion(CredentialsCompletion completion);

    // Null when the path or the key is missing (the completion hears 1001); an unregistered
    // failed task when the file cannot be used.
    AFOSSUploadTaskPtr uploadFileAtPath(const QString &path, const QString &objectKey, Progress progress,
                                        Completion completion);
    AFOSSUploadTaskPtr uploadData(const QByteArray &data, const QString &objectKey, Progress progress,
                                  Completion completion);
    AFOSSUploadTaskPtr multipartUploadFileAtPath(const QString &path, const QString &objectKey, Progress progress,
                                                 Completion completion);
    void performUploadForTask(const AFOSSUploadTaskPtr &task, const QByteArray &data, Progress progress,
                              Completion completion);
    void performMultipartUploadForTask(const AFOSSUploadTaskPtr &task, Progress progress, Completion completion);

    QList<AFOSSUploadTaskPtr> allUploadTasks() const;
    QList<AFOSSUploadTaskPtr> activeUploadTasks() const;
    AFOSSUploadTaskPtr uploadTaskWithId(const QString &taskId) const;
    void cancelAllUploadTasks();
    void pauseAllUploadTasks();
    void resumeAllUploadTasks();

    bool shouldRetryTask(const AFOSSUploadTaskPtr &task, const platform::OptionalError &error) const;
    void retryUploadTask(const AFOSSUploadTaskPtr &task);

    void cleanupCompletedTasks();
    void cleanupFailedTasks();
    void cleanupAllTasks();

    static platform::Error errorWithCode(int code, const QString &description);

private:
    AFOSSUploadTaskPtr makeTask(const QString &objectKey, qint64 size, const QString &filePath);
    void registerTask(const AFOSSUploadTaskPtr &task);
    // One attempt of the task with the bytes in hand; the task's stored callbacks hear the end.
    void sendAttempt(const AFOSSUploadTaskPtr &task, const QByteArray &data);
    void handleFailure(const AFOSSUploadTaskPtr &task, const platform::Error &error);
    void cleanupTasksWithStatus(qint64 status, const QString &logFormat);

    std::shared_ptr<AFNetworkManager> m_networkManager;
    std::shared_ptr<AFVexoUploadAPI> m_uploadAPI;
    std::shared_ptr<platform::DispatchQueue> m_taskQueue;
    std::unique_ptr<platform::OperationQueue> m_uploadQueue; // held, not used

    mutable std::recursive_mutex m_mutex; // credentials, endpoint, bucket, limits
    QString m_endpoint;
    QString m_bucketName;
    std::shared_ptr<AFOSSSTSCredentials> m_currentCredentials;
    qint64 m_maxRetryCount = kDefaultMaxRetryCount;
    double m_retryDelay = kDefaultRetryDelay;

    QMap<QString, AFOSSUploadTaskPtr> m_uploadTasks; // on m_taskQueue only
};
