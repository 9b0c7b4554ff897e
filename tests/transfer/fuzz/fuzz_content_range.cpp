// libFuzzer target: the Content-Range parser and the reply check of a ranged download, and the
// segment resume file reader. Whatever they accept must be sound.
#include "transfer/AFDownloadResumeFile.h"
#include "transfer/AFDownloadSegment.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

// Runs each input through two separate readers, once as header text and once as raw resume-file
// bytes. A refused input passes silently; an accepted one that breaks a rule aborts the process,
// which libFuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    if (const auto range = AFParseContentRange(text)) {
        if (range->first < 0 || range->first > range->last || (range->total >= 0 && range->last >= range->total))
            std::abort();
        // The request repeats exactly what was parsed. A negative total skips the upper bound
        // tested above, so such a range must not come back as Accepted.
        const auto check = AFCheckRangeReply(206, text, -1, range->first, range->last, range->total);
        if (check.verdict == AFRangeReplyVerdict::Accepted && range->total < 0)
            std::abort();
    }
    if (const auto plan = AFDownloadResumeFile::decode(bytes)) {
        qint64 next = 0, sum = 0;
        for (const AFDownloadSegment &segment : plan->segments) {
            if (segment.startByte != next || segment.downloadedBytes < 0 || segment.downloadedBytes > segment.length())
                std::abort();
            // endByte is inclusive: segments 0-99 and 100-199 move next to 100 and then 200, so a
            // gap or an overlap aborts.
            next = segment.endByte + 1;
            sum += segment.downloadedBytes;
        }
        if (next != plan->totalSize || sum != plan->totalDownloadedBytes)
            std::abort();
    }
    return 0;
}
