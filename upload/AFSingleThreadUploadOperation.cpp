#include "upload/AFSingleThreadUploadOperation.h"

#include "net/AFSHAUtility.h"
#include "platform/dispatch.h"
#include "platform/log_output.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFAliyunOSSBridge.h"
#include "upload/AFMainLoopTimers.h"
#include "upload/AFSingleThreadUploadOperation_p.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadResumeManager.h"
#include "upload/AFUploadTargetLookup.h"
#include "upload/AFUploadedContentHash.h"
#include "upload/AFVexoUploadAPI.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>
#include <sys/stat.h>
#include <utility>

Q_LOGGING_CATEGORY(lcUploadOperation, "halvern.upload.operation")

namespace afupload {
platform::Error uploadError(int code, const QString &description)
{
    return platform::Error(AFUploadErrorDomain, code, description);
}
} // namespace afupload

using afupload::uploadError;

namespace {
constexpr std::chrono::milliseconds kAfterHashingDelay{100};
// Files up to this size are hashed on the main thread (below): as much as the content check
// reads there at the end.
constexpr qint64 kHashOnMainLimit = AFUploadedContentHash::kShortRemainder;

// The SHA-1 utility's reports and digest, on the main queue after the call. A small file is read
// on the main thread itself: a worker's trip there and back (two thread switches) costs more than
// reading a few kilobytes. Its reports and the digest still arrive afterwards, in the same order.
void hashFile(const QString &path, qint64 size, AFSHAUtility::Progress progress, AFSHAUtility::Completion completion)
{
    if (size < 0 || size > kHashOnMainLimit || !platform::isMainThread()) {
        AFSHAUtility::calculateSHA1ForFileAtPath(path, std::move(progress), std::move(completion));
        return;
    }
    // The reports go to the main queue as they are made; the digest follows them there.
    platform::OptionalError error;
    const std::optional<QString> digest = AFSHAUtility::calculateSHA1ForFileAtPath(path, progress, &error);
    platform::runOnMain([completion = std::move(completion), digest, error] { completion(digest, error); });
}
} // namespace

// ---- construction and the part plan --------------------------------------------------------------

AFSingleThreadUploadOperation::PartPlan AFSingleThreadUploadOperation::partPlan(qint64 totalSize, qint64 requestedSegmentSize,
                                                                                 qint64 maxSegments)
{
    PartPlan plan;
    const qint64 size = qMax<qint64>(1, requestedSegmentSize);
    plan.segmentSize = size;
    if (totalSize <= 0)
        return plan;
    plan.totalSegments = (totalSize + size - 1) / size;
    if (maxSegments > 0 && plan.totalSegments > maxSegments) {
        plan.segmentSize = (totalSize + maxSegments - 1) / maxSegments;
        plan.totalSegments = (totalSize + plan.segmentSize - 1) / plan.segmentSize;
    }
    return plan;
}

std::shared_ptr<AFSingleThreadUploadOperation> AFSingleThreadUploadOperation::initWithTask(const std::shared_ptr<AFTransferTask> &task)
{
    if (!task)
        return nullptr;
    return std::make_shared<AFSingleThreadUploadOperation>(task);
}

AFSingleThreadUploadOperation::AFSingleThreadUploadOperation(std::shared_ptr<AFTransferTask> task)
    : m_task(std::move(task)), m_resumeManager(AFUploadResumeManager::sharedManager())
{
    setSegmentSize(kDefaultSegmentSize);
}

AFSingleThreadUploadOperation::~AFSingleThreadUploadOperation() = default;

void AFSingleThreadUploadOperation::setSegmentSize(qint64 size)
{
    m_requestedSegmentSize = size;
    const PartPlan plan = partPlan(m_task ? m_task->totalSize() : 0, m_requestedSegmentSize, m_maxSegments);
    m_segmentSize = plan.segmentSize;
    m_totalSegments = plan.totalSegments;
}

void AFSingleThreadUploadOperation::setMaxSegments(qint64 count)
{
    m_maxSegments = count;
    setSegmentSize(m_requestedSegmentSize);
}

QString AFSingleThreadUploadOperation::resumeIdentifier() const
{
    return m_childTaskID.isEmpty() ? m_task->taskID() : m_childTaskID;
}

bool AFSingleThreadUploadOperation::hasValidResumeData() const
{
    return m_resumeData && m_resumeData->isValidResumeData();
}

// ---- main-thread plumbing ---------------------------------------------------------------------------

std::shared_ptr<AFSingleThreadUploadOperation> AFSingleThreadUploadOperation::self()
{
    return std::static_pointer_cast<AFSingleThreadUploadOperation>(shared_from_this());
}

void AFSingleThreadUploadOperation::onMain(std::function<void()> work)
{
    if (platform::isMainThread())
        work();
    else
        platform::DispatchQueue::main()->async(std::move(work));
}

bool AFSingleThreadUploadOperation::stopped()
{
    if (isCancelled()) {
        handleCancel();
        return true;
    }
    return m_paused;
}

bool AFSingleThreadUploadOperation::stoppedSince(quint64 run)
{
    return stopped() || m_pauseCount != run;
}

void AFSingleThreadUploadOperation::reportStatus(qint64 status, const platform::OptionalError &error)
{
    if (m_statusBlock)
        m_statusBlock(status, error);
}

void AFSingleThreadUploadOperation::reportProgress(qint64 transferred, qint64 total, double fraction)
{
    if (m_progressBlock)
        m_progressBlock(transferred, total, fraction);
}

// ---- start --------------------------------------------------------------------------------------------

void AFSingleThreadUploadOperation::main()
{
    // Everything from here on belongs to the main thread.
    auto me = self();
    platform::DispatchQueue::main()->async([me] { me->begin(); });
}

void AFSingleThreadUploadOperation::begin()
{
    if (isCancelled() || !m_task) {
        finish();
        return;
    }
    if (std::exchange(m_pauseRequested, false)) {
        // Paused while it waited in its queue: it stops before its first step, as a pause would
        // have stopped it, and a resume continues from the start.
        m_paused = true;
        m_pausedByUser = true;
        m_pausedBeforeBegin = true;
        m_task->setStatus(AFTransferTask::Paused);
        m_operationFinished = true;
        completeOperation();
        reportStatus(AFTransferTask::Paused);
        return;
    }
    m_operationExecuting = true;
    m_task->setStatus(AFTransferTask::Running);
    reportStatus(AFTransferTask::Running);
    loadResumeDataIfAvailableAndStart();
}

void AFSingleThreadUploadOperation::startUploadProcess()
{
    calculateFileSHA1();
}

namespace {

// The size and modification time (milliseconds since the epoch, as a file's QDateTime carries it)
// of the file at `path`, links followed; nothing when there is none. One stat, and no local time
// zone: a QFileInfo asks three times and converts each time to local time and back.
struct LocalFileState {
    qint64 size = 0;
    qint64 modifiedMSecs = 0;
};

std::optional<LocalFileState> localFileState(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return LocalFileState{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000 + qint64(st.st_mtim.tv_nsec) / 1000000};
}

} // namespace

void AFSingleThreadUploadOperation::rememberFileIdentity()
{
    const std::optional<LocalFileState> identity = localFileState(m_task->localPath());
    m_hashedSize = identity ? identity->size : -1;
    m_hashedModified = identity ? QDateTime::fromMSecsSinceEpoch(identity->modifiedMSecs, Qt::UTC) : QDateTime();
}

bool AFSingleThreadUploadOperation::fileUnchangedSinceHashing() const
{
    const std::optional<LocalFileState> identity = localFileState(m_task->localPath());
    if (!identity || identity->size != m_task->totalSize())
        return false;
    if (m_hashedSize >= 0 && identity->size != m_hashedSize)
        return false;
    if (!m_hashedModified.isValid())
        return true;
    return qAbs(identity->modifiedMSecs - m_hashedModified.toMSecsSinceEpoch()) <= 1;
}

void AFSingleThreadUploadOperation::calculateFileSHA1()
{
    if (stopped())
        return;
    if (!m_fileSHA1.isEmpty()) {
        if (m_hashedSize < 0)
            rememberFileIdentity();
        initUploadWithSHA1(m_fileSHA1);
        return;
    }
    rememberFileIdentity();
    auto me = self();
    const quint64 run = m_pauseCount;
    hashFile(
        m_task->localPath(), m_hashedSize,
        [me, run](double fraction) {
            if (!me->m_progressBlock || me->m_paused || me->m_pauseCount != run || me->isCancelled())
                return;
            if (me->m_task->status() != AFTransferTask::Verifying) {
                me->m_task->setStatus(AFTransferTask::Verifying);
                me->reportStatus(AFTransferTask::Verifying);
            }
            me->m_task->setVerifyProgress(fraction);
            me->reportProgress(0, me->m_task->totalSize(), 0.0);
        },
        [me, run](const std::optional<QString> &sha1, const platform::OptionalError &error) {
            if (me->stoppedSince(run))
                return;
            if (error) {
                me->handleUploadError(uploadError(AFUploadErrorHashFailed,
                                                  QStringLiteral("SHA1计算失败: %1").arg(error->localizedDescription)));
                return;
            }
            if (!sha1 || sha1->isEmpty()) {
                me->handleUploadError(uploadError(AFUploadErrorHashFailed, QStringLiteral("SHA1计算失败")));
                return;
            }
            me->m_fileSHA1 = *sha1;
            if (me->m_task->status() == AFTransferTask::Verifying) {
                me->m_task->setStatus(AFTransferTask::Running);
                me->m_task->setVerifyProgress(0);
                me->reportStatus(AFTransferTask::Running);
                const QString digest = *sha1;
                afupload::afterOnMain(kAfterHashingDelay, [me, digest, run] {
                    if (me->m_pauseCount == run)
                        me->initUploadWithSHA1(digest);
                });
            } else {
                me->initUploadWithSHA1(*sha1);
            }
        });
}

void AFSingleThreadUploadOperation::initUploadWithSHA1(const QString &sha1)
{
    if (stopped())
        return;
    determineUploadTargetWithSHA1(sha1);
}

std::optional<QString> AFSingleThreadUploadOperation::extractDirectoryPathFromRemoteURL(const QString &remoteURL)
{
    const qsizetype slash = remoteURL.indexOf(QLatin1Char('/'));
    if (remoteURL.isEmpty() || slash < 0)
        return std::nullopt;
    const QString relative = remoteURL.mid(slash + 1);
    const qsizetype last = relative.lastIndexOf(QLatin1Char('/'));
    if (last <= 0)
        return std::nullopt;
    return relative.left(last);
}

QString AFSingleThreadUploadOperation::extractParentPathFromRemoteURL(const QString &remoteURL)
{
    if (remoteURL.isEmpty())
        return QStringLiteral("0");
    const qsizetype slash = remoteURL.indexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? remoteURL : remoteURL.left(slash);
    return parent.isEmpty() ? QStringLiteral("0") : parent;
}

QString AFSingleThreadUploadOperation::uploadTarget() const
{
    const QString remoteURL = m_task->remoteURL();
    if (const std::shared_ptr<AFUploadTargetLookup> scheduler = m_scheduler.lock(); scheduler && m_topUploadFlag > 0) {
        if (const std::optional<QString> directory = extractDirectoryPathFromRemoteURL(remoteURL)) {
            if (const std::optional<QString> cached = scheduler->getCachedTargetForPath(*directory))
                return *cached;
        }
    }
    if (!m_cachedTargetForUpload.isEmpty())
        return m_cachedTargetForUpload;
    return QStringLiteral("U_1_%1").arg(extractParentPathFromRemoteURL(remoteURL));
}

void AFSingleThreadUploadOperation::determineUploadTargetWithSHA1(const QString &sha1)
{
    if (stopped())
        return;
    performInitUploadWithSHA1(sha1, uploadTarget());
}

void AFSingleThreadUploadOperation::performInitUploadWithSHA1(const QString &sha1, const QString &target)
{
    if (m_paused || isCancelled()) {
        handleUploadError(uploadError(AFUploadErrorPaused, QStringLiteral("任务已暂停")));
        return;
    }
    platform::logLine(QtInfoMsg, lcUploadOperation(), QStringLiteral("[OSS直传] 启用OSS直传模式，绕过版本检查"));
    performOSSDirectUploadWithSHA1(sha1, target);
}

void AFSingleThreadUploadOperation::performOSSDirectUploadWithSHA1(const QString &sha1, const QString &target)
{
    m_fileSHA1 = sha1;
    auto me = self();
    const quint64 run = m_pauseCount;
    AFVexoUploadAPI::sharedAPI()->getOSSUploadCredentialsForFile(
        m_task->taskName(), sha1, m_task->totalSize(), target, m_task->localPath(),
        [me, run](const std::optional<QVariantMap> &parameters, const platform::OptionalError &error) {
            me->onMain([me, run, parameters, error] {
                // A cancelled upload drops the answer; a paused one keeps the parameters and
                // reports nothing (the resume asks again when they are not enough).
                if (me->isCancelled()) {
                    me->stopped();
                    return;
                }
                if (error) {
                    if (!me->stoppedSince(run))
                        me->handleUploadError(*error);
                    return;
                }
                if (!parameters) {
                    if (!me->stoppedSince(run))
                        me->handleUploadError(uploadError(AFUploadErrorNoParameters, QStringLiteral("获取OSS凭证失败")));
                    return;
                }
                if (parameters->value(QStringLiteral("quickUpload")).toBool()) {
                    if (me->stoppedSince(run))
                        return;
                    const qint64 total = me->m_task->totalSize();
                    me->m_task->updateTransferredSize(total, total);
                    me->handleUploadSuccess();
                    return;
                }
                me->m_ossParams = *parameters;
                if (!me->stoppedSince(run))
                    me->startOSSMultipartUpload();
            });
        });
}

void AFSingleThreadUploadOperation::startOSSMultipartUpload()
{
    if (m_resumeData && !m_resumeData->uploadId.isEmpty()) {
        m_uploadId = m_resumeData->uploadId;
        m_currentSegment = m_resumeData->currentSegment;
        m_transferredBytes = m_resumeData->transferredBytes;
        m_uploadedETags += m_resumeData->uploadedETags;
        continueUploadProcess();
        return;
    }
    if (!m_ossParams.contains(QStringLiteral("bucket")) || !m_ossParams.contains(QStringLiteral("object"))) {
        handleUploadError(uploadError(AFUploadErrorIncompleteParameters, QStringLiteral("OSS参数不完整")));
        return;
    }
    auto me = self();
    const quint64 run = m_pauseCount;
    AFVexoUploadAPI::sharedAPI()->getUploadIdWithOSSParams(
        m_ossParams, [me, run](const std::optional<QString> &uploadId, const platform::OptionalError &error) {
            me->onMain([me, run, uploadId, error] {
                if (me->isCancelled()) {
                    me->stopped();
                    return;
                }
                if (me->m_pauseCount != run)
                    return;
                if (uploadId && !uploadId->isEmpty() && !error) {
                    me->m_uploadId = *uploadId;
                    me->saveResumeData();
                    me->continueUploadProcess();
                    return;
                }
                if (me->m_paused)
                    return;
                me->handleUploadError(error ? *error : uploadError(AFUploadErrorNoUploadId, QStringLiteral("获取uploadId失败")));
            });
        });
}

void AFSingleThreadUploadOperation::continueUploadProcess()
{
    if (stopped())
        return;
    if (m_currentSegment < m_totalSegments)
        resumeSegmentUpload();
    else
        mergeUpload();
}

// ---- completion, success and failure --------------------------------------------------------------

void AFSingleThreadUploadOperation::mergeUpload()
{
    if (stopped())
        return;
    std::shared_ptr<AFUploadedContentHash> hash = std::exchange(m_contentHash, nullptr);
    cleanupFileHandle();
    if (!fileUnchangedSinceHashing()) {
        failAsChangedFile();
        return;
    }
    completeAfterCheckingSentContent(std::move(hash));
}

void AFSingleThreadUploadOperation::failAsChangedFile()
{
    // The parts may mix two versions of the file: never complete them.
    clearUploadResumeData();
    handleUploadError(uploadError(AFUploadErrorReadFailed, QStringLiteral("读取分片数据失败")));
}

void AFSingleThreadUploadOperation::completeAfterCheckingSentContent(std::shared_ptr<AFUploadedContentHash> hash)
{
    if (m_totalSegments <= 0 || m_fileSHA1.isEmpty()) {
        completeMultipartUpload();
        return;
    }
    // The parts are sent straight from the file: before they are completed, the file must still be
    // the content that was hashed (an edit that kept the size and put the time back shows here).
    // The part loop's hash has followed the stored parts; without one the whole file is read now.
    if (!hash)
        hash = AFUploadedContentHash::create(m_task->localPath());
    auto me = self();
    // The hash lives until its answer; a pause or cancel meanwhile is seen by stopped(). A small
    // file's one part is read again here, at once, instead of on a worker.
    hash->finishHereIfShort(m_task->totalSize(), [me, hash, run = m_pauseCount](const std::optional<QString> &sha1) {
        if (me->stoppedSince(run))
            return;
        if (!sha1 || sha1->compare(me->m_fileSHA1, Qt::CaseInsensitive) != 0) {
            qCWarning(lcUploadOperation) << "the file no longer hashes to the SHA-1 it is uploaded under";
            me->failAsChangedFile();
            return;
        }
        me->completeMultipartUpload();
    });
}

void AFSingleThreadUploadOperation::completeMultipartUpload()
{
    // The store files the object on this request, and its answer may never come (the process
    // ends first). The upload's record is on disk before it goes: the next start then finds a
    // record and looks for the file in the cloud, where without one it would send the file again.
    auto me = self();
    m_resumeManager->afterQueuedSaves([me, run = m_pauseCount] {
        if (!me->stoppedSince(run))
            me->sendMultipartCompletion();
    });
}

void AFSingleThreadUploadOperation::sendMultipartCompletion()
{
    const QString bucket = m_ossParams.value(QStringLiteral("bucket")).toString();
    const QString object = m_ossParams.value(QStringLiteral("object")).toString();
    auto optionalText = [this](const char *key) -> std::optional<QString> {
        const QString name = QLatin1String(key);
        if (!m_ossParams.contains(name))
            return std::nullopt;
        return m_ossParams.value(name).toString();
    };
    const std::optional<QString> callbackUrl = optionalText("callback_url");
    const std::optional<QString> callbackBody = optionalText("callback_body");
    const QVariantMap callbackVars = m_ossParams.value(QStringLiteral("callback_vars")).toMap();
    const QString uploadId = m_uploadId;
    const QStringList eTags = m_uploadedETags;
    auto me = self();
    const quint64 run = m_pauseCount;
    AFAliyunOSSBridge::sharedBridge()->completeMultipartUpload(
        uploadId, object, bucket, eTags,
        [me, run, uploadId, eTags, bucket, object, callbackUrl, callbackBody, callbackVars](bool success,
                                                                                              const platform::OptionalError &error) {
            me->onMain([=] {
                if (me->stoppedSince(run))
                    return;
                if (!error) {
                    if (success)
                        me->handleUploadSuccess();
                    else
                        me->handleUploadError(uploadError(AFUploadErrorMergeFailed, QStringLiteral("合并上传失败")));
                    return;
                }
                qCInfo(lcUploadOperation) << "bridge completion failed, trying the signed completion:"
                                          << error->code << error->localizedDescription;
                AFVexoUploadAPI::sharedAPI()->mergeUploadWithUploadId(
                    uploadId, eTags, bucket, object, callbackUrl, callbackBody, callbackVars,
                    [me, run](bool merged, const platform::OptionalError &mergeError) {
                        me->onMain([me, run, merged, mergeError] {
                            if (me->stoppedSince(run))
                                return;
                            if (mergeError)
                                me->handleUploadError(*mergeError);
                            else if (merged)
                                me->handleUploadSuccess();
                            else
                                me->handleUploadError(uploadError(AFUploadErrorMergeFailed, QStringLiteral("合并上传失败")));
                        });
                    });
            });
        });
}

void AFSingleThreadUploadOperation::handleUploadSuccess()
{
    cleanupFileHandle();
    m_task->setStatus(AFTransferTask::Completed);
    m_task->setFinishTime(QDateTime::currentDateTimeUtc());
    const qint64 total = m_task->totalSize();
    reportProgress(total, total, 1.0);
    if (!m_pausedByUser)
        reportStatus(AFTransferTask::Completed);
    // Only once the owner heard of the success (a folder notes its finished child): a process
    // killed in between finds either the record or the note, never neither.
    clearUploadResumeData();
    finish();
}

void AFSingleThreadUploadOperation::handleUploadError(const platform::Error &error)
{
    m_isUploadingSegment = false;
    const QFileInfo info(m_task->localPath());
    qCWarning(lcUploadOperation).noquote()
        << QStringLiteral("[上传失败] file=%1, path=%2, size=%3, error=%4 %5, segment=%6/%7, transferred=%8 bytes, exists=%9")
               .arg(m_task->taskName(), m_task->localPath(), QString::number(m_task->totalSize()), QString::number(error.code),
                    error.localizedDescription, QString::number(m_currentSegment), QString::number(m_totalSegments),
                    QString::number(m_transferredBytes), info.exists() ? QStringLiteral("yes") : QStringLiteral("no"))
        << QStringLiteral("sizeOnDisk=%1").arg(info.exists() ? info.size() : 0);
    const std::optional<QVariantMap> conflict = partConflictUserInfo(error, m_currentSegment);
    if (!conflict) {
        cleanupFileHandle();
        m_task->setError(error);
        m_task->setStatus(AFTransferTask::Failed);
        reportStatus(AFTransferTask::Failed, error);
        finish();
        return;
    }
    m_needsRevalidation = true;
    pauseOperation();
    reportStatus(AFTransferTask::Failed, platform::Error(AFUploadStateErrorDomain, AFUploadStateErrorPartConflict, QString(), *conflict));
}

std::optional<QVariantMap> AFSingleThreadUploadOperation::partConflictUserInfo(const platform::Error &error,
                                                                             qint64 currentSegment)
{
    const bool conflict = error.code == 409 || error.localizedDescription.contains(QLatin1String("409"))
                          || error.localizedDescription.contains(QLatin1String("PartAlreadyExist"));
    if (!conflict)
        return std::nullopt;
    QVariantMap info{{QStringLiteral("needsRevalidation"), true}};
    QString reason = QStringLiteral("NeedETagVerification");
    const QString reply = error.userInfo.value(QStringLiteral("OSSErrorResponse")).toString();
    static const QRegularExpression partNumber(QStringLiteral("<PartNumber>(\\d+)</PartNumber>"));
    const QRegularExpressionMatch match = partNumber.match(reply);
    const qint64 found = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    if (found > 0 && found != currentSegment + 1) {
        reason = QStringLiteral("PartNumberMismatch");
        info.insert(QStringLiteral("expectedPart"), currentSegment + 1);
        info.insert(QStringLiteral("actualPart"), found);
    }
    info.insert(QStringLiteral("reason"), reason);
    return info;
}

void AFSingleThreadUploadOperation::didCancel()
{
    auto me = self();
    onMain([me] { me->handleCancel(); });
}

void AFSingleThreadUploadOperation::handleCancel()
{
    if (m_cancelReported || !m_operationExecuting || m_operationFinished)
        return;
    m_cancelReported = true;
    cleanupFileHandle();
    m_task->setStatus(AFTransferTask::Cancelled);
    reportStatus(AFTransferTask::Cancelled);
    finish();
}

void AFSingleThreadUploadOperation::finish()
{
    if (m_finishCalled)
        return;
    m_finishCalled = true;
    m_operationExecuting = false;
    m_operationFinished = true;
    completeOperation();
}
