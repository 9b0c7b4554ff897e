// Day groups, summaries, the row map and the folder text of the recent-operations page.
#include "viewers/core/AFRecentOperationGroups.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

// Follows records from a flat list to the rows of a page. Records made here go through the same
// reader as reply items, then regroupRecords sorts them into days and puts a summary at the head
// of each, and AFRecentOperationRows numbers the result as date, summary and operation rows. The
// clock and the zone are arguments, so the expected days hold on any machine and date. The summary
// and folder texts are also checked on their own, without grouping. Times are cut to whole seconds
// on the way in.
AFOperationRecord recordAt(const QDateTime &when, qint64 type = 7, const QString &id = QString())
{
    return AFOperationRecord::recordWithDictionary({{QStringLiteral("id"), id},
                                                    {QStringLiteral("type"), type},
                                                    {QStringLiteral("create_time"), double(when.toSecsSinceEpoch())}});
}

QStringList titles(const QList<AFRecentOperationGroup> &groups)
{
    QStringList out;
    for (const auto &g : groups)
        out << g.dateTitle;
    return out;
}

TEST(RecentOperationGroups, DayOfEachTimeOnAFixedClock)
{
    const QTimeZone shanghai("Asia/Shanghai");
    const QDateTime now(QDate(2026, 12, 14), QTime(15, 30), shanghai);
    const QDateTime todayStart(QDate(2026, 12, 14), QTime(0, 0), shanghai);
    // Days are told apart by the calendar of the given zone. 86400 seconds before today's start is
    // the first second of the 13th, still yesterday; one second more falls on the 12th and gets a
    // month and day. A time ahead of the clock counts as today, and a date from another year
    // carries its year.
    const struct {
        const char *name;
        QDateTime when;
        const char *title;
    } cases[] = {
        {"today's first second", todayStart, "今天"},
        {"one second before today", todayStart.addSecs(-1), "昨天"},
        {"exactly a day before today's start", todayStart.addSecs(-86400), "昨天"},
        {"a second more", todayStart.addSecs(-86401), "12月12日"},
        {"a future time", now.addDays(3), "今天"},
        {"the same day a year before", QDateTime(QDate(2025, 12, 10), QTime(9, 0), shanghai), "2025年12月10日"},
        {"earlier this year", QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59), shanghai), "03月05日"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto groups = AFRecentOperationGrouping::regroupRecords({recordAt(c.when)}, now, shanghai);
        // The fatal form is needed: first() on an empty list is undefined, so the test must stop
        // here if no group came back.
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups.first().dateTitle, QString::fromUtf8(c.title));
    }
}

TEST(RecentOperationGroups, DaylightSavingDaysAreCalendarDays)
{
    const QTimeZone berlin("Europe/Berlin");
    // These times are picked so that dividing elapsed seconds by 86400 gives the wrong day. 23.5
    // hours is less than one such day though the date is two back, and 24.5 hours is more than one
    // though the date is yesterday.
    const struct {
        const char *name;
        QDate today;
        QDateTime when;
        const char *title;
    } cases[] = {
        // 29 March 2026 has 23 hours: 23.5 hours before today's start is already the 28th.
        {"after the spring change", QDate(2026, 3, 30), QDateTime(QDate(2026, 3, 28), QTime(23, 30), berlin), "03月28日"},
        {"the short day itself", QDate(2026, 3, 30), QDateTime(QDate(2026, 3, 29), QTime(0, 30), berlin), "昨天"},
        // 25 October 2026 has 25 hours: 24.5 hours before today's start is still the 25th.
        {"after the autumn change", QDate(2026, 10, 26), QDateTime(QDate(2026, 10, 25), QTime(0, 30), berlin), "昨天"},
        {"the day before the long day", QDate(2026, 10, 26), QDateTime(QDate(2026, 10, 24), QTime(23, 59), berlin),
         "10月24日"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime now(c.today, QTime(12, 0), berlin);
        const auto groups = AFRecentOperationGrouping::regroupRecords({recordAt(c.when)}, now, berlin);
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups.first().dateTitle, QString::fromUtf8(c.title));
        // The start is asked of the zone by date. Counting back a fixed 24 hours from today's
        // start would miss it by an hour around a clock change.
        EXPECT_EQ(groups.first().date, c.when.date().startOfDay(berlin)) << "the group's date is its day's start";
    }
}

TEST(RecentOperationGroups, NewestDayFirstSummaryFirstOperationsNewestFirst)
{
    const QTimeZone zone("Asia/Shanghai");
    const QDateTime now(QDate(2026, 12, 14), QTime(20, 0), zone);
    const auto at = [&](QDate d, int h, int m) { return QDateTime(d, QTime(h, m), zone); };
    // The input is out of order on purpose, by day and within the 14th, so the order checked below
    // can come only from the grouping.
    const QList<AFOperationRecord> records{
        recordAt(at(QDate(2025, 12, 1), 8, 0), 7, QStringLiteral("old")),
        recordAt(at(QDate(2026, 12, 14), 9, 15), 7, QStringLiteral("a")),
        recordAt(at(QDate(2026, 12, 1), 8, 0), 10, QStringLiteral("dec1")),
        recordAt(at(QDate(2026, 12, 14), 18, 40), 10, QStringLiteral("b")),
        recordAt(at(QDate(2026, 12, 14), 12, 0), 3, QStringLiteral("c")),
        recordAt(at(QDate(2026, 12, 13), 12, 0), 3, QStringLiteral("y")),
    };
    const auto groups = AFRecentOperationGrouping::regroupRecords(records, now, zone);
    EXPECT_EQ(titles(groups), (QStringList{QStringLiteral("今天"), QStringLiteral("昨天"), QStringLiteral("12月01日"),
                                           QStringLiteral("2025年12月01日")}));
    // Three operations of the 14th plus the summary at index 0.
    ASSERT_EQ(groups.first().records.size(), 4);
    const AFOperationRecord &summary = groups.first().records.first();
    EXPECT_EQ(summary.formattedCreateTime(zone), QStringLiteral("09:15")) << "the day's earliest time";
    // The id is built from the same earliest time, in seconds, so it changes if an earlier record
    // joins the day.
    EXPECT_EQ(summary.recordId, QStringLiteral("header_%1").arg(at(QDate(2026, 12, 14), 9, 15).toSecsSinceEpoch()));
    // Types 7 and 10 are counted once each; the type 3 record of the same day is left out of the
    // text though it keeps its own row.
    EXPECT_EQ(summary.fileName, QStringLiteral("Windows 浏览1个图片, 1个文档"));
    QStringList order;
    // Starts at 1 to pass over the summary. What remains runs 18:40, 12:00, 09:15.
    for (qsizetype i = 1; i < groups.first().records.size(); ++i)
        order << groups.first().records.at(i).recordId;
    EXPECT_EQ(order, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_EQ(groups.at(1).records.first().fileName, QStringLiteral("Windows 浏览文件")) << "type 3 is never named";
}

TEST(RecentOperationGroups, SummaryTexts)
{
    // The order of kinds is fixed as audio, video, picture, document, and not by count: one video
    // stands before two pictures. A QHash has no dependable order, so the text must not follow its
    // iteration. A count of zero is dropped, and when no known kind is left the general wording is
    // used.
    const struct {
        QHash<QString, qint64> counts;
        const char *text;
    } cases[] = {
        {{{QStringLiteral("7"), 2}, {QStringLiteral("8"), 1}, {QStringLiteral("9"), 3}}, "Windows 浏览3个音频, 1个视频, 2个图片"},
        {{{QStringLiteral("7"), 1}, {QStringLiteral("10"), 1}}, "Windows 浏览1个图片, 1个文档"},
        {{{QStringLiteral("3"), 4}}, "Windows 浏览文件"},
        {{}, "Windows 浏览文件"},
        {{{QStringLiteral("10"), 12}, {QStringLiteral("8"), 0}}, "Windows 浏览12个文档"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AFRecentOperationSummary::createSummaryFromTypeCounts(c.counts, QStringLiteral("Windows")),
                  QString::fromUtf8(c.text));
    }

    AFOperationTimeGroup timeGroup;
    timeGroup.platform = QStringLiteral("Windows");
    // The same text reached from records instead of ready counts: two of type 9 are counted as two
    // audio files.
    timeGroup.records = {recordAt(QDateTime::fromSecsSinceEpoch(60), 9), recordAt(QDateTime::fromSecsSinceEpoch(61), 9)};
    EXPECT_EQ(AFRecentOperationSummary::createSummaryForTimeGroup(timeGroup), QStringLiteral("Windows 浏览2个音频"));

    QHash<QString, QString> cache;
    // 120 and 179 both fall in minute 2 when divided by 60, while 180 opens minute 3. The third
    // record is a picture too, so including it would show as two pictures.
    const QList<AFOperationRecord> all{recordAt(QDateTime::fromSecsSinceEpoch(120), 8),
                                       recordAt(QDateTime::fromSecsSinceEpoch(179), 7),
                                       recordAt(QDateTime::fromSecsSinceEpoch(180), 7)};
    EXPECT_EQ(AFRecentOperationSummary::createOperationDescriptionForGroup(all.first(), all, cache),
              QStringLiteral("Windows 浏览1个视频, 1个图片")) << "the same minute only";
    // The call also stores its text in the caller's cache, under a time in seconds and the
    // platform. A cache kept after the records change could therefore hold an old text.
    EXPECT_EQ(cache.value(QStringLiteral("120_Windows")), QStringLiteral("Windows 浏览1个视频, 1个图片"));
}

TEST(RecentOperationGroups, RowsHeightsAndSelectability)
{
    const QTimeZone zone("UTC");
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), zone);
    // Three records fall on today and one on yesterday, giving two groups of different length, so
    // a slip in the offset of the second group would show.
    const QList<AFOperationRecord> records{recordAt(now.addSecs(-60)), recordAt(now.addSecs(-120)),
                                           recordAt(now.addSecs(-180)), recordAt(now.addDays(-1))};
    AFRecentOperationRows rows;
    rows.rebuild(AFRecentOperationGrouping::regroupRecords(records, now, zone));
    using Kind = AFRecentOperationRows::Kind;
    // Each group adds a date row and a summary row to its operations: (2 + 3) + (2 + 1) = 8. A
    // date row has no record and carries -1, and operations start at record 1 because 0 is the
    // summary. The ninth entry asks one past the end and gets no kind, yet still an ordinary row's
    // height.
    const struct {
        Kind kind;
        int group;
        int record;
        double height;
        bool selectable;
    } expected[] = {
        {Kind::Date, 0, -1, 30, false},     {Kind::Summary, 0, 0, 40, false},  {Kind::Operation, 0, 1, 45, true},
        {Kind::Operation, 0, 2, 45, true},  {Kind::Operation, 0, 3, 45, true}, {Kind::Date, 1, -1, 30, false},
        {Kind::Summary, 1, 0, 40, false},   {Kind::Operation, 1, 1, 45, true}, {Kind::None, -1, -1, 45, false},
    };
    EXPECT_EQ(rows.count(), 8) << "groups of 3 and 1";
    for (qint64 i = 0; i < qint64(std::size(expected)); ++i) {
        SCOPED_TRACE(i);
        const auto row = rows.rowAt(i);
        EXPECT_EQ(row.kind, expected[i].kind);
        EXPECT_EQ(row.group, expected[i].group);
        EXPECT_EQ(row.record, expected[i].record);
        EXPECT_EQ(AFRecentOperationRows::heightOf(row.kind), expected[i].height);
        EXPECT_EQ(AFRecentOperationRows::isSelectable(row.kind), expected[i].selectable);
    }
    // A negative index, such as a view gives for no selection, must be caught before it reaches
    // the row list.
    EXPECT_EQ(rows.rowAt(-1).kind, Kind::None);
}

TEST(RecentOperationGroups, AnItemIdLikeASummaryStaysAnOperation)
{
    const QTimeZone zone("UTC");
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), zone);
    AFRecentOperationRows rows;
    // The id has the same prefix as the ids given to summaries. Telling summaries by that prefix
    // would turn this record into a row that can't be selected, so the third row, after date and
    // summary, must remain an operation.
    rows.rebuild(AFRecentOperationGrouping::regroupRecords({recordAt(now, 7, QStringLiteral("header_1"))}, now, zone));
    ASSERT_EQ(rows.count(), 3);
    EXPECT_EQ(rows.rowAt(2).kind, AFRecentOperationRows::Kind::Operation);
}

TEST(RecentOperationGroups, FolderTextAndLink)
{
    // Id "0" is the root and gets its own text whatever name came with it, without a link.
    // Elsewhere the name is used if there is one, or else the id is put into a made-up name. An
    // empty id still gives a text but no link, as there is no folder to open.
    const struct {
        const char *parentId;
        const char *parentName;
        const char *text;
        bool link;
    } cases[] = {
        {"0", "文件", "根目录", false},
        {"123", "", "文件夹_123", true},
        {"123", "照片", "照片", true},
        {"", "", "文件夹_", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parentId);
        AFOperationRecord r;
        r.parentId = QString::fromUtf8(c.parentId);
        r.parentName = QString::fromUtf8(c.parentName);
        EXPECT_EQ(AFRecentOperationFolder::getParentDirectoryForRecord(r), QString::fromUtf8(c.text));
        EXPECT_EQ(AFRecentOperationFolder::showsLink(r), c.link);
    }
}

} // namespace
