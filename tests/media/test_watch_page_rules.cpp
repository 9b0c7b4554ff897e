// The "我看" page's plain parts: the tabs' requests, the two reply readers and what a card shows.
#include "media/windows/AFWatchPageRules.h"
#include "tests/support/qstring_printer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Text that does not parse, or is not an object, gives an empty map without an error, so a typo in
// a case's JSON shows up as an entry with no fields.
QVariantMap pageRulesJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

TEST(WatchPageRules, TabRequests)
{
    // The query is a list of pairs and not a map, so the order of the parameters is checked too.
    struct Case {
        qint64 tab;
        QString title;
        QString path;
        QList<QPair<QString, QString>> query;
    };
    // Tabs 2 and 3 share a path and are told apart by sort and visit_type. Tab 7 does not exist
    // and is expected to give the title and request of tab 0.
    const QList<Case> cases{
        {0, QStringLiteral("最近观看"), QStringLiteral("/multimedia/recent_watch"), {{"channel_id", "5"}, {"limit", "20"}, {"offset", "0"}}},
        {1, QStringLiteral("自建合集"), QStringLiteral("/multimedia/collection_watch"), {{"offset", "0"}, {"limit", "20"}}},
        {2, QStringLiteral("最近添加"), QStringLiteral("/multimedia/watch"), {{"channel_id", "5"}, {"sort", "1"}, {"limit", "20"}, {"offset", "0"}}},
        {3, QStringLiteral("还未看过"), QStringLiteral("/multimedia/watch"),
         {{"channel_id", "5"}, {"sort", "2"}, {"visit_type", "2"}, {"limit", "20"}, {"offset", "0"}}},
        {7, QStringLiteral("最近观看"), QStringLiteral("/multimedia/recent_watch"), {{"channel_id", "5"}, {"limit", "20"}, {"offset", "0"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab);
        EXPECT_EQ(AFWatchTabs::tab(c.tab).title, c.title);
        const QUrl url(AFWatchTabs::addressForTab(c.tab));
        // Only the end of the path is compared, which leaves the host and any prefix free to
        // change.
        EXPECT_TRUE(url.path().endsWith(c.path)) << url.path().toStdString();
        EXPECT_EQ(QUrlQuery(url).queryItems(), c.query);
    }
    // With no parameters the address stays as it is, without a trailing question mark. An address
    // that already has a query is extended with &, and & and + inside a value become %26 and %2B
    // so that they cannot split it or be read as a space. A space in a key becomes %20.
    EXPECT_EQ(AFWatchTabs::buildURLWithBase(QStringLiteral("https://h/p"), {}), QStringLiteral("https://h/p"));
    EXPECT_EQ(AFWatchTabs::buildURLWithBase(QStringLiteral("https://h/p?a=1"), {{"q", "a&b+c"}}), QStringLiteral("https://h/p?a=1&q=a%26b%2Bc"));
    EXPECT_EQ(AFWatchTabs::buildURLWithBase(QStringLiteral("https://h/p"), {{"k y", "v"}}), QStringLiteral("https://h/p?k%20y=v"));
}

TEST(WatchPageRules, Replies)
{
    using O = AFWatchListReply::Outcome;
    // body is optional so that a request without any body (nullopt) can be told from one with an
    // empty body; both must come out as Failed.
    struct Case {
        const char *name;
        qint64 tab;
        std::optional<QByteArray> body;
        O outcome;
        qsizetype entries;
    };
    // The two readers differ. For videos state true is enough: a missing list, or data of the
    // wrong type, is still a List with 0 entries. For collections state may be true or 1, the
    // entries may sit in data or in data.list, and no entries gives Empty, which the page treats
    // differently from an empty List.
    const QList<Case> cases{
        {"video list", 0, QByteArray(R"({"state":true,"data":{"list":[{"title":"a"},{"title":"b"}]}})"), O::List, 2},
        {"video: state true, no list", 2, QByteArray(R"({"state":true,"data":{}})"), O::List, 0},
        {"video: data not an object", 3, QByteArray(R"({"state":true,"data":[{"title":"a"}]})"), O::List, 0},
        {"video: state false", 0, QByteArray(R"({"state":false,"data":{"list":[{"title":"a"}]}})"), O::Failed, 0},
        {"video: no state", 2, QByteArray(R"({"data":{"list":[{"title":"a"}]}})"), O::Failed, 0},
        {"video: not JSON", 3, QByteArray("<html>"), O::Failed, 0},
        {"video: array", 0, QByteArray("[]"), O::Failed, 0},
        {"video: no body", 0, std::nullopt, O::Failed, 0},
        {"video: empty body", 0, QByteArray(), O::Failed, 0},
        {"collections in data.list", 1, QByteArray(R"({"state":1,"data":{"list":[{"id":1}]}})"), O::List, 1},
        {"collections in data", 1, QByteArray(R"({"state":true,"data":[{"id":1},{"id":2}]})"), O::List, 2},
        {"collections: empty list", 1, QByteArray(R"({"state":1,"data":{"list":[]}})"), O::Empty, 0},
        {"collections: no list", 1, QByteArray(R"({"state":1,"data":"x"})"), O::Empty, 0},
        {"collections: state 2", 1, QByteArray(R"({"state":2,"data":[{"id":1}]})"), O::Failed, 0},
        {"collections: state false", 1, QByteArray(R"({"state":false})"), O::Failed, 0},
        {"collections: not JSON", 1, QByteArray("nope"), O::Failed, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AFWatchListReply reply = AFWatchReplies::read(c.tab, c.body);
        EXPECT_EQ(reply.outcome, c.outcome);
        // Failed and Empty replies must carry no entries, even where the body held some, as in the
        // case with state false.
        EXPECT_EQ(reply.entries.size(), c.entries);
    }
}

TEST(WatchPageRules, CardTexts)
{
    // Both days go through local time, as the expected card text does, so the test does not depend
    // on the time zone.
    const QString day = QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("MM-dd"));
    const QString otherDay = QDateTime::fromSecsSinceEpoch(1600000000).toString(QStringLiteral("MM-dd"));
    struct Case {
        const char *entry;
        QString title;
        QString duration;
        QString date;
        std::optional<QString> cover;
    };
    // Each field has a first choice and a fallback: title before file_name, updated_time before
    // created_time, cover_url before thumb. The fallback is for a missing key: an empty cover_url
    // gives no cover although thumb is set. Zero is a value, so duration 0 reads 00:00 and
    // updated_time 0 gives the epoch's day, while a missing duration reads --:--. A duration sent
    // as the text "59" reads 00:59.
    const QList<Case> cases{
        {R"({"title":"片","file_name":"f.mp4","duration":0,"updated_time":1700000000,"created_time":1600000000})", "片", "00:00", day, std::nullopt},
        {R"({"file_name":"f.mp4","duration":3725,"created_time":1600000000,"cover_url":"http://c/x.png"})", "f.mp4", "62:05", otherDay,
         QStringLiteral("http://c/x.png")},
        {R"({"duration":"59","cover_url":"","thumb":"http://t/y.png"})", "未知视频", "00:59", "", std::nullopt},
        {R"({"thumb":"http://t/y.png","updated_time":0})", "未知视频", "--:--", QDateTime::fromSecsSinceEpoch(0).toString("MM-dd"),
         QStringLiteral("http://t/y.png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const QVariantMap entry = pageRulesJson(c.entry);
        EXPECT_EQ(AFWatchCardRules::titleText(entry), c.title);
        EXPECT_EQ(AFWatchCardRules::durationText(entry), c.duration);
        EXPECT_EQ(AFWatchCardRules::dateText(entry), c.date);
        EXPECT_EQ(AFWatchCardRules::coverAddress(entry), c.cover);
    }
}

TEST(WatchPageRules, VideoOrCollection)
{
    // video says whether a node is expected at all. For a collection the other three fields are
    // left empty and not compared.
    struct Case {
        const char *entry;
        bool video;
        QString name;
        QString id;
        QString pickCode;
    };
    // Both an id and a pick code are needed, a name is not: the third entry is a video with an
    // empty name, and its numeric fid 3 becomes "3". In the last entry an empty file_id hides the
    // filled fid, so it is no video.
    const QList<Case> cases{
        {R"({"file_id":"1","pick_code":"p1","file_name":"a.mp4","title":"标题"})", true, "a.mp4", "1", "p1"},
        {R"({"fid":"2","pc":"p2","title":"b.mkv"})", true, "b.mkv", "2", "p2"},
        {R"({"fid":3,"pc":"p3"})", true, "", "3", "p3"},
        {R"({"file_id":"4","pick_code":""})", false, "", "", ""},
        {R"({"id":9,"title":"合集"})", false, "", "", ""},
        {R"({"file_id":"","fid":"5","pick_code":"p5"})", false, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const AFFileNodePtr node = AFWatchCardRules::videoNode(pageRulesJson(c.entry));
        // A null node is how videoNode() says "collection". ASSERT stops the test on a mismatch,
        // before a null node could be dereferenced below.
        ASSERT_EQ(bool(node), c.video);
        if (!node)
            continue;
        EXPECT_EQ(node->fileName(), c.name);
        EXPECT_EQ(node->fileID(), c.id);
        EXPECT_EQ(node->pickCode(), c.pickCode);
        // The entries carry no type, so a node made from one is expected to be a plain file with
        // type 0.
        EXPECT_EQ(node->fileType(), 0);
        EXPECT_FALSE(node->isDirectory());
    }
}

} // namespace
