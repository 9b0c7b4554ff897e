/*
 * Runs one download as a chain of asynchronous steps: open the temporary file, ask for an address,
 * stream the body to disk, then move the file into place. Each step may race with cancellation, so
 * `m_completed`, guarded by `m_mutex`, decides the single end: whoever sets it first finishes the
 * operation and later events return early. The mutex also covers the file, the offset and the
 * session pointers. It is not recursive, so completion, notifications and session shutdown run
 * after it is released.
 */
#include "transfer/AFSingleStreamDownloadOperation.h"

#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "transfer/AFDownloadPlacement.h"
#include "transfer/AFDownloadSegment.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcSingleStream, "halvern.transfer.stream")

namespace {

// When the last update notification of any operation went out (milliseconds since 1970).
std::atomic<qint64> lastUpdateNotification{0};
constexpr qint64 kUpdateIntervalMs = 500;

platform::Error streamError(int code, const QString &description)
{
    return platform::Error(AFSingleStreamDownloadErrorDomain, code, description);
}

} // namespace

AFSingleStreamDownloadOperation::AFSingleStreamDownloadOperation(AFTransferTaskPtr task) : m_task(std::move(task)) {}

// Removes whatever still stands at the temporary path, after a failure or a cancel as well. After
// a successful move nothing is left there. The session is stopped before the file is closed.
AFSingleStreamDownloadOperation::~AFSingleStreamDownloadOperation()
{
    stopSession();
    closeFile();
    if (!m_tempFilePath.isEmpty() && QFileInfo::exists(m_tempFilePath))
        QFile::remove(m_tempFilePath);
}

QString AFSingleStreamDownloadOperation::tempFilePath() const
{
    std::lock_guard lock(m_mutex);
    return m_tempFilePath;
}

void AFSingleStreamDownloadOperation::main()
{
    m_task->setStatus(AFTransferTask::Running);
    qint64 offset = 0;
    QString openFailure;
    {
        // The scope ends before any call to completeWithError, which takes the same mutex.
        std::lock_guard lock(m_mutex);
        m_tempFilePath = m_task->localPath() + QStringLiteral(".tmp");
        m_fileHandle.setFileName(m_tempFilePath);
        // The size is read before opening, and what an earlier process left becomes the resume
        // point: a 300-byte file gives offset 300, a missing one 0.
        const QFileInfo existing(m_tempFilePath);
        if (existing.exists())
            offset = existing.size();
        // Append mode: every write lands at the end, also after a restart from 0 emptied the file.
        if (m_fileHandle.open(QIODevice::WriteOnly | QIODevice::Append))
            m_offset = offset;
        else
            openFailure = m_fileHandle.errorString();
    }
    if (!openFailure.isEmpty()) {
        qCWarning(lcSingleStream).noquote() << QStringLiteral("[断点下载] 写入文件异常: %1").arg(openFailure);
        completeWithError(streamError(AFSingleStreamDownloadErrorWriteFailed, QStringLiteral("写入文件失败: %1").arg(openFailure)));
        return;
    }
    // The task's counter must include the bytes already on disk, because the total size and the
    // cut-off for excess data are both worked out from it.
    if (offset > 0)
        m_task->setTransferredSize(offset);

    auto self = std::dynamic_pointer_cast<AFSingleStreamDownloadOperation>(shared_from_this());
    // The callback holds only a weak pointer, so a pending address request does not keep a
    // released operation alive. After a cancel the reply is dropped without a report.
    std::weak_ptr<AFSingleStreamDownloadOperation> weak = self;
    fetchDownloadURLWithCompletion([weak, offset](const QString &address, const platform::OptionalError &error) {
        auto self = weak.lock();
        if (!self || self->isCancelled())
            return;
        if (error)
            self->completeWithError(error);
        else if (!address.isEmpty())
            self->startDownloadFromURL(address, offset);
        else
            self->completeWithError(streamError(AFSingleStreamDownloadErrorNoAddress, QStringLiteral("获取下载地址失败")));
    });
}

// Calls the completion with either an error and an empty address, or a non-empty address and no
// error. A reply without a usable "file_url" counts as an error even though the request itself
// succeeded.
void AFSingleStreamDownloadOperation::fetchDownloadURLWithCompletion(
    std::function<void(const QString &address, const platform::OptionalError &error)> completion)
{
    const QString url = AFServiceHosts::address(AFServiceHosts::Role::WebAPI, QStringLiteral("/files/download"));
    AFNetworkManager::sharedManager()->requestWithURL(
        url, AFHTTPMethodGET, {{QStringLiteral("pickcode"), m_task->remoteURL()}},
        [completion](const QVariant &result, const platform::OptionalError &error) {
            if (error) {
                completion(QString(), error);
                return;
            }
            const QVariant address = result.toMap().value(QStringLiteral("file_url"));
            if (!address.isValid() || address.toString().isEmpty()) {
                completion(QString(), streamError(AFSingleStreamDownloadErrorNoAddress, QStringLiteral("无效的下载地址")));
                return;
            }
            completion(address.toString(), std::nullopt);
        });
}

void AFSingleStreamDownloadOperation::startDownloadFromURL(const QString &address, qint64 offset)
{
    platform::URLRequest request{QUrl(address)};
    // An open-ended range asks for everything from the offset on: 300 bytes on disk give
    // "bytes=300-". At offset 0 the header is left out and a plain 200 is the expected answer.
    if (offset > 0)
        request.setValue(QStringLiteral("bytes=%1-").arg(offset), QStringLiteral("Range"));
    auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
    configuration.timeoutIntervalForRequest = 60;
    // No overall limit: a large file on a slow line takes as long as it takes, as long as bytes move.
    configuration.timeoutIntervalForResource = 0;
    // The body goes to disk as it arrives, however large the file.
    configuration.maximumDataTaskBodySize = 0;
    auto self = std::dynamic_pointer_cast<AFSingleStreamDownloadOperation>(shared_from_this());
    std::shared_ptr<platform::URLSessionDelegate> delegate = self;
    auto session = platform::URLSession::create(configuration, nullptr, delegate);
    auto task = session->dataTask(request);
    {
        // Storing the session and testing `m_completed` share one lock with didCancel. Either the
        // cancel came first and nothing is started here, or the session is already stored when
        // stopSession looks for it.
        std::lock_guard lock(m_mutex);
        if (m_completed)
            return;
        m_session = session;
        m_downloadTask = task;
    }
    if (task)
        task->resume();
}

// Called with `m_mutex` held. Besides judging the reply it prepares the state for the body: the
// file may be emptied, and offset, counter and total size adjusted, before the first data arrives.
platform::OptionalError AFSingleStreamDownloadOperation::acceptResponse(const platform::URLResponse &response)
{
    const int status = response.statusCode;
    if (status >= 400)
        return streamError(status, QStringLiteral("HTTP错误: %1").arg(status));
    const qint64 length = response.expectedContentLength;
    if (status == 206) {
        // Appending is only sound when the reply continues exactly at the bytes on disk.
        const auto range = AFParseContentRange(response.valueForHTTPHeaderField(QStringLiteral("Content-Range")));
        // With 300 bytes on disk, a range starting at 300 is accepted. One starting at 0 or 301
        // would repeat or skip bytes, so it is refused.
        if (!range || range->first != m_offset)
            return streamError(AFSingleStreamDownloadErrorUnexpectedReply, QStringLiteral("下载数据范围不符"));
    } else if (status == 200) {
        if (m_offset > 0) {
            // The whole file came instead of the rest: start the temporary file again.
            if (!m_fileHandle.resize(0))
                return streamError(AFSingleStreamDownloadErrorWriteFailed,
                                   QStringLiteral("写入文件失败: %1").arg(m_fileHandle.errorString()));
            // The offset and the task's counter go back together with the file; a stale counter
            // would make the new body look too long and cut it short.
            m_offset = 0;
            m_task->setTransferredSize(0);
        }
    } else {
        return streamError(AFSingleStreamDownloadErrorUnexpectedReply, QStringLiteral("下载数据范围不符"));
    }
    // Fills in the size only if the task has none and the reply states a length. For a resumed
    // reply the length covers just the rest: 700 announced with 300 on disk gives 1000. After a
    // restart the counter is 0 and the length stands as it is.
    if (m_task->totalSize() == 0 && length >= 0) {
        const qint64 transferred = m_task->transferredSize();
        m_task->setTotalSize(transferred >= 1 ? length + transferred : length);
    }
    return std::nullopt;
}

void AFSingleStreamDownloadOperation::dataTaskDidReceiveResponse(platform::URLSession &, platform::URLSessionDataTask &task,
                                                                  const platform::URLResponse &response)
{
    platform::OptionalError refusal;
    {
        std::lock_guard lock(m_mutex);
        if (m_completed)
            return;
        // Decision and flag change under one lock, so the data handler writes nothing until the
        // reply has been accepted.
        refusal = acceptResponse(response);
        m_bodyAccepted = !refusal;
    }
    // `m_bodyAccepted` stays false after a refusal, so body data that still arrives is discarded
    // while the task is being cancelled.
    if (refusal) {
        task.cancel();
        completeWithError(refusal);
    }
}

void AFSingleStreamDownloadOperation::dataTaskDidReceiveData(platform::URLSession &, platform::URLSessionDataTask &task,
                                                              const QByteArray &received)
{
    if (isCancelled() || received.isEmpty())
        return;
    platform::OptionalError failure;
    {
        std::lock_guard lock(m_mutex);
        if (m_completed || !m_bodyAccepted)
            return;
        QByteArray data = received;
        const qint64 total = m_task->totalSize();
        const qint64 transferred = m_task->transferredSize();
        // Keeps the file within the known size. With a total of 1000 and 900 transferred, a chunk
        // of 150 is cut to 100; a later chunk finds nothing missing and is dropped. A total of 0
        // means unknown and sets no limit.
        if (total >= 1 && transferred + data.size() > total) {
            qCWarning(lcSingleStream).noquote() << QStringLiteral("[断点下载] 警告：接收数据可能超出文件大小，截断数据");
            if (transferred >= total)
                return;
            data.truncate(total - transferred);
        }
        // QFile buffers writes, so a full disk may show only at the flush. The counter advances
        // after both succeed and therefore never counts bytes that did not leave the buffer.
        if (m_fileHandle.write(data) != data.size() || !m_fileHandle.flush()) {
            const QString reason = m_fileHandle.errorString();
            qCWarning(lcSingleStream).noquote() << QStringLiteral("[断点下载] 写入文件异常: %1").arg(reason);
            failure = streamError(AFSingleStreamDownloadErrorWriteFailed, QStringLiteral("写入文件失败: %1").arg(reason));
        } else {
            m_task->setTransferredSize(transferred + data.size());
        }
    }
    if (failure) {
        task.cancel();
        completeWithError(failure);
        return;
    }
    postUpdate(true);
}

void AFSingleStreamDownloadOperation::taskDidCompleteWithError(platform::URLSession &, platform::URLSessionTask &,
                                                                const platform::OptionalError &error)
{
    bool accepted = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_completed)
            return;
        // The file is closed before the move below. `m_completed` stays false here, because the
        // outcome is not known until the move has been tried.
        closeFile();
        accepted = m_bodyAccepted;
    }
    if (error) {
        // A cancelled task is not reported as a failure; the code that cancelled it does the
        // finishing, in didCancel or completeWithError.
        if (error->domain == platform::kURLErrorDomain && error->code == platform::URLErrorCancelled)
            return;
        completeWithError(error);
        return;
    }
    if (!accepted)
        return;
    // One rename puts the file in place, never over an entry standing there (the user's file, a
    // link): the first free name beside it.
    const QString temp = tempFilePath();
    const std::optional<QString> placed = AFDownloadPlacement::moveToFreeName(temp, m_task->localPath());
    // The chosen name may differ from the one asked for, so the task is updated before the finish
    // notification lets observers read its path.
    if (placed && *placed != m_task->localPath())
        m_task->setLocalPath(*placed);
    if (!placed) {
        // Read at once, since later calls may overwrite errno.
        const int code = errno;
        completeWithError(platform::Error(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                          QStringLiteral("无法移动下载文件: %1").arg(QString::fromLocal8Bit(std::strerror(code)))));
        return;
    }
    completeWithError(std::nullopt);
}

// The first caller sets the outcome and repeated calls do nothing. Status, error and finish time
// are stored before the matching notification, so observers see the final state. completeOperation
// comes last, after the session is stopped.
void AFSingleStreamDownloadOperation::completeWithError(const platform::OptionalError &error)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_completed)
            return;
        m_completed = true;
        closeFile();
    }
    auto &center = platform::NotificationCenter::defaultCenter();
    if (error) {
        m_task->setStatus(AFTransferTask::Failed);
        m_task->setError(error);
        center.post(AFTransferTaskDidFailNotification, m_task.get(), {{QStringLiteral("error"), QVariant::fromValue(*error)}});
    } else {
        m_task->setStatus(AFTransferTask::Completed);
        m_task->setFinishTime(QDateTime::currentDateTime());
        center.post(AFTransferTaskDidFinishNotification, m_task.get());
    }
    postUpdate(false);
    stopSession();
    completeOperation();
}

// Passes the same gate as completeWithError, so a cancel after the end changes nothing and an
// error after a cancel is not reported.
void AFSingleStreamDownloadOperation::didCancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_completed)
            return;
        m_completed = true;
        closeFile();
    }
    stopSession();
    completeOperation();
}

// Takes no lock itself; callers other than the destructor hold `m_mutex`. Closing twice is
// harmless because of the open check.
void AFSingleStreamDownloadOperation::closeFile()
{
    if (m_fileHandle.isOpen())
        m_fileHandle.close();
}

// Must be called without `m_mutex`. The pointers are swapped out under the lock and cancelled
// outside it, so a second call finds them null and no session call runs while the mutex is held.
void AFSingleStreamDownloadOperation::stopSession()
{
    platform::URLSessionPtr session;
    platform::URLSessionDataTaskPtr task;
    {
        std::lock_guard lock(m_mutex);
        session.swap(m_session);
        task.swap(m_downloadTask);
    }
    if (task)
        task->cancel();
    if (session)
        session->invalidateAndCancel();
}

// The time stamp is shared by all operations, so one download's update can hold back another's.
// After one at 10000 ms, a throttled call at 10300 is dropped and one at 10500 goes out. The
// closing update skips the test but still restarts the interval.
void AFSingleStreamDownloadOperation::postUpdate(bool throttled)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (throttled && now - lastUpdateNotification.load() < kUpdateIntervalMs)
        return;
    lastUpdateNotification.store(now);
    platform::NotificationCenter::defaultCenter().post(AFTransferTaskDidUpdateNotification, nullptr,
                                                       {{QStringLiteral("task"), QVariant::fromValue(m_task)}});
}
