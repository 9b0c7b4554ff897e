/*
 * Splits a file into the byte ranges of a segmented download and judges, from a reply's status and
 * headers alone, whether its body fits the range asked for.
 */
#include "transfer/AFDownloadSegment.h"

#include "platform/content_range.h"

QList<AFDownloadSegmentPtr> AFMakeSegmentPlan(qint64 totalSize, qint64 threadCount)
{
    QList<AFDownloadSegmentPtr> plan;
    if (totalSize < 1 || threadCount < 1)
        return plan;
    // 10 bytes over 3 threads give 0..2, 3..5 and 6..9. 2 bytes over 4 threads give a length of 0:
    // three ranges 0..-1 and a last one 0..1.
    const qint64 length = totalSize / threadCount;
    for (qint64 i = 0; i < threadCount; ++i) {
        auto segment = std::make_shared<AFDownloadSegment>();
        segment->segmentIndex = i;
        segment->startByte = i * length;
        segment->endByte = i == threadCount - 1 ? totalSize - 1 : (i + 1) * length - 1;
        plan.append(segment);
    }
    return plan;
}

std::optional<AFContentRange> AFParseContentRange(const QString &value)
{
    const auto range = platform::parseContentRange(value);
    if (!range)
        return std::nullopt;
    return AFContentRange{range->first, range->last, range->total};
}

AFRangeReplyCheck AFCheckRangeReply(int statusCode, const QString &contentRange, qint64 contentLength, qint64 offset,
                                    qint64 end, qint64 totalSize)
{
    AFRangeReplyCheck check;
    if (statusCode != 206) {
        check.verdict = AFRangeReplyVerdict::RefusedStatus;
        return check;
    }
    // The range may end early: for a request of 100..199, a reply of 100..149 passes with a
    // Content-Length of 50, and check.range carries the real end. A negative contentLength skips
    // the length comparison.
    const auto range = AFParseContentRange(contentRange);
    // The reply must name the total, and it must be the file's: "*" never passes.
    if (!range || range->first != offset || range->last > end || range->total < 0 || range->total != totalSize
        || (contentLength >= 0 && contentLength != range->last - range->first + 1)) {
        check.verdict = AFRangeReplyVerdict::BadContentRange;
        return check;
    }
    check.range = *range;
    return check;
}
