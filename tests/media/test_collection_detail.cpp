// The collection detail view: its plain rules, and the view on the stand-in (header, loading,
// rows, play all, double clicks, failures).
#include "watch_fixture.h"

#include "media/windows/AFCollectionDetailRules.h"
#include "media/windows/AFCollectionDetailView.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

namespace {

using namespace std::chrono_literals;
using tests::child;
namespace rules = AFCollectionDetailRules;

// Used both to script a reply and to pick out the recorded requests, so the two always refer to
// the same path.
const QString kRelated = QStringLiteral("/multimedia/relate_file");

// Malformed text gives a null document, whose object() is empty. A typo in a literal therefore
// shows up as missing keys, not as a parse error. A JSON null keeps its key in the map, which is
// how the cases below tell "null" from "absent".
QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

TEST(CollectionDetailRules, FormatsAndRowDetails)
{
    // The pairs sit on the unit limits. The unit is chosen before rounding, so 1048575 bytes,
    // which is 1023.999 KB, reads "1024.0 KB" and does not move up to MB. A negative size stays in
    // bytes, and GB carries two decimals where KB and MB carry one.
    const QList<QPair<qint64, QString>> sizes{{-5, "-5 B"},         {1023, "1023 B"},       {1024, "1.0 KB"},
                                              {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.00 GB"}};
    for (const auto &[bytes, text] : sizes) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(rules::formatFileSize(bytes), text);
    }
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, hence "1:02:05". Minutes are padded to two
    // digits only behind an hour, and the hour part first appears at 3600.
    const QList<QPair<qint64, QString>> durations{{59, "0:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}};
    for (const auto &[seconds, text] : durations) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(rules::formatDuration(seconds), text);
    }
    // A part without a value goes together with its separator: a play_long of 0 leaves just the
    // size, and a missing size leaves no leading bullet. "iv" counts as a number or as a string.
    // In the last row a null "s" is not replaced by "size", so the text is empty.
    const QList<QPair<const char *, QString>> rows{
        {R"({"s":1048576,"play_long":3600,"iv":1})", QStringLiteral("1.0 MB • 1:00:00 • 视频")},
        {R"({"s":1023,"play_long":0})", QStringLiteral("1023 B")},
        {R"({"play_long":59,"iv":"1"})", QStringLiteral("0:59 • 视频")},
        {R"({"s":null,"size":10})", QString()},
    };
    for (const auto &[entry, text] : rows) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(rules::rowDetails(json(entry)), text);
    }
}

TEST(CollectionDetailRules, FileRecords)
{
    // One reply entry and what the node built from it must report. An empty pickCode and a size of
    // 0 are the expected results when the entry has no usable value.
    struct Case {
        const char *entry;
        QString id, parent, name, pickCode;
        qint64 size;
        qint64 kind;
        bool playable;
    };
    // The first row uses the short keys and a size given as a string. The second falls back to
    // "id", "name", "pick_code" and "size", turns the numeric id 7 into "7", and gets parent "0"
    // for want of a "cid". In the third, "iv" makes a name without extension playable and an
    // object as size counts as 0. In the fourth a null "fid" yields to "id", and a null "cid"
    // again means "0".
    const QList<Case> cases{
        {R"({"fid":"1","cid":"9","n":"clip.MP4","pc":"p1","s":"2048"})", "1", "9", "clip.MP4", "p1", 2048, 3, true},
        {R"({"id":7,"name":"clip.ts","pick_code":"p2","size":5})", "7", "0", "clip.ts", "p2", 5, 5, false},
        {R"({"fid":"3","n":"noext","iv":1,"s":{"x":1}})", "3", "0", "noext", "", 0, 3, true},
        {R"({"fid":null,"id":"8","n":"a.rmvb","cid":null})", "8", "0", "a.rmvb", "", 0, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const AFFileNodePtr node = rules::fileNodeFromFileInfo(json(c.entry));
        // Must stop the test here, because the checks below dereference the node and
        // fileNodeFromFileInfo can return null, as the empty map at the end shows.
        ASSERT_TRUE(node);
        EXPECT_EQ(node->fileID(), c.id);
        EXPECT_EQ(node->parentID(), c.parent);
        EXPECT_EQ(node->fileName(), c.name);
        EXPECT_EQ(node->pickCode(), c.pickCode);
        EXPECT_EQ(node->fileSize(), c.size);
        EXPECT_EQ(node->fileType(), c.kind);
        EXPECT_EQ(node->canPlay(), c.playable);
        EXPECT_FALSE(node->isDirectory());
    }
    // "te" is taken as a time only when it is a JSON number. The same digits as a string leave the
    // creation time invalid, unlike "s", where a string is converted.
    EXPECT_EQ(rules::fileNodeFromFileInfo(json(R"({"n":"a","te":1700000000})"))->createTime().toSecsSinceEpoch(), 1700000000);
    EXPECT_FALSE(rules::fileNodeFromFileInfo(json(R"({"n":"a","te":"1700000000"})"))->createTime().isValid());
    EXPECT_FALSE(rules::fileNodeFromFileInfo(QVariantMap()));
}

TEST(CollectionDetailRules, RequestAndReply)
{
    // The id holds an ampersand on purpose: unescaped, it would end the value and multimedia_id
    // would read "a". FullyDecoded is needed for the comparison, since the default decoding leaves
    // an escaped delimiter as it is.
    const QUrlQuery query(QUrl(rules::filesAddress(QStringLiteral("a&b"), 50, 0)));
    EXPECT_EQ(query.queryItemValue("multimedia_id", QUrl::FullyDecoded), QStringLiteral("a&b"));
    EXPECT_EQ(query.queryItemValue("limit"), QStringLiteral("50"));
    EXPECT_EQ(query.queryItemValue("sort"), QStringLiteral("n"));
    EXPECT_EQ(query.queryItemValue("asc"), QStringLiteral("1"));

    using O = rules::FilesReply::Outcome;
    struct Case {
        const char *name;
        // nullopt stands for no reply at all and must give NetworkError. A body that is there but
        // cannot be read, such as "x", gives Failed.
        std::optional<QByteArray> body;
        O outcome;
        qsizetype entries;
        std::optional<qint64> count;
    };
    // The count comes from the reply and not from the list, so 9 may stand beside two entries;
    // without it the count stays unset instead of becoming 0. An accepted reply with no list is
    // still a success, with zero entries.
    const QList<Case> cases{
        {"entries and count", QByteArray(R"({"state":true,"data":{"list":[{"n":"a"},{"n":"b"}],"count":9}})"), O::Entries, 2, 9},
        {"no count", QByteArray(R"({"state":true,"data":{"list":[{"n":"a"}]}})"), O::Entries, 1, std::nullopt},
        {"no list", QByteArray(R"({"state":true,"data":{}})"), O::Entries, 0, std::nullopt},
        {"state false", QByteArray(R"({"state":false,"error":"无"})"), O::Failed, 0, std::nullopt},
        {"not JSON", QByteArray("x"), O::Failed, 0, std::nullopt},
        {"nothing", std::nullopt, O::NetworkError, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = rules::readFilesReply(c.body);
        EXPECT_EQ(reply.outcome, c.outcome);
        EXPECT_EQ(reply.entries.size(), c.entries);
        EXPECT_EQ(reply.count, c.count);
    }
}

// "back", "select <name>", "play <name>" and the opener's "open <name>", in order.
class RecordingCollectionDelegate : public AFCollectionDetailViewDelegate {
public:
    void collectionDetailViewDidClickBack(AFCollectionDetailView *) override { events << QStringLiteral("back"); }
    void collectionDetailViewDidSelectFile(AFCollectionDetailView *, const AFFileNodePtr &f) override
    {
        events << QStringLiteral("select ") + f->fileName();
    }
    void collectionDetailViewDidPlayFile(AFCollectionDetailView *, const AFFileNodePtr &f) override
    {
        events << QStringLiteral("play ") + f->fileName();
    }
    // Written by the view's delegate calls and by the fixture's opener alike, so a single
    // comparison checks which calls came and in what order.
    QStringList events;
};

class CollectionDetailTest : public tests::WatchServiceTest {
protected:
    void SetUp() override
    {
        WatchServiceTest::SetUp();
        delegate = std::make_shared<RecordingCollectionDelegate>();
        // The lambda reads the delegate member when it is called, so it must be set by then.
        // Opener calls land in the same list as the view's own, which lets a test see that "open"
        // comes before "play".
        onOpen = [this](const AFFileNodePtr &f) { delegate->events << QStringLiteral("open ") + f->fileName(); };
    }
    AFCollectionDetailView *open(const QString &id, const QVariantMap &info)
    {
        // The fixture owns the view, so the returned pointer is good only until the next open() or
        // the end of the test.
        view = std::make_unique<AFCollectionDetailView>(id, info);
        view->resize(900, 640);
        view->setDelegate(delegate);
        // Without this the isVisible() checks on the labels would be false whatever the view did,
        // since a child of a hidden widget is never visible.
        view->show();
        return view.get();
    }
    void reload()
    {
        // The wait below works only if isLoading() is already true when refreshData() returns;
        // otherwise it would end before the reply. The ASSERT leaves just this helper, not the
        // calling test, so a timeout is followed by the test's own failures.
        view->refreshData();
        ASSERT_TRUE(tests::spinUntil([&] { return !view->isLoading(); }));
        tests::spinFor(30ms);
    }
    // This and the two accessors below look the widget up by object name on every call, so they
    // follow whichever view was opened last. Renaming an object in the view breaks them.
    QString info() const { return child<QLabel>(view.get(), "collectionInfo")->text(); }
    QLabel *emptyLabel() const { return child<QLabel>(view.get(), "collectionEmptyLabel"); }
    platform::ui::TableView *table() const { return child<platform::ui::TableView>(view.get(), "collectionFilesTable"); }

    std::shared_ptr<RecordingCollectionDelegate> delegate;
    // Declared after the delegate and so destroyed before it, and both go before the base
    // fixture's own members.
    std::unique_ptr<AFCollectionDetailView> view;
};

TEST_F(CollectionDetailTest, LoadsTheFilesAndPlaysThem)
{
    // The letters a, b and c in the names fix the row order. The collection is given its files as
    // c, a, b, so the rows checked below show the order by name and not the order of adding.
    const QString notes = tree->addFile(QStringLiteral("0"), QStringLiteral("a 说明.txt"), 1023);
    const QString clip = tree->addFile(QStringLiteral("0"), QStringLiteral("b clip.MP4"), 1048576);
    const QString ep = addVideo(QStringLiteral("c 第一集.mkv"), 3600);
    const QString id = addCollection(QStringLiteral("合集"), {ep, notes, clip});
    open(id, {{"title", QStringLiteral("周末合集")}});
    EXPECT_EQ(child<QLabel>(view.get(), "collectionTitle")->text(), QStringLiteral("周末合集"));
    EXPECT_EQ(info(), QString()) << "no files_count: empty until the first load";
    EXPECT_TRUE(requests(kRelated).isEmpty()) << "nothing loads before refreshData";

    reload();
    // Stops the test when the count is wrong, as first() on an empty list is not allowed.
    ASSERT_EQ(requests(kRelated).size(), 1);
    EXPECT_EQ(requests(kRelated).first().queryValue("multimedia_id"), id);
    EXPECT_EQ(requests(kRelated).first().queryValue("sort"), QStringLiteral("n"));
    EXPECT_EQ(info(), QStringLiteral("共 3 个文件"));
    ASSERT_EQ(table()->numberOfRows(), 3);
    EXPECT_EQ(child<QLabel>(table()->cellView(0, "FileColumn"), "collectionRowName")->text(), QStringLiteral("a 说明.txt"));
    EXPECT_EQ(child<QLabel>(table()->cellView(0, "FileColumn"), "collectionRowDetails")->text(), QStringLiteral("1023 B"));
    // The test gives the video only its 3600 seconds, shown as "1:00:00"; the 1.0 MB comes from
    // the fixture's helper.
    EXPECT_EQ(child<QLabel>(table()->cellView(2, "FileColumn"), "collectionRowDetails")->text(), QStringLiteral("1.0 MB • 1:00:00 • 视频"));
    EXPECT_FALSE(emptyLabel()->isVisible());
    tests::screenshot(view.get(), QStringLiteral("collection_detail_view"));

    // "播放全部" skips the text file to the first playable one.
    QTest::mouseClick(child<QPushButton>(view.get(), "collectionPlayAllButton"), Qt::LeftButton);
    // Just the opener is called here. The delegate gets no "play" event, unlike on a double click.
    EXPECT_EQ(delegate->events, QStringList{"open b clip.MP4"});

    delegate->events.clear();
    struct Click {
        qint64 row;
        QStringList events;
    };
    // A playable row is opened first and then reported as played, while a text file is only
    // reported as selected. Rows -1 and 3 are the nearest ones outside the three rows and must do
    // nothing.
    const QList<Click> clicks{{2, {"open c 第一集.mkv", "play c 第一集.mkv"}}, {0, {"select a 说明.txt"}}, {-1, {}}, {3, {}}};
    for (const Click &c : clicks) {
        SCOPED_TRACE(c.row);
        delegate->events.clear();
        view->doubleClickFile(c.row);
        EXPECT_EQ(delegate->events, c.events);
    }
    // A double click on the empty area below the rows.
    delegate->events.clear();
    // Three rows do not reach down to 5 pixels above the bottom of the viewport, so the point
    // belongs to no row.
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, QPoint(100, table()->viewport()->height() - 5));
    EXPECT_TRUE(delegate->events.isEmpty());

    QTest::mouseClick(child<QPushButton>(view.get(), "collectionBackButton"), Qt::LeftButton);
    EXPECT_EQ(delegate->events, QStringList{"back"});
}

TEST_F(CollectionDetailTest, FailuresKeepRowsAndEmptyRepliesEmptyTheTable)
{
    // With files_count given, the header shows a number before any load. The id with an ampersand
    // must reach the server whole, which the request check after the first reload confirms.
    open(QStringLiteral("a&b"), {{"title", QStringLiteral("x")}, {"files_count", 4}});
    EXPECT_EQ(info(), QStringLiteral("共 4 个文件"));
    script(kRelated, "x", 502);
    reload();
    EXPECT_EQ(requests(kRelated).first().queryValue("multimedia_id"), QStringLiteral("a&b"));
    EXPECT_TRUE(emptyLabel()->isVisible());
    EXPECT_EQ(emptyLabel()->text(), QStringLiteral("网络错误"));
    // A later success without entries keeps the failure's text.
    script(kRelated, R"({"state":true,"data":{"list":[]}})");
    reload();
    EXPECT_TRUE(emptyLabel()->isVisible());
    EXPECT_EQ(emptyLabel()->text(), QStringLiteral("网络错误"));

    // The count of 7 against two listed entries shows that the header prefers the reply's own
    // number. It replaces the 4 the view was opened with.
    script(kRelated, R"({"state":true,"data":{"list":[{"n":"a.mp4","iv":1},{"n":"b.mp4","iv":1}],"count":7}})");
    reload();
    EXPECT_EQ(table()->numberOfRows(), 2);
    EXPECT_EQ(info(), QStringLiteral("共 7 个文件")) << "the reply's count, above the rows listed";
    EXPECT_FALSE(emptyLabel()->isVisible());

    // Three kinds of failure: an HTTP error, a refusal by the service and a body that is not JSON.
    // Each must leave rows, count and the hidden label alone, because the view still has good rows
    // to show.
    for (const auto &[body, status] : QList<QPair<QByteArray, int>>{{"x", 500}, {R"({"state":false,"error":"e"})", 200}, {"nope", 200}}) {
        SCOPED_TRACE(body.toStdString());
        script(kRelated, body, status);
        reload();
        EXPECT_EQ(table()->numberOfRows(), 2);
        EXPECT_EQ(info(), QStringLiteral("共 7 个文件"));
        EXPECT_FALSE(emptyLabel()->isVisible());
    }
    // Only an accepted reply may remove rows. An empty list is such an answer, so here the rows go
    // and the label comes back.
    script(kRelated, R"({"state":true,"data":{"list":[]}})");
    reload();
    EXPECT_EQ(table()->numberOfRows(), 0) << "the table follows the emptied list";
    EXPECT_TRUE(view->fileList().isEmpty());
    EXPECT_TRUE(emptyLabel()->isVisible());
}

} // namespace
