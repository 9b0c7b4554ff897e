#pragma once

#include "platform/url_session.h"
#include "transfer/AFDownloadOperation.h"
#include "transfer/AFDownloadRateGuard.h"
#include "transfer/AFDownloadResumeFile.h"
#include "transfer/AFDownloadSegment.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>

class AFDownloadPrefixHasher;
class AFDownloadSessionBridge;
class AFSharedDownloadSession;

// Error domains and codes of a download.
inline const QString AFMultiThreadDownloadError = QStringLiteral("AFMultiThreadDownloadError");
inline const QString AFDownloadError = QStringLiteral("AFDownloadError");
enum AFMultiThreadDownloadErrorCode : int {
    AFDownloadErrorInvalidFile = -1,      // size, temporary file, file handle, write
    AFDownloadErrorIncomplete = -2,       // a range or the file is not whole
    AFDownloadErrorHashFailed = -3,       // the SHA-1 could not be computed
    AFDownloadErrorCorrupted = -4,        // SHA-1 mismatch
    AFDownloadErrorRenameFailed = -5,     // the temporary file could not be moved into place
};
// AFDownloadError carries the HTTP status as its code, or this one for a 206 whose
// Content-Range does not answer the range asked for.
inline constexpr int AFDownloadErrorBadContentRange = -1011;

// Downloads one file of a download task to its local path.
//
//   main ──threadCount < 2──→ startSingleThreadDownload (one download task, its partial file
//        │     beside the destination; its resume data written while it runs, so that a killed
//        │     process continues after what the partial file holds)
//        └─threadCount ≥ 2──→ startMultiThreadDownload: preallocate "<local>.downloading"
//              → loadMultiThreadResumeData (only a plan saved for these very bytes)
//              → startDownloadForSegment × n (ranged write tasks: the session checks the reply
//                before a byte is written and writes the range at its offsets)
//              → checkDownloadCompletion (every range full, the file exactly totalSize)
//   → performSHA1Verification (task status 2) → renameAndCompleteDownload → completeDownload (4)
//
// While the bytes arrive, a hasher follows the part of the file that is whole from its start, so
// that the SHA-1 check after the last byte only reads the rest.
//
// Any failure ends in finishWithError: the task fails (5) and the progress block hears -999. A
// transport failure (time-out, reset, 5xx, a local write error) keeps the temporary file and the
// resume file, so a retry continues; a refused reply, a reply that does not fit the range asked
// for, a changed size or a failed verification removes both. Nothing appears under the final name
// before the whole file passed its checks.
//
// pauseOperation, suspendForScheduling and cancel stop every request, save the progress and
// finish the operation; the manager continues the task later with a new operation, which finds
// the temporary file under its plain name again.
//
// Threads: main() on the queue's thread; URL session events on the session's serial delegate
// queue; pause, suspension and cancellation on the caller's thread; progress on the main queue.
// Locks, in this order: the operation's lock, then the progress lock, then the file-write lock.
class AFMultiThreadDownloadOperation : public AFDownloadOperation {
public:
    struct Options {
        // Empty folders: those of AFTransferConfig's resume directory and the support folder.
        AFDownloadResumeFolders resumeFolders;
        // Idle time-out of every request, in seconds: no bytes for this long fails the transfer.
        double idleTimeout = 60;
        // Asked to save the task list every 3 s (across all downloads) and after a plan was restored.
        std::function<void()> saveTasks;
        // Restarts of a range whose request ends cleanly before the range is full.
        int maxShortEndings = 3;
        // Bytes that keep coming slower than this (per second, over the window) fail the
        // transfer as timed out, to be tried again: a trickle never trips the idle time-out.
        qint64 minimumRate = 1024;
        double minimumRateWindow = 60;
        // A one-stream download sends its request through this session, when it has the same idle
        // time-out, instead of a session of its own.
        std::shared_ptr<AFSharedDownloadSession> sharedSession;
    };

    AFMultiThreadDownloadOperation(AFTransferTaskPtr task, qint64 threadCount);
    AFMultiThreadDownloadOperation(AFTransferTaskPtr task, qint64 threadCount, Options options);
    ~AFMultiThreadDownloadOperation() override;

    // ---- AFDownloadOperation ----
    AFTransferTaskPtr task() const override { return m_task; }
    platform::OptionalError error() const override;
    void setProgressBlock(ProgressBlock block) override;
    void setProgressBlockOnReportingThread(ProgressBlock block) override;
    void pauseOperation() override;
    void suspendForScheduling() override;
    void resumeOperation() override;
    void cancel() override;
    qint64 threadCount() const override { return m_threadCount; }

    qint64 totalSize() const { return m_totalSize.load(); }
    qint64 totalDownloadedBytes() const { return m_totalDownloadedBytes.load(); }
    // "<local path>.downloading", or a unique name when a live operation holds that one.
    QString temporaryFilePath();
    // "<destination>.downloading" beside `destination`, the name a download of it writes into
    // first; none when the destination's name is not one safe component.
    static std::optional<QString> plainTemporaryFilePath(const QString &destination);
    // Removes the temporary file this operation wrote into, unless the download completed (a
    // download that is never to continue). Names no new one.
    void discardTemporaryFile();
    QString finalFilePath() const;
    // The headers of every request to `url`: user agent, the login cookie where it may go and the
    // task's download cookies that match the address.
    platform::HTTPHeaders requestHeaders(const QUrl &url) const;
    // The task's address, http upgraded to https for the service's own hosts.
    QUrl requestURL() const;
    // A copy of the segment plan (empty in single-stream mode).
    QList<AFDownloadSegment> segments() const;
    QString getOrCreateTaskDirectory() const;
    // Saved at quit (AFForceStateAllDownloadTasks).
    void forceStateTasks();

    // The download goes on after main() returns, until it finishes itself.
    bool isAsynchronous() const override { return true; }

protected:
    void main() override;
    // A cancel through the base operation (its queue cancelling everything) is the download's own.
    void didCancel() override { cancel(); }

private:
    friend class AFDownloadSessionBridge;
    enum class Disposal { KeepForRetry, Discard };

    // ---- frame (AFMultiThreadDownloadOperation.cpp) ----
    void setupURLSession();
    void postProgress(qint64 transferred, qint64 total, double speed);
    // The speed, recomputed when its 2 s window has passed (under the progress lock).
    double advanceSpeedWindow(qint64 bytesSoFar);
    void finish();
    void finishWithError(const platform::Error &error, Disposal disposal);
    void stopAndFinish(qint64 newStatus, const platform::OptionalError &error);
    // The one stream's resume data, asked of its request as that request is cancelled, and saved.
    void keepSingleStreamResumeData(const platform::URLSessionDownloadTaskPtr &single);
    // Feeds the rate guard with the bytes of this run (under the progress lock); true when the
    // transfer has been too slow for too long, and then fails it once, off the delegate queue.
    bool failIfTooSlow(qint64 bytesThisRun);
    void cleanupNetworkResources();
    bool isStopped() const;

    // The task's resume folder (not made here), or none when its name is not a safe one.
    std::optional<QString> resumeFolder() const;

    // ---- single stream (AFMultiThreadDownloadOperation_single.cpp) ----
    void startSingleThreadDownload();
    // The destination's folder, where the one stream keeps its partial file.
    QString partialFileFolder() const;
    // "<task's resume folder>/native.resumedata" (or the saved path when it lies there).
    QString nativeResumeDataPath() const;
    // The saved resume data when it names a partial file of ours in partialFileFolder().
    std::optional<platform::DownloadResumeInfo> readNativeResumeData(QByteArray *data) const;
    void saveNativeResumeData(const QByteArray &data);
    // Removes the resume data and the partial file it names.
    void clearNativeResumeData();
    void downloadDidWriteData(platform::URLSessionDownloadTask &task, qint64 totalWritten, qint64 expected);
    // Why the body being written must stop now (an encoded reply, more bytes than the file has).
    platform::OptionalError refusalOfBody(platform::URLSessionDownloadTask &task, qint64 written, qint64 expected) const;
    // A reply that carried no HTTP status (not HTTP, or its head could not be read).
    static platform::Error unreadableReply();
    // A reply whose HTTP status refuses the download.
    static platform::Error statusRefusal(int status);
    void downloadDidFinish(platform::URLSessionDownloadTask &task, const QString &location);
    void downloadDidComplete(const platform::OptionalError &error);

    // ---- segments (AFMultiThreadDownloadOperation_segments.cpp) ----
    void startMultiThreadDownload();
    std::optional<platform::Error> createLocalFileWithSize(qint64 size, bool *keptExisting);
    void startSegmentedDownload();
    void resumeSegmentedDownload();
    void startDownloadForSegment(const AFDownloadSegmentPtr &segment);
    AFDownloadSegmentPtr segmentForTask(const platform::URLSessionTask &task) const;
    void dataTaskDidReceiveResponse(platform::URLSessionDataTask &task, const platform::URLResponse &response);
    void dataTaskDidWriteToFile(platform::URLSessionDataTask &task, qint64 totalWritten);
    void dataTaskDidComplete(platform::URLSessionTask &task, const platform::OptionalError &error);
    bool initializeSharedFileHandle();
    void cleanupSharedFileHandle();
    void updateOverallProgress();
    void synchronizeDownloadProgress();
    void checkDownloadCompletion();
    void logDetailedBreakpointInfo() const;
    qint64 getActualTempFileSize();

    // ---- resume files and verification (AFMultiThreadDownloadOperation_finish.cpp) ----
    std::optional<QString> segmentResumeFilePath(bool createFolder = true) const;
    void saveMultiThreadResumeData();
    bool loadMultiThreadResumeData(bool temporaryFileKept);
    void clearMultiThreadResumeData();
    bool verifyDownloadedFile();
    // The hasher that follows the bytes at the start of the file while they arrive.
    void startPrefixHasher(const QString &path, qint64 finalBytes);
    // Segments: tells it how far the file is whole from its start (under the progress lock).
    void advancePrefixHasher();
    void stopPrefixHasher();
    // `received`: the session's hash of the bytes it wrote, when it wrote the whole file, so that
    // the file need not be read back.
    void performSHA1Verification(const std::optional<QString> &received = std::nullopt);
    void hashWholeFile(qint64 total, const QString &expected);
    void sha1Computed(const std::optional<QString> &digest, const platform::OptionalError &error);
    bool renameTemporaryFileToFinal();
    void renameAndCompleteDownload();
    void completeDownload();
    void cleanupTemporaryFile();

    // A file up to this size is checked where its last byte was handled (off the main queue): the
    // hash takes less time than the hand-offs to a hashing worker and back through the main queue.
    static constexpr qint64 kInPlaceCheckLimit = 1024 * 1024;

    const AFTransferTaskPtr m_task;
    const qint64 m_threadCount;
    Options m_options;

    mutable std::recursive_mutex m_mutex; // the operation's lock
    // The task's resume folder, resolved on first use: a download asks for it at its start, at its
    // end and for each save, and resolving it looks at every component of its path.
    mutable std::optional<std::optional<QString>> m_resumeFolder;
    bool m_started = false;
    bool m_done = false;        // finished (or paused, suspended, cancelled): nothing more happens
    bool m_isCancelling = false;
    bool m_stopping = false;
    bool m_verificationStarted = false;    // pause, suspension or cancellation under way
    platform::OptionalError m_error;
    ProgressBlock m_progressBlock;
    bool m_progressOnReportingThread = false; // the block runs where the report is made
    // The latest report on its way to the main queue: reports made while one hand-off waits there
    // ride on it (the block hears the latest), so a small file's reports cost one hand-off, not
    // one each. The failure signal always goes on its own.
    // Shared with the hand-off, which delivers even when the operation has gone meanwhile.
    struct PendingProgress {
        std::mutex mutex;
        qint64 transferred = 0;
        qint64 total = 0;
        double speed = 0;
        bool posted = false;
    };
    const std::shared_ptr<PendingProgress> m_pendingProgress = std::make_shared<PendingProgress>();
    platform::URLSessionPtr m_urlSession;
    std::shared_ptr<AFDownloadSessionBridge> m_bridge;
    std::shared_ptr<AFSharedDownloadSession> m_sharedSession; // set when m_urlSession is that one
    platform::URLSessionDownloadTaskPtr m_downloadTask;
    quint64 m_forceStateObserver = 0;
    QString m_cachedTemporaryFilePath;
    // How often the resume data of a running download is written again: the one stream's (it
    // counts the bytes on disk for the progress shown after a restart; the continuation itself
    // goes by the partial file), and the ranges' progress, so that a process killed midway
    // fetches again at most a few seconds of each range.
    static constexpr qint64 kResumeSnapshotIntervalMs = 3000;
    QElapsedTimer m_resumeSnapshotClock; // delegate queue only

    mutable std::mutex m_progressMutex; // progressLock
    QList<AFDownloadSegmentPtr> m_segments;
    bool m_transfersStopped = false; // under the progress lock: no byte is written any more
    std::atomic<qint64> m_totalSize{0};
    std::atomic<qint64> m_totalDownloadedBytes{0};
    qint64 m_lastReceivedSize = 0;
    QDateTime m_lastUpdateTime;
    double m_currentSpeed = 0;
    double m_lastUIUpdateTime = 0;

    AFDownloadRateGuard m_rateGuard;  // under the progress lock
    qint64 m_segmentBytesThisRun = 0; // under the progress lock
    bool m_tooSlow = false;           // under the progress lock
    std::shared_ptr<AFDownloadPrefixHasher> m_prefixHasher; // under the progress lock
    bool m_singleStreamFresh = false; // the one stream started from zero (not from resume data)
    // The one stream's resume file was looked for and is not there, and none was written since.
    mutable std::atomic<bool> m_nativeResumeDataAbsent{false};

    std::mutex m_fileWriteMutex; // fileWriteLock
    int m_sharedFileHandle = -1;
};
