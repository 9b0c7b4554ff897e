// The bridge's parallel part upload and its checkpoint records.
//
//   doMultipartUpload: the file's size -> uploadParts (each part read from the file as it is sent)
//     -> completeMultipartUpload -> drop the record
//   uploadRemainingParts: the same over bytes in memory
//   uploadParts: a submitter on a worker takes a slot per part (at most
//     maxConcurrentPartUploads) -> uploadPart -> the result on the run's serial queue
//     (ETag table, bytes, checkpoint, progress) -> slot back; after the last part, on the main
//     queue: the ETags by part number, or the first error
#include "upload/AFAliyunOSSBridge.h"

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "upload/AFOSSClient.h"
#include "upload/AFVexoUploadAPI_p.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace {

// The part results store a checkpoint under this key and doMultipartUpload removes it under the
// same one, so both must build it here. Bucket "photos" and object "a/b.jpg" give
// "photos_a/b.jpg".
QString checkpointKey(const QString &bucketName, const QString &objectKey) { return bucketName + QLatin1Char('_') + objectKey; }

// Text for the log only. A part can fail without an error, when its answer carries no ETag, and
// then reads "(null)".
QString describeParallelError(const platform::OptionalError &error)
{
    if (!error)
        return QStringLiteral("(null)");
    return QStringLiteral("%1 (%2 %3)").arg(error->localizedDescription, error->domain).arg(error->code);
}

// One run of the parallel part upload.
struct ParallelRun {
    // Every lambda of a run holds the run by shared pointer, so it lives until its last block is
    // gone. The fields down to `freeSlots` are filled before the submitter starts and then only
    // read, except `completion`, which is moved out on the main queue.
    AFOSSPartBody source;
    QString objectKey;
    QString bucketName;
    QString uploadId;
    qint64 partSize = 0;
    qint64 totalParts = 0;
    qint64 firstPart = 0;
    // ETags of the parts before `firstPart`, in part order. They open the final list, so there
    // must be exactly firstPart - 1 of them for the positions to match the part numbers.
    QStringList givenETags;
    AFAliyunOSSBridge::Progress progress;
    AFAliyunOSSBridge::ETagListCompletion completion;

    std::shared_ptr<platform::DispatchQueue> concurrent;
    std::shared_ptr<platform::DispatchQueue> serial;
    std::unique_ptr<platform::Semaphore> freeSlots;
    std::atomic<bool> failing{false}; // read by the submitter; set on the serial queue

    // On the serial queue only.
    QMap<qint64, QString> results;
    // The serial queue's own flag. `failing` repeats it for the threads that must not touch this
    // queue's state.
    bool failed = false;
    platform::OptionalError firstError;
    // Counts the parts before `firstPart` as well, so that progress goes on from where an earlier
    // run stopped.
    qint64 bytesDone = 0;

    // The group: parts entered and not yet left.
    std::mutex groupMutex;
    // Raised by the submitter before it waits for a slot, lowered once by `leave`. Each raise
    // needs its one `leave`, or the run never completes.
    qint64 pending = 0;
    // Set when the submitter has no more parts to hand out. Until then `pending` may drop to 0
    // between two parts without the run being over.
    bool submitted = false;
    // Lets only one of the two places that can see the end, `leave` and the submitter, call
    // finishRun.
    bool notified = false;
};

} // namespace

// Keeps the count within 1 to 10: 0 becomes 3, 25 becomes 10, 4 stays 4. uploadParts reads it once
// at its start, so a change affects later runs and not one under way.
void AFAliyunOSSBridge::setMaxConcurrentPartUploads(qint64 count)
{
    std::lock_guard lock(m_lock);
    if (count < 1) {
        afupload::logWarning(QStringLiteral("[OSS Bridge] ⚠️ 并发数不能小于1，使用默认值3"));
        m_maxConcurrentPartUploads = 3;
    } else if (count > 10) {
        afupload::logWarning(QStringLiteral("[OSS Bridge] ⚠️ 并发数过大(%1)，建议不超过10，已限制为10").arg(count));
        m_maxConcurrentPartUploads = 10;
    } else {
        m_maxConcurrentPartUploads = count;
        afupload::logInfo(QStringLiteral("[OSS Bridge] ✅ 设置并发上传数为: %1").arg(count));
    }
}

void AFAliyunOSSBridge::doMultipartUpload(const QString &filePath, const QString &objectKey, const QString &bucketName,
                                          const QString &uploadId, qint64 startPartNumber, const QStringList &uploadedParts,
                                          Progress progress, ETagListCompletion completion)
{
    const QFileInfo info(filePath);
    // A directory fails this test too. The codes are Cocoa's: 257 for a path that exists but can't
    // be read as a file, 260 for one that is missing. The completion runs right here, on the
    // calling thread.
    if (!info.isFile() || !info.isReadable()) {
        return completion(false, std::nullopt,
                          platform::Error(QStringLiteral("NSCocoaErrorDomain"), info.exists() ? 257 : 260,
                                          QStringLiteral("无法读取文件: %1").arg(filePath), {{QStringLiteral("NSFilePath"), filePath}}));
    }
    const qint64 length = info.size();
    // Rounds up, so that a shorter last part is counted: 2,621,440 bytes (2.5 MiB) give (2,621,440
    // + 1,048,575) / 1,048,576 = 3 parts. An empty file gives 0.
    const qint64 totalParts = (length + kPartSize - 1) / kPartSize;
    auto self = shared_from_this();
    // Runs after the last part. It holds the bridge by shared pointer, so the bridge outlives the
    // upload. The caller hears of success only once the server has joined the parts, and then
    // without an ETag list.
    auto finish = [self, objectKey, bucketName, uploadId, completion](bool success, const std::optional<QStringList> &eTags,
                                                                     const platform::OptionalError &error) {
        if (!success || !eTags)
            return completion(false, std::nullopt, error);
        self->completeMultipartUpload(uploadId, objectKey, bucketName, *eTags,
                                      [self, objectKey, bucketName, completion](bool completed, const platform::OptionalError &error) {
                                          // The record goes only after a confirmed completion. If
                                          // joining the parts fails, its upload ID and ETags are
                                          // still there.
                                          if (completed)
                                              self->removeCheckpoint(checkpointKey(bucketName, objectKey));
                                          completion(completed, std::nullopt, error);
                                      });
    };
    // The range names the whole file without reading it; uploadParts cuts a smaller range out of
    // it for each part.
    uploadParts(AFOSSPartBody::fileRange(filePath, 0, length), objectKey, bucketName, uploadId, kPartSize, totalParts,
                startPartNumber, uploadedParts, progress, finish);
}

void AFAliyunOSSBridge::uploadRemainingParts(const QByteArray &fileData, const QString &objectKey, const QString &bucketName,
                                             const QString &uploadId, qint64 partSize, qint64 totalParts,
                                             qint64 currentPartNumber, const QStringList &allETags, Progress progress,
                                             ETagListCompletion completion)
{
    uploadParts(AFOSSPartBody::bytes(fileData), objectKey, bucketName, uploadId, partSize, totalParts, currentPartNumber,
                allETags, std::move(progress), std::move(completion));
}

void AFAliyunOSSBridge::uploadParts(const AFOSSPartBody &source, const QString &objectKey, const QString &bucketName,
                                    const QString &uploadId, qint64 partSize, qint64 totalParts, qint64 currentPartNumber,
                                    const QStringList &allETags, Progress progress, ETagListCompletion completion)
{
    // Taken once, because the semaphore below is created with this count and keeps it for the
    // whole run.
    const qint64 concurrency = maxConcurrentPartUploads();
    afupload::logInfo(QStringLiteral("[OSS Bridge] 🚀 开始并发上传剩余分片: 从第%1片开始，共%2片，并发数: %3")
                          .arg(currentPartNumber)
                          .arg(totalParts)
                          .arg(concurrency));
    // Nothing is left to send, for example when starting at part 4 of 3. The given ETags are then
    // the complete answer, handed over on the calling thread with no progress call.
    if (currentPartNumber > totalParts)
        return completion(true, allETags, std::nullopt);
    // Part numbers start at 1: part 0 would give a negative offset in uploadOne, and a part size
    // below 1 could never cover the source.
    if (currentPartNumber < 1 || partSize < 1) {
        return completion(false, std::nullopt,
                          platform::Error(AFOSSBridgeErrorDomain, AFOSSBridgeErrorCode, QStringLiteral("无效的分片参数")));
    }

    auto run = std::make_shared<ParallelRun>();
    run->source = source;
    run->objectKey = objectKey;
    run->bucketName = bucketName;
    run->uploadId = uploadId;
    run->partSize = partSize;
    run->totalParts = totalParts;
    run->firstPart = currentPartNumber;
    run->givenETags = allETags;
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    // Reading ranges, copying bytes and starting requests happen here, so the submitter can go
    // straight on to wait for the next slot.
    run->concurrent = platform::DispatchQueue::create(QStringLiteral("com.vexo.oss.upload.concurrent"),
                                                      platform::DispatchQueue::Kind::Concurrent);
    // Part results are handled one after another on this queue, which is why the result table and
    // byte count need no lock.
    run->serial = platform::DispatchQueue::create(QStringLiteral("com.vexo.oss.upload.serial"));
    run->freeSlots = std::make_unique<platform::Semaphore>(long(concurrency));
    // Earlier parts are full ones, as only the last may be shorter. Starting at part 3 with 1 MiB
    // parts gives 2 * 1,048,576 = 2,097,152 bytes already done.
    run->bytesDone = (currentPartNumber - 1) * partSize;

    auto self = shared_from_this();
    // Called once per run, by whoever sees the end. The move to the main queue comes first because
    // `leave` usually runs inside a block of the serial queue, and a sync to that queue from there
    // would wait for itself.
    auto finishRun = [self, run] {
        platform::runOnMain([run] {
            bool failed = false;
            platform::OptionalError error;
            QStringList eTags = run->givenETags;
            // Waits for the result block that ended the run, then copies its outcome out, so the
            // completion below runs without holding up the serial queue.
            run->serial->sync([&] {
                failed = run->failed;
                error = run->firstError;
                // Walks by part number, not by order of arrival. With given ETags [a, b] and part
                // 4 done before part 3, the list is still a, b, then part 3, then part 4.
                // completeMultipartUpload relies on this order. A number is absent only after a
                // failure, and then the list is not used.
                for (qint64 n = run->firstPart; n <= run->totalParts; ++n) {
                    const auto it = run->results.constFind(n);
                    if (it != run->results.constEnd())
                        eTags << *it;
                }
            });
            // Moved out and cleared, so that what the caller's function captured is let go after
            // this call and not held as long as the run.
            const auto completion = std::move(run->completion);
            run->completion = nullptr;
            // ETags of the parts that did succeed are not handed out here; they remain in the
            // checkpoint record.
            if (failed) {
                afupload::logWarning(QStringLiteral("[OSS Bridge] ❌ 并发上传失败"));
                return completion(false, std::nullopt, error);
            }
            afupload::logInfo(QStringLiteral("[OSS Bridge] ✅ 所有分片上传完成，共%1个ETag").arg(eTags.size()));
            completion(true, eTags, std::nullopt);
        });
    };
    // Takes one part out of the group. The test and the `notified` mark share one lock with the
    // submitter's test, while finishRun is called after the lock is released.
    auto leave = [run, finishRun] {
        bool last = false;
        {
            std::lock_guard lock(run->groupMutex);
            --run->pending;
            last = run->submitted && run->pending == 0 && !run->notified;
            if (last)
                run->notified = true;
        }
        if (last)
            finishRun();
    };

    // One part, on the concurrent queue, with its slot already taken. Each path through it must
    // give the slot back and call `leave` exactly once.
    auto uploadOne = [self, run, leave](qint64 partNumber) {
        // After a failure, a part that already had its turn sends nothing. It still returns its
        // slot, since the submitter may be waiting for one. Requests already on their way are not
        // cancelled.
        if (run->failing.load()) {
            run->freeSlots->signal();
            return leave();
        }
        // For 2.5 MiB in 1 MiB parts, part 3 starts at 2,097,152 and has min(1,048,576, 524,288) =
        // 524,288 bytes. A part past the end of the source gets length 0, not a negative one.
        const qint64 offset = (partNumber - 1) * run->partSize;
        const qint64 length = std::max<qint64>(std::min(run->partSize, run->source.size() - offset), 0);
        // A file's part is read from the file as it is sent; bytes in memory are copied, so that
        // the part's request never points into the caller's buffer.
        const AFOSSPartBody piece =
            run->source.isFileRange()
                ? AFOSSPartBody::fileRange(run->source.filePath, run->source.offset + offset, length)
                : AFOSSPartBody::bytes(QByteArray(run->source.data.constData() + offset, qsizetype(length)));
        afupload::logInfo(QStringLiteral("[OSS Bridge] ⬆️  开始上传分片%1/%2，大小: %3MB")
                              .arg(partNumber)
                              .arg(run->totalParts)
                              .arg(double(length) / (1024.0 * 1024.0), 0, 'f', 2));
        self->uploadPart(piece, partNumber, run->uploadId, run->objectKey, run->bucketName,
                             [self, run, leave, partNumber, length](const std::optional<QString> &eTag,
                                                                   const platform::OptionalError &error) {
                                 // Whatever thread the answer arrives on, its bookkeeping moves to
                                 // the serial queue.
                                 run->serial->async([self, run, leave, partNumber, length, eTag, error] {
                                     if (error || !eTag) {
                                         // Only the first failure is kept and logged; it is the
                                         // one the caller gets.
                                         if (!run->failed) {
                                             run->failed = true;
                                             run->failing.store(true);
                                             run->firstError = error;
                                             afupload::logWarning(QStringLiteral("[OSS Bridge] ❌ 分片%1上传失败: %2")
                                                                      .arg(partNumber)
                                                                      .arg(describeParallelError(error)));
                                         }
                                     } else {
                                         run->results.insert(partNumber, *eTag);
                                         // Parts may finish in any order, so this is the sum of
                                         // finished parts and not a position in the file.
                                         run->bytesDone += length;
                                         const qint64 total = run->source.size();
                                         afupload::logInfo(QStringLiteral("[OSS Bridge] ✅ 分片%1上传成功: %2，进度: %3%")
                                                               .arg(partNumber)
                                                               .arg(*eTag)
                                                               .arg(total > 0 ? double(run->bytesDone) * 100.0 / double(total) : 100.0, 0, 'f', 1));
                                         // Part numbers become text because a QVariantMap has
                                         // string keys. They sort as text, "10" before "2", so
                                         // read them by key and not by position.
                                         QVariantMap uploaded;
                                         for (auto it = run->results.cbegin(); it != run->results.cend(); ++it)
                                             uploaded.insert(QString::number(it.key()), *it);
                                         // Recorded at once; the file follows on its own queue, so
                                         // that a slow disk never holds a slot.
                                         {
                                             std::lock_guard lock(self->m_checkpointsMutex);
                                             self->m_checkpoints.insert(checkpointKey(run->bucketName, run->objectKey),
                                                                        {{QStringLiteral("uploadId"), run->uploadId},
                                                                         {QStringLiteral("uploadedETagDict"), uploaded},
                                                                         {QStringLiteral("totalParts"), run->totalParts}});
                                         }
                                         self->scheduleCheckpointsWrite();
                                         if (run->progress) {
                                             // Copied now, since `bytesDone` belongs to the serial
                                             // queue and may have grown by the time the main queue
                                             // runs the block.
                                             const qint64 done = run->bytesDone;
                                             platform::runOnMain([progress = run->progress, length, done, total] {
                                                 progress(length, done, total);
                                             });
                                         }
                                     }
                                     // Reached after success and failure alike. `leave` comes last
                                     // because it may end the run, and everything the result
                                     // changes must be in place by then.
                                     run->freeSlots->signal();
                                     leave();
                                 });
                             });
    };

    // The submitter waits for free slots: on a worker, never on the caller's (main) thread.
    platform::DispatchQueue::global()->async([run, uploadOne, leave, finishRun] {
        for (qint64 partNumber = run->firstPart; partNumber <= run->totalParts; ++partNumber) {
            // Stops handing out parts after a failure. Those already handed out still run through
            // uploadOne and leave the group there.
            if (run->failing.load())
                break;
            {
                std::lock_guard lock(run->groupMutex);
                ++run->pending;
            }
            {
                platform::BlockingWaitScope waiting;
                run->freeSlots->wait();
            }
            run->concurrent->async([uploadOne, partNumber] { uploadOne(partNumber); });
        }
        bool last = false;
        {
            // The submitter can be the last one: if all parts left before `submitted` was set,
            // none of them could end the run, so the same test is made here. This also covers a
            // loop cut short by a failure.
            std::lock_guard lock(run->groupMutex);
            run->submitted = true;
            last = run->pending == 0 && !run->notified;
            if (last)
                run->notified = true;
        }
        if (last)
            finishRun();
    });
}

// ---- checkpoints ----------------------------------------------------------------------------------

QString AFAliyunOSSBridge::checkpointsFilePath()
{
    return platform::documentsDirectory() + QStringLiteral("/aliyun_oss_checkpoints.plist");
}

std::optional<QVariantMap> AFAliyunOSSBridge::getCheckpointForKey(const QString &key) const
{
    // The record is returned as a copy, so the caller can use it without the lock.
    std::lock_guard lock(m_checkpointsMutex);
    const auto it = m_checkpoints.constFind(key);
    if (it == m_checkpoints.constEnd())
        return std::nullopt;
    return *it;
}

// Replaces any record under the key and writes the file on the calling thread, unlike the part
// results, which go through scheduleCheckpointsWrite.
void AFAliyunOSSBridge::saveCheckpoint(const QVariantMap &record, const QString &key)
{
    {
        std::lock_guard lock(m_checkpointsMutex);
        m_checkpoints.insert(key, record);
    }
    saveCheckpointsToFile();
}

void AFAliyunOSSBridge::removeCheckpoint(const QString &key)
{
    {
        std::lock_guard lock(m_checkpointsMutex);
        m_checkpoints.remove(key);
    }
    saveCheckpointsToFile();
}

// Replaces the table in memory with the file's. Records not yet in the file are dropped, so this
// belongs before uploads start. If the file can't be read or holds no map, the table stays as it
// is.
void AFAliyunOSSBridge::loadCheckpoints()
{
    const std::optional<QByteArray> data = platform::readWholeFile(checkpointsFilePath(), nullptr, 64LL * 1024 * 1024);
    const std::optional<QVariant> value = data ? platform::propertyListFromData(*data) : std::nullopt;
    if (!value || value->metaType().id() != QMetaType::QVariantMap)
        return;
    const QVariantMap table = value->toMap();
    std::lock_guard lock(m_checkpointsMutex);
    m_checkpoints.clear();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // An entry that is not a map can't be a record and is passed over; the others still load.
        if (it->metaType().id() == QMetaType::QVariantMap)
            m_checkpoints.insert(it.key(), it->toMap());
    }
}

void AFAliyunOSSBridge::scheduleCheckpointsWrite()
{
    {
        std::lock_guard lock(m_checkpointsMutex);
        // A write is already due and will take the table as it is then. If parts 4 and 5 finish
        // before the writer runs, one write holds both.
        if (m_checkpointsWriteScheduled)
            return;
        m_checkpointsWriteScheduled = true;
    }
    // A waiting write does not keep the bridge alive; if the bridge has gone, the write is
    // dropped.
    std::weak_ptr<AFAliyunOSSBridge> weak = weak_from_this();
    m_checkpointsWriter->async([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->m_checkpointsMutex);
            // Cleared before the write, not after: a change that comes once the table has been
            // copied then schedules a write of its own instead of being lost.
            self->m_checkpointsWriteScheduled = false;
        }
        self->saveCheckpointsToFile();
    });
}

void AFAliyunOSSBridge::saveCheckpointsToFile()
{
    // One writer at a time, so that the file never goes back to an older table.
    std::lock_guard lock(m_checkpointsMutex);
    QVariantMap table;
    for (auto it = m_checkpoints.cbegin(); it != m_checkpoints.cend(); ++it)
        table.insert(it.key(), *it);
    // If the table can't be turned into a property list, the file keeps its last contents.
    const std::optional<QByteArray> data = platform::dataFromPropertyList(table, platform::PropertyListFormat::XML);
    if (!data)
        return;
    QDir().mkpath(platform::documentsDirectory());
    // The atomic write leaves either the old table or the new one on disk, never half of one. Mode
    // 0600 lets only the file's owner read it.
    platform::writeFileAtomically(checkpointsFilePath(), *data, 0600);
}
