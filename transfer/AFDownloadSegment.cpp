#include "transfer/AFDownloadSegment.h"

#include <limits>

QList<AFDownloadSegmentPtr> AFMakeSegmentPlan(qint64 totalSize, qint64 threadCount)
{
    QList<AFDownloadSegmentPtr> plan;
    if (totalSize < 1 || threadCount < 1)
        return plan;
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

namespace {

std::optional<qint64> parseDecimal(QStringView text)
{
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<AFContentRange> AFParseContentRange(const QString &value)
{
    const QString text = value.trimmed();
    if (!text.startsWith(QLatin1String("bytes "), Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(6).trimmed();
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const QStringView span = rest.left(slash);
    const QStringView totalText = rest.mid(slash + 1);
    const qsizetype dash = span.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return std::nullopt;
    const auto first = parseDecimal(span.left(dash));
    const auto last = parseDecimal(span.mid(dash + 1));
    if (!first || !last || *first > *last)
        return std::nullopt;
    AFContentRange range{*first, *last, -1};
    if (totalText != QLatin1String("*")) {
        const auto total = parseDecimal(totalText);
        if (!total || *last >= *total)
            return std::nullopt;
        range.total = *total;
    }
    return range;
}

AFRangeReplyCheck AFCheckRangeReply(int statusCode, const QString &contentRange, qint64 contentLength, qint64 offset,
                                    qint64 end, qint64 totalSize)
{
    AFRangeReplyCheck check;
    if (statusCode != 206) {
        check.verdict = AFRangeReplyVerdict::RefusedStatus;
        return check;
    }
    const auto range = AFParseContentRange(contentRange);
    if (!range || range->first != offset || range->last > end || range->total != totalSize
        || (contentLength >= 0 && contentLength != range->last - range->first + 1)) {
        check.verdict = AFRangeReplyVerdict::BadContentRange;
        return check;
    }
    check.range = *range;
    return check;
}
