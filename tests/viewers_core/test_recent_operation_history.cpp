// The history request, the reading of its replies and the paging state of the recent-operations page.
#include "viewers/core/AFRecentOperationHistory.h"

#include "tests/support/qstring_printer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Exercises the recent-operations history without a window or a network. Reply bodies are built by
// page() and either read directly or passed to finishLoad() with the token that beginLoad()
// returned. The paging tests follow one order of calls, refreshData(), beginLoad(), finishLoad(),
// and then look at the offset, the records and whether more pages may follow. A fixed clock and
// the UTC zone keep the grouping by day independent of the machine.
const QTimeZone kZone("UTC");
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0), QTimeZone("UTC"));

// Every item is created 60 seconds before kNow, at 11:59 on the same day, so all records of a page
// fall into one date group. The row count of 32 in EmptyPagesEndTheHistory rests on this.
QJsonObject item(const QString &id, qint64 type)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("type"), type},
            {QStringLiteral("create_time"), double(kNow.toSecsSinceEpoch() - 60)}};
}

// A reply of `entries` entries with one item each of the given types (cycled); `bare` entries
// among them have no items.
QByteArray page(int entries, QList<qint64> types = {7}, int bare = 0)
{
    QJsonArray list;
    for (int i = 0; i < entries; ++i) {
        // Bare entries come first, and ids and types follow the entry's index rather than a count
        // of items: page(5, {7}, 2) holds items with the ids 2, 3 and 4.
        if (i < bare)
            list.append(QJsonObject{{QStringLiteral("date"), QStringLiteral("x")}});
        else
            list.append(QJsonObject{{QStringLiteral("items"), QJsonArray{item(QString::number(i), types.at(i % types.size()))}}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("state"), true},
                                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), list}}}})
        .toJson(QJsonDocument::Compact);
}

TEST(RecentOperationRequest, ThirteenParametersWithoutEncoding)
{
    const QString address = AFRecentOperationRequest::historyPathAndQuery(40);
    ASSERT_TRUE(address.startsWith(QStringLiteral("/api/1.0/web/1.0/life/life_list?")));
    EXPECT_FALSE(address.endsWith(QLatin1Char('&')));
    // Checked on the raw text because the parsed query gives an empty value both for "last_data="
    // and for a bare "last_data".
    EXPECT_TRUE(address.contains(QStringLiteral("last_data=&"))) << "an empty value travels as nothing";
    const QUrlQuery query(address.section(QLatin1Char('?'), 1));
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("start"), QStringLiteral("40")},      {QStringLiteral("limit"), QStringLiteral("30")},
        {QStringLiteral("tab_type"), QStringLiteral("0")},    {QStringLiteral("show_type"), QStringLiteral("0")},
        {QStringLiteral("last_data"), QString()},             {QStringLiteral("check_num"), QStringLiteral("0")},
        {QStringLiteral("total_count"), QStringLiteral("0")}, {QStringLiteral("mode"), QStringLiteral("show")},
        {QStringLiteral("isShow"), QStringLiteral("1")},      {QStringLiteral("isPullData"), QStringLiteral("false")},
        {QStringLiteral("type"), QStringLiteral("1")},        {QStringLiteral("file_behavior_type"), QStringLiteral("2")},
        {QStringLiteral("show_note_cal"), QStringLiteral("0")},
    };
    // With the sizes equal and each of the distinct expected keys found below, no room is left for
    // an extra or repeated parameter.
    EXPECT_EQ(query.queryItems().size(), expected.size());
    for (const auto &[key, value] : expected) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(query.hasQueryItem(key));
        EXPECT_EQ(query.queryItemValue(key), value);
    }
}

TEST(RecentOperationReply, ReadsPagesAndRefusals)
{
    using Kind = AFRecentOperationReply::Kind;
    // A filter of 0 keeps items of all types. A refusal counts as Refused only when it brings a
    // message to show; without one it reads as Unreadable with the general text. A missing or
    // malformed list is still a Page, with no entries.
    const struct {
        const char *name;
        QByteArray body;
        qint64 filter;
        Kind kind;
        // Counts the elements of the list before any filtering, while `records` counts the items
        // kept. In "videos only" the six entries cycle through 7, 8, 9, 7, 8, 9, so filter 8
        // leaves 2 records but 6 entries. In "items not an array" the first entry yields nothing
        // and the second skips the number 3, leaving 1 record from 2 entries.
        qint64 entries;
        int records;
        const char *alert;
    } cases[] = {
        {"not JSON", "<html>busy</html>", 0, Kind::Unreadable, 0, 0, "数据解析失败"},
        {"a JSON array", "[1,2]", 0, Kind::Unreadable, 0, 0, "数据解析失败"},
        {"refused with a message", R"({"state": false, "message": "请稍后再试"})", 0, Kind::Refused, 0, 0, "请稍后再试"},
        {"refused without one", R"({"state": false})", 0, Kind::Unreadable, 0, 0, "数据解析失败"},
        {"no state", R"({"data": {"list": []}})", 0, Kind::Unreadable, 0, 0, "数据解析失败"},
        {"state as 1", R"({"state": 1, "data": {"list": []}})", 0, Kind::Page, 0, 0, ""},
        {"no list", R"({"state": true, "data": {}})", 0, Kind::Page, 0, 0, ""},
        {"list not an array", R"({"state": true, "data": {"list": "x"}})", 0, Kind::Page, 0, 0, ""},
        {"entries without items count", page(5, {7}, 2), 0, Kind::Page, 5, 3, ""},
        {"items not an array", R"({"state": true, "data": {"list": [{"items": {"id": 1}}, {"items": [3, {"id": 2}]}]}})",
         0, Kind::Page, 2, 1, ""},
        {"videos only", page(6, {7, 8, 9}), 8, Kind::Page, 6, 2, ""},
        {"videos on a page without any", page(6, {7, 10}), 8, Kind::Page, 6, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AFRecentOperationReply reply = AFRecentOperationReply::read(c.body, c.filter);
        EXPECT_EQ(reply.kind, c.kind);
        EXPECT_EQ(reply.entryCount, c.entries);
        EXPECT_EQ(reply.records.size(), c.records);
        EXPECT_EQ(reply.alertText, QString::fromUtf8(c.alert));
    }
}

TEST(RecentOperationHistory, PagingCountsEntriesAndEndsAtNineteen)
{
    // The request asks for 30 entries, yet a page of 20 still counts as having a successor; 19 is
    // the largest page that ends the history. The case of 20 bare entries shows that the decision
    // looks at entries: it yields no records and paging still goes on.
    const struct {
        int entries;
        int bare;
        bool more;
    } cases[] = {{30, 0, true}, {20, 0, true}, {20, 20, true}, {19, 0, false}, {1, 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 entries, %2 without items").arg(c.entries).arg(c.bare).toStdString());
        AFRecentOperationHistory history;
        history.refreshData();
        const auto first = history.beginLoad();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->firstPage);
        EXPECT_FALSE(history.beginLoad()) << "one request at a time";
        const auto outcome = history.finishLoad(first->token, page(c.entries, {7}, c.bare), std::nullopt, kNow, kZone);
        EXPECT_EQ(outcome.kind, AFRecentOperationHistory::Outcome::Kind::Page);
        // The offset moves by entries, bare ones included, because the next request's start counts
        // entries of the list and not the records kept from it.
        EXPECT_EQ(history.currentOffset(), c.entries);
        EXPECT_EQ(history.hasMoreData(), c.more);
        EXPECT_EQ(history.allRecords().size(), c.entries - c.bare);
        if (c.more) {
            const auto next = history.beginLoad();
            ASSERT_TRUE(next);
            EXPECT_FALSE(next->firstPage);
            // The trailing & keeps start=20 from also matching a longer number such as start=200.
            EXPECT_TRUE(next->address.contains(QStringLiteral("start=%1&").arg(c.entries)));
        }
    }
}

TEST(RecentOperationHistory, FailuresKeepThePagingAndTheRows)
{
    using Kind = AFRecentOperationHistory::Outcome::Kind;
    // Exactly one of body and error is set in each case. The text of the error does not reach the
    // alert: "服务器错误: 500" comes out as the general request to retry, whereas a refusal's own
    // message is passed through.
    const struct {
        const char *name;
        std::optional<QByteArray> body;
        std::optional<QString> error;
        Kind kind;
        const char *alert;
    } cases[] = {
        {"failed", std::nullopt, QStringLiteral("服务器错误: 500"), Kind::Failed, "加载失败，请重试"},
        {"not JSON", QByteArray("oops"), std::nullopt, Kind::Unreadable, "数据解析失败"},
        {"refused", QByteArray(R"({"state": false, "message": "忙"})"), std::nullopt, Kind::Refused, "忙"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFRecentOperationHistory history;
        history.refreshData();
        auto request = history.beginLoad();
        // A first page of 25 entries is enough to leave more to load, so the failing request below
        // is a second page with rows and an offset that could be lost.
        history.finishLoad(request->token, page(25), std::nullopt, kNow, kZone);
        request = history.beginLoad();
        const auto outcome = history.finishLoad(request->token, c.body, c.error, kNow, kZone);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.alertText, QString::fromUtf8(c.alert));
        EXPECT_EQ(history.currentOffset(), 25);
        EXPECT_TRUE(history.hasMoreData());
        EXPECT_EQ(history.allRecords().size(), 25);
        // Holds only if the failed load also ended the loading state; otherwise the
        // one-request-at-a-time rule would block every retry.
        EXPECT_TRUE(history.canLoadMore()) << "the next scroll asks again";
    }
}

TEST(RecentOperationHistory, EmptyPagesEndTheHistory)
{
    AFRecentOperationHistory history;
    history.refreshData();
    auto request = history.beginLoad();
    auto outcome = history.finishLoad(request->token, page(0), std::nullopt, kNow, kZone);
    // The reply reader reports an empty list as a plain Page; it is the history that turns it into
    // EmptyPage.
    EXPECT_EQ(outcome.kind, AFRecentOperationHistory::Outcome::Kind::EmptyPage);
    EXPECT_TRUE(outcome.firstPage);
    EXPECT_FALSE(history.hasMoreData());

    // Paging has ended at this point, so the refresh must reopen it before beginLoad() can give
    // another request.
    history.refreshData();
    request = history.beginLoad();
    history.finishLoad(request->token, page(30), std::nullopt, kNow, kZone);
    request = history.beginLoad();
    outcome = history.finishLoad(request->token, page(0), std::nullopt, kNow, kZone);
    EXPECT_EQ(outcome.kind, AFRecentOperationHistory::Outcome::Kind::EmptyPage);
    EXPECT_FALSE(outcome.firstPage) << "a later empty page only stops paging";
    // 30 operation rows plus one date row and one summary row, as all items share a day. The empty
    // page adds and removes nothing.
    EXPECT_EQ(history.rows().count(), 32);
}

TEST(RecentOperationHistory, AReplyFromBeforeARefreshIsDropped)
{
    AFRecentOperationHistory history;
    history.refreshData();
    const auto old = history.beginLoad();
    // The filter changes while the first request is still out, which leaves its reply belonging to
    // the former filter.
    history.setFilterSegment(2);
    EXPECT_EQ(history.filterType(), 8);
    history.refreshData();
    const auto fresh = history.beginLoad();
    ASSERT_TRUE(fresh) << "the refresh sends its own first page";
    EXPECT_TRUE(fresh->firstPage);
    // The old reply carries type 8 and would pass the new filter, so only its token can tell that
    // it is stale.
    EXPECT_EQ(history.finishLoad(old->token, page(30, {8}), std::nullopt, kNow, kZone).kind,
              AFRecentOperationHistory::Outcome::Kind::Stale);
    EXPECT_TRUE(history.allRecords().isEmpty());
    // Dropping the stale reply must not end the loading state, which now belongs to the fresh
    // request.
    EXPECT_TRUE(history.isLoading());
    EXPECT_EQ(history.finishLoad(fresh->token, page(20, {7, 8}), std::nullopt, kNow, kZone).kind,
              AFRecentOperationHistory::Outcome::Kind::Page);
    // Types 7 and 8 alternate over 20 entries, so the filter keeps 10 records while the offset
    // still advances by 20.
    EXPECT_EQ(history.allRecords().size(), 10);
    EXPECT_EQ(history.currentOffset(), 20);
}

TEST(RecentOperationHistory, FilterSegments)
{
    // Segments outside 0 to 4 fall back to no filter instead of keeping the last one: segment 4
    // sets 10, and the 5 after it brings the type back to 0.
    const int segments[] = {0, 1, 2, 3, 4, 5, -1};
    const qint64 types[] = {0, 7, 8, 9, 10, 0, 0};
    AFRecentOperationHistory history;
    for (size_t i = 0; i < std::size(segments); ++i) {
        SCOPED_TRACE(segments[i]);
        history.setFilterSegment(segments[i]);
        EXPECT_EQ(history.filterType(), types[i]);
    }
}

} // namespace
