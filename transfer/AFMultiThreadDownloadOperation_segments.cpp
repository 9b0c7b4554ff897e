// The segmented mode: one preallocated temporary file, fetched in byte ranges at once. The URL
// session writes each range at its offsets as it arrives (ranged write tasks); the operation
// counts what was written, and keeps a handle of its own on the file only to know it can be
// written before any request leaves.
#include "transfer/AFMultiThreadDownloadOperation.h"

#include "platform/file_util.h"
#include "transfer/AFTransferLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr double kUIInterval = 0.5;
constexpr double kSaveInterval = 3.0;

// When a segmented download last wrote its resume file, over all operations.
std::atomic<double> g_lastSaveTime{0};

double secondsSince1970()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

platform::Error invalidFile(const QString &why)
{
    return platform::Error(AFMultiThreadDownloadError, AFDownloadErrorInvalidFile, why);
}

} // namespace

qint64 AFMultiThreadDownloadOperation::getActualTempFileSize()
{
    const QFileInfo info(temporaryFilePath());
    return info.exists() ? info.size() : 0;
}

std::optional<platform::Error> AFMultiThreadDownloadOperation::createLocalFileWithSize(qint64 size, bool *keptExisting)
{
    *keptExisting = false;
    const QString path = temporaryFilePath();
    if (path.isEmpty())
        return invalidFile(QStringLiteral("无法创建临时文件"));
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return platform::Error(platform::kCocoaErrorDomain, 513, QStringLiteral("无法创建文件夹: %1").arg(info.absolutePath()));
    if (info.isSymLink() || (info.exists() && !info.isFile())) {
        QFile::remove(path);
    } else if (info.exists()) {
        if (info.size() == size) {
            *keptExisting = true;
            return std::nullopt;
        }
        QFile::remove(path);
    }
    if (const auto error = platform::preallocateFile(path, size)) {
        // A file that could not even be made says so in the interface's words; the reason of a
        // failed reservation of its space (a full disk, say) is passed on.
        const bool made = QFileInfo::exists(path);
        QFile::remove(path);
        return invalidFile(made ? error->localizedDescription : QStringLiteral("无法创建临时文件"));
    }
    return std::nullopt;
}

void AFMultiThreadDownloadOperation::startMultiThreadDownload()
{
    const qint64 size = m_task->totalSize();
    if (size < 1) {
        finishWithError(invalidFile(QStringLiteral("文件大小无效，请检查网盘API返回的文件信息")), Disposal::Discard);
        return;
    }
    m_totalSize.store(size);
    bool kept = false;
    if (const auto error = createLocalFileWithSize(size, &kept)) {
        finishWithError(*error, Disposal::KeepForRetry);
        return;
    }
    if (!initializeSharedFileHandle()) {
        finishWithError(invalidFile(QStringLiteral("无法打开文件句柄")), Disposal::KeepForRetry);
        return;
    }
    startPrefixHasher(temporaryFilePath(), 0);
    if (loadMultiThreadResumeData(kept))
        resumeSegmentedDownload();
    else
        startSegmentedDownload();
}

void AFMultiThreadDownloadOperation::startSegmentedDownload()
{
    QList<AFDownloadSegmentPtr> plan = AFMakeSegmentPlan(m_totalSize.load(), m_threadCount);
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        m_segments = plan;
        m_totalDownloadedBytes.store(0);
    }
    m_task->setTransferredSize(0);
    resumeSegmentedDownload();
}

void AFMultiThreadDownloadOperation::resumeSegmentedDownload()
{
    QList<AFDownloadSegmentPtr> segments;
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        segments = m_segments;
        advancePrefixHasher(); // what a restored plan holds is on disk already
    }
    bool anyStarted = false;
    for (const AFDownloadSegmentPtr &segment : segments) {
        if (!segment->isComplete()) {
            startDownloadForSegment(segment);
            anyStarted = true;
        }
    }
    if (!anyStarted)
        checkDownloadCompletion();
}

void AFMultiThreadDownloadOperation::startDownloadForSegment(const AFDownloadSegmentPtr &segment)
{
    const QUrl url = requestURL();
    platform::URLRequest request(url);
    request.headers = requestHeaders(url);
    request.maximumBodySize = -1; // the range is checked here; the body goes to disk
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_done || !m_urlSession)
        return;
    std::lock_guard<std::mutex> progress(m_progressMutex);
    if (segment->isComplete() || m_transfersStopped)
        return;
    segment->replyAccepted = false;
    segment->requestBase = segment->downloadedBytes;
    // The session writes the range into the file as it arrives (and asks for it with Range).
    segment->dataTask = m_urlSession->rangedWriteTask(
        request, platform::RangedWriteTarget{temporaryFilePath(), segment->nextByte(), segment->endByte, m_totalSize.load()});
    if (segment->dataTask)
        segment->dataTask->resume();
}

AFDownloadSegmentPtr AFMultiThreadDownloadOperation::segmentForTask(const platform::URLSessionTask &task) const
{
    for (const AFDownloadSegmentPtr &segment : m_segments) {
        if (segment->dataTask.get() == &task)
            return segment;
    }
    return nullptr;
}

platform::Error AFMultiThreadDownloadOperation::unreadableReply()
{
    // The code the session gives a one-stream download whose reply it cannot read as HTTP, so
    // that both modes report such a host alike.
    return platform::Error(platform::kURLErrorDomain, platform::URLErrorNetworkConnectionLost, QStringLiteral("服务器的回复无法识别"));
}

platform::Error AFMultiThreadDownloadOperation::statusRefusal(int status)
{
    return platform::Error(AFDownloadError, status, QStringLiteral("服务器返回错误: %1").arg(status));
}

void AFMultiThreadDownloadOperation::dataTaskDidReceiveResponse(platform::URLSessionDataTask &task,
                                                                const platform::URLResponse &response)
{
    AFRangeReplyCheck check;
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        const AFDownloadSegmentPtr segment = segmentForTask(task);
        if (!segment || m_transfersStopped)
            return;
        check = AFCheckRangeReply(response.statusCode, response.valueForHTTPHeaderField(QStringLiteral("Content-Range")),
                                  response.expectedContentLength, segment->nextByte(), segment->endByte,
                                  m_totalSize.load());
        segment->replyAccepted = check.verdict == AFRangeReplyVerdict::Accepted;
    }
    if (check.verdict == AFRangeReplyVerdict::Accepted)
        return;
    task.cancel();
    if (check.verdict == AFRangeReplyVerdict::RefusedStatus && response.statusCode <= 0) {
        // No status at all (a reply that is not HTTP): the same protocol error as the one-stream
        // road reports, not "error 0".
        finishWithError(unreadableReply(), Disposal::KeepForRetry);
        return;
    }
    if (check.verdict == AFRangeReplyVerdict::RefusedStatus) {
        // A server error may pass, and a refused address (an expired link) says nothing of the
        // bytes on disk: a new address carries on from them. Anything else refuses this file as
        // it stands.
        const int status = response.statusCode;
        const bool transient = status >= 500 && status <= 599;
        const bool addressRefused = status == 401 || status == 403 || status == 410;
        finishWithError(statusRefusal(status), transient || addressRefused ? Disposal::KeepForRetry : Disposal::Discard);
        return;
    }
    qCWarning(lcTransfer).noquote() << QStringLiteral("[分段下载] 范围不符: Content-Range=%1, Content-Length=%2")
                                           .arg(response.valueForHTTPHeaderField(QStringLiteral("Content-Range")))
                                           .arg(response.expectedContentLength);
    finishWithError(platform::Error(AFDownloadError, AFDownloadErrorBadContentRange,
                                    QStringLiteral("服务器返回的数据范围不符")),
                    Disposal::Discard);
}

void AFMultiThreadDownloadOperation::dataTaskDidWriteToFile(platform::URLSessionDataTask &task, qint64 totalWritten)
{
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        const AFDownloadSegmentPtr segment = segmentForTask(task);
        if (!segment || m_transfersStopped || !segment->replyAccepted)
            return;
        const qint64 downloaded = qMin(segment->length(), segment->requestBase + totalWritten);
        if (downloaded <= segment->downloadedBytes)
            return;
        m_segmentBytesThisRun += downloaded - segment->downloadedBytes;
        segment->downloadedBytes = downloaded;
        segment->shortEndings = 0;
        if (failIfTooSlow(m_segmentBytesThisRun))
            return;
        advancePrefixHasher();
        if (segment->isComplete()) {
            segment->dataTask->cancel();
            segment->dataTask.reset();
        }
    }
    if (!m_resumeSnapshotClock.isValid() || m_resumeSnapshotClock.elapsed() >= kResumeSnapshotIntervalMs) {
        m_resumeSnapshotClock.start();
        saveMultiThreadResumeData();
    }
    const double now = secondsSince1970();
    if (now - m_lastUIUpdateTime >= kUIInterval) {
        m_lastUIUpdateTime = now;
        updateOverallProgress();
    }
}

void AFMultiThreadDownloadOperation::dataTaskDidComplete(platform::URLSessionTask &task,
                                                         const platform::OptionalError &error)
{
    if (error && !(error->domain == platform::kURLErrorDomain && error->code == platform::URLErrorCancelled)) {
        bool ours = false;
        {
            std::lock_guard<std::mutex> lock(m_progressMutex);
            ours = segmentForTask(task) != nullptr && !m_transfersStopped;
        }
        if (!ours)
            return;
        // The session writes the ranges: its write failures are the file's.
        if (error->domain == platform::kURLErrorDomain && error->code == platform::URLErrorCannotWriteToFile)
            finishWithError(invalidFile(error->localizedDescription), Disposal::KeepForRetry);
        else
            finishWithError(*error, Disposal::KeepForRetry);
        return;
    }
    AFDownloadSegmentPtr restart;
    bool gaveUp = false;
    bool unanswered = false;
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        const AFDownloadSegmentPtr segment = segmentForTask(task);
        if (segment) {
            segment->dataTask.reset();
            // Ended without a reply that was taken (a redirect the session refused to follow, to
            // another scheme say): nothing will come for this range, so the download cannot wait.
            unanswered = !error && !segment->isComplete() && !segment->replyAccepted && !m_transfersStopped;
            // A request that ended cleanly before its range was full: ask again from the next byte.
            if (!error && !segment->isComplete() && segment->replyAccepted && !m_transfersStopped) {
                if (++segment->shortEndings > m_options.maxShortEndings)
                    gaveUp = true;
                else
                    restart = segment;
            }
        }
    }
    if (unanswered) {
        const platform::URLResponsePtr response = task.response();
        const int status = response ? response->statusCode : 0;
        qCWarning(lcTransfer).noquote() << QStringLiteral("[分段下载] 分段请求结束而没有可用的回复: HTTP %1").arg(status);
        finishWithError(status <= 0 ? unreadableReply()
                        : status >= 300 && status < 400
                            ? platform::Error(AFDownloadError, status, QStringLiteral("下载地址被重定向到不支持的地址"))
                            : statusRefusal(status),
                        Disposal::KeepForRetry);
        return;
    }
    if (gaveUp) {
        finishWithError(platform::Error(AFMultiThreadDownloadError, AFDownloadErrorIncomplete,
                                        QStringLiteral("下载文件完整性验证失败")),
                        Disposal::KeepForRetry);
        return;
    }
    if (restart) {
        qCInfo(lcTransfer).noquote() << QStringLiteral("[断点恢复] 重启分段 %1 下载").arg(restart->segmentIndex);
        startDownloadForSegment(restart);
        return;
    }
    checkDownloadCompletion();
}

bool AFMultiThreadDownloadOperation::initializeSharedFileHandle()
{
    cleanupSharedFileHandle();
    const QByteArray path = QFile::encodeName(temporaryFilePath());
    const int fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    std::lock_guard<std::mutex> lock(m_fileWriteMutex);
    m_sharedFileHandle = fd;
    return fd >= 0;
}

void AFMultiThreadDownloadOperation::cleanupSharedFileHandle()
{
    std::lock_guard<std::mutex> lock(m_fileWriteMutex);
    if (m_sharedFileHandle >= 0)
        ::close(m_sharedFileHandle);
    m_sharedFileHandle = -1;
}

void AFMultiThreadDownloadOperation::updateOverallProgress()
{
    qint64 downloaded = 0;
    double speed = 0;
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        for (const AFDownloadSegmentPtr &segment : m_segments)
            downloaded += segment->downloadedBytes;
        m_totalDownloadedBytes.store(downloaded);
        speed = advanceSpeedWindow(downloaded);
    }
    m_task->setTransferredSize(downloaded);
    const double now = secondsSince1970();
    double last = g_lastSaveTime.load();
    // The ranges' own progress is written by each download (see dataTaskDidWriteToFile); the
    // task list once every few seconds across all of them.
    if (now - last >= kSaveInterval && g_lastSaveTime.compare_exchange_strong(last, now)) {
        if (m_options.saveTasks)
            m_options.saveTasks();
    }
    postProgress(downloaded, m_totalSize.load(), speed);
}

void AFMultiThreadDownloadOperation::synchronizeDownloadProgress()
{
    std::lock_guard<std::mutex> lock(m_progressMutex);
    qint64 sum = 0;
    for (const AFDownloadSegmentPtr &segment : m_segments)
        sum += segment->downloadedBytes;
    if (sum > m_totalSize.load()) {
        qint64 budget = m_totalSize.load();
        sum = 0;
        for (const AFDownloadSegmentPtr &segment : m_segments) {
            const qint64 cap = qMin(segment->length(), budget);
            if (segment->downloadedBytes > cap)
                segment->downloadedBytes = cap;
            budget = qMax<qint64>(0, budget - segment->downloadedBytes);
            sum += segment->downloadedBytes;
        }
    }
    if (sum != m_totalDownloadedBytes.load()) {
        m_totalDownloadedBytes.store(sum);
        m_task->setTransferredSize(sum);
    }
}

void AFMultiThreadDownloadOperation::checkDownloadCompletion()
{
    if (isStopped() || m_task->status() == AFTransferTask::Completed)
        return;
    bool allComplete = true;
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        for (const AFDownloadSegmentPtr &segment : m_segments) {
            if (!segment->isComplete())
                allComplete = false;
            // A range with a request still running has not ended yet.
            if (segment->dataTask)
                allComplete = false;
        }
    }
    updateOverallProgress();
    if (!allComplete)
        return;
    if (!verifyDownloadedFile()) {
        finishWithError(platform::Error(AFMultiThreadDownloadError, AFDownloadErrorIncomplete,
                                        QStringLiteral("下载文件完整性验证失败")),
                        Disposal::Discard);
        return;
    }
    performSHA1Verification();
}

void AFMultiThreadDownloadOperation::logDetailedBreakpointInfo() const
{
    std::lock_guard<std::mutex> lock(m_progressMutex);
    for (const AFDownloadSegmentPtr &segment : m_segments) {
        qCDebug(lcTransfer).noquote() << QStringLiteral("[断点信息] 分段 %1: %2-%3, 已下载 %4/%5")
                                             .arg(segment->segmentIndex)
                                             .arg(segment->startByte)
                                             .arg(segment->endByte)
                                             .arg(segment->downloadedBytes)
                                             .arg(segment->length());
    }
    qCDebug(lcTransfer).noquote() << QStringLiteral("[断点信息] 总计 %1/%2").arg(m_totalDownloadedBytes.load()).arg(m_totalSize.load());
}
