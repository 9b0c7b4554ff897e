/*
 * Turns a flat list of operation records into day groups, summary texts and a row index for
 * display. regroupRecords splits the records by day, then finishGroup sorts each day and puts a
 * generated summary record at index 0. AFRecentOperationRows relies on that position when it marks
 * the first record of a group as the summary row. Its rows hold indices into the groups, not
 * records, so rebuild has to run again whenever the groups change. Summaries of a day, a time
 * group or a minute all get their text from createSummaryFromTypeCounts.
 */
#include "viewers/core/AFRecentOperationGroups.h"

#include <QMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The named operation types in the order a summary names them.
constexpr struct {
    // The array order sets the order of the parts in a summary; a type without an entry here is
    // counted but not named.
    qint64 type;
    const char16_t *name;
} kNamedTypes[] = {
    {AFOperationRecord::AudioListened, u"音频"},
    {AFOperationRecord::VideoWatched, u"视频"},
    {AFOperationRecord::ImageViewed, u"图片"},
    {AFOperationRecord::DocumentRead, u"文档"},
};

QHash<QString, qint64> countByType(const QList<AFOperationRecord> &records)
{
    // A type seen for the first time starts at 0 before the increment; two images and a video give
    // {"7": 2, "8": 1}.
    QHash<QString, qint64> counts;
    for (const AFOperationRecord &record : records)
        ++counts[QString::number(record.operationType)];
    return counts;
}

// Finishes a day: sorts its operations newest first and puts the summary record in front.
AFRecentOperationGroup finishGroup(QString title, QDateTime date, QList<AFOperationRecord> records)
{
    const QString platform = records.isEmpty() ? QString() : records.first().devicePlatform();
    // Starts far above any ordinary timestamp so that the first record replaces it; regroupRecords
    // passes only non-empty lists.
    double earliest = std::numeric_limits<float>::max();
    for (const AFOperationRecord &record : records)
        earliest = std::min(earliest, record.createTime);
    const QString summaryText = AFRecentOperationSummary::createSummaryFromTypeCounts(
        countByType(records), platform.isEmpty() ? QStringLiteral("Windows") : platform);
    // Sorting has to come before the summary is prepended, because the summary carries the day's
    // earliest time and would otherwise sink to the bottom. The stable sort keeps operations with
    // equal times in their incoming order.
    std::stable_sort(records.begin(), records.end(),
                     [](const AFOperationRecord &a, const AFOperationRecord &b) { return a.createTime > b.createTime; });

    AFOperationRecord summary;
    // Fixed notation without decimals writes the whole seconds rather than an exponent. The
    // summary's operationType stays 0, so it is not taken for an image or media operation.
    summary.recordId = QStringLiteral("header_%1").arg(earliest, 0, 'f', 0);
    summary.fileName = summaryText;
    summary.createTime = earliest;
    summary.createDate = AFOperationRecord::dateOf(earliest);
    records.prepend(summary);
    return {std::move(title), std::move(date), std::move(records)};
}

} // namespace

QString AFRecentOperationSummary::createSummaryFromTypeCounts(const QHash<QString, qint64> &counts,
                                                              const QString &platform)
{
    QStringList parts;
    for (const auto &named : kNamedTypes) {
        // A type absent from the hash reads as 0 and is left out of the text.
        const qint64 count = counts.value(QString::number(named.type));
        if (count > 0)
            parts << QStringLiteral("%1个%2").arg(count).arg(QString::fromUtf16(named.name));
    }
    if (parts.isEmpty())
        return QStringLiteral("%1 浏览文件").arg(platform);
    return QStringLiteral("%1 浏览%2").arg(platform, parts.join(QStringLiteral(", ")));
}

QString AFRecentOperationSummary::createSummaryForTimeGroup(const AFOperationTimeGroup &group)
{
    return createSummaryFromTypeCounts(countByType(group.records), group.platform);
}

QString AFRecentOperationSummary::createOperationDescriptionForGroup(const AFOperationRecord &record,
                                                                     const QList<AFOperationRecord> &allRecords,
                                                                     QHash<QString, QString> &cache)
{
    // Rounds down to the start of the minute: 125 seconds gives 120, and the cache key becomes
    // "120_Windows".
    const double minute = std::floor(record.createTime / 60.0) * 60.0;
    const QString key = QStringLiteral("%1_%2").arg(minute, 0, 'f', 0).arg(record.devicePlatform());
    // A hit returns without looking at allRecords, so a cache must not be reused once the records
    // have changed.
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QList<AFOperationRecord> sameMinute;
    for (const AFOperationRecord &other : allRecords) {
        const double otherMinute = std::floor(other.createTime / 60.0) * 60.0;
        // Different minute starts are at least 60 apart, so the tolerance of 1.0 amounts to
        // equality without comparing doubles exactly.
        if (std::fabs(otherMinute - minute) < 1.0 && other.devicePlatform() == record.devicePlatform())
            sameMinute << other;
    }
    const QString text = createSummaryFromTypeCounts(countByType(sameMinute), record.devicePlatform());
    cache.insert(key, text);
    return text;
}

QList<AFRecentOperationGroup> AFRecentOperationGrouping::regroupRecords(const QList<AFOperationRecord> &records,
                                                                        const QDateTime &now, const QTimeZone &zone)
{
    QList<AFRecentOperationGroup> groups;
    if (records.isEmpty())
        return groups;
    // The calendar day is taken in the given zone, as the same instant can fall on different dates
    // in different zones.
    const QDate today = now.toTimeZone(zone).date();
    const QDateTime todayStart = today.startOfDay(zone);
    // Goes back one calendar day rather than 24 hours, which stays right when a clock change makes
    // a day 23 or 25 hours long.
    const QDateTime yesterdayStart = today.addDays(-1).startOfDay(zone);

    QList<AFOperationRecord> todays;
    QList<AFOperationRecord> yesterdays;
    QMap<QDate, QList<AFOperationRecord>> earlier;
    for (const AFOperationRecord &record : records) {
        // The boundaries are tested from the newest down, so the next branch only sees records
        // from before today. The day comes from createDate while finishGroup sorts by createTime,
        // so the two fields have to agree.
        if (record.createDate >= todayStart)
            todays << record;
        else if (record.createDate >= yesterdayStart)
            yesterdays << record;
        else
            earlier[record.createDate.toTimeZone(zone).date()] << record;
    }
    if (!todays.isEmpty())
        groups << finishGroup(QStringLiteral("今天"), todayStart, std::move(todays));
    if (!yesterdays.isEmpty())
        groups << finishGroup(QStringLiteral("昨天"), yesterdayStart, std::move(yesterdays));
    // The map keeps its days ascending, so walking it backwards gives the newest first. The
    // iterator steps back before it is read because end() is not an entry.
    for (auto it = earlier.end(); it != earlier.begin();) {
        --it;
        const QDate day = it.key();
        // The year is left out only when it is the current one in the zone.
        const QString title = day.year() == today.year() ? day.toString(QStringLiteral("MM月dd日"))
                                                         : day.toString(QStringLiteral("yyyy年MM月dd日"));
        groups << finishGroup(title, day.startOfDay(zone), std::move(it.value()));
    }
    return groups;
}

void AFRecentOperationRows::rebuild(const QList<AFRecentOperationGroup> &groups)
{
    m_rows.clear();
    // Counts one date row on top of each group's records, which already include the summary:
    // groups of 3 and 2 records need 4 + 3 = 7 rows.
    qsizetype total = 0;
    for (const AFRecentOperationGroup &group : groups)
        total += group.records.size() + 1;
    m_rows.reserve(total);
    for (int g = 0; g < groups.size(); ++g) {
        // A date row belongs to no record, hence the -1; code that indexes the records has to
        // check the kind first.
        m_rows.append({Kind::Date, g, -1});
        const qsizetype n = groups.at(g).records.size();
        for (int r = 0; r < n; ++r)
            m_rows.append({r == 0 ? Kind::Summary : Kind::Operation, g, r});
    }
}

AFRecentOperationRows::Row AFRecentOperationRows::rowAt(qint64 index) const
{
    // An index out of range, negative ones included, yields the default row with kind None and
    // both indices -1.
    if (index < 0 || index >= m_rows.size())
        return {};
    return m_rows.at(index);
}

double AFRecentOperationRows::heightOf(Kind kind)
{
    switch (kind) {
    case Kind::Date: return 30;
    case Kind::Summary: return 40;
    case Kind::Operation:
    case Kind::None: return 45;
    }
    return 45;
}

QString AFRecentOperationFolder::getParentDirectoryForRecord(const AFOperationRecord &record)
{
    // The root is tested before the name, so a parentName sent along with "0" is ignored.
    if (record.parentId == QLatin1String("0"))
        return QStringLiteral("根目录");
    if (!record.parentName.isEmpty())
        return record.parentName;
    return QStringLiteral("文件夹_%1").arg(record.parentId);
}

bool AFRecentOperationFolder::showsLink(const AFOperationRecord &record)
{
    return !record.parentId.isEmpty() && record.parentId != QLatin1String("0")
           && !getParentDirectoryForRecord(record).isEmpty();
}
