// The frame of the download operation: construction, the URL session, paths, headers, progress,
// pausing, cancelling and finishing.
#include "transfer/AFMultiThreadDownloadOperation.h"

#include "app/AFDataCenter.h"
#include "model/AFLoginCookie.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "transfer/AFDownloadPrefixHasher.h"
#include "transfer/AFDownloadSessionBridge.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferLogging.h"
#include "transfer/AFTransferManager.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Takes the place of a speed when finishWithError reports. postProgress recognises it by exact
// comparison, so both have to use this constant.
constexpr double kFailureSignal = -999.0;
// The pause stopAndFinish makes between suspending the segments and taking stock of their
// progress.
constexpr auto kStopSettleTime = std::chrono::milliseconds(50);
// The longest a stop waits for a single stream's resume data; after that it goes on without it.
constexpr auto kResumeDataWait = std::chrono::seconds(5);
constexpr double kSpeedWindowSeconds = 2.0;

// Never destroyed: an operation whose last reference a worker drops while the process exits
// still takes its path out.
std::mutex &activeTempPathsMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

// Temporary paths claimed by the operations of this process. Read or change it only with
// activeTempPathsMutex held.
QSet<QString> &activeTempPaths()
{
    static auto *paths = new QSet<QString>;
    return *paths;
}

// Fills in only the folders left empty, so a caller can set one and take the default for the
// other.
AFDownloadResumeFolders defaultResumeFolders(AFDownloadResumeFolders folders)
{
    if (folders.transferResumeFolder.isEmpty())
        folders.transferResumeFolder = AFTransferConfig::sharedConfig()->resumeDataDirectory();
    if (folders.folderResumeFolder.isEmpty())
        folders.folderResumeFolder = AFTransferConfig::supportFolder() + QStringLiteral("/FolderDownloadResumeData");
    return folders;
}

} // namespace

AFMultiThreadDownloadOperation::AFMultiThreadDownloadOperation(AFTransferTaskPtr task, qint64 threadCount)
    : AFMultiThreadDownloadOperation(std::move(task), threadCount, Options())
{
}

AFMultiThreadDownloadOperation::AFMultiThreadDownloadOperation(AFTransferTaskPtr task, qint64 threadCount,
                                                               Options options)
    : m_task(std::move(task)), m_threadCount(threadCount), m_options(std::move(options)),
      m_lastUpdateTime(QDateTime::currentDateTimeUtc()), m_rateGuard(m_options.minimumRate, m_options.minimumRateWindow)
{
    m_options.resumeFolders = defaultResumeFolders(m_options.resumeFolders);
    setName(m_task ? m_task->taskID() : QString());
    // Only ranges have progress of their own to write at quit: a single stream's is its partial
    // file, named by the resume data written while it runs.
    if (m_threadCount >= 2) {
        // The block holds a bare this, so the observer has to be removed before the object goes;
        // finish() and the destructor both see to that.
        m_forceStateObserver = platform::NotificationCenter::defaultCenter().addObserver(
            AFForceStateAllDownloadTasks, nullptr, nullptr, [this](const platform::Notification &) { forceStateTasks(); });
    }
}

AFMultiThreadDownloadOperation::~AFMultiThreadDownloadOperation()
{
    // Zero when finish() has already removed the observer, so this serves an operation that did
    // not get that far.
    if (m_forceStateObserver)
        platform::NotificationCenter::defaultCenter().removeObserver(m_forceStateObserver);
    cleanupNetworkResources();
    cleanupSharedFileHandle();
    if (!m_cachedTemporaryFilePath.isEmpty()) {
        std::lock_guard<std::mutex> lock(activeTempPathsMutex());
        activeTempPaths().remove(m_cachedTemporaryFilePath);
    }
}

platform::OptionalError AFMultiThreadDownloadOperation::error() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_error;
}

// The block and its thread flag change under one lock, so postProgress reads a matching pair.
// Reports made off the main thread are handed to it and may be merged, so the block can miss
// intermediate values.
void AFMultiThreadDownloadOperation::setProgressBlock(ProgressBlock block)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_progressBlock = std::move(block);
    m_progressOnReportingThread = false;
}

// The block runs on whichever thread reports, once for each report and without merging, so it has
// to cope with being called from different threads.
void AFMultiThreadDownloadOperation::setProgressBlockOnReportingThread(ProgressBlock block)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_progressBlock = std::move(block);
    m_progressOnReportingThread = true;
}

bool AFMultiThreadDownloadOperation::isStopped() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_done || isCancelled();
}

// ---- paths and requests ------------------------------------------------------------------------

QString AFMultiThreadDownloadOperation::finalFilePath() const
{
    return m_task->localPath();
}

std::optional<QString> AFMultiThreadDownloadOperation::plainTemporaryFilePath(const QString &destination)
{
    // The local path is outside input (the saved task list): its name must be one safe component.
    const QFileInfo local(destination);
    // The suffix goes behind the whole file name: movie.mkv becomes movie.mkv.downloading in the
    // same folder.
    return platform::safePathInFolder(local.absolutePath(), local.fileName() + QStringLiteral(".downloading"));
}

// Chooses the path on the first call and keeps it, so that the whole run writes to one file. An
// empty string means the destination gave no usable path; nothing is claimed or remembered then.
QString AFMultiThreadDownloadOperation::temporaryFilePath()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_cachedTemporaryFilePath.isEmpty())
        return m_cachedTemporaryFilePath;
    const QFileInfo local(finalFilePath());
    const auto plain = plainTemporaryFilePath(local.filePath());
    if (!plain)
        return QString();
    QString path = *plain;
    // Looking up and inserting happen under one lock, so two operations with the same destination
    // cannot both claim the plain path. This lock is taken after m_mutex, here and in finish();
    // keep that order.
    std::lock_guard<std::mutex> claims(activeTempPathsMutex());
    if (activeTempPaths().contains(path)) {
        // Another operation holds the plain path, so this one adds its task identifier and the
        // time: movie.mkv with task T1 becomes movie.mkv.T1_<time>.downloading.
        QString taskID = m_task->taskID();
        // The identifier becomes part of a file name, so one that is empty or not a valid name
        // component is replaced by a random one.
        if (taskID.isEmpty() || !platform::isSafeFileName(taskID))
            taskID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        path = QStringLiteral("%1.%2_%3.downloading")
                   .arg(local.absoluteFilePath(), taskID)
                   .arg(QString::number(QDateTime::currentMSecsSinceEpoch() * 1000));
    }
    activeTempPaths().insert(path);
    m_cachedTemporaryFilePath = path;
    return path;
}

// Plain http is raised to https for hosts of the service's domains, except for an origin that was
// configured as it stands. Other addresses are returned unchanged.
QUrl AFMultiThreadDownloadOperation::requestURL() const
{
    QUrl url(m_task->remoteURL());
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        && AFServiceHosts::isServiceDomainHost(url.host()) && !AFServiceHosts::isConfiguredServiceOrigin(url)) {
        url.setScheme(QStringLiteral("https"));
        // An explicit port 80 belongs to http; -1 removes it so that https uses its own default
        // port. Any other explicit port stays.
        if (url.port() == 80)
            url.setPort(-1);
    }
    return url;
}

platform::HTTPHeaders AFMultiThreadDownloadOperation::requestHeaders(const QUrl &url) const
{
    platform::HTTPHeaders headers;
    headers.set(QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent());
    // Ranges are counted in the file's own bytes.
    headers.set(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
    QStringList cookies;
    // The login cookie depends on the URL, so a download from a host that does not accept it goes
    // out without it. A user without an identifier adds none either.
    if (AFServiceHosts::acceptsLoginCookie(url)) {
        const auto user = AFDataCenter::sharedDataCenter()->currentUser();
        if (user && user->userID().isValid() && !user->userID().toString().isEmpty()) {
            const QString login = AFLoginCookieHeader(user);
            if (!login.isEmpty())
                cookies.append(login);
        }
    }
    QList<platform::HTTPCookie> matching;
    // The task's own cookies are filtered one by one against this URL, so the headers have to be
    // built anew for a different URL.
    for (const platform::HTTPCookie &cookie : m_task->downloadCookies()) {
        if (cookie.matches(url))
            matching.append(cookie);
    }
    if (!matching.isEmpty())
        cookies.append(QString::fromUtf8(platform::HTTPCookie::requestHeaderValue(matching)));
    // Login and task cookies share one Cookie header; with neither, the header is left out rather
    // than sent empty.
    if (!cookies.isEmpty())
        headers.set(QStringLiteral("Cookie"), cookies.join(QStringLiteral("; ")));
    return headers;
}

std::optional<QString> AFMultiThreadDownloadOperation::resumeFolder() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Looked up on first use, then kept, so the resume data of one run stays in one folder.
    if (!m_resumeFolder)
        m_resumeFolder = AFDownloadResumeFile::directoryForTask(m_options.resumeFolders, m_task->taskID());
    return *m_resumeFolder;
}

QString AFMultiThreadDownloadOperation::getOrCreateTaskDirectory() const
{
    const auto folder = resumeFolder();
    if (!folder)
        return QString();
    // mkpath accepts a folder that exists already, so this can be called before each write.
    QDir().mkpath(*folder);
    return *folder;
}

// ---- running -----------------------------------------------------------------------------------

void AFMultiThreadDownloadOperation::setupURLSession()
{
    // shared_from_this needs a shared_ptr that already owns the operation, so the bridge is made
    // here, called from main(), and not in the constructor.
    m_bridge = std::make_shared<AFDownloadSessionBridge>(
        std::static_pointer_cast<AFMultiThreadDownloadOperation>(shared_from_this()));
    const auto &shared = m_options.sharedSession;
    // The idle timeout belongs to the session, so the shared one serves only a single stream that
    // wants the same value. Setting m_sharedSession also tells cleanupNetworkResources to leave
    // that session open.
    if (m_threadCount < 2 && shared && shared->idleTimeout() == m_options.idleTimeout) {
        m_sharedSession = shared;
        m_urlSession = shared->session();
        return;
    }
    // Passes twice the thread count, with at least one thread assumed: 4 threads give 8, and 0 or
    // 1 gives 2.
    m_urlSession = makeDownloadSession(m_options.idleTimeout, int(qMax<qint64>(1, m_threadCount) * 2), m_bridge);
}

void AFMultiThreadDownloadOperation::main()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // An operation stopped before its turn ends here without touching the task's status or
        // opening a session.
        if (m_done || isCancelled()) {
            m_done = true;
            platform::Operation::finish();
            return;
        }
        // Read later by finish(), to choose between finishing and cancelling the base operation,
        // and by stopAndFinish, to decide whether there is segment progress to write.
        m_started = true;
        m_task->setStatus(AFTransferTask::Running);
        m_task->setError(std::nullopt);
        setupURLSession();
    }
    // The transfer starts after the lock is released; a stop can come in between, so the start
    // methods cannot take a running operation for granted.
    if (m_threadCount < 2)
        startSingleThreadDownload();
    else
        startMultiThreadDownload();
}

// Delivers a report in one of three ways: directly, as a main-queue call of its own for a failure,
// or merged with reports still waiting there. The block is copied first so that it runs without
// the lock taken here.
void AFMultiThreadDownloadOperation::postProgress(qint64 transferred, qint64 total, double speed)
{
    ProgressBlock block;
    bool here = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        block = m_progressBlock;
        here = m_progressOnReportingThread;
    }
    if (!block)
        return;
    // On the main thread already (verification reports): at once, so that a report is never
    // overtaken by the end of the check it belongs to. A receiver that takes its reports where
    // they are made costs no hand-off to the main queue.
    if (here || platform::isMainThread()) {
        block(transferred, total, speed);
        return;
    }
    // A failure gets its own call, since in the shared slot a later report could overwrite it.
    if (speed == kFailureSignal) {
        platform::runOnMain([block, transferred, total, speed] { block(transferred, total, speed); });
        return;
    }
    // The queued call holds this shared slot and the block but not the operation, so it can still
    // run after the operation is gone.
    const std::shared_ptr<PendingProgress> pending = m_pendingProgress;
    {
        std::lock_guard<std::mutex> lock(pending->mutex);
        const bool posted = pending->posted;
        pending->transferred = transferred;
        pending->total = total;
        pending->speed = speed;
        pending->posted = true;
        // A call is already queued and will read the newest numbers: reports of 10, 20 and 30
        // bytes made before it runs reach the block once, as 30.
        if (posted)
            return;
    }
    platform::runOnMain([pending, block] {
        qint64 transferred = 0;
        qint64 total = 0;
        double speed = 0;
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            // The flag is cleared under the same lock that reads the values, so a report made
            // after this queues a new call instead of being lost.
            pending->posted = false;
            transferred = pending->transferred;
            total = pending->total;
            speed = pending->speed;
        }
        block(transferred, total, speed);
    });
}

double AFMultiThreadDownloadOperation::advanceSpeedWindow(qint64 bytesSoFar)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double elapsed = double(m_lastUpdateTime.msecsTo(now)) / 1000.0;
    // The speed is recomputed only once the window is full; until then the last value is returned.
    // 6 MB gained in 3 seconds give 2 MB per second, and the next window starts from there.
    if (elapsed >= kSpeedWindowSeconds) {
        m_currentSpeed = double(bytesSoFar - m_lastReceivedSize) / elapsed;
        m_lastReceivedSize = bytesSoFar;
        m_lastUpdateTime = now;
    }
    return m_currentSpeed;
}

// Stops every request and writes the progress reached, then sets `newStatus` (when not negative)
// and finishes. The single stream's resume data is awaited without the operation's lock, since
// the session's events that produce it take that lock too.
void AFMultiThreadDownloadOperation::stopAndFinish(qint64 newStatus, const platform::OptionalError &error)
{
    platform::URLSessionDownloadTaskPtr single;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // m_stopping lets one caller through; a second stop returns at once while the first may
        // still be waiting for resume data.
        if (m_done || m_stopping)
            return;
        m_stopping = true;
        single = m_downloadTask;
    }
    if (single)
        keepSingleStreamResumeData(single);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The operation may have ended during the wait, when the lock was not held.
    if (m_done)
        return;
    if (m_threadCount >= 2 && m_started) {
        {
            std::lock_guard<std::mutex> progress(m_progressMutex);
            // Set together with the suspends under m_progressMutex, which is taken inside m_mutex;
            // finishWithError nests them the same way.
            m_transfersStopped = true;
            for (const AFDownloadSegmentPtr &segment : m_segments) {
                if (segment->dataTask)
                    segment->dataTask->suspend();
            }
        }
        // Sleeps with m_progressMutex released, so a thread waiting for it can get through before
        // the progress is counted.
        std::this_thread::sleep_for(kStopSettleTime);
        synchronizeDownloadProgress();
        logDetailedBreakpointInfo();
        // Comes after synchronizeDownloadProgress so that the saved data holds the counts just
        // taken.
        saveMultiThreadResumeData();
    }
    // The status has to be set before finish(), which reads it to decide whether a cancelled task
    // becomes paused.
    if (newStatus >= 0)
        m_task->setStatus(newStatus);
    // An error recorded earlier is kept; the stop does not replace it.
    if (error && !m_error)
        m_error = error;
    finish();
}

void AFMultiThreadDownloadOperation::keepSingleStreamResumeData(const platform::URLSessionDownloadTaskPtr &single)
{
    // The callback shares ownership of the promise, so it can still set the value after the wait
    // has timed out and this method has returned.
    auto promise = std::make_shared<std::promise<QByteArray>>();
    std::future<QByteArray> resumeData = promise->get_future();
    single->cancelByProducingResumeData([promise](const QByteArray &data) { promise->set_value(data); });
    if (resumeData.wait_for(kResumeDataWait) == std::future_status::ready) {
        const QByteArray data = resumeData.get();
        // Empty data means the stream cannot be resumed from here, so nothing is written.
        if (!data.isEmpty())
            saveNativeResumeData(data);
    }
}

// Says whether the transfer was given up for its speed. The first true only queues the ending,
// which runs later on the global queue; further calls repeat the answer without queuing another.
bool AFMultiThreadDownloadOperation::failIfTooSlow(qint64 bytesThisRun)
{
    if (m_tooSlow || m_transfersStopped)
        return m_tooSlow;
    // A steady clock, so setting the system time does not look like a stall.
    const double now = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count()) / 1000.0;
    if (!m_rateGuard.isTooSlow(bytesThisRun, now))
        return false;
    m_tooSlow = true;
    qCWarning(lcTransfer).noquote() << QStringLiteral("[下载] %1 速度持续低于%2 B/s达%3秒，按超时处理")
                                           .arg(m_task->taskName())
                                           .arg(m_options.minimumRate)
                                           .arg(m_options.minimumRateWindow);
    const platform::Error timedOut(platform::kURLErrorDomain, platform::URLErrorTimedOut, QStringLiteral("请求超时。"));
    // Held weakly so that the queued block does not keep a released operation alive.
    std::weak_ptr<AFMultiThreadDownloadOperation> weak =
        std::static_pointer_cast<AFMultiThreadDownloadOperation>(shared_from_this());
    // Off the delegate queue: the one stream's resume data is handed over there.
    platform::DispatchQueue::global()->async([weak, timedOut] {
        const auto self = weak.lock();
        if (!self)
            return;
        platform::URLSessionDownloadTaskPtr single;
        {
            std::lock_guard<std::recursive_mutex> lock(self->m_mutex);
            // A stop already under way decides the outcome. Once m_stopping is set below, a later
            // pause or cancel returns early from stopAndFinish and the timeout decides instead.
            if (self->m_done || self->m_stopping)
                return;
            // The cancelled request's own end must not finish the operation as paused first.
            self->m_stopping = true;
            single = self->m_downloadTask;
        }
        if (single)
            self->keepSingleStreamResumeData(single);
        self->finishWithError(timedOut, Disposal::KeepForRetry);
    });
    return true;
}

void AFMultiThreadDownloadOperation::pauseOperation()
{
    if (!isStopped())
        stopAndFinish(AFTransferTask::Paused, std::nullopt);
}

// Ends the operation just as a pause does, but leaves the task Waiting instead of Paused.
void AFMultiThreadDownloadOperation::suspendForScheduling()
{
    if (!isStopped())
        stopAndFinish(AFTransferTask::Waiting, std::nullopt);
}

void AFMultiThreadDownloadOperation::resumeOperation()
{
    // A paused or suspended operation has finished: the manager continues the task with a new
    // operation. Nothing is left to resume in this one.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_done || isCancelled())
        return;
}

void AFMultiThreadDownloadOperation::cancel()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // A repeated cancel only reaches the base class; the stop itself runs once.
        if (m_done || m_isCancelling) {
            platform::Operation::cancel();
            return;
        }
        m_isCancelling = true;
    }
    // Has to come before stopAndFinish, because finish() asks isCancelled() when it settles the
    // task's status.
    platform::Operation::cancel();
    // finish() marks the task paused unless it completed or failed.
    stopAndFinish(-1, platform::Error(platform::kURLErrorDomain, platform::URLErrorCancelled, QStringLiteral("下载已暂停")));
}

void AFMultiThreadDownloadOperation::forceStateTasks()
{
    // Writes the ranges' progress without stopping them, so the download goes on if the process
    // does.
    if (m_threadCount < 2)
        return;
    synchronizeDownloadProgress();
    // With nothing received, no state is written and what was saved before stays as it is.
    if (m_totalDownloadedBytes.load() > 0) {
        m_task->setTransferredSize(m_totalDownloadedBytes.load());
        saveMultiThreadResumeData();
    }
}

// ---- ending ------------------------------------------------------------------------------------

void AFMultiThreadDownloadOperation::cleanupNetworkResources()
{
    platform::URLSessionPtr session;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_downloadTask)
            m_downloadTask->cancel();
        m_downloadTask.reset();
        // Moved out of the member, so a second call, as from the destructor after finish(), finds
        // no session to invalidate.
        session = std::move(m_urlSession);
    }
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        m_transfersStopped = true;
        for (const AFDownloadSegmentPtr &segment : m_segments) {
            if (segment->dataTask)
                segment->dataTask->cancel();
            segment->dataTask.reset();
        }
    }
    // A shared session goes on serving others: only this download's request was cancelled.
    if (session && !m_sharedSession)
        session->invalidateAndCancel();
}

void AFMultiThreadDownloadOperation::finish()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Several paths can end the operation; the first one through does the clean-up and the others
    // return here.
    if (m_done)
        return;
    m_done = true;
    if (!m_cachedTemporaryFilePath.isEmpty()) {
        std::lock_guard<std::mutex> claims(activeTempPathsMutex());
        activeTempPaths().remove(m_cachedTemporaryFilePath);
    }
    const qint64 status = m_task->status();
    // A running or waiting task that was cancelled becomes Paused, while one that failed or
    // completed keeps its status.
    if (isCancelled() && status != AFTransferTask::Failed && status != AFTransferTask::Completed
        && status != AFTransferTask::Paused)
        m_task->setStatus(AFTransferTask::Paused);
    // Requests are cancelled and marked as stopped before the file handle they write through is
    // closed.
    cleanupNetworkResources();
    cleanupSharedFileHandle();
    stopPrefixHasher();
    if (m_forceStateObserver)
        platform::NotificationCenter::defaultCenter().removeObserver(m_forceStateObserver);
    // Zero tells the destructor that there is nothing left to remove.
    m_forceStateObserver = 0;
    if (m_started)
        platform::Operation::finish();
    else
        platform::Operation::cancel(); // never started: its queue drops it
}

// Records the failure on the operation and the task, then either discards all that was received or
// keeps it for a retry. Discard is for data a later run should not continue from, as it removes
// the partial file, the resume data and the segments.
void AFMultiThreadDownloadOperation::finishWithError(const platform::Error &error, Disposal disposal)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_done)
        return;
    qCWarning(lcTransfer).noquote() << QStringLiteral("[下载] %1 失败: %2 (%3 %4)")
                                           .arg(m_task->taskName(), error.localizedDescription, error.domain)
                                           .arg(error.code);
    {
        std::lock_guard<std::mutex> progress(m_progressMutex);
        m_transfersStopped = true;
    }
    m_error = error;
    m_task->setStatus(AFTransferTask::Failed);
    m_task->setError(error);
    // Closed before the temporary file is removed, since some platforms refuse to delete an open
    // file.
    cleanupSharedFileHandle();
    if (disposal == Disposal::Discard) {
        cleanupTemporaryFile();
        clearMultiThreadResumeData();
        clearNativeResumeData();
        std::lock_guard<std::mutex> progress(m_progressMutex);
        m_segments.clear();
    } else if (m_threadCount >= 2) {
        // Only ranges are saved here; a single stream's resume data has to be written before this
        // call, as failIfTooSlow does.
        synchronizeDownloadProgress();
        if (m_totalDownloadedBytes.load() > 0)
            saveMultiThreadResumeData();
    }
    // Sent after the status and error are set, so the receiver finds the task already failed. A
    // receiver called directly runs with m_mutex held by this thread.
    postProgress(m_task->transferredSize(), m_task->totalSize(), kFailureSignal);
    finish();
}

// Returns copies made under the progress lock, so a caller can read them while the transfer goes
// on. The request is taken out of each copy, which keeps callers from reaching it or prolonging
// its life.
QList<AFDownloadSegment> AFMultiThreadDownloadOperation::segments() const
{
    std::lock_guard<std::mutex> lock(m_progressMutex);
    QList<AFDownloadSegment> copy;
    for (const AFDownloadSegmentPtr &segment : m_segments) {
        AFDownloadSegment plain = *segment;
        plain.dataTask.reset();
        copy.append(plain);
    }
    return copy;
}
