/*
 * Sends files or blocks of data to object storage as tracked tasks, fetching temporary credentials
 * when needed and repeating attempts that fail. An upload builds a task, enters it in a table
 * keyed by id, stores the caller's callbacks in the task and then reaches sendAttempt, which
 * obtains credentials before it hands the bytes to AFOSSUploadManager. A failed attempt comes back
 * through handleFailure, which either schedules another one or answers the caller. m_mutex guards
 * settings and credentials, m_taskQueue serves the table, and each task has a mutex of its own.
 * Asynchronous steps hold the task strongly but the service weakly, so a shared_ptr must own the
 * service.
 */
#include "upload/AFOSSUploadService.h"

#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/operation_queue.h"
#include "upload/AFOSSUploadManager.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadExtrasInstances_p.h"
#include "upload/AFUploadExtrasLogging.h"
#include "upload/AFVexoUploadAPI.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>

// The category name is what Qt filter rules match: "halvern.upload.ossservice.info=false" silences
// the lines written through log().
Q_LOGGING_CATEGORY(lcOSSService, "halvern.upload.ossservice")

namespace {
const QString kDefaultBucketName = QStringLiteral("vexo-upload");

// noquote() keeps QDebug from wrapping the finished line in quotation marks.
void log(const QString &line) { qCInfo(lcOSSService).noquote() << line; }
} // namespace

std::shared_ptr<AFOSSUploadService> AFOSSUploadService::sharedService()
{
    // make_shared matters here: weak_from_this and shared_from_this, used throughout the upload
    // path, work only on an object that a shared_ptr owns.
    return afupload::ossUploadServiceHolder().get([] { return std::make_shared<AFOSSUploadService>(); });
}

AFOSSUploadService::AFOSSUploadService()
    : m_networkManager(AFNetworkManager::sharedManager()),
      m_uploadAPI(AFVexoUploadAPI::sharedAPI()),
      m_taskQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.oss.upload.queue"))),
      m_uploadQueue(std::make_unique<platform::OperationQueue>(QStringLiteral("com.halvern.oss.upload.operation"), 3)),
      m_endpoint(AFOSSDefaultEndpointHost()),
      m_bucketName(kDefaultBucketName)
{
}

// Defined here rather than in the header because m_uploadQueue is a unique_ptr to a type the
// header only forward-declares, and deleting it needs the complete type.
AFOSSUploadService::~AFOSSUploadService() = default;

// ---- configuration ------------------------------------------------------------------------------

QString AFOSSUploadService::endpoint() const
{
    std::lock_guard lock(m_mutex);
    return m_endpoint;
}

QString AFOSSUploadService::bucketName() const
{
    std::lock_guard lock(m_mutex);
    return m_bucketName;
}

std::shared_ptr<AFOSSSTSCredentials> AFOSSUploadService::currentCredentials() const
{
    std::lock_guard lock(m_mutex);
    return m_currentCredentials;
}

qint64 AFOSSUploadService::maxRetryCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxRetryCount;
}

void AFOSSUploadService::setMaxRetryCount(qint64 count)
{
    std::lock_guard lock(m_mutex);
    // Tasks copy this limit when makeTask builds them, so a change reaches later tasks only. A
    // count of -1 becomes 0 (no retries) and 50 becomes 10.
    m_maxRetryCount = std::clamp<qint64>(count, 0, kMaxRetryCountCeiling);
}

double AFOSSUploadService::retryDelay() const
{
    std::lock_guard lock(m_mutex);
    return m_retryDelay;
}

void AFOSSUploadService::setRetryDelay(double seconds)
{
    std::lock_guard lock(m_mutex);
    // With 0.0 as the first argument, std::max also turns NaN into 0.0, because the comparison
    // with NaN is false. The value is read when a retry is scheduled, so a change also affects
    // tasks that already exist.
    m_retryDelay = std::max(0.0, seconds);
}

// Replaces both values under one lock. Tasks built earlier keep the bucket name they copied in
// makeTask, and their retries still use it.
void AFOSSUploadService::configureWithEndpoint(const QString &endpoint, const QString &bucketName)
{
    {
        std::lock_guard lock(m_mutex);
        m_endpoint = endpoint;
        m_bucketName = bucketName;
    }
    log(QStringLiteral("[OSS服务] 配置更新 - Endpoint: %1, Bucket: %2").arg(endpoint, bucketName));
}

// ---- credentials --------------------------------------------------------------------------------

void AFOSSUploadService::updateSTSCredentials(const std::shared_ptr<AFOSSSTSCredentials> &credentials)
{
    {
        std::lock_guard lock(m_mutex);
        // Null is accepted and clears the stored credentials, which makes the next
        // ensureValidCredentialsWithCompletion call refresh them. Callers that already took the
        // old pointer keep that object alive.
        m_currentCredentials = credentials;
    }
    const QDateTime expiration = credentials ? credentials->expiration() : QDateTime();
    log(QStringLiteral("[OSS服务] STS凭证已更新，有效期至: %1")
            .arg(expiration.isValid() ? expiration.toString(Qt::ISODate) : QStringLiteral("(null)")));
}

void AFOSSUploadService::refreshSTSCredentialsWithCompletion(
    std::function<void(bool success, const platform::OptionalError &error)> completion)
{
    log(QStringLiteral("[OSS服务] 开始刷新STS凭证"));
    m_uploadAPI->getOSSSTSCredentialsWithCompletion(
        [weakSelf = weak_from_this(), completion](const std::optional<QVariantMap> &dictionary,
                                                  const platform::OptionalError &error) {
            auto self = weakSelf.lock();
            // A reported error, an absent dictionary and a service that has been destroyed share
            // this path, so the completion hears a failure in each case. The API's own error wins;
            // otherwise a substitute is built, which works without self because errorWithCode is
            // static.
            if (error || !dictionary || !self) {
                const platform::Error failure =
                    error ? *error : errorWithCode(AFVexoUploadAPIErrorIncompleteCredentials, QStringLiteral("STS凭证不可用"));
                log(QStringLiteral("[OSS服务] STS凭证刷新失败: %1").arg(failure.localizedDescription));
                if (completion)
                    completion(false, failure);
                return;
            }
            // Stored before the completion runs, because ensureValidCredentialsWithCompletion
            // reads the new credentials back through currentCredentials() inside that completion.
            self->updateSTSCredentials(std::make_shared<AFOSSSTSCredentials>(*dictionary));
            log(QStringLiteral("[OSS服务] STS凭证刷新成功"));
            if (completion)
                completion(true, std::nullopt);
        });
}

// Answers at once on the calling thread when the stored credentials have not expired, and
// otherwise after a refresh. Callers must therefore cope with the completion running before this
// method returns.
void AFOSSUploadService::ensureValidCredentialsWithCompletion(CredentialsCompletion completion)
{
    // The completion runs outside the lock: it goes on to start an upload.
    if (std::shared_ptr<AFOSSSTSCredentials> current = currentCredentials(); current && !current->isExpired()) {
        if (completion)
            completion(current, std::nullopt);
        return;
    }
    refreshSTSCredentialsWithCompletion([weakSelf = weak_from_this(), completion](bool success,
                                                                                  const platform::OptionalError &error) {
        auto self = weakSelf.lock();
        if (!completion)
            return;
        // If the service went away after a successful refresh, the completion gets null
        // credentials and no error. sendAttempt covers that pair by building an error of its own.
        if (success && self)
            completion(self->currentCredentials(), std::nullopt);
        else
            completion(nullptr, error);
    });
}

// ---- uploads ------------------------------------------------------------------------------------

platform::Error AFOSSUploadService::errorWithCode(int code, const QString &description)
{
    return platform::Error(AFOSSUploadServiceErrorDomain, code, description);
}

// Builds a task without entering it in the table. The bucket and retry limit are copied now, which
// fixes them for the task's whole life. An empty filePath marks a data upload, and retryUploadTask
// later uses that to decide where the bytes come from. shared_from_this throws std::bad_weak_ptr
// if no shared_ptr owns the service.
AFOSSUploadTaskPtr AFOSSUploadService::makeTask(const QString &objectKey, qint64 size, const QString &filePath)
{
    auto task = std::make_shared<AFOSSUploadTask>();
    // The id is upper-case without braces and serves as the table key, so uploadTaskWithId needs
    // it in exactly this form.
    task->setTaskId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    task->setObjectKey(objectKey);
    task->setBucketName(bucketName());
    task->setFileSize(size);
    task->setFilePath(filePath);
    task->setStatus(AFOSSUploadTask::Registered);
    task->setMaxRetryCount(maxRetryCount());
    task->setUploadService(shared_from_this());
    return task;
}

void AFOSSUploadService::registerTask(const AFOSSUploadTaskPtr &task)
{
    m_taskQueue->sync([&] { m_uploadTasks.insert(task->taskId(), task); });
}

AFOSSUploadTaskPtr AFOSSUploadService::uploadFileAtPath(const QString &path, const QString &objectKey,
                                                        Progress progress, Completion completion)
{
    if (path.isEmpty() || objectKey.isEmpty()) {
        if (completion)
            completion(false, errorWithCode(AFOSSUploadServiceErrorMissingArgument, QStringLiteral("文件路径或对象键不能为空")));
        return nullptr;
    }
    // Covers a file that turns out to be unusable before any attempt starts. The completion runs
    // before uploadFileAtPath returns, and the task never enters the table, so uploadTaskWithId
    // cannot find it. It must not be called once completion has been moved from below.
    const auto failed = [&](const platform::Error &error) {
        auto task = std::make_shared<AFOSSUploadTask>();
        task->setTaskId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        task->setObjectKey(objectKey);
        task->setFilePath(path);
        task->setStatus(AFOSSUploadTask::Failed);
        task->setError(error);
        if (completion)
            completion(false, error);
        return task;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return failed(errorWithCode(AFOSSUploadServiceErrorFile, QStringLiteral("文件不存在")));
    if (!info.isFile() || !info.isReadable())
        return failed(platform::Error(platform::kCocoaErrorDomain, platform::kFileReadNoPermissionError,
                                      QStringLiteral("无法读取文件属性: %1").arg(path)));
    // A file of 104857599 bytes is read here and becomes a data upload with no path; one of
    // 104857600 bytes takes the other route. The smaller file's bytes thus stay in the task, and a
    // retry resends them even if the file has since changed or gone.
    if (info.size() < kWholeReadLimit) {
        // Reading can still fail after the checks above, since the file may change or disappear in
        // between.
        const std::optional<QByteArray> data = platform::readWholeFile(path);
        if (!data)
            return failed(errorWithCode(AFOSSUploadServiceErrorFile, QStringLiteral("无法读取文件数据")));
        return uploadData(*data, objectKey, std::move(progress), std::move(completion));
    }
    return multipartUploadFileAtPath(path, objectKey, std::move(progress), std::move(completion));
}

AFOSSUploadTaskPtr AFOSSUploadService::uploadData(const QByteArray &data, const QString &objectKey,
                                                  Progress progress, Completion completion)
{
    AFOSSUploadTaskPtr task = makeTask(objectKey, data.size(), QString());
    // Registered before the upload starts, so that a callback running before this method returns
    // can already find the task by its id.
    registerTask(task);
    log(QStringLiteral("[OSS服务] 创建上传任务 - ID: %1, 对象键: %2, 大小: %3").arg(task->taskId(), objectKey).arg(data.size()));
    performUploadForTask(task, data, std::move(progress), std::move(completion));
    return task;
}

AFOSSUploadTaskPtr AFOSSUploadService::multipartUploadFileAtPath(const QString &path, const QString &objectKey,
                                                                 Progress progress, Completion completion)
{
    log(QStringLiteral("[OSS服务] 开始分片上传 - 文件: %1, 对象键: %2").arg(path, objectKey));
    // QFileInfo reports size 0 for a missing file, so a direct call with a bad path still
    // registers a task, and the failure shows up when the file is read.
    AFOSSUploadTaskPtr task = makeTask(objectKey, QFileInfo(path).size(), path);
    registerTask(task);
    performMultipartUploadForTask(task, std::move(progress), std::move(completion));
    return task;
}

void AFOSSUploadService::performMultipartUploadForTask(const AFOSSUploadTaskPtr &task, Progress progress,
                                                       Completion completion)
{
    log(QStringLiteral("[OSS服务] 分片上传功能待实现"));
    const std::optional<QByteArray> data = platform::readWholeFile(task->filePath());
    // The callbacks have not been stored in the task yet, so the completion is called directly
    // instead of through task->answer, and no retry is considered.
    if (!data) {
        const platform::Error error = errorWithCode(AFOSSUploadServiceErrorFile, QStringLiteral("无法读取文件"));
        task->setStatus(AFOSSUploadTask::Failed);
        task->setError(error);
        if (completion)
            completion(false, error);
        return;
    }
    performUploadForTask(task, *data, std::move(progress), std::move(completion));
}

void AFOSSUploadService::performUploadForTask(const AFOSSUploadTaskPtr &task, const QByteArray &data,
                                              Progress progress, Completion completion)
{
    if (!task)
        return;
    {
        std::lock_guard lock(task->m_mutex);
        // A data upload keeps its bytes for a retry; a file upload reads its file again.
        task->m_attempt = AFOSSUploadTask::Attempt{task->m_filePath.isEmpty() ? data : QByteArray(),
                                                   std::move(progress), std::move(completion), false};
    }
    sendAttempt(task, data);
}

// Serves the first attempt and each retry alike, which is why it takes only the bytes and leaves
// the stored callbacks alone. Capturing the task by shared_ptr keeps it alive even if it is
// removed from the table meanwhile.
void AFOSSUploadService::sendAttempt(const AFOSSUploadTaskPtr &task, const QByteArray &data)
{
    ensureValidCredentialsWithCompletion([weakSelf = weak_from_this(), task, data](
                                             const std::shared_ptr<AFOSSSTSCredentials> &credentials,
                                             const platform::OptionalError &error) {
        auto self = weakSelf.lock();
        if (!credentials || !self) {
            const platform::Error failure =
                error ? *error : errorWithCode(AFVexoUploadAPIErrorIncompleteCredentials, QStringLiteral("STS凭证不可用"));
            task->setStatus(AFOSSUploadTask::Failed);
            task->setError(failure);
            // With the service present, a credentials failure goes through the same retry decision
            // as a failed transfer. Without it nothing can schedule a retry, so the caller is
            // answered now.
            if (self)
                self->handleFailure(task, failure);
            else
                task->answer(false, failure);
            return;
        }
        {
            // A task cancelled while it waited for credentials sends nothing.
            std::lock_guard lock(task->m_mutex);
            // Testing and setting under one lock keeps a cancel from slipping in between and being
            // overwritten by Uploading.
            if (task->m_status != AFOSSUploadTask::Cancelled)
                task->m_status = AFOSSUploadTask::Uploading;
        }
        // The status is read again after the lock is released, which also catches a cancel that
        // arrived just afterwards. The answer goes straight to the caller, bypassing
        // handleFailure, so a cancelled task is not retried here.
        if (task->status() == AFOSSUploadTask::Cancelled) {
            task->answer(false, platform::Error(platform::kURLErrorDomain, platform::URLErrorCancelled,
                                                QStringLiteral("上传已取消")));
            return;
        }
        AFOSSUploadManager::sharedManager()->uploadData(
            data, task->objectKey(), task->bucketName(),
            [task](qint64 bytesSent, qint64 totalBytesSent, qint64 totalBytesExpected) {
                // A total of zero or less leaves the last progress in place and avoids dividing by
                // zero. For example, 26214400 of 104857600 bytes gives 0.25.
                if (totalBytesExpected > 0)
                    task->setProgress(float(double(totalBytesSent) / double(totalBytesExpected)));
                AFOSSUploadTask::Progress progress;
                {
                    std::lock_guard lock(task->m_mutex);
                    // Copied under the lock but called after it is released, so the caller's
                    // callback may use the task without the mutex being held around it.
                    progress = task->m_attempt.progress;
                }
                if (progress)
                    progress(bytesSent, totalBytesSent, totalBytesExpected);
            },
            [weakSelf, task](bool success, const platform::OptionalError &uploadError) {
                auto self = weakSelf.lock();
                if (success) {
                    {
                        std::lock_guard lock(task->m_mutex);
                        task->m_status = AFOSSUploadTask::Completed;
                        // An earlier attempt may have left its error in the task. Clearing it
                        // together with the status keeps a retried upload from showing Completed
                        // beside an old failure.
                        task->m_error.reset();
                    }
                    log(QStringLiteral("[OSS服务] 上传成功 - 任务ID: %1").arg(task->taskId()));
                    task->answer(true, std::nullopt);
                    return;
                }
                const platform::Error failure =
                    uploadError ? *uploadError : errorWithCode(AFOSSUploadManagerErrorNoUploadId, QStringLiteral("上传失败"));
                if (self)
                    self->handleFailure(task, failure);
                else
                    task->answer(false, failure);
            });
    });
}

// Takes failures of credentials, of the transfer and of rereading a file. Failed is set before the
// retry decision, so a task waiting for its next attempt also shows Failed, until sendAttempt
// moves it to Uploading.
void AFOSSUploadService::handleFailure(const AFOSSUploadTaskPtr &task, const platform::Error &error)
{
    task->setStatus(AFOSSUploadTask::Failed);
    task->setError(error);
    log(QStringLiteral("[OSS服务] 上传失败 - 任务ID: %1, 错误: %2").arg(task->taskId(), error.localizedDescription));
    if (shouldRetryTask(task, error))
        retryUploadTask(task);
    else
        task->answer(false, error);
}

bool AFOSSUploadService::shouldRetryTask(const AFOSSUploadTaskPtr &task, const platform::OptionalError &error) const
{
    if (!task)
        return false;
    // retryCount is the number of retries already started, not of attempts. With a limit of 3,
    // counts 0, 1 and 2 pass, which allows four attempts in total; a limit of 0 allows only the
    // first.
    if (task->retryCount() >= task->maxRetryCount()) {
        log(QStringLiteral("[OSS服务] 任务已达最大重试次数: %1").arg(task->maxRetryCount()));
        return false;
    }
    const int code = error ? error->code : 0;
    // These three codes end the task at once. An absent error is compared as code 0.
    return code != AFOSSUploadServiceErrorMissingArgument && code != AFOSSUploadServiceErrorFile
           && code != AFOSSUploadServiceErrorNotRetried;
}

void AFOSSUploadService::retryUploadTask(const AFOSSUploadTaskPtr &task)
{
    if (!task)
        return;
    qint64 count = 0;
    {
        std::lock_guard lock(task->m_mutex);
        // Incremented when the retry is scheduled, not when it runs, so the waiting attempt
        // already counts against the limit.
        count = ++task->m_retryCount;
    }
    log(QStringLiteral("[OSS服务] 重试上传任务 - ID: %1, 重试次数: %2/%3").arg(task->taskId()).arg(count).arg(task->maxRetryCount()));
    // The wait is the same for each retry, and fractions of a millisecond are cut off: 2.0 gives
    // 2000 ms, 0.0015 gives 1 ms. Three retries at the default add about 6 seconds of waiting.
    const auto delay = std::chrono::milliseconds(qint64(retryDelay() * 1000.0));
    platform::DispatchQueue::main()->after(delay, [weakSelf = weak_from_this(), task] {
        auto self = weakSelf.lock();
        if (!self) {
            // handleFailure stored the error before it scheduled this block, so the caller still
            // hears why the last attempt failed.
            task->answer(false, task->error());
            return;
        }
        const QString path = task->filePath();
        if (path.isEmpty()) {
            QByteArray data;
            {
                std::lock_guard lock(task->m_mutex);
                data = task->m_attempt.data;
            }
            self->sendAttempt(task, data);
            return;
        }
        // The same task sends its file again, read afresh; a file that went away ends it.
        const QFileInfo info(path);
        const std::optional<QByteArray> data = info.isFile() ? platform::readWholeFile(path) : std::nullopt;
        if (!data) {
            // The two cases differ only in their text. Both carry AFOSSUploadServiceErrorFile,
            // which shouldRetryTask refuses, so handleFailure answers the caller instead of
            // scheduling another round.
            const platform::Error error = info.exists()
                                              ? errorWithCode(AFOSSUploadServiceErrorFile, QStringLiteral("无法读取文件数据"))
                                              : errorWithCode(AFOSSUploadServiceErrorFile, QStringLiteral("文件不存在"));
            self->handleFailure(task, error);
            return;
        }
        // The file may have grown or shrunk since the last attempt, so the recorded size follows
        // the bytes about to be sent.
        task->setFileSize(data->size());
        self->sendAttempt(task, *data);
    });
}

// ---- the table ----------------------------------------------------------------------------------

QList<AFOSSUploadTaskPtr> AFOSSUploadService::allUploadTasks() const
{
    QList<AFOSSUploadTaskPtr> tasks;
    m_taskQueue->sync([&] { tasks = m_uploadTasks.values(); });
    return tasks;
}

QList<AFOSSUploadTaskPtr> AFOSSUploadService::activeUploadTasks() const
{
    QList<AFOSSUploadTaskPtr> active;
    for (const AFOSSUploadTaskPtr &task : allUploadTasks()) {
        const qint64 status = task->status();
        // A task waiting for a retry has status Failed and is therefore left out, which also means
        // pauseAllUploadTasks does not reach it.
        if (status == AFOSSUploadTask::Registered || status == AFOSSUploadTask::Uploading)
            active.append(task);
    }
    return active;
}

AFOSSUploadTaskPtr AFOSSUploadService::uploadTaskWithId(const QString &taskId) const
{
    AFOSSUploadTaskPtr task;
    // value() yields a null pointer for an unknown id, so callers have to check the result.
    m_taskQueue->sync([&] { task = m_uploadTasks.value(taskId); });
    return task;
}

void AFOSSUploadService::cancelAllUploadTasks()
{
    for (const AFOSSUploadTaskPtr &task : allUploadTasks())
        task->cancel();
}

void AFOSSUploadService::pauseAllUploadTasks()
{
    for (const AFOSSUploadTaskPtr &task : activeUploadTasks())
        task->pause();
}

void AFOSSUploadService::resumeAllUploadTasks()
{
    // Goes through the full table because activeUploadTasks leaves out Idle tasks, the only ones
    // resumed here.
    for (const AFOSSUploadTaskPtr &task : allUploadTasks()) {
        if (task->status() == AFOSSUploadTask::Idle)
            task->resume();
    }
}

void AFOSSUploadService::cleanupTasksWithStatus(qint64 status, const QString &logFormat)
{
    qsizetype removed = 0;
    m_taskQueue->sync([&] {
        for (auto it = m_uploadTasks.begin(); it != m_uploadTasks.end();) {
            if (it.value()->status() == status) {
                // erase returns the iterator after the removed entry, so only the other branch
                // advances. Advancing here as well would skip an entry and could step past the
                // end.
                it = m_uploadTasks.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
    });
    // logFormat must contain %1, which receives the count; the line is written even when that is
    // 0.
    log(logFormat.arg(removed));
}

void AFOSSUploadService::cleanupCompletedTasks()
{
    cleanupTasksWithStatus(AFOSSUploadTask::Completed, QStringLiteral("[OSS服务] 清理了 %1 个已完成任务"));
}

void AFOSSUploadService::cleanupFailedTasks()
{
    cleanupTasksWithStatus(AFOSSUploadTask::Failed, QStringLiteral("[OSS服务] 清理了 %1 个失败任务"));
}

void AFOSSUploadService::cleanupAllTasks()
{
    // Drops the table's pointers whatever the status, without cancelling anything. An attempt in
    // progress holds its own pointer and carries on, but uploadTaskWithId and cancelAllUploadTasks
    // can no longer reach it.
    m_taskQueue->sync([&] { m_uploadTasks.clear(); });
    log(QStringLiteral("[OSS服务] 清理了所有任务"));
}
