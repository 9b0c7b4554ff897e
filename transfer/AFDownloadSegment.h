#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace platform {
class URLSessionDataTask;
struct URLResponse;
} // namespace platform

// One byte range of a segmented download: bytes startByte..endByte (inclusive) of the file,
// downloadedBytes of them already written at their offset of the temporary file.
struct AFDownloadSegment {
    qint64 segmentIndex = 0;
    qint64 startByte = 0;
    qint64 endByte = -1;
    qint64 downloadedBytes = 0;
    // The request fetching the range, if any.
    std::shared_ptr<platform::URLSessionDataTask> dataTask;
    // The reply of dataTask was checked and its body may be written.
    bool replyAccepted = false;
    // downloadedBytes when dataTask was made (its writes count from there).
    qint64 requestBase = 0;
    // Requests that ended without error before the range was full, in a row.
    int shortEndings = 0;

    qint64 length() const { return endByte - startByte + 1; }
    bool isComplete() const { return downloadedBytes > endByte - startByte; }
    qint64 nextByte() const { return startByte + downloadedBytes; }
};

using AFDownloadSegmentPtr = std::shared_ptr<AFDownloadSegment>;

// The plan for a fresh download: `threadCount` ranges of totalSize / threadCount bytes covering
// 0..totalSize-1 in order, the last taking the remainder. A size below the count gives empty
// (already complete) ranges and one last range over the whole file. Empty for a size below 1 or
// a count below 1.
QList<AFDownloadSegmentPtr> AFMakeSegmentPlan(qint64 totalSize, qint64 threadCount);

// A parsed "Content-Range: bytes first-last/total" value (total -1 for "*").
struct AFContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = -1;
};
// Strict parse: unit "bytes", decimal numbers without sign that fit in 63 bits, first <= last,
// last < total when the total is known. Anything else gives std::nullopt.
std::optional<AFContentRange> AFParseContentRange(const QString &value);

// What a reply to "Range: bytes=<offset>-<end>" must be before a byte of it is written: status
// 206, a bytes Content-Range that starts at `offset`, ends at or before `end`, totals `totalSize`,
// and a Content-Length (when given) equal to the range's length.
enum class AFRangeReplyVerdict {
    Accepted,
    RefusedStatus,       // not 206: the status is the error code
    BadContentRange,     // 206 whose Content-Range or Content-Length does not fit the request
};
struct AFRangeReplyCheck {
    AFRangeReplyVerdict verdict = AFRangeReplyVerdict::Accepted;
    AFContentRange range;
};
AFRangeReplyCheck AFCheckRangeReply(int statusCode, const QString &contentRange, qint64 contentLength, qint64 offset,
                                    qint64 end, qint64 totalSize);
