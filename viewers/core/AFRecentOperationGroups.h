#pragma once

#include "viewers/core/AFOperationRecord.h"

#include <QHash>
#include <QList>
#include <QVector>

// One day of the history as the page shows it: its title ("今天", "昨天", "03月28日" or, for another
// year, "2025年03月28日"), the start of the day, and its records: the day's summary record first,
// then the operations, newest first.
struct AFRecentOperationGroup {
    QString dateTitle;
    QDateTime date;
    QList<AFOperationRecord> records;
};

// Operations of one minute on one platform (kept for summaries by time; the page does not use it).
struct AFOperationTimeGroup {
    QString timeString;
    QString platform;
    QString summaryDescription;
    QList<AFOperationRecord> records;
    double timestamp = 0;
};

namespace AFRecentOperationSummary {

// "Windows 浏览3个音频, 1个视频, 2个图片": the counts by operation type (keyed by the type's decimal
// text), named in the order audio, video, image, document; "Windows 浏览文件" when none of them.
QString createSummaryFromTypeCounts(const QHash<QString, qint64> &counts, const QString &platform);
// The summary of a time group's records on its platform.
QString createSummaryForTimeGroup(const AFOperationTimeGroup &group);
// The summary of every record of `allRecords` in the same minute and on the same platform as
// `record`; kept in `cache` by minute and platform.
QString createOperationDescriptionForGroup(const AFOperationRecord &record, const QList<AFOperationRecord> &allRecords,
                                           QHash<QString, QString> &cache);

} // namespace AFRecentOperationSummary

namespace AFRecentOperationGrouping {

// The records by day in `zone` as of `now`: today (future times included), yesterday (the
// calendar day before), then one group per earlier day keyed by year, month and day, newest day
// first. Each group's first record is its summary: the summary text as fileName and the day's
// earliest time.
QList<AFRecentOperationGroup> regroupRecords(const QList<AFOperationRecord> &records, const QDateTime &now,
                                             const QTimeZone &zone);

} // namespace AFRecentOperationGrouping

// The page's rows over its groups: per group a date row, the summary row, then one row per
// operation. Built once per regrouping, so that finding a row costs nothing.
class AFRecentOperationRows {
public:
    enum class Kind { Date, Summary, Operation, None };
    struct Row {
        Kind kind = Kind::None;
        int group = -1;  // index in the groups
        int record = -1; // index in the group's records (the summary is 0)
    };

    void rebuild(const QList<AFRecentOperationGroup> &groups);
    void clear() { m_rows.clear(); }
    qint64 count() const { return m_rows.size(); }
    // Kind::None past the data.
    Row rowAt(qint64 index) const;

    // 30, 40 and 45 points; a row past the data is 45.
    static double heightOf(Kind kind);
    // Only operation rows can be selected.
    static bool isSelectable(Kind kind) { return kind == Kind::Operation; }

private:
    QVector<Row> m_rows;
};

namespace AFRecentOperationFolder {

// "根目录" for the drive's root ("0"), else the folder's name, else "文件夹_<id>".
QString getParentDirectoryForRecord(const AFOperationRecord &record);
// Files in the root have no link to their folder.
bool showsLink(const AFOperationRecord &record);

} // namespace AFRecentOperationFolder
