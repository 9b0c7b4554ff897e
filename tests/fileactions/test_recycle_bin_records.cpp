// The recycle bin's plain parts, shared by the page and the window: pages to show, the jump
// clamp, row records, list replies, the size and deletion-time texts, the select-all state and the
// request bodies.
#include "fileactions/AFRecycleBinRecords.h"
#include "tests/support/qstring_printer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace AFRecycleBinRecords;

// The expected lists follow one pattern. Up to 7 pages, all are shown. Beyond that, a current page
// up to 4 gives the first five and the last, one within 3 of the end gives the first and the last
// five, and one in between gives two neighbours on either side: page 5 of 10 gives 1, 3 to 7 and
// 10.
TEST(RecycleBinParts, PagesToShow)
{
    struct Case {
        qint64 total;
        qint64 current;
        QList<qint64> pages;
    };
    const Case cases[] = {
        {10, 1, {1, 2, 3, 4, 5, 10}},        {10, 2, {1, 2, 3, 4, 5, 10}},  {10, 3, {1, 2, 3, 4, 5, 10}},
        {10, 4, {1, 2, 3, 4, 5, 10}},        {10, 5, {1, 3, 4, 5, 6, 7, 10}}, {10, 6, {1, 4, 5, 6, 7, 8, 10}},
        {10, 7, {1, 6, 7, 8, 9, 10}},        {10, 8, {1, 6, 7, 8, 9, 10}},  {10, 9, {1, 6, 7, 8, 9, 10}},
        {10, 10, {1, 6, 7, 8, 9, 10}},       {8, 5, {1, 4, 5, 6, 7, 8}},    {0, 1, {}},
        {1, 1, {1}},                         {7, 3, {1, 2, 3, 4, 5, 6, 7}}, {7, 7, {1, 2, 3, 4, 5, 6, 7}},
        // The current page past the end (the last page's items were deleted): no page marked.
        {8, 9, {1, 4, 5, 6, 7, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "T=" << c.total << " K=" << c.current);
        // The function takes the current page first, the reverse of the table's column order.
        EXPECT_EQ(pagesToShow(c.current, c.total), c.pages);
    }
    // Ellipses go where a page number is skipped.
    EXPECT_FALSE(gapBetween(0, 1));
    // Neighbours differ by one and leave no gap. For page 5 of 10 the gaps fall between 1 and 3
    // and between 7 and 10.
    EXPECT_FALSE(gapBetween(5, 6));
    EXPECT_TRUE(gapBetween(1, 3));
    EXPECT_TRUE(gapBetween(5, 10));
}

// A page holds 40 entries and a partly filled one counts as a whole: 80 entries make 2 pages, 81
// make 3. Zero or a negative count gives no pages.
TEST(RecycleBinParts, TotalsToPages)
{
    const struct {
        qint64 count;
        qint64 pages;
    } cases[] = {{0, 0}, {1, 1}, {40, 1}, {41, 2}, {80, 2}, {81, 3}, {-5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(totalPages(c.count), c.pages);
    }
}

// Only the leading number of the typed text counts, so 4页 means 4, and text without one ends up on
// page 1. With a total of 0 the answer is still 1: the lower bound wins over the upper one.
TEST(RecycleBinParts, JumpTargetIsClampedToThePages)
{
    const struct {
        const char *typed;
        qint64 total;
        qint64 page;
    } cases[] = {{"0", 10, 1}, {"-3", 10, 1}, {"ab", 10, 1}, {"", 10, 1}, {"99", 10, 10}, {"3", 10, 3},
                 {" 7", 10, 7}, {"4页", 10, 4}, {"5", 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(jumpTarget(QString::fromUtf8(c.typed), c.total), c.page);
    }
}

// Text that does not parse gives an empty object, not an error, so a typing mistake in a table
// entry would appear as a record full of defaults.
QJsonObject recycleJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Covers how an entry's fields are renamed and what stands in for missing ones. An identifier may
// be text or a number and becomes text; other kinds, such as true or an array, are treated as
// missing.
TEST(RecycleBinParts, RowRecordsFromEntries)
{
    struct Case {
        const char *name;
        const char *entry;
        QVariantMap expected; // the keys checked
        // Keys that must not be in the record at all. The play length and the thumbnail have no
        // default and are left out when the entry lacks them.
        QStringList absent;
    };
    const Case cases[] = {
        {"full entry",
         R"({"id":"11","file_name":"a.txt","file_size":"1024","type":"1","ico":"txt","cid":"123","parent_name":"文档",
             "dtime":"1700000000","pick_code":"pc","sha1":"AB","play_long":30,"thumb_url":"https://t/x.jpg"})",
         {{"id", "11"}, {"fileName", "a.txt"}, {"fileSize", "1024"}, {"type", "1"}, {"ico", "txt"}, {"parentId", "123"},
          {"parentName", QStringLiteral("文档")}, {"deleteTime", "1700000000"}, {"pickCode", "pc"}, {"sha1", "AB"},
          {"playLong", 30}, {"thumbUrl", "https://t/x.jpg"}},
         {}},
        {"nothing but an id as a number", R"({"id":12})",
         {{"id", "12"}, {"fileName", QStringLiteral("未知文件")}, {"fileSize", 0}, {"type", "1"}, {"ico", ""},
          {"parentId", "0"}, {"parentName", QStringLiteral("根目录")}, {"deleteTime", ""}, {"pickCode", ""}, {"sha1", ""}},
         {"playLong", "thumbUrl"}},
        {"numeric cid and size, folder type", R"({"id":"13","cid":456,"file_size":2048,"type":"2","dtime":1700000000})",
         {{"id", "13"}, {"parentId", "456"}, {"fileSize", 2048}, {"type", "2"}, {"deleteTime", 1700000000}},
         {}},
        {"identifiers of other kinds", R"({"id":true,"cid":[1]})", {{"id", ""}, {"parentId", "0"}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap record = recordFromEntry(recycleJson(c.entry));
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // Without this, a missing key would read as an empty string and pass wherever an empty
            // value is expected.
            ASSERT_TRUE(record.contains(it.key()));
            // Both sides are compared as text, so the number 0 and the text "0" count as equal
            // here.
            EXPECT_EQ(record.value(it.key()).toString(), it.value().toString());
        }
        for (const QString &key : c.absent)
            EXPECT_FALSE(record.contains(key)) << key.toStdString();
    }
}

// A reply is sorted into rows, a service error or not JSON, and what could not be used is counted
// beside the rows.
TEST(RecycleBinParts, ListReplies)
{
    using Outcome = ListReply::Outcome;
    struct Case {
        const char *name;
        QByteArray body;
        Outcome outcome;
        // Taken from the reply's count, not from the rows: the first case has 41 entries in total
        // but only three on this page.
        qint64 total;
        QStringList ids;
        bool dataNotArray;
        int skipped;
    };
    // The mere presence of errno makes a reply a failure, even with the value 0. Its count and
    // data are then ignored, so the total is 0 and there are no rows.
    const Case cases[] = {
        {"a page", R"({"state":true,"count":41,"rb_pass":1,"data":[{"id":"1"},{"id":2},{"id":"3"}]})", Outcome::Rows, 41,
         {"1", "2", "3"}, false, 0},
        {"errno 0 is a failure", R"({"errno":0,"error":"","count":3,"data":[{"id":"1"}]})", Outcome::ServiceError, 0, {}, false, 0},
        {"errno with a message", R"({"errno":990001,"error":"未登录"})", Outcome::ServiceError, 0, {}, false, 0},
        {"not JSON", "<html>", Outcome::NotJSON, 0, {}, false, 0},
        {"JSON but not an object", "[1,2]", Outcome::NotJSON, 0, {}, false, 0},
        {"data an object", R"({"count":2,"data":{"id":"1"}})", Outcome::Rows, 2, {}, true, 0},
        {"entries that are not objects", R"({"count":3,"data":[{"id":"1"},"x",7]})", Outcome::Rows, 3, {"1"}, false, 2},
        {"no data", R"({"count":0})", Outcome::Rows, 0, {}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ListReply reply = parseListReply(c.body);
        EXPECT_EQ(reply.outcome, c.outcome);
        EXPECT_EQ(reply.totalCount, c.total);
        QStringList ids;
        // Reads the ids back in row order. Skipped entries leave no empty row behind: of "1", "x"
        // and 7 only the first remains.
        for (const QVariant &row : reply.rows)
            ids << row.toMap().value(QStringLiteral("id")).toString();
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(reply.dataNotArray, c.dataNotArray);
        EXPECT_EQ(reply.skippedEntries, c.skipped);
    }
    const ListReply service = parseListReply(R"({"errno":990001,"error":"未登录"})");
    EXPECT_EQ(service.message, QStringLiteral("未登录"));
    const ListReply page = parseListReply(R"({"count":3,"rb_pass":"7","data":[{"id":"1"},{"id":"2"},{"id":"3"}]})");
    // The value came as text and is read as a number.
    EXPECT_EQ(page.rbPass, 7);
    EXPECT_EQ(page.loggedEntries, (QStringList{R"({"id":"1"})", R"({"id":"2"})"})) << "the first two entries only";
}

TEST(RecycleBinParts, DeletionTimeText)
{
    // Needs time zone data on the machine, hence the check that the zone is valid.
    const QTimeZone shanghai("Asia/Shanghai");
    ASSERT_TRUE(shanghai.isValid());
    const struct {
        const char *name;
        QVariant value;
        QString text;
    } cases[] = {
        {"ten digits", QStringLiteral("1700000000"), QStringLiteral("2023-11-15 06:13")},
        {"as a number", 1700000000, QStringLiteral("2023-11-15 06:13")},
        {"empty", QStringLiteral(""), QStringLiteral("")},
        {"nothing", QVariant(), QStringLiteral("")},
        {"zero", QStringLiteral("0"), QStringLiteral("0")},
        {"negative", QStringLiteral("-5"), QStringLiteral("-5")},
        {"not a number", QStringLiteral("abc"), QStringLiteral("abc")},
    };
    // Only a positive number is formatted as a date. Anything else comes back as its own text, so
    // "0" stays "0" and a missing value becomes empty.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatDateTime(c.value, shanghai), c.text);
    }
    // The same moment is eight hours earlier in UTC, which also moves it to the day before. The
    // seconds are dropped.
    EXPECT_EQ(formatDateTime(QStringLiteral("1700000000"), QTimeZone::utc()), QStringLiteral("2023-11-14 22:13"));
}

TEST(RecycleBinParts, FormBodies)
{
    // Each id is followed by a comma, the last one included.
    EXPECT_EQ(formBody(QStringLiteral("1001"), {QStringLiteral("11"), QStringLiteral("12")}), QByteArray("user_id=1001&tid=11,12,"));
    EXPECT_EQ(formBody(QStringLiteral("1001"), {}), QByteArray("user_id=1001&tid=")) << "emptying the bin";
    // An id that contains a comma has it escaped as %2C, so it cannot be mistaken for the
    // separator between two ids.
    EXPECT_EQ(formBody(QStringLiteral("a+b&c"), {QStringLiteral("x,y"), QStringLiteral("1=2")}),
              QByteArray("user_id=a%2Bb%26c&tid=x%2Cy,1%3D2,"))
        << "every value escaped, the separating commas not";
}

// The second argument is the parent id used when an entry has no cid; without it the default is
// "0", as the row record cases show. A cid that is present wins, so 7 stays "7".
TEST(RecycleBinParts, TheWindowsRecordsLeaveAMissingFolderEmpty)
{
    EXPECT_EQ(recordFromEntry(recycleJson(R"({"id":"1"})"), QString()).value(QStringLiteral("parentId")).toString(), QString());
    EXPECT_EQ(recordFromEntry(recycleJson(R"({"id":"1","cid":7})"), QString()).value(QStringLiteral("parentId")).toString(), QStringLiteral("7"));
    // The list parser takes the same argument and has to pass it on to each row.
    const ListReply reply = parseListReply(R"({"count":1,"data":[{"id":"1"}]})", QString());
    ASSERT_EQ(reply.rows.size(), 1);
    EXPECT_EQ(reply.rows.first().toMap().value(QStringLiteral("parentId")).toString(), QString());
}

// Units change at powers of 1024 and the unit is chosen before rounding. 1048575 bytes are still
// below a megabyte, and 1023.999 KB rounds to 1024.0 KB. Gigabytes get two decimals, smaller units
// one, bytes none.
TEST(RecycleBinParts, SizeTexts)
{
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},          {1023, "1023 B"},         {1024, "1.0 KB"},          {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatFileSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// An empty list has as many ticks as rows, 0 of 0, yet must be off. On therefore needs at least
// one row.
TEST(RecycleBinParts, SelectAllFollowsTheTicks)
{
    const struct {
        qsizetype ticked, rows;
        SelectAllState state;
    } cases[] = {
        {0, 0, SelectAllState::Off}, {0, 3, SelectAllState::Off},   {1, 3, SelectAllState::Mixed},
        {2, 3, SelectAllState::Mixed}, {3, 3, SelectAllState::On}, {1, 1, SelectAllState::On},
    };
    for (const auto &c : cases)
        EXPECT_EQ(selectAllState(c.ticked, c.rows), c.state) << c.ticked << "/" << c.rows;
}

TEST(RecycleBinParts, TheWindowsJSONBodies)
{
    const QStringList ids{QStringLiteral("11"), QStringLiteral("a\"b")};
    // Compared byte for byte. The quotation mark inside the second id must arrive escaped, or the
    // JSON would end early.
    EXPECT_EQ(restoreBody(ids), QByteArray(R"({"rid":["11","a\"b"]})"));
    // Parsed before comparing, so the order of the keys in the text does not matter.
    EXPECT_EQ(QJsonDocument::fromJson(removeBody(ids)).object(),
              (QJsonObject{{QStringLiteral("action"), QStringLiteral("remove")}, {QStringLiteral("rid"), QJsonArray{QStringLiteral("11"), QStringLiteral("a\"b")}}}));
    EXPECT_EQ(cleanBody(), QByteArray(R"({"action":"clean"})"));
}

} // namespace
