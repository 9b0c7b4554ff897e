// The part loop: one part at a time through the object-store bridge, each sent straight from its
// range of the file (read as it goes out, never held whole in memory), while a handle kept open
// for the whole loop vouches for the file.
#include "upload/AFSingleThreadUploadOperation.h"

#include "platform/url_session.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFAliyunOSSBridge.h"
#include "upload/AFSingleThreadUploadOperation_p.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadedContentHash.h"

#include <QDateTime>

using afupload::uploadError;

bool AFSingleThreadUploadOperation::openFileHandle()
{
    if (m_fileHandle && m_fileHandle->isOpen())
        return true;
    auto file = std::make_unique<QFile>(m_task->localPath());
    if (!file->open(QIODevice::ReadOnly))
        return false;
    m_fileHandle = std::move(file);
    // The content check follows the stored parts from here, the ones stored before included.
    m_contentHash = AFUploadedContentHash::create(m_task->localPath());
    m_contentHash->extendTo(qMin(m_transferredBytes, m_task->totalSize()));
    return true;
}

void AFSingleThreadUploadOperation::cleanupFileHandle()
{
    if (m_fileHandle)
        m_fileHandle->close();
    m_fileHandle.reset();
    m_contentHash.reset();
}

std::optional<AFSingleThreadUploadOperation::SegmentRange> AFSingleThreadUploadOperation::segmentRangeAtIndex(qint64 index)
{
    if (!m_fileHandle || !m_fileHandle->isOpen() || index < 0)
        return std::nullopt;
    const qint64 offset = index * m_segmentSize;
    const qint64 length = qMin(m_segmentSize, m_task->totalSize() - offset);
    // A file that became shorter than planned is not uploaded in pieces of another file.
    if (length <= 0 || m_fileHandle->size() < offset + length)
        return std::nullopt;
    return SegmentRange{offset, length};
}

void AFSingleThreadUploadOperation::takeSpeedSample()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 elapsed = now - m_lastUpdateTime;
    if (elapsed < 1000)
        return;
    const double speed = double(m_transferredBytes - m_lastTransferredBytes) * 1000.0 / double(elapsed);
    m_task->updateTransferSpeed(speed);
    m_lastUpdateTime = now;
    m_lastTransferredBytes = m_transferredBytes;
}

void AFSingleThreadUploadOperation::uploadNextSegment()
{
    if (stopped() || m_isUploadingSegment)
        return;
    if (m_currentSegment >= m_totalSegments) {
        mergeUpload();
        return;
    }
    if (m_currentSegment != m_uploadedETags.size()) {
        // The tag list decides how many parts count as done, and the byte count follows it.
        m_currentSegment = m_uploadedETags.size();
        m_transferredBytes = qMin(m_currentSegment * m_segmentSize, m_task->totalSize());
        // Parts to be sent again are hashed again once they are stored.
        if (m_contentHash && m_contentHash->requestedEnd() > m_transferredBytes) {
            m_contentHash = AFUploadedContentHash::create(m_task->localPath());
            m_contentHash->extendTo(m_transferredBytes);
        }
    }
    const qint64 index = m_currentSegment;
    const std::optional<SegmentRange> range = segmentRangeAtIndex(index);
    if (!range) {
        handleUploadError(uploadError(AFUploadErrorReadFailed, QStringLiteral("读取分片数据失败")));
        return;
    }
    m_isUploadingSegment = true;
    const qint64 length = range->length;
    auto me = self();
    AFAliyunOSSBridge::sharedBridge()->uploadPartFromFile(
        m_task->localPath(), range->offset, length, index + 1, m_uploadId, m_ossParams.value(QStringLiteral("object")).toString(),
        m_ossParams.value(QStringLiteral("bucket")).toString(),
        [me, index, length, run = m_pauseCount](const std::optional<QString> &eTag, const platform::OptionalError &error) {
            me->onMain([me, index, length, run, eTag, error] {
                if (me->m_pauseCount != run)
                    return; // the part of a run that was paused: the resumed run lists the stored parts
                me->m_isUploadingSegment = false;
                if (me->stopped())
                    return;
                // The file could not give the part whole: it shrank (or a read failed) while it was sent.
                if (error && error->domain == platform::kURLErrorDomain
                    && error->code == platform::URLErrorRequestBodyStreamExhausted) {
                    me->handleUploadError(uploadError(AFUploadErrorReadFailed, QStringLiteral("读取分片数据失败")));
                    return;
                }
                if (error) {
                    me->handleUploadError(*error);
                    return;
                }
                if (!eTag || eTag->isEmpty()) {
                    me->handleUploadError(uploadError(AFUploadErrorPartFailed, QStringLiteral("分片上传失败")));
                    return;
                }
                // A late answer for a part that is no longer the next one is not recorded.
                if (index != me->m_uploadedETags.size())
                    return me->uploadNextSegment();
                me->m_uploadedETags << *eTag;
                me->m_transferredBytes += length;
                me->m_currentSegment += 1;
                me->takeSpeedSample();
                me->m_task->setTransferredSize(me->m_transferredBytes);
                me->reportProgress(me->m_transferredBytes, me->m_task->totalSize(),
                                   double(me->m_currentSegment) / double(me->m_totalSegments));
                me->saveResumeData();
                // The next part is handed to the transport before the content check's worker is
                // woken for this one: woken first, the worker took the processor the next request
                // was waiting for (about a millisecond a part on a busy machine). The last part's
                // completion hashes up to the end itself; a hash made anew is not extended here.
                const std::shared_ptr<AFUploadedContentHash> hash = me->m_contentHash;
                const qint64 stored = me->m_transferredBytes;
                me->uploadNextSegment();
                if (hash && hash == me->m_contentHash)
                    hash->extendTo(stored);
            });
        });
}
