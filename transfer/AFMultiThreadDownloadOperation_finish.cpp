// Resume files, the checks of a finished download, the SHA-1 verification and the rename into place.
#include "transfer/AFMultiThreadDownloadOperation.h"

#include "net/AFSHAUtility.h"
#include "transfer/AFDownloadPlacement.h"
#include "transfer/AFDownloadPrefixHasher.h"
#include "platform/dispatch.h"
#include "transfer/AFTransferLogging.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Work after the check: off the main queue it runs in place, on the main queue it goes to a
// worker (the main queue does no file work).
void continueOffMain(std::function<void()> work)
{
    if (platform::isMainThread())
        platform::DispatchQueue::global()->async(std::move(work));
    else
        work();
}

} // namespace

std::optional<QString> AFMultiThreadDownloadOperation::segmentResumeFilePath(bool createFolder) const
{
    const QString folder = createFolder ? getOrCreateTaskDirectory() : resumeFolder().value_or(QString());
    const auto name = AFDownloadResumeFile::segmentFileName(m_task->taskID());
    if (folder.isEmpty() || !name)
        return std::nullopt;
    return folder + QLatin1Char('/') + *name;
}

void AFMultiThreadDownloadOperation::saveMultiThreadResumeData()
{
    // Nothing continues a completed or cancelled download.
    const qint64 status = m_task->status();
    if (status == AFTransferTask::Completed || status == AFTransferTask::Cancelled)
        return;
    AFDownloadResumeFile::Plan plan;
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        if (m_segments.isEmpty())
            return;
        plan.totalSize = m_totalSize.load();
        plan.threadCount = m_threadCount;
        for (const AFDownloadSegmentPtr &segment : m_segments) {
            plan.segments.append(*segment);
            plan.totalDownloadedBytes += segment->downloadedBytes;
        }
    }
    plan.temporaryFilePath = temporaryFilePath();
    const auto path = segmentResumeFilePath();
    if (!path || plan.temporaryFilePath.isEmpty())
        return;
    m_task->setResumeDataPath(*path);
    AFDownloadResumeFile::write(*path, plan);
}

// The plan is used only when it was saved for this very temporary file, which was kept with its
// bytes (not made anew), for the same size and number of ranges.
bool AFMultiThreadDownloadOperation::loadMultiThreadResumeData(bool temporaryFileKept)
{
    const auto path = segmentResumeFilePath();
    if (!path)
        return false;
    if (m_task->resumeDataPath().isEmpty())
        m_task->setResumeDataPath(*path);
    if (!QFileInfo::exists(*path))
        return false;
    const auto plan = AFDownloadResumeFile::read(*path);
    if (!plan || plan->totalSize != m_totalSize.load() || plan->threadCount != m_threadCount)
        return false;
    if (!temporaryFileKept || plan->temporaryFilePath != temporaryFilePath()) {
        qCInfo(lcTransfer).noquote() << QStringLiteral("[断点修复] 恢复数据不属于当前临时文件，重新开始: %1").arg(m_task->taskName());
        QFile::remove(*path);
        return false;
    }
    QList<AFDownloadSegmentPtr> segments;
    for (const AFDownloadSegment &saved : plan->segments) {
        auto segment = std::make_shared<AFDownloadSegment>();
        segment->segmentIndex = saved.segmentIndex;
        segment->startByte = saved.startByte;
        segment->endByte = saved.endByte;
        segment->downloadedBytes = saved.downloadedBytes;
        segments.append(segment);
    }
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        m_segments = segments;
        m_totalDownloadedBytes.store(plan->totalDownloadedBytes);
        m_lastReceivedSize = plan->totalDownloadedBytes;
        m_lastUpdateTime = QDateTime::currentDateTimeUtc();
    }
    m_task->setTransferredSize(plan->totalDownloadedBytes);
    postProgress(plan->totalDownloadedBytes, plan->totalSize, 0);
    if (m_options.saveTasks)
        m_options.saveTasks();
    return true;
}

void AFMultiThreadDownloadOperation::clearMultiThreadResumeData()
{
    // Only what stands is removed: no folder is made for it. The task's resume data path comes from
    // the saved list: only a file inside the task's own resume folder is removed, as only such a
    // file is read. Plain unlink: most downloads end with nothing to remove, and a failed QFile
    // removal builds its error text.
    // A single stream that found none at its start and wrote none has none to remove.
    const QString path = m_nativeResumeDataAbsent.load() ? QString() : nativeResumeDataPath();
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
    if (const auto segmentPath = segmentResumeFilePath(false))
        ::unlink(QFile::encodeName(*segmentPath).constData());
    // A task's own resume folder goes with its last file (it fails while anything else is in it);
    // a folder's children share their folder's, which stays.
    if (AFDownloadResumeFile::hasOwnDirectory(m_task->taskID())) {
        if (const auto folder = resumeFolder(); folder && !folder->isEmpty())
            ::rmdir(QFile::encodeName(*folder).constData());
    }
}

bool AFMultiThreadDownloadOperation::verifyDownloadedFile()
{
    const qint64 size = getActualTempFileSize();
    const qint64 expected = m_totalSize.load();
    if (size != expected) {
        qCWarning(lcTransfer).noquote() << QStringLiteral("[完整性校验] 文件大小不符: 实际=%1, 期望=%2").arg(size).arg(expected);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_progressMutex);
    qint64 sum = 0;
    for (const AFDownloadSegmentPtr &segment : m_segments) {
        if (!segment->isComplete()) {
            qCWarning(lcTransfer).noquote() << QStringLiteral("[完整性校验] 分段 %1 下载不完整: %2/%3")
                                                   .arg(segment->segmentIndex)
                                                   .arg(segment->downloadedBytes)
                                                   .arg(segment->length());
            return false;
        }
        sum += segment->downloadedBytes;
    }
    if (sum != expected) {
        qCWarning(lcTransfer).noquote() << QStringLiteral("[完整性校验] 下载进度不足: 已下载=%1, 期望=%2").arg(sum).arg(expected);
        return false;
    }
    qCInfo(lcTransfer).noquote() << QStringLiteral("[完整性校验] 文件完整性验证通过: %1 (%2字节)").arg(m_task->taskName()).arg(size);
    return true;
}

void AFMultiThreadDownloadOperation::startPrefixHasher(const QString &path, qint64 finalBytes)
{
    if (m_task->expectedSHA1().isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        if (m_prefixHasher || m_transfersStopped)
            return;
    }
    auto hasher = std::make_shared<AFDownloadPrefixHasher>(path);
    if (!hasher->isValid())
        return;
    hasher->advanceTo(finalBytes);
    std::lock_guard<std::mutex> lock(m_progressMutex);
    if (!m_prefixHasher && !m_transfersStopped)
        m_prefixHasher = hasher;
}

void AFMultiThreadDownloadOperation::advancePrefixHasher()
{
    if (!m_prefixHasher)
        return;
    // The ranges lie in order from byte 0: whole ones, then the start of the first one that is not.
    qint64 prefix = 0;
    for (const AFDownloadSegmentPtr &segment : m_segments) {
        prefix += segment->downloadedBytes;
        if (!segment->isComplete())
            break;
    }
    m_prefixHasher->advanceTo(prefix);
}

void AFMultiThreadDownloadOperation::stopPrefixHasher()
{
    std::shared_ptr<AFDownloadPrefixHasher> hasher;
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        hasher = std::move(m_prefixHasher);
    }
    if (hasher)
        hasher->stop();
}

void AFMultiThreadDownloadOperation::performSHA1Verification(const std::optional<QString> &received)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_done || m_verificationStarted)
            return;
        m_verificationStarted = true;
    }
    cleanupSharedFileHandle();
    const QString expected = m_task->expectedSHA1();
    if (expected.isEmpty()) {
        platform::DispatchQueue::global()->async([self = std::static_pointer_cast<AFMultiThreadDownloadOperation>(shared_from_this())] {
            self->renameAndCompleteDownload();
        });
        return;
    }
    m_task->setStatus(AFTransferTask::Verifying);
    const qint64 total = m_task->totalSize();
    postProgress(total, total, 0);
    std::shared_ptr<AFDownloadPrefixHasher> hasher;
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        hasher = m_prefixHasher;
    }
    if (!hasher && received) {
        sha1Computed(received, std::nullopt);
        return;
    }
    if (!hasher && total <= kInPlaceCheckLimit && !platform::isMainThread()) {
        platform::OptionalError error;
        const std::optional<QString> digest = AFSHAUtility::calculateSHA1ForFileAtPath(temporaryFilePath(), {}, &error);
        sha1Computed(digest, error);
        return;
    }
    if (!hasher) {
        hashWholeFile(total, expected);
        return;
    }
    // Most of the file was hashed while it arrived: only the rest is read now. The result goes
    // through the main queue, as that of a whole-file hash does.
    const qint64 size = QFileInfo(temporaryFilePath()).size();
    std::weak_ptr<AFMultiThreadDownloadOperation> weak = std::static_pointer_cast<AFMultiThreadDownloadOperation>(shared_from_this());
    platform::DispatchQueue::global()->async([weak, hasher, size, total, expected] {
        const std::optional<QString> digest = hasher->finish(size, [weak, total](double fraction) {
            auto self = weak.lock();
            if (self && !self->isStopped())
                self->postProgress(total, total, -fraction);
        });
        platform::runOnMain([weak, digest, total, expected] {
            auto self = weak.lock();
            if (!self || self->isStopped())
                return;
            if (digest)
                self->sha1Computed(digest, std::nullopt);
            else
                self->hashWholeFile(total, expected); // the file could not be followed: read it whole
        });
    });
}

void AFMultiThreadDownloadOperation::hashWholeFile(qint64 total, const QString &expected)
{
    auto hashed = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<AFMultiThreadDownloadOperation> weak = std::static_pointer_cast<AFMultiThreadDownloadOperation>(shared_from_this());
    AFSHAUtility::calculateSHA1ForFileAtPath(
        temporaryFilePath(),
        [weak, hashed, total](double fraction) {
            auto self = weak.lock();
            if (!self || hashed->load() || self->isStopped())
                return;
            self->postProgress(total, total, -fraction);
        },
        [weak, hashed](const std::optional<QString> &digest, const platform::OptionalError &error) {
            hashed->store(true);
            if (auto self = weak.lock())
                self->sha1Computed(digest, error);
        });
}

void AFMultiThreadDownloadOperation::sha1Computed(const std::optional<QString> &digest, const platform::OptionalError &error)
{
    if (isStopped())
        return;
    const QString expected = m_task->expectedSHA1();
    auto self = std::static_pointer_cast<AFMultiThreadDownloadOperation>(shared_from_this());
    if (!digest || error) {
        finishWithError(platform::Error(AFMultiThreadDownloadError, AFDownloadErrorHashFailed,
                                        QStringLiteral("SHA1计算失败: %1").arg(error ? error->localizedDescription : QString())),
                        Disposal::KeepForRetry);
        return;
    }
    if (digest->compare(expected, Qt::CaseInsensitive) == 0) {
        qCInfo(lcTransfer).noquote() << QStringLiteral("[完整性校验] SHA1校验通过: %1").arg(m_task->taskName());
        continueOffMain([self] { self->renameAndCompleteDownload(); });
        return;
    }
    qCWarning(lcTransfer).noquote() << QStringLiteral("[完整性校验] SHA1不匹配 - 期望: %1, 实际: %2").arg(expected, *digest);
    const qint64 size = getActualTempFileSize();
    const platform::Error corrupted(AFMultiThreadDownloadError, AFDownloadErrorCorrupted,
                                    QStringLiteral("下载文件损坏\n文件大小: %1 字节 (期望: %2)\nSHA1期望: %3\nSHA1实际: %4")
                                        .arg(size)
                                        .arg(m_task->totalSize())
                                        .arg(expected, *digest));
    continueOffMain([self, corrupted] { self->finishWithError(corrupted, Disposal::Discard); });
}

bool AFMultiThreadDownloadOperation::renameTemporaryFileToFinal()
{
    const QString temporary = temporaryFilePath();
    const QString final = finalFilePath();
    // A plain file of its own (not a link to one), looked at once.
    struct stat temporaryInfo {};
    if (temporary.isEmpty() || ::lstat(QFile::encodeName(temporary).constData(), &temporaryInfo) != 0
        || !S_ISREG(temporaryInfo.st_mode))
        return false;
    // Never over an entry standing at the path (the user's file, a link): the first free name
    // beside it. Both lie in one folder, so the move cannot cross file systems.
    const std::optional<QString> placed = AFDownloadPlacement::moveToFreeName(temporary, final);
    if (!placed)
        return false;
    if (*placed != final)
        m_task->setLocalPath(*placed);
    return true;
}

void AFMultiThreadDownloadOperation::renameAndCompleteDownload()
{
    cleanupSharedFileHandle();
    bool renamed = false;
    {
        // Under the operation's lock: a pause that arrived meanwhile leaves the file where it is.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_done)
            return;
        renamed = renameTemporaryFileToFinal();
        if (renamed)
            completeDownload();
    }
    if (!renamed) {
        finishWithError(platform::Error(AFMultiThreadDownloadError, AFDownloadErrorRenameFailed,
                                        QStringLiteral("文件重命名失败，下载无法完成")),
                        Disposal::Discard);
    }
}

void AFMultiThreadDownloadOperation::completeDownload()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_done)
        return;
    const qint64 total = m_task->totalSize() > 0 ? m_task->totalSize() : QFileInfo(finalFilePath()).size();
    m_task->setTotalSize(total);
    m_task->setTransferredSize(total);
    m_task->setStatus(AFTransferTask::Completed);
    m_task->setVerifyProgress(1.0);
    postProgress(total, total, 1.0);
    clearMultiThreadResumeData();
    finish();
}

void AFMultiThreadDownloadOperation::discardTemporaryFile()
{
    QString path;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_task->status() == AFTransferTask::Completed)
            return;
        path = m_cachedTemporaryFilePath;
    }
    if (!path.isEmpty() && !QFileInfo(path).isSymLink())
        QFile::remove(path);
}

void AFMultiThreadDownloadOperation::cleanupTemporaryFile()
{
    const QString path = temporaryFilePath();
    if (!path.isEmpty())
        QFile::remove(path);
}
