// The sectioned watch page: its strips' requests and replies, the cards, and clicks.
#include "watch_fixture.h"

#include "media/windows/AFMyWatchSectionRules.h"
#include "media/windows/AFMyWatchView.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QUrlQuery>

namespace {

using namespace std::chrono_literals;
using tests::child;
namespace sectionRules = AFMyWatchSectionRules;

// Bad JSON ends as an empty map here, so a mistyped case fails on its expected texts and not on
// parsing.
QVariantMap sectionedJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

TEST(MyWatchSectionRules, StripsCardsAndVideos)
{
    // Listed in strip order and indexed by the loop below, so a change of kStripCount needs a
    // matching entry here. Strips 0 and 3 share a path.
    const QList<QPair<QString, QString>> paths{{"还未看过", "/multimedia/watch"},
                                               {"自建合集", "/multimedia/collection_watch"},
                                               {"最近观看", "/multimedia/recent_watch"},
                                               {"最近添加", "/multimedia/watch"}};
    for (qint64 i = 0; i < sectionRules::kStripCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sectionRules::strip(i).title, paths[i].first);
        const QUrl url(sectionRules::addressForStrip(i));
        EXPECT_TRUE(url.path().endsWith(paths[i].second));
        EXPECT_EQ(QUrlQuery(url).queryItemValue("limit"), QStringLiteral("15"));
    }
    // With the path shared by strips 0 and 3, visit_type is what marks strip 0 as the list of
    // videos not yet watched.
    EXPECT_EQ(QUrlQuery(QUrl(sectionRules::addressForStrip(0))).queryItemValue("visit_type"), QStringLiteral("2"));

    struct Card {
        const char *entry;
        QString title;
        QString date;
        std::optional<QString> cover;
    };
    // The title may also come from n, and a null title falls through to file_name. An empty
    // cover_url still blocks thumb, while a missing one lets it through. Times may be numbers or
    // text, 0 is a valid time, and the date here has the year and the clock time.
    const QList<Card> cards{
        {R"({"n":"n.mp4","updated_time":0})", "n.mp4", QDateTime::fromSecsSinceEpoch(0).toString("yyyy-MM-dd HH:mm"), std::nullopt},
        {R"({"cover_url":"","thumb":"http://t/x.png","add_time":"1700000000"})", "未知视频",
         QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm"), std::nullopt},
        {R"({"title":null,"file_name":"f.mkv","thumb":"http://t/x.png"})", "f.mkv", "", QStringLiteral("http://t/x.png")},
    };
    for (const Card &c : cards) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(sectionRules::titleText(sectionedJson(c.entry)), c.title);
        EXPECT_EQ(sectionRules::dateText(sectionedJson(c.entry)), c.date);
        EXPECT_EQ(sectionRules::coverAddress(sectionedJson(c.entry)), c.cover);
    }
    // is_collection has no say: an id together with a pick code makes a video, even without a
    // name. The two checks after it drop one half each and get no node.
    const AFFileNodePtr video = sectionRules::videoNode(sectionedJson(R"({"file_id":"1","pick_code":"p","is_collection":1})"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->fileName(), QString());
    EXPECT_FALSE(sectionRules::videoNode(sectionedJson(R"({"file_id":"1"})")));
    EXPECT_FALSE(sectionRules::videoNode(sectionedJson(R"({"pc":"p"})")));

    using O = sectionRules::StripReply::Outcome;
    // Only a missing body is a network error. A body that cannot be read, or has state false, is
    // Unsuccessful, and state true without any list still counts as a List.
    EXPECT_EQ(sectionRules::readStripReply(std::nullopt).outcome, O::NetworkError);
    EXPECT_EQ(sectionRules::readStripReply(QByteArray("x")).outcome, O::Unsuccessful);
    EXPECT_EQ(sectionRules::readStripReply(QByteArray(R"({"state":false})")).outcome, O::Unsuccessful);
    EXPECT_EQ(sectionRules::readStripReply(QByteArray(R"({"state":true})")).outcome, O::List);
}

class RecordingSectionedDelegate : public AFMyWatchViewDelegate {
public:
    void myWatchViewDidSelectVideo(AFMyWatchView *, const QVariantMap &e) override { events << "video " + e.value("title").toString(); }
    void myWatchViewDidSelectCollection(AFMyWatchView *, const QVariantMap &e) override
    {
        events << "collection " + e.value("title").toString();
    }
    QStringList events;
};

// Unlike the tabbed page's fixture this one has no clock: loadInitialData() sends its requests
// without a wait that the test would have to advance.
class SectionedWatchTest : public tests::WatchServiceTest {
protected:
    void SetUp() override
    {
        WatchServiceTest::SetUp();
        delegate = std::make_shared<RecordingSectionedDelegate>();
        onOpen = [this](const AFFileNodePtr &f) { delegate->events << "open " + f->fileName(); };
        page = std::make_unique<AFMyWatchView>();
        page->resize(900, 700);
        page->setDelegate(delegate);
        page->show();
    }
    // Also true before anything was asked for, so it tells something only after loadInitialData()
    // has marked the strips as loading.
    bool settled() const
    {
        for (qint64 i = 0; i < 4; ++i)
            if (page->isLoadingStrip(i))
                return false;
        return true;
    }
    // The sections use the same object names for their parts, so the search starts from one
    // section and not from the page.
    QLabel *empty(qint64 strip) const { return child<QLabel>(page->section(strip), "myWatchSectionEmpty"); }
    QWidget *spinner(qint64 strip) const { return child<QWidget>(page->section(strip), "myWatchSectionSpinner"); }

    std::shared_ptr<RecordingSectionedDelegate> delegate;
    std::unique_ptr<AFMyWatchView> page;
};

TEST_F(SectionedWatchTest, LoadsFourStripsAndKeepsOneRequestPerStrip)
{
    addVideo(QStringLiteral("未看.mp4"), 10, 1700000000, 0);
    const QString seen = addVideo(QStringLiteral("看过.mp4"), 10, 1700000100, 1700000200);
    addCollection(QStringLiteral("合集"), {seen});
    // The 300 ms delay keeps strip 1 loading during the checks that follow, and its title differs
    // from the stored collection's, so the reply can be recognised.
    script(QStringLiteral("/multimedia/collection_watch"), R"({"state":true,"data":{"list":[{"title":"慢合集","id":1}]}})", 200, 300ms);
    page->loadInitialData();
    // The second call must add no requests, which the counts below confirm once all strips have
    // settled.
    page->loadInitialData(); // while every strip is still loading
    EXPECT_TRUE(empty(1)->isVisible()) << "the empty label beside the spinner";
    EXPECT_TRUE(spinner(1)->isVisible());
    ASSERT_TRUE(tests::spinUntil([&] { return settled(); }));
    tests::spinFor(50ms);
    EXPECT_EQ(requests(QStringLiteral("/multimedia/collection_watch")).size(), 1);
    EXPECT_EQ(requests(QStringLiteral("/multimedia/recent_watch")).size(), 1);
    // Two requests on this path are one each for strips 0 and 3, not a repeat for one strip.
    EXPECT_EQ(requests(QStringLiteral("/multimedia/watch")).size(), 2);
    EXPECT_EQ(page->itemsOfStrip(0).size(), 1);
    EXPECT_EQ(page->itemsOfStrip(1).first().toMap().value("title").toString(), QStringLiteral("慢合集"));
    EXPECT_EQ(page->itemsOfStrip(2).size(), 1);
    EXPECT_EQ(page->itemsOfStrip(3).size(), 2);
    EXPECT_FALSE(empty(3)->isVisible());
    EXPECT_EQ(page->section(3)->items().size(), 2);
    // This video was added 100 s after the other, so it comes first in strip 3, which puts the
    // latest added first.
    EXPECT_EQ(child<QLabel>(page->section(3)->items()[0], "myWatchItemTitle")->text(), QStringLiteral("看过.mp4"));
    tests::screenshot(page.get(), QStringLiteral("watch_sectioned_page"));
}

TEST_F(SectionedWatchTest, RepliesSetTheirStrip)
{
    // An empty list and an HTTP error both show the empty label, but a reply that arrives and
    // cannot be used shows neither label nor cards. Only strip 2 is scripted and checked.
    struct Case {
        const char *name;
        QByteArray body;
        int status;
        bool empty;
        bool cards;
    };
    const QList<Case> cases{{"empty list", R"({"state":true,"data":{"list":[]}})", 200, true, false},
                            {"error", "x", 500, true, false},
                            {"not JSON", "<html>", 200, false, false},
                            {"state false", R"({"state":false})", 200, false, false}};
    // The cases share one page, so each also has to undo what the one before left: the label shown
    // after the error must be gone after the reply that is not JSON.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script(QStringLiteral("/multimedia/recent_watch"), c.body, c.status);
        page->loadInitialData();
        ASSERT_TRUE(tests::spinUntil([&] { return settled(); }));
        tests::spinFor(30ms);
        EXPECT_EQ(empty(2)->isVisible(), c.empty);
        EXPECT_EQ(child<QScrollArea>(page->section(2), "myWatchSectionScroll")->isVisible(), c.cards);
        EXPECT_FALSE(spinner(2)->isVisible());
    }
}

TEST_F(SectionedWatchTest, ClicksOpenVideosOrHandCollectionsOverAndTheSelectedCardSendsNothing)
{
    // The first entry has an id and a pick code and counts as a video despite is_collection. The
    // second lacks the pick code, so it is handed over as a collection.
    script(QStringLiteral("/multimedia/recent_watch"), R"({"state":true,"data":{"list":[
        {"title":"视频","file_id":"1","pick_code":"p1","file_name":"v.mp4","is_collection":1},
        {"title":"半个","file_id":"2"}]}})");
    page->loadInitialData();
    ASSERT_TRUE(tests::spinUntil([&] { return settled(); }));
    tests::spinFor(30ms);
    const auto items = page->section(2)->items();
    ASSERT_EQ(items.size(), 2);
    QTest::mouseClick(items[0], Qt::LeftButton);
    // Here the opener runs before the delegate hears of the video, the reverse of the tabbed
    // page's order. The file takes file_name, the delegate the entry's title.
    EXPECT_EQ(delegate->events, (QStringList{"open v.mp4", "video 视频"}));
    EXPECT_TRUE(items[0]->isSelected());
    QTest::mouseClick(items[0], Qt::LeftButton);
    EXPECT_EQ(delegate->events.size(), 2) << "the selected card clicked again";
    // The selection moves with the click: choosing the second card has to clear the first, so that
    // the first could be clicked again with effect.
    QTest::mouseClick(items[1], Qt::LeftButton);
    EXPECT_EQ(delegate->events.last(), QStringLiteral("collection 半个"));
    EXPECT_FALSE(items[0]->isSelected());
    EXPECT_TRUE(items[1]->isSelected());
}

} // namespace
