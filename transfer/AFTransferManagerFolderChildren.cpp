// One child file of a folder download: its address, the SHA-1 gate, the refresh from the reply,
// its operation on the folder's queue, and its completion, failure and progress.
//
//   scheduler admits → startActualChildFileDownload (folder paused/cancelled → pause report)
//     → address reply ─ error / no address ─────────────→ failed
//                     ─ SHA-1 held by another child ────→ listed, waiting (delay report)
//                     ─ unsafe id or name ──────────────→ failed, nothing written
//                     ─ size 0 ─────────────────────────→ new empty file → completed
//                     └ operation "<folder>_child_<id>" on "com.halvern.folder.<folder>"
//                          → completed | failed | paused (reported to the scheduler)
// A completed or failed child frees its SHA-1 and starts the first child that waited for it.
#include "transfer/AFTransferManagerFolder_p.h"

#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "transfer/AFDownloadPlacement.h"
#include "transfer/AFDownloadResumeFile.h"
#include "transfer/AFTransferLogging.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <thread>
#include <vector>

using namespace transfer_folder;

namespace {

inline const QString kManagerErrorDomain = QStringLiteral("AFTransferManager");
enum ManagerErrorCode : int { AFTransferManagerErrorChildSetup = -1 };
constexpr qint64 kCleanupEvery = 10;
// Children whose addresses are asked ahead of their start, per folder: four times as many as run
// at once, so that a slot that frees finds the next address there even when the service is slow
// to answer under the load of a large folder.
constexpr qsizetype kAddressesAhead = 20;
// The asks are topped up once no more than this many are left unclaimed.
constexpr qsizetype kAddressesRefill = 12;

platform::Error pauseError(const QString &text) { return platform::Error(platform::kURLErrorDomain, platform::URLErrorCancelled, text); }

bool isStopped(const AFTransferTaskPtr &folder)
{
    const qint64 status = folder->status();
    return status == AFTransferTask::Paused || status == AFTransferTask::Cancelled;
}

// A name from the service as it may stand in a message or a log line: control characters shown
// as escapes.
QString printable(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

platform::Error unsafeChildError(const QString &what)
{
    return platform::Error(AFTransferErrorDomain, AFTransferErrorUnsafeChildPath,
                           QStringLiteral("子文件路径不安全: %1").arg(printable(what)));
}


// An error as a plain map (domain, code, description), so that it survives the task archive.
QVariantMap errorValue(const platform::Error &error)
{
    return {{QStringLiteral("domain"), error.domain},
            {QStringLiteral("code"), error.code},
            {QStringLiteral("description"), error.localizedDescription}};
}

// Creates the parent folder of a checked child path.
platform::OptionalError makeParentFolder(const QString &path)
{
    const QString parent = QFileInfo(path).absolutePath();
    struct stat st {};
    if ((::stat(QFile::encodeName(parent).constData(), &st) == 0 && S_ISDIR(st.st_mode)) || QDir().mkpath(parent))
        return std::nullopt;
    return platform::Error(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                           QStringLiteral("无法创建文件夹: %1").arg(parent));
}

} // namespace

void AFTransferManager::keepOwnResumeData(AFTransferTask &childTask, const QString &fileID, const QString &folderTaskID,
                                          quint64 run) const
{
    // The children of one folder share the folder's resume folder; a one-stream download names its
    // resume data by that folder alone. Each child gets a folder of its own inside it, so that one
    // child's resume data (and the partial file it names) is never taken for another's. The
    // folder is made when resume data is first written: most children end before that. The shared
    // folder is looked up once a run (each child's operation checks it again before any use); the
    // child's own folder inside it, for each child.
    const QString key = AFDownloadResumeFile::directoryKey(childTask.taskID());
    std::optional<QString> folder;
    if (const auto known = m_folders->resumeFolder(folderTaskID, run, key)) {
        folder = *known;
    } else {
        folder = AFDownloadResumeFile::directoryForTask({transferResumeDataFolder(), folderResumeDataFolder()},
                                                        childTask.taskID());
        m_folders->keepResumeFolder(folderTaskID, run, key, folder);
    }
    const auto own = folder ? platform::safePathInFolder(*folder, fileID) : std::nullopt;
    if (own)
        childTask.setResumeDataPath(AFDownloadResumeFile::nativeResumePath(*own));
}

// ---- starting a child --------------------------------------------------------------------------

void AFTransferManager::startActualChildFileDownload(const AFFileNodePtr &child, const AFTransferTaskPtr &folder)
{
    if (!child)
        return;
    if (!folder || isStopped(folder)) {
        m_folderScheduler->childFileDidPauseWithError(child, pauseError(QStringLiteral("文件夹任务已暂停，跳过下载")), folder);
        return;
    }
    // The identifier names the child's operation and its resume file: it must be one safe name.
    if (!platform::isSafeFileName(child->fileID())) {
        childFileDownloadFailed(child, unsafeChildError(child->fileID()), folder);
        return;
    }
    platform::OptionalError pathError;
    const std::optional<QString> localPath = folder->localPathForChildFile(child, &pathError);
    if (!localPath) {
        childFileDownloadFailed(child, pathError.value_or(unsafeChildError(child->fileName())), folder);
        return;
    }
    // A child that waits for its SHA-1 and is admitted again keeps its place in the list instead
    // of asking for an address it could not use: the release starts it.
    const QString sha1 = child->sha1();
    if (!sha1.isEmpty() && m_folders->sha1Gate.isHeld(sha1)
        && m_folders->sha1Gate.isListed(sha1, child->fileID(), folder->taskID()))
        return;
    std::shared_ptr<AFTransferManager> self = shared_from_this();
    const quint64 run = m_folders->run(folder->taskID());
    // The address asked ahead, when the scheduler announced this child and it is fresh.
    const bool askedAhead = m_folders->addresses.claim(
        folder->taskID(), child->fileID(), run, QDateTime::currentMSecsSinceEpoch(),
        [self, child, folder, run](const AFChildAddressPrefetch::Reply &reply) {
            self->childAddressArrived(child, folder, run, reply.fileID, reply.url, reply.cookies, reply.fileName, reply.error);
        });
    if (askedAhead)
        return;
    AFFileOperationManager::sharedManager()->getFileDownloadURL(
        child, [self, child, folder, run](const QString &fileID, const QString &url, const QList<platform::HTTPCookie> &cookies,
                                          const QVariant &fileName, const platform::OptionalError &error) {
            self->childAddressArrived(child, folder, run, fileID, url, cookies, fileName.toString(), error);
        });
}

void AFTransferManager::folderSchedulerWillStartChildFiles(AFFolderDownloadScheduler *, const AFFileNodeList &children,
                                                           const AFTransferTaskPtr &folder)
{
    if (!folder || isStopped(folder))
        return;
    const QString folderID = folder->taskID();
    // Topped up in batches: one hand-off to the request queue asks for several children, instead
    // of one for each child that an admission moves up the list.
    qsizetype unclaimed = m_folders->addresses.unclaimedCount(folderID);
    if (unclaimed > kAddressesRefill)
        return;
    const quint64 run = m_folders->run(folderID);
    std::vector<std::pair<AFFileNodePtr, QString>> asked; // child, its identifier now
    for (const AFFileNodePtr &child : children) {
        if (unclaimed >= kAddressesAhead)
            break;
        // Only what the child's own start would ask: a child that would fail before asking, or
        // waits for its SHA-1, is left to its start.
        if (!child || child->pickCode().isEmpty() || !platform::isSafeFileName(child->fileID()))
            continue;
        const QString sha1 = child->sha1();
        if (!sha1.isEmpty() && m_folders->sha1Gate.isHeld(sha1))
            continue;
        if (!m_folders->addresses.beginAsking(folderID, child->fileID(), run, QDateTime::currentMSecsSinceEpoch()))
            continue;
        asked.emplace_back(child, child->fileID());
        ++unclaimed;
    }
    if (asked.empty())
        return;
    // Built, encoded and sent off the main queue: that was the largest part of the main queue's
    // work per child. Each answer is handed over on the main queue, where a start that waits for
    // it continues.
    std::weak_ptr<AFTransferManager> weak = weak_from_this();
    m_folders->addressRequests->async([weak, asked = std::move(asked), folderID, run] {
        for (const auto &entry : asked) {
            // Named copies: a lambda cannot capture a structured binding before C++20.
            const AFFileNodePtr &child = entry.first;
            const QString fileID = entry.second;
            AFFileOperationManager::sharedManager()->getFileDownloadURL(
                child, [weak, folderID, fileID, run](const QString &replyFileID, const QString &url,
                                                     const QList<platform::HTTPCookie> &cookies, const QVariant &fileName,
                                                     const platform::OptionalError &error) {
                    auto answer = [weak, folderID, fileID, run,
                                   reply = AFChildAddressPrefetch::Reply{replyFileID, url, cookies, fileName.toString(), error}] {
                        if (auto self = weak.lock())
                            self->m_folders->addresses.answer(folderID, fileID, run, reply);
                    };
                    // A reply comes on the main queue; a request refused before it was sent, here.
                    if (platform::isMainThread())
                        answer();
                    else
                        platform::runOnMain(std::move(answer));
                });
        }
    });
}

void AFTransferManager::childAddressArrived(const AFFileNodePtr &child, const AFTransferTaskPtr &folder, quint64 run,
                                            const QString &replyFileID, const QString &downloadURL,
                                            const QList<platform::HTTPCookie> &cookies, const QString &replyFileName,
                                            const platform::OptionalError &error)
{
    // The folder's identifier is read once: each read takes the folder's lock, which the scheduler
    // holds while it works on the folder.
    const QString folderID = folder->taskID();
    // Asked in a run that has ended (the folder was paused and has started again): the child was
    // parked by that pause and the new run asks for it anew.
    if (run != m_folders->run(folderID) && !isStopped(folder))
        return;
    // The folder stopped while the address was asked: the child is parked and enters nothing (a
    // SHA-1 held for a stopped folder would keep a twin child in another folder waiting for good).
    if (isStopped(folder)) {
        m_folderScheduler->childFileDidPauseWithError(child, pauseError(QStringLiteral("文件夹任务已暂停，跳过下载")), folder);
        return;
    }
    // The address can reach a child on two roads (its own start, and the start after its twin's
    // release). An answer for a child whose download already runs, or has ended, is dropped: a
    // second download would write the file again beside the first, and a failed second answer
    // would fail a child that is downloading.
    if (hasLiveOperation(childKey(folderID, child->fileID()))
        || folder->childFileStatus().value(child->fileID(), -1).toLongLong() == AFTransferTask::Completed) {
        qCInfo(lcTransfer).noquote() << QStringLiteral("[传输管理器] 子文件已在下载, 忽略重复的下载地址: %1").arg(child->fileName());
        return;
    }
    if (error || downloadURL.isEmpty()) {
        childFileDownloadFailed(child,
                                error.value_or(platform::Error(kManagerErrorDomain, AFTransferManagerErrorChildSetup,
                                                               QStringLiteral("无法获取有效的下载地址"))),
                                folder);
        return;
    }
    const QString sha1 = child->sha1();
    if (!sha1.isEmpty()) {
        const AFFolderSHA1Gate::Entry entry = m_folders->sha1Gate.enter(sha1, child, folderID);
        if (entry != AFFolderSHA1Gate::Entry::Entered) {
            // Another child with this content is downloading: this one waits (the address is dropped).
            folder->updateChildFileStatus(AFTransferTask::Waiting, child->fileID());
            m_folderScheduler->childFileDidDelayForSHA1Conflict(child, true, folder);
            return;
        }
    }
    // The reply's identifier and name are checked before they touch the record.
    const QString newFileID = replyFileID.isEmpty() ? child->fileID() : replyFileID;
    const QString newFileName = replyFileName.isEmpty() ? child->fileName() : replyFileName;
    if (!platform::isSafeFileName(newFileID) || !platform::isSafeFileName(newFileName)) {
        childFileDownloadFailed(child, unsafeChildError(platform::isSafeFileName(newFileID) ? newFileName : newFileID), folder);
        return;
    }
    const QString oldFileID = child->fileID();
    if (newFileID != oldFileID)
        folder->updateChildFileID(oldFileID, newFileID, newFileName);
    child->setFileID(newFileID);
    child->setFileName(newFileName);
    if (newFileID != oldFileID)
        m_folderScheduler->childFileDidChangeIdentifier(oldFileID, newFileID, folder);

    platform::OptionalError pathError;
    const std::optional<QString> localPath = folder->localPathForChildFile(child, &pathError);
    if (!localPath) {
        childFileDownloadFailed(child, pathError.value_or(unsafeChildError(newFileName)), folder);
        return;
    }
    // Its folder is made once the reply has been accepted: a refused child writes nothing.
    if (const platform::OptionalError made = makeParentFolder(*localPath)) {
        childFileDownloadFailed(child, *made, folder);
        return;
    }
    if (child->fileSize() == 0) {
        // Created anew, never over an entry standing there (a hard link to a file elsewhere
        // would otherwise be cut to nothing).
        if (AFDownloadPlacement::createEmptyAtFreeName(*localPath))
            childFileDownloadCompleted(child, folder);
        else
            childFileDownloadFailed(child, platform::Error(kManagerErrorDomain, AFTransferManagerErrorChildSetup,
                                                           QStringLiteral("创建空文件失败")),
                                    folder);
        return;
    }
    AFTransferTaskPtr childTask = AFTransferTask::downloadTaskWithName(newFileName, downloadURL, *localPath, AFTransferTask::File);
    AFDownloadOperationPtr operation;
    if (childTask) {
        childTask->setTaskID(childKey(folderID, newFileID));
        childTask->setTotalSize(child->fileSize());
        childTask->setExpectedSHA1(sha1);
        childTask->setDownloadCookies(cookies);
        keepOwnResumeData(*childTask, newFileID, folderID, run);
        operation = createDownloadOperationForTask(childTask);
    }
    if (!operation) {
        childFileDownloadFailed(child, platform::Error(kManagerErrorDomain, AFTransferManagerErrorChildSetup,
                                                       QStringLiteral("创建下载操作失败")),
                                folder);
        return;
    }
    const QString key = childKey(folderID, newFileID);
    {
        std::lock_guard<std::mutex> lock(m_operationMutex);
        m_operationMap.insert(key, operation);
    }
    std::weak_ptr<AFTransferManager> weakManager = weak_from_this();
    std::weak_ptr<AFFileNode> weakChild = child;
    std::weak_ptr<AFTransferTask> weakFolder = folder;
    // Taken where the download reports it: the throttles and the scheduler are safe on any thread,
    // and most children end before a report is due, so a hop to the main queue would be spent for
    // nothing.
    operation->setProgressBlockOnReportingThread([weakManager, weakChild, weakFolder, key, folderID](qint64 received, qint64 expected,
                                                                                                   double) {
        auto manager = weakManager.lock();
        auto child = weakChild.lock();
        auto folder = weakFolder.lock();
        if (!manager || !child || !folder)
            return;
        manager->forwardChildProgress(child, expected > 0 ? double(received) / double(expected) : 0, folder, key, folderID);
    });
    std::weak_ptr<AFDownloadOperation> weakOperation = operation;
    operation->setCompletionBlock([weakManager, weakChild, weakFolder, weakOperation, key] {
        auto manager = weakManager.lock();
        auto child = weakChild.lock();
        auto folder = weakFolder.lock();
        auto finished = weakOperation.lock();
        if (manager && child && folder && finished)
            manager->childOperationFinished(child, folder, finished, key);
    });
    queueChildOperation(child, folder, operation);
}

void AFTransferManager::queueChildOperation(const AFFileNodePtr &child, const AFTransferTaskPtr &folder,
                                            const AFDownloadOperationPtr &operation)
{
    if (!m_folderScheduler->isRunning()) {
        // Registered and not run: reported paused, so that the child returns to the waiting ones
        // instead of holding its admission for good.
        m_folderScheduler->childFileDidPauseWithError(child, pauseError(QStringLiteral("文件夹任务已暂停")), folder);
        return;
    }
    if (m_operationQueue->isSuspended())
        m_operationQueue->setSuspended(false);
    if (isStopped(folder)) {
        m_folderScheduler->childFileDidPauseWithError(child, pauseError(QStringLiteral("文件夹任务已暂停")), folder);
        return;
    }
    const QString folderID = folder->taskID();
    std::shared_ptr<platform::OperationQueue> queue;
    {
        std::lock_guard<std::mutex> lock(m_folders->queuesMutex);
        queue = m_folders->folderQueues.value(folderID);
    }
    m_folders->childProgressStarts(childKey(folderID, child->fileID()), secondsNow());
    if (queue)
        queue->addOperation(operation);
    else
        m_operationQueue->addOperation(operation);
}

void AFTransferManager::childOperationFinished(const AFFileNodePtr &child, const AFTransferTaskPtr &folder,
                                               const AFDownloadOperationPtr &operation, const QString &key)
{
    // A child stopped by its folder's cancel may have saved its resume data after the folder's
    // resume folder was removed; now that it has finished, that goes too.
    if (folder->status() == AFTransferTask::Cancelled)
        clearFolderDownloadResumeData(folder);
    m_folders->childProgressEnds(key);
    const platform::OptionalError error = operation->error();
    if (operation->task() && operation->task()->status() == AFTransferTask::Paused) {
        takeOperation(key, operation);
        m_folderScheduler->childFileDidPauseWithError(child, std::nullopt, folder);
        return;
    }
    if (error) {
        if (error->code == platform::URLErrorCancelled)
            m_folderScheduler->childFileDidPauseWithError(child, error, folder);
        else
            childFileDownloadFailed(child, *error, folder);
        return;
    }
    takeOperation(key, operation);
    childFileDownloadCompleted(child, folder);
}

// ---- a child's end and progress ----------------------------------------------------------------

void AFTransferManager::releaseChildSHA1(const AFFileNodePtr &child, const AFTransferTaskPtr &folder)
{
    const QString sha1 = child->sha1();
    if (sha1.isEmpty())
        return;
    // The first waiting child whose folder still runs: started at once when the scheduler holds
    // it admitted, otherwise the scheduler admits it again on its own.
    auto released = m_folders->sha1Gate.release(sha1, child, folder->taskID(), [this](const AFFolderSHA1Gate::Waiting &waiting) {
        const AFTransferTaskPtr waitingFolder = taskWithID(waiting.folderTaskID);
        return waitingFolder && !isStopped(waitingFolder);
    });
    if (released)
        startWaitingChild(released->child, released->folderTaskID);
}

void AFTransferManager::startWaitingChild(const AFFileNodePtr &child, const QString &folderTaskID)
{
    const AFTransferTaskPtr folder = taskWithID(folderTaskID);
    if (!folder || isStopped(folder)
        || folder->childFileStatus().value(child->fileID(), -1).toLongLong() != AFTransferTask::Running)
        return;
    onMain([child, folder](const std::shared_ptr<AFTransferManager> &main) {
        main->startActualChildFileDownload(child, folder);
    });
}

void AFTransferManager::forgetChildSHA1s(const AFTransferTaskPtr &folder)
{
    // A child of another folder that the scheduler holds admitted while it waits would otherwise
    // wait for a release that no longer comes.
    const auto runs = [this](const AFFolderSHA1Gate::Waiting &waiting) {
        const AFTransferTaskPtr waitingFolder = taskWithID(waiting.folderTaskID);
        return waitingFolder && !isStopped(waitingFolder);
    };
    for (const QString &sha1 : m_folders->sha1Gate.forgetFolder(folder->taskID())) {
        if (const auto next = m_folders->sha1Gate.nextWaiting(sha1, runs))
            startWaitingChild(next->child, next->folderTaskID);
    }
}

void AFTransferManager::childFileDownloadCompleted(const AFFileNodePtr &child, const AFTransferTaskPtr &folder)
{
    takeOperation(childKey(folder->taskID(), child->fileID()));
    releaseChildSHA1(child, folder);
    if (++m_folders->childFileCompletedCount % kCleanupEvery == 0)
        cleanupCompletedOperations();
    m_folderScheduler->childFileDidComplete(child, folder);
    postTaskUpdated(folder);
}

void AFTransferManager::childFileDownloadFailed(const AFFileNodePtr &child, const platform::Error &error,
                                                const AFTransferTaskPtr &folder)
{
    releaseChildSHA1(child, folder);
    platform::Error reported = error;
    const platform::OptionalError previous = folder->errorForChildFile(child->fileID());
    // A previous report that was itself a retry's is compared by the reason it carried, so that
    // a repeat of one reason is reported as it stands instead of being wrapped again.
    const QString previousReason =
        previous ? previous->userInfo.value(QStringLiteral("retryError")).toMap().value(QStringLiteral("description"),
                                                                                          previous->localizedDescription).toString()
                 : QString();
    if (previous && previousReason != error.localizedDescription) {
        reported = platform::Error(error.domain, error.code,
                                   QStringLiteral("重试失败: %1 (原因: %2)").arg(error.localizedDescription,
                                                                                previous->localizedDescription),
                                   {{QStringLiteral("originalError"), errorValue(*previous)},
                                    {QStringLiteral("retryError"), errorValue(error)}});
    }
    qCWarning(lcTransfer).noquote() << QStringLiteral("[传输管理器] 子文件下载失败: %1 - %2")
                                           .arg(printable(child->fileName()), printable(reported.localizedDescription));
    m_folderScheduler->childFileDidFailWithError(child, reported, folder);
    postTaskUpdated(folder);
}

void AFTransferManager::childFileDownloadProgress(const AFFileNodePtr &child, double progress,
                                                  const AFTransferTaskPtr &folder)
{
    const QString folderID = folder->taskID();
    forwardChildProgress(child, progress, folder, childKey(folderID, child->fileID()), folderID);
}

void AFTransferManager::forwardChildProgress(const AFFileNodePtr &child, double progress, const AFTransferTaskPtr &folder,
                                             const QString &key, const QString &folderID)
{
    if (m_folders->childProgressDue(key, FolderDownloads::kChildProgressForwardInterval, secondsNow()))
        m_folderScheduler->childFileDidUpdateProgress(child, progress, folder);
    if (m_folders->updateDue(m_folders->lastFolderUpdateTimes, folderID, FolderDownloads::kChildProgressInterval, secondsNow()))
        postTaskUpdated(folder);
}

void AFTransferManager::cancelActiveChildFileOperationsForFolderTask(const AFTransferTaskPtr &folder)
{
    if (!folder || folder->itemType() != AFTransferTask::Folder)
        return;
    QSet<QString> active;
    for (const AFFileNodePtr &child : folder->activeChildFiles()) {
        if (child)
            active.insert(child->fileID());
    }
    const QString prefix = childKeyPrefix(folder->taskID());
    QList<QPair<QString, AFDownloadOperationPtr>> collected = liveChildOperations(folder->taskID());
    collected.removeIf([&](const QPair<QString, AFDownloadOperationPtr> &entry) {
        return !active.contains(entry.first.mid(prefix.size()));
    });
    if (collected.isEmpty())
        return;
    for (const auto &entry : std::as_const(collected))
        entry.second->cancel();
    std::weak_ptr<AFTransferManager> weak = weak_from_this();
    platform::DispatchQueue::global()->async([weak, collected, folder, prefix] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto allFinished = [&] {
            for (const auto &entry : collected) {
                if (!entry.second->isFinished())
                    return false;
            }
            return true;
        };
        while (!allFinished() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto self = weak.lock();
        if (!self)
            return;
        self->onTaskQueue([collected, folder, prefix](const std::shared_ptr<AFTransferManager> &manager) {
            for (const auto &entry : collected) {
                manager->takeOperation(entry.first, entry.second);
                folder->updateChildFileStatus(AFTransferTask::Paused, entry.first.mid(prefix.size()));
            }
        });
    });
}
