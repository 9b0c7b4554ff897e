// The watch detail page's plain parts: identifiers, header texts, the three replies, covers,
// the file list's cells, the sheet's rows and the record a row plays.
#include "media/windows/AFWatchDetailRules.h"
#include "tests/support/qstring_printer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

namespace rules = AFWatchDetailRules;

// Text that does not parse, or whose top level is not an object, yields an empty map rather than a
// failure. A JSON null stays in the map as a key with a null value, which is not the same as a
// missing key.
QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

// Uses the local time zone, so the expected texts follow the machine the test runs on: second 0
// falls on the last day of 1969 west of Greenwich.
QString localDay(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd"));
}

TEST(WatchDetailRules, TheIdentifierIsTheFirstUsableCandidate)
{
    struct Case {
        const char *record;
        const char *key; // nullptr: none
        const char *value;
    };
    // Empty text, the text "(null)", JSON null, a boolean and a nested object are passed over and
    // the search goes on. In the second record `id` and `detail_id` drop out that way and `cid`
    // gives 77. The order belongs to the rules, not to the record: `fid` wins over a `file_id`
    // written before it. The second record needs the x delimiter because its text contains )"
    // which would end a plain raw string.
    const QList<Case> cases{
        {R"({"id":1234})", "id", "1234"},
        {R"x({"id":"(null)","detail_id":"","cid":"77"})x", "cid", "77"},
        {R"({"id":null,"multimedia_id":"m9","fid":"3"})", "multimedia_id", "m9"},
        {R"({"id":true,"detail_id":{"a":1},"pick_code":"pc1","file_id":"8"})", "pick_code", "pc1"},
        {R"({"file_id":"42","fid":"41"})", "fid", "41"},
        {R"({"id":"","title":"只有标题"})", nullptr, nullptr},
        {R"({"fileName":"a.mp4","fileID":"12","pickCode":"x"})", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        const auto id = rules::identifier(json(c.record));
        if (!c.key) {
            EXPECT_FALSE(id.has_value());
            continue;
        }
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->key, QString::fromUtf8(c.key));
        EXPECT_EQ(id->value, QString::fromUtf8(c.value));
    }
}

TEST(WatchDetailRules, AddressesCarryIdentifierAndTitleWhole)
{
    // The address is parsed again and the value decoded, so the checks see what a receiver would
    // read. Unescaped, the & would cut the value to 1 and add an item x.
    const QUrl detail(rules::detailAddress(QStringLiteral("1&x=2")));
    EXPECT_TRUE(detail.path().endsWith(QStringLiteral("/multimedia/watch")));
    EXPECT_EQ(QUrlQuery(detail).queryItemValue(QStringLiteral("multimedia_id"), QUrl::FullyDecoded), QStringLiteral("1&x=2"));
    EXPECT_FALSE(QUrlQuery(detail).hasQueryItem(QStringLiteral("x")));

    const QUrlQuery related(QUrl(rules::relatedFilesAddress(QStringLiteral("a+b"))));
    EXPECT_EQ(related.queryItemValue(QStringLiteral("multimedia_id"), QUrl::FullyDecoded), QStringLiteral("a+b"));
    EXPECT_EQ(related.queryItemValue(QStringLiteral("limit")), QStringLiteral("100"));
    EXPECT_EQ(related.queryItemValue(QStringLiteral("o")), QStringLiteral("file_name"));

    const QUrl search(rules::searchAddress(QStringLiteral("a&b+c")));
    EXPECT_TRUE(search.path().endsWith(QStringLiteral("/files/search")));
    EXPECT_EQ(QUrlQuery(search).queryItemValue(QStringLiteral("search_value"), QUrl::FullyDecoded), QStringLiteral("a&b+c"));
    EXPECT_EQ(QUrlQuery(search).queryItemValue(QStringLiteral("limit")), QStringLiteral("100"));
}

TEST(WatchDetailRules, HeaderTextsBeforeAnyReply)
{
    // One record gives two header lines. openingMetaLine takes created_time as it stands, even 0,
    // while recordMetaLine passes over a zero time and also knows `time` and `fc`.
    struct Case {
        const char *record;
        QString openingMeta;
        QString recordMeta;
        QString recordTitle;
        QString recordDescription;
    };
    const QString placeholder = QStringLiteral("点击封面即可播放");
    // The third record separates the two lines: the opening one shows the day of second 0 and no
    // count, the other takes 1700000000 from `time` and 3 from `fc`. A count without a time keeps
    // its leading separator. In the fourth, the null `description` is present and so blocks
    // `desc`, which the third can use because it has no `description` key.
    const QList<Case> cases{
        {R"({"files_count":5})", QStringLiteral("  |  文件数: 5"), QStringLiteral("  |  文件数: 5"), QStringLiteral("未知标题"), placeholder},
        {R"({"created_time":0})", QStringLiteral("添加时间: ") + localDay(0), QString(), QStringLiteral("未知标题"), placeholder},
        {R"({"created_time":0,"time":1700000000,"fc":"3","n":"短名","desc":"说明"})", QStringLiteral("添加时间: ") + localDay(0),
         QStringLiteral("添加时间: ") + localDay(1700000000) + QStringLiteral("  |  文件数: 3"), QStringLiteral("短名"), QStringLiteral("说明")},
        {R"({"created_time":null,"files_count":null,"title":"片单","description":null,"desc":"不读"})", QString(), QString(),
         QStringLiteral("片单"), placeholder},
        {R"({"created_time":1700000000,"files_count":"12"})",
         QStringLiteral("添加时间: ") + localDay(1700000000) + QStringLiteral("  |  文件数: 12"),
         QStringLiteral("添加时间: ") + localDay(1700000000) + QStringLiteral("  |  文件数: 12"), QStringLiteral("未知标题"), placeholder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        const QVariantMap record = json(c.record);
        EXPECT_EQ(rules::openingMetaLine(record), c.openingMeta);
        EXPECT_EQ(rules::recordMetaLine(record), c.recordMeta);
        EXPECT_EQ(rules::recordTitle(record), c.recordTitle);
        EXPECT_EQ(rules::recordDescription(record), c.recordDescription);
    }
    // The titles differ in `n`: openingTitle ignores it and gives the stock text, while
    // searchTitle accepts it.
    EXPECT_EQ(rules::openingTitle(json(R"({"n":"不读"})")), QStringLiteral("未知标题"));
    EXPECT_EQ(rules::searchTitle(json(R"({"n":"短名"})")), QStringLiteral("短名"));
}

TEST(WatchDetailRules, DetailReplyFormsAndTheirHeader)
{
    struct Case {
        const char *body;
        rules::DetailReply::Outcome outcome;
        QString meta; // Accepted with a record
        QString description;
    };
    using O = rules::DetailReply::Outcome;
    const QString placeholder = QStringLiteral("点击封面即可播放");
    // For a collection, all_files_count comes first but a 0 gives way to files_count: 0 and 12
    // show 12, 7 and 12 show 7. With files_count 0 alone the line is empty. Otherwise the reply
    // counts as one video, with its length added when there is one: 3725 seconds is 1 hour, 2
    // minutes and 5 seconds. `data` may be an object or an array holding it. [1,2] is valid JSON
    // but no object, so it is reported as NotJSON too.
    const QList<Case> cases{
        {R"({"state":true,"data":{"is_collection":1,"all_files_count":0,"files_count":12}})", O::Accepted,
         QStringLiteral("📁 12 个文件"), placeholder},
        {R"({"state":true,"data":{"is_collection":1,"all_files_count":7,"files_count":12,"description":"合集"}})", O::Accepted,
         QStringLiteral("📁 7 个文件"), QStringLiteral("合集")},
        {R"({"state":true,"data":{"is_collection":1,"files_count":0}})", O::Accepted, QString(), placeholder},
        {R"({"state":true,"data":{"is_collection":0,"duration":3725}})", O::Accepted,
         QStringLiteral("🎬 1个视频  |  ⭐ 总时长: 1:02:05"), placeholder},
        {R"({"state":true,"data":[{"duration":59,"description":""}]})", O::Accepted, QStringLiteral("🎬 1个视频  |  ⭐ 总时长: 0:59"),
         placeholder},
        {R"({"state":true,"data":{"duration":null}})", O::Accepted, QStringLiteral("🎬 1个视频"), placeholder},
        {R"({"state":false,"error":"没有","errno":70004})", O::Refused, QString(), QString()},
        {R"([1,2])", O::NotJSON, QString(), QString()},
        {"<html>", O::NotJSON, QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const rules::DetailReply reply = rules::readDetailReply(QByteArray(c.body));
        EXPECT_EQ(reply.outcome, c.outcome);
        if (c.outcome != O::Accepted)
            continue;
        ASSERT_TRUE(reply.detail.has_value());
        const rules::DetailHeader header = rules::detailHeader(*reply.detail);
        EXPECT_EQ(header.metaLine, c.meta);
        EXPECT_EQ(header.description, c.description);
    }
    // Without an error text the reply gets a stock message, and the code is read from errNo even
    // when it comes as text.
    const auto refused = rules::readDetailReply(R"({"state":false,"errNo":"12"})");
    EXPECT_EQ(refused.error, QStringLiteral("未知错误"));
    EXPECT_EQ(refused.errorCode, 12);
    // A text under `data` leaves `detail` empty although `state` is true, so callers have to test
    // it before use.
    EXPECT_FALSE(rules::readDetailReply(R"({"state":true,"data":"x"})").detail.has_value());
}

TEST(WatchDetailRules, RelatedFilesKeepOnlyVideosAndAddTheirMinutes)
{
    // The first entry has iv 1 and the last has it as the text "1"; both are kept. iv 0 and a
    // missing iv drop the two between, so 4 raw entries leave 2 files, and the total is 3600 + 125
    // = 3725 without the 50 of b.txt.
    const auto reply = rules::readRelatedFilesReply(R"({"state":true,"data":{"list":[
        {"file_name":"a.mp4","file_id":"1","pick_code":"pa","file_size":10,"iv":1,"play_long":3600},
        {"n":"b.txt","fid":"2","pc":"pb","iv":0,"play_long":50},
        {"n":"c.mkv","fid":"3","pc":"pc","s":20},
        {"file_name":null,"iv":"1","play_long":125}]}})");
    ASSERT_EQ(reply.outcome, rules::RelatedFilesReply::Outcome::Accepted);
    EXPECT_EQ(reply.rawCount, 4);
    ASSERT_EQ(reply.files.size(), 2);
    const QVariantMap first = reply.files[0].toMap();
    EXPECT_EQ(first.value("file_id").toString(), QStringLiteral("1"));
    EXPECT_EQ(first.value("pick_code").toString(), QStringLiteral("pa"));
    EXPECT_EQ(reply.files[1].toMap().value("file_name").toString(), QStringLiteral("未知文件"));
    // A field the reply lacks is left out rather than stored empty, whereas a null name is
    // replaced by a stock text.
    EXPECT_FALSE(reply.files[1].toMap().contains("pick_code"));
    EXPECT_EQ(reply.totalSeconds, 3725);
    EXPECT_EQ(rules::relatedFilesMetaLine(reply.files.size(), reply.totalSeconds), QStringLiteral("🎬 2个视频  |  ⭐ 总时长: 62:05"));
    // A total of 0 gives no line at all, which lets the page keep the header line it already
    // shows.
    EXPECT_FALSE(rules::relatedFilesMetaLine(3, 0).has_value());

    struct Case {
        const char *body;
        rules::RelatedFilesReply::Outcome outcome;
        qsizetype files;
    };
    using O = rules::RelatedFilesReply::Outcome;
    // A `state` of 1 is as good as true, while a missing one refuses the reply although it holds
    // an entry with iv 1. `data` of the wrong kind is accepted with no files.
    const QList<Case> cases{
        {R"({"state":true,"data":[{"n":"x.mp4","iv":1},{"n":"y.mp4"}]})", O::Accepted, 1},
        {R"({"state":1,"data":{"list":[]}})", O::Accepted, 0},
        {R"({"state":true,"data":"nothing"})", O::Accepted, 0},
        {R"({"state":false,"error":"no"})", O::Refused, 0},
        {R"({"data":{"list":[{"iv":1}]}})", O::Refused, 0},
        {"not json", O::NotJSON, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const auto r = rules::readRelatedFilesReply(QByteArray(c.body));
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.files.size(), c.files);
    }
}

TEST(WatchDetailRules, SearchHitsAreTheVideoNames)
{
    // There is no iv here, so hits are chosen by name, and capitals do not matter. notes.txt and
    // the entry without a name fall out; clip.webm stays although it has no pick code.
    const auto reply = rules::readSearchReply(R"({"state":true,"data":[
        {"n":"Trip.MKV","fid":"1","pc":"p1","s":100},{"n":"notes.txt","fid":"2","pc":"p2"},{"n":"clip.webm","fid":"3"},
        {"fid":"4","pc":"p4"}]})");
    ASSERT_EQ(reply.outcome, rules::SearchReply::Outcome::Hits);
    ASSERT_EQ(reply.files.size(), 2);
    // Whole maps are compared, so a surplus key would fail too. The short n, fid, pc and s come
    // out under the long names.
    EXPECT_EQ(reply.files[0].toMap(), (QVariantMap{{"file_name", QStringLiteral("Trip.MKV")},
                                                  {"file_id", QStringLiteral("1")},
                                                  {"pick_code", QStringLiteral("p1")},
                                                  {"file_size", qint64(100)}}));
    EXPECT_EQ(reply.files[1].toMap(), (QVariantMap{{"file_name", QStringLiteral("clip.webm")}, {"file_id", QStringLiteral("3")}}));

    using O = rules::SearchReply::Outcome;
    // A missing `data` means no hits, but `state` false is Unreadable even with a video in the
    // list.
    const QList<QPair<const char *, O>> cases{{R"({"state":true,"data":[]})", O::NoHits},
                                               {R"({"state":true})", O::NoHits},
                                               {R"({"state":false,"data":[{"n":"a.mp4"}]})", O::Unreadable},
                                               {"[]", O::Unreadable},
                                               {"", O::Unreadable}};
    for (const auto &[body, outcome] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(rules::readSearchReply(QByteArray(body)).outcome, outcome);
    }
}

TEST(WatchDetailRules, TheCoverAddress)
{
    struct Case {
        const char *detail; // nullptr: no detail record
        const char *info;
        const char *key; // nullptr: none
        QString address;
    };
    // Empty text is treated differently in the two records. In the first case the info's empty
    // cover_url ends the search with an empty address, although `cover` holds one; in the fourth
    // the detail's empty `cover` is skipped and its cover_url is used. Null is skipped, so the
    // second case arrives at `ico`. The info is read when the detail offers nothing, as with
    // `poster` in the last case.
    const QList<Case> cases{
        {nullptr, R"({"cover_url":"","cover":"http://x/c.png"})", "cover_url", QString()},
        {nullptr, R"({"cover_url":null,"ico":"//x/i.png","thumb":"t"})", "ico", QStringLiteral("//x/i.png")},
        {nullptr, R"({"title":"t"})", nullptr, QString()},
        {R"({"cover":"","cover_url":"http://d/u.png"})", R"({"cover_url":"http://i/u.png"})", "cover_url", QStringLiteral("http://d/u.png")},
        {R"({"cover":"//d/c.png"})", R"({})", "cover", QStringLiteral("//d/c.png")},
        {R"({"cover":""})", R"({"poster":"http://p"})", "poster", QStringLiteral("http://p")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info);
        const std::optional<QVariantMap> detail = c.detail ? std::optional<QVariantMap>(json(c.detail)) : std::nullopt;
        const auto source = rules::coverSource(detail, json(c.info));
        if (!c.key) {
            EXPECT_FALSE(source.has_value());
            continue;
        }
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->key, QString::fromUtf8(c.key));
        EXPECT_EQ(source->address, c.address);
    }
    // An address starting with // names no scheme, so https is put in front; one that has a scheme
    // passes unchanged.
    EXPECT_EQ(rules::coverFetchAddress(QStringLiteral("//x/c.png")), QStringLiteral("https://x/c.png"));
    EXPECT_EQ(rules::coverFetchAddress(QStringLiteral("http://x/c.png")), QStringLiteral("http://x/c.png"));
}

TEST(WatchDetailRules, Formatters)
{
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it is
    // divided by 1024, and 1023.999 rounds to 1024.0 KB.
    const QList<QPair<qint64, QString>> sizes{{0, "0 B"},           {1023, "1023 B"},         {1024, "1.0 KB"},
                                              {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}};
    for (const auto &[bytes, text] : sizes) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(rules::formatFileSize(bytes), text);
    }
    // Minutes are padded to two digits when hours stand before them: 59 seconds is 0:59, 3725
    // seconds is 1:02:05.
    const QList<QPair<qint64, QString>> durations{{0, "0:00"}, {59, "0:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}};
    for (const auto &[seconds, text] : durations) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(rules::formatDuration(seconds), text);
    }
    EXPECT_EQ(rules::formatTimestamp(1700000000),
              QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    struct Cell {
        const char *entry;
        QString size;
        QString duration;
        QString name;
    };
    // file_size wins over `s` unless it is 0: the first entry takes 2048 from `s`, the second
    // stays at 1024. A length of 0 shows as a dash in the cell, though formatDuration itself gives
    // 0:00.
    const QList<Cell> cells{
        {R"({"file_name":"a.mp4","file_size":0,"s":2048,"play_long":0})", "2.0 KB", "-", "a.mp4"},
        {R"({"n":"b.mp4","file_size":1024,"s":2048,"play_long":59})", "1.0 KB", "0:59", "b.mp4"},
        {R"({"play_long":3725})", "0 B", "1:02:05", ""},
    };
    for (const Cell &c : cells) {
        SCOPED_TRACE(c.entry);
        const QVariantMap entry = json(c.entry);
        EXPECT_EQ(rules::formatFileSize(rules::entrySize(entry)), c.size);
        EXPECT_EQ(rules::durationCellText(entry), c.duration);
        EXPECT_EQ(rules::entryName(entry), c.name);
    }
}

TEST(WatchDetailRules, TheRecordARowPlays)
{
    const AFFileNodePtr node = rules::fileNodeForEntry(json(R"({"n":"clip","fid":"7","pc":"pc7","file_size":0,"s":99})"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->fileName(), QStringLiteral("clip"));
    EXPECT_EQ(node->fileID(), QStringLiteral("7"));
    EXPECT_EQ(node->pickCode(), QStringLiteral("pc7"));
    EXPECT_EQ(node->fileSize(), 99);
    EXPECT_EQ(node->fileType(), 0);
    EXPECT_FALSE(node->isDirectory());
    // A missing pick code and an empty one both give a null node, so callers have to test the
    // result before they play it.
    EXPECT_FALSE(rules::fileNodeForEntry(json(R"({"file_name":"a.mp4","file_id":"1"})")));
    EXPECT_FALSE(rules::fileNodeForEntry(json(R"({"file_name":"a.mp4","pick_code":""})")));
}

TEST(WatchDetailRules, TheSheetsRows)
{
    struct Case {
        const char *detail; // nullptr: no detail record
        qsizetype files;
        QStringList rows;
        QList<int> ys;
        int next;
    };
    const QString day = rules::formatTimestamp(1700000000);
    // Rows start at 20 and step by 40, so n rows leave the next position at 20 + 40 × n: 5 rows
    // give 220. A row without data takes no space, as with the missing size in the third case.
    // Without a detail record the title alone remains, even with 4 files; with one, 0 files drop
    // the count row.
    const QList<Case> cases{
        {nullptr, 4, {QStringLiteral("标题: 未知标题")}, {20}, 60},
        {R"({"file_name":"f.mp4","file_size":1048576,"play_long":59,"update_time":1700000000})", 2,
         {QStringLiteral("标题: f.mp4"), QStringLiteral("文件大小: 1.0 MB"), QStringLiteral("时长: 0:59"), QStringLiteral("更新时间: ") + day,
          QStringLiteral("包含视频: 2个文件")},
         {20, 60, 100, 140, 180},
         220},
        {R"({"n":"短","d":3600,"t":1700000000})", 0,
         {QStringLiteral("标题: 短"), QStringLiteral("时长: 1:00:00"), QStringLiteral("更新时间: ") + day},
         {20, 60, 100},
         140},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail ? c.detail : "none");
        const std::optional<QVariantMap> detail = c.detail ? std::optional<QVariantMap>(json(c.detail)) : std::nullopt;
        const rules::Sheet sheet = rules::detailSheet(detail, c.files);
        QStringList texts;
        QList<int> ys;
        for (const rules::SheetRow &row : sheet.rows) {
            texts << row.text();
            ys << row.y;
        }
        EXPECT_EQ(texts, c.rows);
        EXPECT_EQ(ys, c.ys);
        EXPECT_EQ(sheet.nextPosition, c.next);
        // The height is 300 for 1, 3 and 5 rows alike, even where the next position is just 60.
        EXPECT_EQ(sheet.height(), 300);
    }
}

} // namespace
