// The resume record of an upload (adopt, save, clear), pause and resume, and the check of the
// parts the object store already holds before every part loop.
#include "upload/AFSingleThreadUploadOperation.h"

#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFSingleThreadUploadOperation_p.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadResumeManager.h"
#include "upload/AFUploadedFileLookup.h"
#include "upload/AFVexoUploadAPI.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

using afupload::uploadError;

namespace {
// Either sign alone marks the upload as forgotten: this code anywhere in the listing's body, or an
// error whose code is 404.
const QString kNoSuchUpload = QStringLiteral("NoSuchUpload");
constexpr int kHTTPNotFound = 404;
} // namespace

// ---- the record ---------------------------------------------------------------------------------------

AFUploadResumeDataPtr AFSingleThreadUploadOperation::buildCurrentResumeData() const
{
    // Without an identifier or a part plan there is nothing to resume from. Both save methods take
    // the null as "write nothing", so a record stored earlier is not overwritten by an empty one.
    const QString identifier = resumeIdentifier();
    if (identifier.isEmpty() || m_totalSegments < 1)
        return nullptr;
    auto record = std::make_shared<AFUploadResumeData>();
    record->taskID = identifier;
    record->fileName = m_task->taskName();
    record->localPath = m_task->localPath();
    record->totalSize = m_task->totalSize();
    record->uploadId = m_uploadId;
    record->uploadedETags = m_uploadedETags;
    // The smaller of the two counts is kept, so the record does not claim a part it has no tag
    // for: with 3 tags and a counter of 4 it says 3.
    record->currentSegment = m_uploadedETags.size() < m_currentSegment ? m_uploadedETags.size() : m_currentSegment;
    record->transferredBytes = m_transferredBytes;
    record->ossParams = AFUploadResumeData::withoutCredentials(m_ossParams);
    record->fileSHA1 = m_fileSHA1;
    record->segmentSize = m_segmentSize;
    record->totalSegments = m_totalSegments;
    // The file as it was hashed: a later change makes the record incompatible.
    record->fileModificationTime = m_hashedModified;
    return record;
}

// Runs after each stored part, but writes only when at least kResumeSaveInterval seconds have
// passed since the last write. A skipped save is not made up for later by a timer; the next part's
// call or a pause writes the newer state.
void AFSingleThreadUploadOperation::saveResumeData()
{
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (now - m_lastResumeDataSaveTime < kResumeSaveInterval)
        return;
    // The time is taken before the record is built, so an attempt that yields no record also
    // counts towards the interval.
    m_lastResumeDataSaveTime = now;
    if (AFUploadResumeDataPtr record = buildCurrentResumeData())
        m_resumeManager->saveSingleFileResumeData(record, nullptr);
}

// Writes without regard to the interval and leaves its clock alone. A pause needs this, because
// the throttled save may have skipped the parts stored last.
void AFSingleThreadUploadOperation::saveResumeDataImmediately()
{
    if (AFUploadResumeDataPtr record = buildCurrentResumeData())
        m_resumeManager->saveSingleFileResumeDataImmediately(record);
}

// Deletes the stored record and the upload's identity and progress together, since tags and byte
// counts mean nothing without their upload id. The file's SHA-1, its recorded size and time and
// the part plan stay: finishIfAlreadyFiled searches by that SHA-1 after this has run, and a new
// upload reuses the plan.
void AFSingleThreadUploadOperation::clearUploadResumeData()
{
    m_resumeManager->deleteSingleFileResumeData(resumeIdentifier());
    m_resumeData.reset();
    m_uploadedETags.clear();
    m_currentSegment = 0;
    m_transferredBytes = 0;
    m_uploadId.clear();
    m_ossParams.clear();
}

void AFSingleThreadUploadOperation::loadResumeDataIfAvailableAndStart()
{
    // Read on the store's queue and answered on the main queue: the main thread never waits
    // behind the store's writes (large folder records among them).
    auto me = self();
    // The pause count is captured with the request and checked when the answer comes, so an answer
    // belonging to an earlier run does not start a second flow beside the resumed one.
    m_resumeManager->loadSingleFileResumeData(resumeIdentifier(), [me, run = m_pauseCount](const AFUploadResumeDataPtr &record,
                                                                                          const platform::OptionalError &error) {
        if (me->stoppedSince(run))
            return;
        // A record of another content is left alone, as if there were none.
        if (record && !error && record->isCompatibleWithFile(me->m_task->localPath(), me->m_task->totalSize()))
            me->restoreFromResumeData(record);
        // Decided by the members and not by whether a record was read: a record that was refused,
        // missing or cleared leads to a start from the beginning.
        if (me->hasValidResumeData())
            me->resumeSegmentUpload();
        else
            me->startUploadProcess();
    });
}

// Copies a record into the members, or deletes it and returns false when it does not fit. The
// deletion is why loadResumeDataIfAvailableAndStart tests compatibility before calling: from
// there, only a record that matches the file but is otherwise invalid gets removed.
bool AFSingleThreadUploadOperation::restoreFromResumeData(const AFUploadResumeDataPtr &record)
{
    if (!record || !record->isCompatibleWithFile(m_task->localPath(), m_task->totalSize()) || !record->isValidResumeData()) {
        clearUploadResumeData();
        return false;
    }
    m_resumeData = record;
    m_uploadId = record->uploadId;
    m_uploadedETags = record->uploadedETags;
    m_currentSegment = record->currentSegment;
    m_transferredBytes = record->transferredBytes;
    m_ossParams = record->ossParams;
    // An empty hash or a zero in the plan fields below leaves the present value in place instead
    // of wiping it.
    if (!record->fileSHA1.isEmpty())
        m_fileSHA1 = record->fileSHA1;
    if (record->segmentSize > 0)
        m_segmentSize = record->segmentSize;
    if (record->totalSegments > 0)
        m_totalSegments = record->totalSegments;
    // The file's identity is the one recorded when it was hashed.
    m_hashedSize = record->totalSize;
    // Taken from the record and not from the disk, so that a change made to the file since it was
    // hashed can still be noticed when the upload goes on.
    m_hashedModified = record->fileModificationTime;
    m_task->setTransferredSize(m_transferredBytes);
    const qint64 total = m_task->totalSize();
    // Progress is given in bytes here, 30 of 120 being 0.25, and as 0 for an empty file to avoid
    // dividing by zero.
    reportProgress(m_transferredBytes, total, total > 0 ? double(m_transferredBytes) / double(total) : 0.0);
    return true;
}

// ---- pause and resume ----------------------------------------------------------------------------------

void AFSingleThreadUploadOperation::pauseOperation()
{
    // A second pause must not raise the pause count or complete the operation again.
    if (m_paused)
        return;
    if (!m_operationExecuting) {
        // Not begun yet (still queued): begin honours it. One that has ended has nothing to pause.
        if (!m_operationFinished && !isCancelled())
            m_pauseRequested = true;
        return;
    }
    m_paused = true;
    // Answers still on their way carry the old count. The paused flag alone could not sort them
    // out, because a resume clears it: a part sent under count 0 is dropped after a pause has made
    // it 1, even if the upload is running again by then.
    ++m_pauseCount;
    // The dropped answer returns before it resets this flag, so it has to be reset here; left set,
    // uploadNextSegment would return at once in the resumed run and no part would be sent.
    m_isUploadingSegment = false; // a part on its way belongs to the paused run
    m_task->setStatus(AFTransferTask::Paused);
    saveResumeDataImmediately();
    m_pausedByUser = true;
    m_operationExecuting = false;
    m_operationFinished = true;
    // This drops the content hash along with the handle. Both are made anew by openFileHandle,
    // which hashes again from the start of the file up to the stored bytes.
    cleanupFileHandle();
    completeOperation();
    reportStatus(AFTransferTask::Paused);
}

// Takes one of three ways: an operation paused before it began goes through the normal start, one
// with an upload id but no loaded record reads the record first, and the others go straight on to
// performResumeOperation.
void AFSingleThreadUploadOperation::resumeOperation()
{
    if (!m_paused) {
        m_pauseRequested = false; // resumed before it began: it begins as queued
        return;
    }
    m_paused = false;
    // A resumed operation pauses, fails and succeeds again like a started one, and reports its
    // success: the earlier pause is over.
    m_pausedByUser = false;
    m_operationExecuting = true;
    m_operationFinished = false;
    // Read and cleared in one step, so that a later pause and resume of the running upload does
    // not take the start path again.
    if (std::exchange(m_pausedBeforeBegin, false)) {
        m_task->setStatus(AFTransferTask::Running);
        reportStatus(AFTransferTask::Running);
        loadResumeDataIfAvailableAndStart();
        return;
    }
    // An upload begun by this object has an id but no record object, as only a restore sets one.
    // validatePartsSequence replaces the tag list only when such an object exists, so it is loaded
    // before the stored parts are listed.
    if (!m_resumeData && !m_uploadId.isEmpty()) {
        auto me = self();
        m_resumeManager->loadSingleFileResumeData(resumeIdentifier(),
                                                  [me](const AFUploadResumeDataPtr &record, const platform::OptionalError &error) {
                                                      // What came from the record is compared with the
                                                      // store's own list before more parts are sent. If
                                                      // nothing could be restored, the resume goes on with
                                                      // what the members hold.
                                                      if (record && !error && me->restoreFromResumeData(record))
                                                          me->m_needsRevalidation = true;
                                                      me->performResumeOperation();
                                                  });
        return;
    }
    performResumeOperation();
}

// The checks run in a fixed order: first the file's identity, then the stored parts, then the
// handle. No part is sent for a changed file, and the store is not asked about an upload that is
// about to be discarded.
void AFSingleThreadUploadOperation::performResumeOperation()
{
    if (stopped())
        return;
    // An upload paused before its hash was known has nothing to compare with and passes.
    if (!m_fileSHA1.isEmpty() && !fileUnchangedSinceHashing()) {
        // Changed while paused: the hash and the parts sent belong to another content.
        clearUploadResumeData();
        handleUploadError(uploadError(AFUploadErrorReadFailed, QStringLiteral("读取分片数据失败")));
        return;
    }
    if (m_needsRevalidation && !m_uploadId.isEmpty()) {
        // Cleared before the request goes out, so one restore leads to one listing.
        m_needsRevalidation = false;
        auto me = self();
        verifyUploadedPartsFromOSS([me, run = m_pauseCount](StoredParts parts) {
            if (me->stoppedSince(run))
                return;
            if (parts == StoredParts::Listed) {
                me->continueUploadProcess();
                return;
            }
            // The id and record are already cleared at this point; what is left to learn is
            // whether the file reached its folder.
            if (parts == StoredParts::Forgotten) {
                me->finishIfAlreadyFiled();
                return;
            }
            // resumeOperation acts only on a paused operation, so the state goes back to paused
            // and the user can try again. The record is kept, since a failed check says nothing
            // about the stored parts.
            me->m_paused = true;
            me->m_operationExecuting = false;
            me->m_operationFinished = true;
            me->reportStatus(AFTransferTask::Failed, platform::Error(AFUploadStateErrorDomain, AFUploadStateErrorVerificationFailed,
                                                                     QStringLiteral("OSS状态验证失败")));
        });
        return;
    }
    m_needsRevalidation = false;
    // Opened before Running is set and reported, so a file that cannot be read ends in an error
    // without a short-lived running state.
    if (!openFileHandle()) {
        handleUploadError(uploadError(AFUploadErrorCannotOpenFile, QStringLiteral("无法打开文件")));
        return;
    }
    m_task->setStatus(AFTransferTask::Running);
    reportStatus(AFTransferTask::Running);
    continueUploadProcess();
}

// ---- the stored parts -----------------------------------------------------------------------------------

void AFSingleThreadUploadOperation::resumeSegmentUpload()
{
    if (stopped())
        return;
    // Without an id there are no stored parts to ask for, so the upload begins at the hashing
    // step.
    if (m_uploadId.isEmpty()) {
        calculateFileSHA1();
        return;
    }
    // Listed even when the record holds every part: an upload the store completed before the
    // answer was heard is known to it no more, and is looked for in the cloud instead of completed
    // a second time.
    auto me = self();
    verifyUploadedPartsFromOSS([me, run = m_pauseCount](StoredParts parts) {
        if (me->stoppedSince(run))
            return;
        if (parts == StoredParts::Forgotten) {
            me->finishIfAlreadyFiled();
            return;
        }
        // An unverified listing ends the upload with an error here, whereas performResumeOperation
        // puts the operation back to paused.
        if (parts != StoredParts::Listed) {
            me->handleUploadError(uploadError(AFUploadErrorMergeFailed, QStringLiteral("OSS分片验证失败")));
            return;
        }
        // Opened only after the listing, because openFileHandle extends the content hash to
        // m_transferredBytes and the listing may just have lowered that. Opened earlier, the hash
        // could take in parts that are to be sent again.
        if (!me->openFileHandle()) {
            me->handleUploadError(uploadError(AFUploadErrorCannotOpenFile, QStringLiteral("无法打开文件")));
            return;
        }
        // The speed is measured from this moment and this byte count, so parts stored earlier do
        // not count: with 40 MB already stored and 5 MB sent in 2 seconds, the sample is (45 - 40)
        // / 2 = 2.5 MB/s.
        me->m_lastUpdateTime = QDateTime::currentMSecsSinceEpoch();
        me->m_lastTransferredBytes = me->m_transferredBytes;
        me->uploadNextSegment();
    });
}

// Settles an upload the store has forgotten by looking for the file, by name and SHA-1, in the
// target folder. Found means success; a clean "not there" leads to one new upload; an unreadable
// folder, a missing folder id or a missing hash is an error.
void AFSingleThreadUploadOperation::finishIfAlreadyFiled()
{
    const std::optional<QString> folderID = AFUploadedFileLookup::folderOfTarget(uploadTarget());
    const QString name = m_task->taskName();
    const QString sha1 = m_fileSHA1;
    auto fail = [](const std::shared_ptr<AFSingleThreadUploadOperation> &me) {
        me->handleUploadError(uploadError(AFUploadErrorMergeFailed, QStringLiteral("OSS分片验证失败")));
    };
    if (!folderID || sha1.isEmpty()) {
        fail(self());
        return;
    }
    auto me = self();
    // The name and hash are passed as copies taken above, and the pause count lets an answer that
    // comes after a pause be ignored.
    AFUploadedFileLookup::findFile(*folderID, name, sha1, [me, fail, folderID, run = m_pauseCount](bool found,
                                                                                                   const platform::OptionalError &error) {
        me->onMain([=] {
            if (me->stoppedSince(run))
                return;
            if (!found) {
                if (error) {
                    // Not known whether it was filed: a new upload might file it a second time.
                    qCWarning(lcUploadOperation) << "the target folder could not be listed:" << error->code
                                                 << error->localizedDescription;
                    fail(me);
                } else if (me->m_restartedForgottenUpload) {
                    // The new upload was forgotten as well: the store keeps nothing it is given.
                    fail(me);
                } else {
                    me->startAgainAfterForgottenUpload();
                }
                return;
            }
            qCInfo(lcUploadOperation).noquote()
                << QStringLiteral("the object store had filed %1 before the answer came; it is in folder %2")
                       .arg(me->m_task->taskName(), *folderID);
            // Clearing the record set the byte count to 0, so the task is given the full size here
            // before the success is reported.
            const qint64 total = me->m_task->totalSize();
            me->m_task->updateTransferredSize(total, total);
            me->handleUploadSuccess();
        });
    });
}

void AFSingleThreadUploadOperation::startAgainAfterForgottenUpload()
{
    // The record went with the store's answer; the file's SHA-1 and part plan stay, so this goes
    // straight to the init upload and a new multipart upload, as a first start does after hashing.
    qCInfo(lcUploadOperation).noquote()
        << QStringLiteral("%1 is not in its folder: it is uploaded again").arg(m_task->taskName());
    // Checked by finishIfAlreadyFiled: if the second upload is forgotten too, it fails there
    // instead of starting over without end.
    m_restartedForgottenUpload = true;
    m_isUploadingSegment = false;
    cleanupFileHandle(); // and the content check of the parts sent before
    // The new upload sends every part again, so the progress shown goes back to zero.
    m_task->setTransferredSize(0);
    reportProgress(0, m_task->totalSize(), 0.0);
    calculateFileSHA1();
}

// Works in a chain: fetch credentials, build the address, request the list, fit the members to it.
// The completion gets Listed once counts and tags follow the store, Forgotten once the record is
// cleared, and Unverified for whatever leaves the question open. With a missing bucket, object or
// id it is called before this method returns.
void AFSingleThreadUploadOperation::verifyUploadedPartsFromOSS(std::function<void(StoredParts parts)> completion)
{
    const QString bucket = m_ossParams.value(QStringLiteral("bucket")).toString();
    const QString object = m_ossParams.value(QStringLiteral("object")).toString();
    const QString uploadId = m_uploadId;
    if (bucket.isEmpty() || object.isEmpty() || uploadId.isEmpty()) {
        completion(StoredParts::Unverified);
        return;
    }
    auto me = self();
    // Credentials are fetched for each listing; only the bucket and object come from the upload's
    // stored parameters.
    AFVexoUploadAPI::sharedAPI()->getOSSSTSCredentialsWithCompletion(
        [me, bucket, object, uploadId, completion](const std::optional<QVariantMap> &credentials, const platform::OptionalError &error) {
            me->onMain([=] {
                if (error || !credentials) {
                    completion(StoredParts::Unverified);
                    return;
                }
                const std::optional<QString> address =
                    AFVexoUploadAPI::objectAddress(bucket, object, {{QStringLiteral("uploadId"), uploadId}});
                if (!address) {
                    completion(StoredParts::Unverified);
                    return;
                }
                me->sendOSSListPartsRequest(*address, *credentials, [me, uploadId, completion](const std::optional<QByteArray> &data,
                                                                                                const platform::OptionalError &listError) {
                    me->onMain([=] {
                        // Compared before anything is changed: a late answer about an old upload
                        // must not clear the record or reset the counts of the one that replaced
                        // it.
                        if (uploadId != me->m_uploadId) {
                            completion(StoredParts::Unverified); // the upload moved on meanwhile
                            return;
                        }
                        const QString text = data ? QString::fromUtf8(*data) : QString();
                        // Tested ahead of the general error check below, which would otherwise
                        // turn a 404 into Unverified and keep a record that can no longer be used.
                        const bool forgotten = (listError && listError->code == kHTTPNotFound) || text.contains(kNoSuchUpload);
                        if (forgotten) {
                            // The store no longer knows the upload: a later start must not adopt it.
                            qCWarning(lcUploadOperation) << "the object store no longer knows the upload; its record is cleared";
                            me->clearUploadResumeData();
                            completion(StoredParts::Forgotten);
                            return;
                        }
                        // An error document can arrive without a transport error. Parsed as a list
                        // it would hold no parts, and validatePartsSequence would set the progress
                        // to zero.
                        if (listError || !data || text.contains(QLatin1String("<Error>")) || text.contains(QLatin1String("<Code>"))) {
                            completion(StoredParts::Unverified);
                            return;
                        }
                        me->validatePartsSequence(parseUploadedPartsFromXML(text));
                        platform::DispatchQueue::main()->async([completion] { completion(StoredParts::Listed); });
                    });
                });
            });
        });
}

// Signs a GET for the upload's part list with HMAC-SHA1 and sends it. Each failure to sign or to
// start the request goes through the completion as well, so the caller's chain does not hang.
void AFSingleThreadUploadOperation::sendOSSListPartsRequest(
    const QString &address, const QVariantMap &credentials,
    std::function<void(const std::optional<QByteArray> &data, const platform::OptionalError &error)> completion)
{
    const QString bucket = m_ossParams.value(QStringLiteral("bucket")).toString();
    const QString object = m_ossParams.value(QStringLiteral("object")).toString();
    const QString token = credentials.value(QStringLiteral("SecurityToken")).toString();
    const QString date = AFVexoUploadAPI::currentGMTDateString();
    // The resource names the upload as the address does: bucket b, object d/f and id U give
    // "/b/d/f?uploadId=U". All three values go into one arg call, so a "%1" inside an object name
    // is not replaced in its turn.
    const QString resource = QStringLiteral("/%1/%2?uploadId=%3").arg(bucket, object, m_uploadId);
    // The server rebuilds this text from the request, so the date and token must be the very
    // strings sent in the headers below. The blank lines after GET stand for the content hash and
    // content type, which this request does not send.
    const QString textToSign = QStringLiteral("GET\n\n\n") + date + QLatin1Char('\n') + QStringLiteral("x-oss-security-token:")
                               + token + QLatin1Char('\n') + resource;
    const std::optional<QString> signature =
        AFCryptoUtility::hmacSHA1(textToSign, credentials.value(QStringLiteral("AccessKeySecret")).toString());
    // The code -1 is not taken for a 404, so a failed signature ends as Unverified and the record
    // stays.
    if (!signature || signature->isEmpty()) {
        completion(std::nullopt, platform::Error(QStringLiteral("OSSError"), -1, QStringLiteral("签名生成失败")));
        return;
    }
    const AFNetworkManager::Headers headers{
        {QStringLiteral("Date"), date},
        {QStringLiteral("x-oss-security-token"), token},
        {QStringLiteral("Authorization"),
         QStringLiteral("OSS %1:%2").arg(credentials.value(QStringLiteral("AccessKeyId")).toString(), *signature)}};
    const auto task = AFNetworkManager::sharedManager()->sendRequestWithHeaders(
        address, QStringLiteral("GET"), headers, std::nullopt,
        [completion](const QByteArray &data, const AFNetworkManager::Headers &, const platform::OptionalError &error) {
            completion(data, error);
        });
    // No task means that no request was started, so the error is reported from here.
    if (!task)
        completion(std::nullopt, platform::Error(platform::kURLErrorDomain, platform::URLErrorBadURL, QStringLiteral("无效的请求地址")));
}

// Picks number, tag and size out of each Part element and returns them in order of part number. An
// incomplete element is left out, which validatePartsSequence then sees as a gap, so that part is
// sent again.
QList<AFSingleThreadUploadOperation::ListedPart> AFSingleThreadUploadOperation::parseUploadedPartsFromXML(const QString &xml)
{
    // The lazy match stops at the first closing tag, and the option lets it run across line
    // breaks; a greedy one would swallow all parts as a single match.
    static const QRegularExpression partExpression(QStringLiteral("<Part>.*?</Part>"),
                                                   QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression numberExpression(QStringLiteral("<PartNumber>(\\d+)</PartNumber>"));
    // The tag is captured without its surrounding quotes, if it has them: "3A" in quotes gives 3A.
    static const QRegularExpression eTagExpression(QStringLiteral("<ETag>\"?([^\"<]+)\"?</ETag>"));
    static const QRegularExpression sizeExpression(QStringLiteral("<Size>(\\d+)</Size>"));
    QList<ListedPart> parts;
    for (auto it = partExpression.globalMatch(xml); it.hasNext();) {
        const QString part = it.next().captured(0);
        const QRegularExpressionMatch number = numberExpression.match(part);
        const QRegularExpressionMatch eTag = eTagExpression.match(part);
        const QRegularExpressionMatch size = sizeExpression.match(part);
        if (!number.hasMatch() || !eTag.hasMatch() || !size.hasMatch())
            continue;
        // The patterns admit digits only, so these fail just for a number too large for 64 bits.
        bool numberOk = false;
        bool sizeOk = false;
        ListedPart listed{number.captured(1).toLongLong(&numberOk), eTag.captured(1), size.captured(1).toLongLong(&sizeOk)};
        if (numberOk && sizeOk)
            parts << listed;
    }
    // The check that follows expects 1, 2, 3 in turn. Two entries with the same number keep their
    // listed order, and the second of them ends the run.
    std::stable_sort(parts.begin(), parts.end(), [](const ListedPart &a, const ListedPart &b) { return a.partNumber < b.partNumber; });
    return parts;
}

// Fits the progress to the longest unbroken run of stored parts from part 1. With a part size of 4
// and a file of 10, the expected sizes are 4, 4 and 2. If only parts 1 and 3 are listed, the run
// ends at the gap: count 1, bytes 4, and parts 2 and 3 are sent again. The result is in the
// members; the return value is true on each path.
bool AFSingleThreadUploadOperation::validatePartsSequence(const QList<ListedPart> &parts)
{
    if (parts.isEmpty()) {
        m_currentSegment = 0;
        m_transferredBytes = 0;
        return true;
    }
    qint64 count = 0;
    qint64 bytes = 0;
    QStringList eTags;
    for (const ListedPart &part : parts) {
        // A part of another plan (another size at that place) ends the usable run as a gap does.
        const qint64 expectedSize = qMin(m_segmentSize, m_task->totalSize() - count * m_segmentSize);
        // Before the increment, count is the number of parts accepted so far, so the next one must
        // be numbered count + 1. The size test catches a short last part as well: its expected
        // size is what remains of the file.
        if (part.partNumber != count + 1 || count >= m_totalSegments || part.size != expectedSize)
            break;
        ++count;
        bytes += part.size;
        eTags << part.etag;
    }
    m_currentSegment = count;
    m_transferredBytes = bytes;
    if (m_resumeData) {
        // Tags and count change together because uploadNextSegment trusts the length of the tag
        // list over the counter. The loaded record gets the same values in memory; it is not
        // written to the store here.
        m_uploadedETags = eTags;
        m_resumeData->uploadedETags = eTags;
        m_resumeData->currentSegment = count;
        m_resumeData->transferredBytes = bytes;
    }
    return true;
}
