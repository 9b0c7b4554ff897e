#pragma once

#include "platform/error.h"
#include "platform/operation_queue.h"
#include "upload/AFUploadResumeData.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AFTransferTask;
class AFUploadedContentHash;
class AFUploadResumeManager;
class AFUploadTargetLookup;

// The second error domain of the upload operation: a part conflict (-2, user information only)
// and a failed check of the stored parts while resuming (-1). The operation's other errors are
// in AFUploadErrorDomain ("AFUploadError", AFUploadConstants.h).
inline const QString AFUploadStateErrorDomain = QStringLiteral("AFUploadErrorDomain");
enum AFUploadStateErrorCode : int {
    AFUploadStateErrorVerificationFailed = -1,
    AFUploadStateErrorPartConflict = -2,
};
// Codes of AFUploadErrorDomain made by the upload operation.
enum AFUploadOperationErrorCode : int {
    AFUploadErrorHashFailed = -1001,
    AFUploadErrorCannotOpenFile = -1006,
    AFUploadErrorReadFailed = -1007, // also: the file changed while it was being uploaded
    AFUploadErrorPartFailed = -1008,
    AFUploadErrorMergeFailed = -1009, // also: the stored parts could not be listed
    AFUploadErrorPaused = -1999,
    AFUploadErrorNoParameters = -2001,
    AFUploadErrorIncompleteParameters = -2002,
    AFUploadErrorNoUploadId = -2003,
};

// One local file into the cloud drive, as an asynchronous operation. Every step after main()
// runs on the main queue, where the services deliver (completions that arrive elsewhere are
// handed over); each step begins by stopping when the operation is paused or cancelled.
//
//   main -> loadResumeDataIfAvailableAndStart
//     valid record for the file -> restoreFromResumeData -> resumeSegmentUpload
//     otherwise -> startUploadProcess -> calculateFileSHA1 (status 2 while hashing)
//   -> initUploadWithSHA1 -> determineUploadTargetWithSHA1 (scheduler cache, cached target, U_1_<parent>)
//   -> performOSSDirectUploadWithSHA1 (getOSSUploadCredentialsForFile)
//        quickUpload -> handleUploadSuccess (instant upload, no part sent)
//        otherwise -> startOSSMultipartUpload (getUploadIdWithOSSParams, throttled save)
//   -> continueUploadProcess -> resumeSegmentUpload
//        verifyUploadedPartsFromOSS (signed list parts; the list cut at its first gap decides
//        the parts kept when a record is adopted; 404/NoSuchUpload forgets the record, and
//        finishIfAlreadyFiled looks for the file in the target folder: found, handleUploadSuccess;
//        not there, a new upload from initUploadWithSHA1 on)
//        -> openFileHandle -> uploadNextSegment (one part at a time through the bridge; after
//           each, progress, a throttled save, and the content hash carried on over that part in
//           the background) ...
//   -> mergeUpload (file unchanged since hashing, and its content hash the uploaded SHA-1? bridge
//      completion, else the signed completion)
//   -> handleUploadSuccess (record cleared, status 4) -> finish
//
//   any failure -> handleUploadError: a part conflict (409, "PartAlreadyExist") pauses with
//   needsRevalidation and reports (5, AFUploadErrorDomain -2); anything else fails (status 5).
//   pauseOperation: immediate save, status 3, finished for its queue; before begin, remembered and
//   honoured there (status 3 without a step taken). resumeOperation: the same
//   object runs on outside any queue (performResumeOperation, listing the parts again when
//   needed). cancel: status 6, the record stays (its owner removes it).
class AFSingleThreadUploadOperation : public platform::AsynchronousOperation {
public:
    using ProgressBlock = std::function<void(qint64 transferredBytes, qint64 totalBytes, double fraction)>;
    using StatusBlock = std::function<void(qint64 status, const platform::OptionalError &error)>;
    using TargetBlock = std::function<void(const QVariantMap &targets)>;

    static constexpr qint64 kDefaultSegmentSize = 16 * 1024 * 1024;
    static constexpr qint64 kDefaultMaxSegments = 1000;
    static constexpr double kResumeSaveInterval = 2.0; // seconds between throttled saves

    struct PartPlan {
        qint64 segmentSize = 0;
        qint64 totalSegments = 0;
    };
    // Parts of the requested size, unless that makes more than `maxSegments`: then as few equal
    // parts as fit (the last one shorter).
    static PartPlan partPlan(qint64 totalSize, qint64 requestedSegmentSize, qint64 maxSegments);

    struct ListedPart {
        qint64 partNumber = 0;
        QString etag;
        qint64 size = 0;
    };
    // The parts of a list-parts reply, sorted by part number.
    static QList<ListedPart> parseUploadedPartsFromXML(const QString &xml);
    // The text before the first "/", the whole address without one, "0" for an empty one.
    static QString extractParentPathFromRemoteURL(const QString &remoteURL);
    // The text after the first "/" without its last component; nothing when none remains.
    static std::optional<QString> extractDirectoryPathFromRemoteURL(const QString &remoteURL);

    // For an error that counts as a part conflict (code 409, or "409" or "PartAlreadyExist" in its
    // description) the user information of the conflict report: needsRevalidation, reason
    // ("PartNumberMismatch" when the store's reply names another part than the next one, then
    // with expectedPart and actualPart; otherwise "NeedETagVerification"). Nothing otherwise.
    static std::optional<QVariantMap> partConflictUserInfo(const platform::Error &error, qint64 currentSegment);

    static std::shared_ptr<AFSingleThreadUploadOperation> initWithTask(const std::shared_ptr<AFTransferTask> &task);
    explicit AFSingleThreadUploadOperation(std::shared_ptr<AFTransferTask> task);
    ~AFSingleThreadUploadOperation() override;

    // ---- inputs (set before the operation is queued; read and written on the main thread) -------
    std::shared_ptr<AFTransferTask> task() const { return m_task; }
    void setProgressBlock(ProgressBlock block) { m_progressBlock = std::move(block); }
    void setStatusBlock(StatusBlock block) { m_statusBlock = std::move(block); }
    qint64 segmentSize() const { return m_segmentSize; }
    void setSegmentSize(qint64 size);
    qint64 maxSegments() const { return m_maxSegments; }
    void setMaxSegments(qint64 count);
    qint64 topUploadFlag() const { return m_topUploadFlag; }
    void setTopUploadFlag(qint64 flag) { m_topUploadFlag = flag; }
    QString cachedTargetForUpload() const { return m_cachedTargetForUpload; }
    void setCachedTargetForUpload(const QString &target) { m_cachedTargetForUpload = target; }
    QString cachedNewPathForUpload() const { return m_cachedNewPathForUpload; }
    void setCachedNewPathForUpload(const QString &path) { m_cachedNewPathForUpload = path; }
    QString childTaskID() const { return m_childTaskID; }
    void setChildTaskID(const QString &identifier) { m_childTaskID = identifier; }
    void setScheduler(const std::weak_ptr<AFUploadTargetLookup> &scheduler) { m_scheduler = scheduler; }
    void setTargetBlock(TargetBlock block) { m_targetBlock = std::move(block); }
    void setSha1(const QString &sha1) { m_sha1 = sha1; }
    void setInitializationQueue(std::shared_ptr<platform::OperationQueue> queue) { m_initializationQueue = std::move(queue); }
    void setOssUploadQueue(std::shared_ptr<platform::OperationQueue> queue) { m_ossUploadQueue = std::move(queue); }
    AFUploadResumeDataPtr resumeData() const { return m_resumeData; }
    void setResumeData(const AFUploadResumeDataPtr &record) { m_resumeData = record; }
    QVariantMap ossParams() const { return m_ossParams; }
    void setOssParams(const QVariantMap &parameters) { m_ossParams = parameters; }
    QString uploadId() const { return m_uploadId; }
    void setUploadId(const QString &uploadId) { m_uploadId = uploadId; }
    void setFileSHA1(const QString &sha1) { m_fileSHA1 = sha1; }

    // ---- state ---------------------------------------------------------------------------------
    QString fileSHA1() const { return m_fileSHA1; }
    qint64 totalSegments() const { return m_totalSegments; }
    qint64 currentSegment() const { return m_currentSegment; }
    QStringList uploadedETags() const { return m_uploadedETags; }
    qint64 transferredBytes() const { return m_transferredBytes; }
    bool isPaused() const { return m_paused; }
    bool pausedByUser() const { return m_pausedByUser; }
    bool needsRevalidation() const { return m_needsRevalidation; }
    bool hasValidResumeData() const;
    // Executing from the start (and again from a resume) until a pause, a failure, a cancel or
    // success; finished after any of these.
    bool operationExecuting() const { return m_operationExecuting; }
    bool operationFinished() const { return m_operationFinished; }
    // The identifier the record is kept under: childTaskID when set, otherwise the task's.
    QString resumeIdentifier() const;

    // ---- control (main thread) ------------------------------------------------------------------
    void pauseOperation();
    void resumeOperation();

    // ---- resume record ----------------------------------------------------------------------------
    AFUploadResumeDataPtr buildCurrentResumeData() const;
    void saveResumeData();
    void saveResumeDataImmediately();

protected:
    void main() override;
    void didCancel() override;

private:
    std::shared_ptr<AFSingleThreadUploadOperation> self();
    // Runs `work` on the main thread: at once when already there.
    void onMain(std::function<void()> work);
    bool stopped(); // paused or cancelled; a cancel not yet reported is reported here
    // stopped(), or paused since `run` (m_pauseCount when the step began) even if resumed since:
    // an answer to a run that was paused belongs to no run, and the resumed run asks again.
    bool stoppedSince(quint64 run);
    void reportStatus(qint64 status, const platform::OptionalError &error = std::nullopt);
    void reportProgress(qint64 transferred, qint64 total, double fraction);

    // Flow (AFSingleThreadUploadOperation.cpp).
    void begin();
    void startUploadProcess();
    void calculateFileSHA1();
    void initUploadWithSHA1(const QString &sha1);
    // The target the file goes to: the scheduler's for its directory, the cached one, or its parent's.
    QString uploadTarget() const;
    void determineUploadTargetWithSHA1(const QString &sha1);
    void performInitUploadWithSHA1(const QString &sha1, const QString &target);
    void performOSSDirectUploadWithSHA1(const QString &sha1, const QString &target);
    void startOSSMultipartUpload();
    void continueUploadProcess();
    void mergeUpload();
    // The content sent must be the content hashed: a file edited with its size and modification
    // time put back would otherwise complete as neither version. `hash` is the part loop's.
    void completeAfterCheckingSentContent(std::shared_ptr<AFUploadedContentHash> hash);
    void completeMultipartUpload();
    void sendMultipartCompletion();
    void failAsChangedFile();
    void handleUploadSuccess();
    void handleUploadError(const platform::Error &error);
    void handleCancel();
    void finish();
    void rememberFileIdentity();
    bool fileUnchangedSinceHashing() const;

    // Parts (AFSingleThreadUploadOperation_parts.cpp).
    void uploadNextSegment();
    struct SegmentRange {
        qint64 offset = 0;
        qint64 length = 0;
    };
    // Where part `index` lies in the file; nothing when the file no longer holds all of it.
    std::optional<SegmentRange> segmentRangeAtIndex(qint64 index);
    bool openFileHandle();
    void cleanupFileHandle();
    void takeSpeedSample();

    // Resume, pause and verification (AFSingleThreadUploadOperation_resume.cpp).
    void loadResumeDataIfAvailableAndStart();
    bool restoreFromResumeData(const AFUploadResumeDataPtr &record);
    void clearUploadResumeData();
    void performResumeOperation();
    void resumeSegmentUpload();
    enum class StoredParts { Listed, Unverified, Forgotten };
    void verifyUploadedPartsFromOSS(std::function<void(StoredParts parts)> completion);
    // The store no longer knows the upload of a record: it may have filed the object before the
    // process that sent the completion ended, or dropped it unfinished (a store forgets open
    // uploads after some days). A file of this name and SHA-1 in the target folder completes the
    // upload; a folder listed without it starts a new upload, once: a new upload forgotten in
    // its turn, or a folder that cannot be listed, fails as the check of the stored parts did.
    void finishIfAlreadyFiled();
    void startAgainAfterForgottenUpload();
    void sendOSSListPartsRequest(const QString &address, const QVariantMap &credentials,
                                 std::function<void(const std::optional<QByteArray> &data, const platform::OptionalError &error)> completion);
    bool validatePartsSequence(const QList<ListedPart> &parts);

    std::shared_ptr<AFTransferTask> m_task;
    std::shared_ptr<AFUploadResumeManager> m_resumeManager;
    ProgressBlock m_progressBlock;
    StatusBlock m_statusBlock;
    TargetBlock m_targetBlock;
    qint64 m_requestedSegmentSize = kDefaultSegmentSize;
    qint64 m_segmentSize = kDefaultSegmentSize;
    qint64 m_maxSegments = kDefaultMaxSegments;
    qint64 m_topUploadFlag = 0;
    QString m_cachedTargetForUpload;
    QString m_cachedNewPathForUpload;
    QString m_childTaskID;
    QString m_sha1;
    std::weak_ptr<AFUploadTargetLookup> m_scheduler;
    std::shared_ptr<platform::OperationQueue> m_initializationQueue;
    std::shared_ptr<platform::OperationQueue> m_ossUploadQueue;
    AFUploadResumeDataPtr m_resumeData;

    QString m_fileSHA1;
    QVariantMap m_ossParams;
    QString m_uploadId;
    qint64 m_totalSegments = 0;
    qint64 m_currentSegment = 0;
    QStringList m_uploadedETags;
    qint64 m_transferredBytes = 0;
    std::unique_ptr<QFile> m_fileHandle;
    // The file's SHA-1 carried along behind the stored parts while the handle is open.
    std::shared_ptr<AFUploadedContentHash> m_contentHash;
    bool m_isUploadingSegment = false;
    qint64 m_lastUpdateTime = 0; // ms since 1970
    qint64 m_lastTransferredBytes = 0;
    double m_lastResumeDataSaveTime = 0;
    bool m_operationExecuting = false;
    bool m_operationFinished = false;
    bool m_finishCalled = false;
    bool m_cancelReported = false;
    bool m_paused = false;
    bool m_pausedByUser = false;
    // A pause that came while the operation waited in its queue: begin stops at once, and the
    // resume begins where begin would have.
    bool m_pauseRequested = false;
    bool m_pausedBeforeBegin = false;
    bool m_needsRevalidation = false;
    bool m_restartedForgottenUpload = false; // a new upload replaced a forgotten one (once per operation)
    // Counts pauses: the hashing of a run that was paused (it goes on to its end in the background)
    // must not go on with the upload once the operation has been resumed, beside the resumed run.
    quint64 m_pauseCount = 0;
    // The file as it was when hashed (or when its record was written): size and modification time.
    qint64 m_hashedSize = -1;
    QDateTime m_hashedModified;
};

using AFSingleThreadUploadOperationPtr = std::shared_ptr<AFSingleThreadUploadOperation>;
