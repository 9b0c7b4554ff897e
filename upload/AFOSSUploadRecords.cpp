/*
 * Parses temporary credentials and judges whether they are still usable, and keeps the mutable
 * state of one upload behind a recursive mutex. A credential's expiration is fixed at
 * construction, and the expiry test works from the remaining time computed against a supplied
 * clock value. On a task, the plain setters store whatever they are given, while cancel, pause and
 * resume check the current status first and then pass the change on to the network task if there
 * is one. The final outcome goes through a one-shot answer that releases what was held for a
 * retry.
 */
#include "upload/AFOSSUploadRecords.h"

#include "platform/url_session.h"
#include "upload/AFUploadExtrasLogging.h"


// ---- credentials --------------------------------------------------------------------------------

AFOSSSTSCredentials::AFOSSSTSCredentials(const QVariantMap &dictionary)
    : m_accessKeyId(dictionary.value(QStringLiteral("AccessKeyId")).toString()),
      m_accessKeySecret(dictionary.value(QStringLiteral("AccessKeySecret")).toString()),
      m_securityToken(dictionary.value(QStringLiteral("SecurityToken")).toString())
{
    // Exactly "yyyy-MM-ddTHH:mm:ssZ", a time in UTC.
    const QString text = dictionary.value(QStringLiteral("Expiration")).toString();
    // The fixed length makes the slices below safe: characters 0-9 are the date, 10 is the T,
    // 11-18 the time and 19 the Z. Fractional seconds or a numeric offset such as +08:00 fail here
    // and leave the expiration invalid.
    if (text.size() == 20 && text.at(10) == QLatin1Char('T') && text.at(19) == QLatin1Char('Z')) {
        const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
        // Right-shaped text can still hold an impossible value such as month 13, so both halves
        // must parse before anything is stored.
        if (date.isValid() && time.isValid())
            m_expiration = QDateTime(date, time, Qt::UTC);
    }
}

bool AFOSSSTSCredentials::isExpired(const QDateTime &now) const
{
    // The comparison is strict: 299.9 seconds left counts as expired, exactly 300 does not.
    return !m_expiration.isValid() || timeUntilExpiration(now) < kExpiryMarginSeconds;
}

double AFOSSSTSCredentials::timeUntilExpiration(const QDateTime &now) const
{
    if (!m_expiration.isValid())
        return 0;
    // Dividing as double keeps the milliseconds, so 1500 ms gives 1.5.
    return double(now.msecsTo(m_expiration)) / 1000.0;
}

// ---- task ---------------------------------------------------------------------------------------

AFOSSUploadTask::AFOSSUploadTask() = default;

// Getters return a copy taken under the lock. Each call locks separately, so a get followed by a
// set is not atomic as a pair.
#define AF_OSS_TASK_FIELD(Type, getter, setter, member) \
    Type AFOSSUploadTask::getter() const                \
    {                                                   \
        std::lock_guard lock(m_mutex);                  \
        return member;                                  \
    }                                                   \
    void AFOSSUploadTask::setter(const Type &value)     \
    {                                                   \
        std::lock_guard lock(m_mutex);                  \
        member = value;                                 \
    }

AF_OSS_TASK_FIELD(QString, taskId, setTaskId, m_taskId)
AF_OSS_TASK_FIELD(QString, filePath, setFilePath, m_filePath)
AF_OSS_TASK_FIELD(QString, objectKey, setObjectKey, m_objectKey)
AF_OSS_TASK_FIELD(QString, bucketName, setBucketName, m_bucketName)
AF_OSS_TASK_FIELD(platform::OptionalError, error, setError, m_error)
AF_OSS_TASK_FIELD(QString, uploadId, setUploadId, m_uploadId)
AF_OSS_TASK_FIELD(std::shared_ptr<platform::URLSessionTask>, currentTask, setCurrentTask, m_currentTask)
#undef AF_OSS_TASK_FIELD

#define AF_OSS_TASK_NUMBER(Type, getter, setter, member) \
    Type AFOSSUploadTask::getter() const                 \
    {                                                    \
        std::lock_guard lock(m_mutex);                   \
        return member;                                   \
    }                                                    \
    void AFOSSUploadTask::setter(Type value)             \
    {                                                    \
        std::lock_guard lock(m_mutex);                   \
        member = value;                                  \
    }

AF_OSS_TASK_NUMBER(qint64, fileSize, setFileSize, m_fileSize)
AF_OSS_TASK_NUMBER(qint64, status, setStatus, m_status)
AF_OSS_TASK_NUMBER(float, progress, setProgress, m_progress)
AF_OSS_TASK_NUMBER(qint64, retryCount, setRetryCount, m_retryCount)
AF_OSS_TASK_NUMBER(qint64, maxRetryCount, setMaxRetryCount, m_maxRetryCount)
#undef AF_OSS_TASK_NUMBER

std::shared_ptr<AFOSSUploadService> AFOSSUploadTask::uploadService() const
{
    std::lock_guard lock(m_mutex);
    // The task holds its service weakly and does not keep it alive; this yields null once the
    // service is gone.
    return m_uploadService.lock();
}

void AFOSSUploadTask::setUploadService(const std::shared_ptr<AFOSSUploadService> &value)
{
    std::lock_guard lock(m_mutex);
    m_uploadService = value;
}

void AFOSSUploadTask::cancel()
{
    std::lock_guard lock(m_mutex);
    if (m_status != Registered && m_status != Uploading)
        return;
    m_status = Cancelled;
    // A registered task may have no network task yet, in which case only the status changes.
    if (m_currentTask)
        m_currentTask->cancel();
    qCInfo(lcOSSService).noquote() << QStringLiteral("[OSS上传] 任务已取消: %1").arg(m_taskId);
}

void AFOSSUploadTask::pause()
{
    std::lock_guard lock(m_mutex);
    if (m_status != Uploading)
        return;
    // The status is set before the network task is touched, so code reading it during the suspend
    // already sees the paused value.
    m_status = Idle;
    if (m_currentTask)
        m_currentTask->suspend();
    qCInfo(lcOSSService).noquote() << QStringLiteral("[OSS上传] 任务已暂停: %1").arg(m_taskId);
}

void AFOSSUploadTask::resume()
{
    std::lock_guard lock(m_mutex);
    if (m_status != Idle)
        return;
    m_status = Uploading;
    if (m_currentTask)
        m_currentTask->resume();
    qCInfo(lcOSSService).noquote() << QStringLiteral("[OSS上传] 任务已恢复: %1").arg(m_taskId);
}

void AFOSSUploadTask::answer(bool success, const platform::OptionalError &error)
{
    Completion completion;
    {
        std::lock_guard lock(m_mutex);
        if (m_attempt.answered)
            return;
        m_attempt.answered = true;
        // The callback is moved out here and called after the lock is released, so it runs without
        // blocking other threads that use this task.
        completion = std::move(m_attempt.completion);
        // Drops the upload bytes and callbacks; the trailing true keeps the answered mark, without
        // which a later outcome would pass the check above.
        m_attempt = Attempt{{}, {}, {}, true};
    }
    if (completion)
        completion(success, error);
}
