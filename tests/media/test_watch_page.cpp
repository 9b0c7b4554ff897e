// The "我看" page on the stand-in: loading on show, tabs and their lists, failed replies, the
// cards and what a click does, and the simple watch view.
#include "watch_fixture.h"

#include "media/windows/AFListenGridView.h"
#include "media/windows/AFMyWatchViewRevised.h"
#include "media/windows/AFMyWatchViewSimple.h"
#include "media/windows/AFWatchVideoCardView.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using tests::child;

// Tab 0 asks kRecent and tab 1 kCollections. Tabs 2 and 3 both ask kWatch and differ only in their
// query, so requests(kWatch) holds the requests of both tabs in the order sent.
const QString kRecent = QStringLiteral("/multimedia/recent_watch");
const QString kCollections = QStringLiteral("/multimedia/collection_watch");
const QString kWatch = QStringLiteral("/multimedia/watch");

// "video <title>", "collection <title>", and the opener's "open <name>" in one list, in order.
class RecordingWatchDelegate : public AFMyWatchViewRevisedDelegate {
public:
    void myWatchViewRevisedDidSelectVideo(AFMyWatchViewRevised *, const QVariantMap &entry) override
    {
        events << QStringLiteral("video ") + entry.value("title").toString();
    }
    void myWatchViewRevisedDidSelectCollection(AFMyWatchViewRevised *, const QVariantMap &entry) override
    {
        events << QStringLiteral("collection ") + entry.value("title").toString();
    }
    QStringList events;
};

// Two kinds of time meet here: the page's 0.5 s wait runs on the clock the test advances by hand,
// while replies arrive in real time and need the event loop to be spun.
class WatchPageTest : public tests::WatchServiceTest {
protected:
    // The base is set up first. The delegate must exist before an open is reported, because onOpen
    // writes into its list; that shared list is what lets a test check the order of the two
    // callbacks.
    void SetUp() override
    {
        WatchServiceTest::SetUp();
        delegate = std::make_shared<RecordingWatchDelegate>();
        onOpen = [this](const AFFileNodePtr &file) { delegate->events << QStringLiteral("open ") + file->fileName(); };
        page = std::make_unique<AFMyWatchViewRevised>();
        page->resize(980, 640);
        page->setDelegate(delegate);
        page->setTimerSource(&clock);
        page->show();
    }
    // The page goes before the base class takes its service down, so no page is left to use the
    // service during that step.
    void TearDown() override
    {
        page.reset();
        WatchServiceTest::TearDown();
    }

    // Loads the current tab at once (the 0.5 s wait passed) and waits for its reply.
    void loadNow()
    {
        // The load starts inside advance(), so isLoading() is already true when the spin begins;
        // otherwise the spin would end at once. The extra 30 ms lets work queued behind the reply
        // run before the caller looks at the grid.
        page->loadInitialData();
        clock.advance(0.5);
        ASSERT_TRUE(tests::spinUntil([&] { return !page->isLoading(); }));
        tests::spinFor(30ms);
    }
    // isVisible() also needs the parents to be shown, so this helper and the next mean something
    // only after page->show().
    bool emptyShown() const { return child<QLabel>(page.get(), "watchEmptyLabel")->isVisible(); }
    bool spinnerShown() const { return child<QWidget>(page.get(), "watchLoadingIndicator")->isVisible(); }
    AFListenGridView *grid() const { return child<AFListenGridView>(page.get(), "watchGrid"); }
    // The result is null when the grid has no card for the index or the card is of another class,
    // hence the ASSERT_NE before a card is used.
    AFWatchVideoCardView *card(qint64 index) const { return qobject_cast<AFWatchVideoCardView *>(grid()->cardForItem(index)); }
    // An entry without a title gives an empty string instead of being skipped, so the result has
    // as many items as the list.
    QStringList titles(const QVariantList &list) const
    {
        QStringList out;
        for (const QVariant &v : list)
            out << v.toMap().value("title").toString();
        return out;
    }
    // The click goes through the real button, found by its object name: index 2 looks for
    // "watchTab2".
    void clickTab(int index) { QTest::mouseClick(child<QPushButton>(page.get(), QStringLiteral("watchTab%1").arg(index).toLatin1()), Qt::LeftButton); }

    // The page keeps a pointer to this clock. Members are destroyed in reverse order, so it has to
    // stay declared before the page.
    tests::WatchClock clock;
    std::shared_ptr<RecordingWatchDelegate> delegate;
    std::unique_ptr<AFMyWatchViewRevised> page;
};

TEST_F(WatchPageTest, ShowingLoadsAnEmptyTabHalfASecondLaterAndAFilledOneNotAtAll)
{
    // The numbers are the duration in seconds, the time added and the time watched; a watched time
    // of 0, as used further down, means not watched yet.
    addVideo(QStringLiteral("看过.mp4"), 3725, 1700000000, 1700000500);
    page->loadInitialData();
    tests::spinFor(50ms);
    clock.advance(0.49);
    tests::spinFor(50ms);
    EXPECT_TRUE(watchRequests().isEmpty()) << "nothing before the 0.5 s";
    EXPECT_FALSE(spinnerShown()) << "the wait shows no spinner";
    clock.advance(0.01);
    // Both conditions are needed: a page that has not started loading also reports !isLoading(),
    // so a recorded request has to be seen as well.
    ASSERT_TRUE(tests::spinUntil([&] { return !page->isLoading() && !watchRequests().isEmpty(); }));
    tests::spinFor(30ms);
    EXPECT_EQ(watchRequests(), QStringList{kRecent});
    const auto request = requests(kRecent).first();
    EXPECT_EQ(request.queryValue("channel_id"), QStringLiteral("5"));
    EXPECT_EQ(request.queryValue("limit"), QStringLiteral("20"));
    EXPECT_EQ(titles(page->currentDataArray()), QStringList{"看过.mp4"});
    EXPECT_EQ(grid()->numberOfItems(), 1);
    ASSERT_NE(card(0), nullptr);
    // 3725 s is 62 × 60 + 5. Minutes run on past 59 instead of turning into hours.
    EXPECT_EQ(child<QLabel>(card(0), "watchCardDuration")->text(), QStringLiteral("62:05"));

    // Shown again with its list filled: nothing is asked for, however long one waits.
    page->loadInitialData();
    // Two seconds is four times the wait, so a second load, had one been scheduled, would have
    // gone out by now.
    clock.advance(2);
    tests::spinFor(50ms);
    EXPECT_EQ(watchRequests().size(), 1);
}

TEST_F(WatchPageTest, TabsKeepTheirListsAndTheSelectedTabClickedDoesNothing)
{
    // The first video was added earlier but has been watched, the second was added later and has
    // not. So tab 0 lists only 旧, tab 3 only 新, and tab 2 both with the latest added first. The
    // returned id ties the collection to its video.
    const QString watched = addVideo(QStringLiteral("旧.mp4"), 10, 1600000000, 1700000000);
    addVideo(QStringLiteral("新.mkv"), 20, 1700000000, 0);
    addCollection(QStringLiteral("我的合集"), {watched});
    loadNow();

    // requestsAfter is a running total that includes the request loadNow() made for tab 0, which
    // is why the first step expects 2.
    struct Step {
        int tab;
        QStringList shown;
        qsizetype requestsAfter;
    };
    const QList<Step> steps{
        {2, {"新.mkv", "旧.mp4"}, 2},
        {3, {"新.mkv"}, 3},
        {1, {"我的合集"}, 4},
        {0, {"旧.mp4"}, 4}, // filled: no request
        {2, {"新.mkv", "旧.mp4"}, 4},
        {2, {"新.mkv", "旧.mp4"}, 4}, // already selected
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.tab);
        // The clock is not advanced in this loop: a tab switch loads at once, and the 0.5 s wait
        // belongs to loadInitialData().
        clickTab(s.tab);
        ASSERT_TRUE(tests::spinUntil([&] { return !page->isLoading(); }));
        tests::spinFor(30ms);
        EXPECT_EQ(page->currentTab(), s.tab);
        EXPECT_EQ(titles(page->currentDataArray()), s.shown);
        EXPECT_EQ(grid()->numberOfItems(), s.shown.size());
        EXPECT_EQ(watchRequests().size(), s.requestsAfter);
    }
    tests::spinFor(400ms); // the indicator's move under the selected tab
    // Index 0 is the request of tab 2 and index 1 that of tab 3, following the order of the steps
    // above.
    EXPECT_EQ(requests(kWatch).at(0).queryValue("sort"), QStringLiteral("1"));
    EXPECT_EQ(requests(kWatch).at(1).queryValue("sort"), QStringLiteral("2"));
    EXPECT_EQ(requests(kWatch).at(1).queryValue("visit_type"), QStringLiteral("2"));
    // The selected tab is tinted blue, the others grey.
    EXPECT_EQ(child<QPushButton>(page.get(), "watchTab2")->palette().color(QPalette::ButtonText), platform::ui::systemBlueColor());
    EXPECT_EQ(child<QPushButton>(page.get(), "watchTab0")->palette().color(QPalette::ButtonText), platform::ui::secondaryLabelColor());
    tests::screenshot(page.get(), QStringLiteral("watch_page"));
}

TEST_F(WatchPageTest, ATabSkippedDuringAnotherRequestLoadsAfterItsReply)
{
    addVideo(QStringLiteral("看过.mp4"), 10, 1700000000, 1700000100);
    addVideo(QStringLiteral("没看.mp4"), 10, 1700000200, 0);
    // The scripted title differs from the stored video's, so finding 慢的 later proves which reply
    // filled the list. The 300 ms delay keeps this request open while the other tab is clicked.
    standin::ScriptedReply slow;
    slow.body = R"({"state":true,"data":{"list":[{"title":"慢的"}]}})";
    slow.delay = 300ms;
    tree->script(kRecent, slow);
    page->loadInitialData();
    clock.advance(0.5);
    // Checked before the event loop has run, this shows that the loading flag is set within
    // advance() itself.
    ASSERT_TRUE(page->isLoading());
    clickTab(3);
    EXPECT_TRUE(spinnerShown());
    ASSERT_TRUE(tests::spinUntil([&] { return !watchRequests().isEmpty(); }));
    tests::spinFor(50ms);
    EXPECT_EQ(watchRequests(), QStringList{kRecent}) << "one request at a time";

    // Nothing is clicked again: the page itself sends the request for tab 3 once the slow reply is
    // in.
    ASSERT_TRUE(tests::spinUntil([&] { return requests(kWatch).size() == 1 && !page->isLoading(); }));
    tests::spinFor(30ms);
    EXPECT_EQ(titles(page->getDataArrayForTab(0)), QStringList{"慢的"}) << "the reply fills its own tab";
    EXPECT_EQ(requests(kWatch).first().queryValue("visit_type"), QStringLiteral("2"));
    EXPECT_EQ(titles(page->currentDataArray()), QStringList{"没看.mp4"});
    EXPECT_FALSE(emptyShown());
}

TEST_F(WatchPageTest, RepliesThatFailShowTheEmptyLabelAndKeepWhatWasShown)
{
    // Two things are told apart: the list stored for the tab, which ends up empty in each case,
    // and the entries on show, given by shownAfter. A video reply with state true but no usable
    // list counts as an empty list and clears the cards; a failed reply, or an empty collection
    // list, leaves 一 standing.
    struct Case {
        const char *name;
        int tab;
        QByteArray body;
        int status;
        QStringList shownAfter; // what the grid shows after the refresh's reply
    };
    const QList<Case> cases{
        {"tab 0, state true, no list", 0, R"({"state":true,"data":{}})", 200, {}},
        {"tab 2, state true, no list", 2, R"({"state":true})", 200, {}},
        {"tab 3, state true, list not an array", 3, R"({"state":true,"data":{"list":"x"}})", 200, {}},
        {"tab 1, state 1, empty list", 1, R"({"state":1,"data":{"list":[]}})", 200, {"一"}},
        {"tab 0, state false", 0, R"({"state":false,"error":"x"})", 200, {"一"}},
        {"tab 1, state true", 1, R"({"state":true,"data":[]})", 200, {"一"}},
        {"tab 2, not JSON", 2, "<html>", 200, {"一"}},
        {"tab 3, error", 3, "x", 500, {"一"}},
    };
    // Indexed by tab number; tabs 2 and 3 share a path, so the last entry is repeated on purpose.
    const QStringList paths{kRecent, kCollections, kWatch, kWatch};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case keeps lists filled by an earlier case from affecting this one.
        // It gets no delegate, since no card is clicked.
        page = std::make_unique<AFMyWatchViewRevised>();
        page->resize(980, 640);
        page->setTimerSource(&clock);
        page->show();
        // The first answer fills the tab.
        script(paths[c.tab], c.tab == 1 ? QByteArray(R"({"state":1,"data":[{"title":"一"}]})")
                                        : QByteArray(R"({"state":true,"data":{"list":[{"title":"一"}]}})"));
        // A new page already stands on tab 0, so that tab is filled by a refresh and the others by
        // switching to them. Neither way waits on the clock.
        if (c.tab == 0)
            page->refreshAllData();
        else
            page->switchToTab(c.tab);
        ASSERT_TRUE(tests::spinUntil([&] { return !page->isLoading(); }));
        tests::spinFor(30ms);
        // Without 一 on show first, the cases that expect it to be kept would prove nothing, so the
        // case stops here if the first fill failed.
        ASSERT_EQ(titles(page->currentDataArray()), QStringList{"一"});
        EXPECT_FALSE(emptyShown());

        script(paths[c.tab], c.body, c.status);
        page->refreshAllData();
        ASSERT_TRUE(tests::spinUntil([&] { return !page->isLoading(); }));
        tests::spinFor(30ms);
        // getDataArrayForTab() reads the stored list and currentDataArray() what is shown, so the
        // two can differ for the same tab after a failed refresh.
        EXPECT_TRUE(page->getDataArrayForTab(c.tab).isEmpty()) << "emptied by the refresh";
        EXPECT_EQ(titles(page->currentDataArray()), c.shownAfter);
        EXPECT_EQ(grid()->numberOfItems(), c.shownAfter.size());
        // The label is expected in all cases, even those where the old card is still in the grid
        // beside it.
        EXPECT_TRUE(emptyShown());
        EXPECT_FALSE(spinnerShown());
    }
}

TEST_F(WatchPageTest, RefreshThenAFailingReplyLeavesTheOldCardsUsable)
{
    addVideo(QStringLiteral("a.mp4"), 10, 1700000000, 1700000100);
    addVideo(QStringLiteral("b.mp4"), 10, 1700000000, 1700000200);
    loadNow();
    ASSERT_EQ(grid()->numberOfItems(), 2);
    script(kRecent, "x", 502);
    page->refreshAllData();
    // Read before the event loop runs: the refresh empties the stored list at once, not when the
    // reply comes.
    EXPECT_TRUE(page->getDataArrayForTab(0).isEmpty());
    ASSERT_TRUE(tests::spinUntil([&] { return !page->isLoading(); }));
    tests::spinFor(30ms);
    EXPECT_TRUE(emptyShown());
    EXPECT_EQ(grid()->numberOfItems(), 2);
    // A card still shown opens what it shows (the grid counts its own copy).
    ASSERT_NE(card(1), nullptr);
    // b was watched at …200 and a at …100, so index 0 is b and index 1 is a. The click still finds
    // its entry although the tab's stored list is empty.
    QTest::mouseClick(card(1), Qt::LeftButton);
    EXPECT_EQ(delegate->events, (QStringList{"video a.mp4", "open a.mp4"})) << "latest watched first: b, a";
    tests::screenshot(page.get(), QStringLiteral("watch_page_empty"));
}

TEST_F(WatchPageTest, ACardClickOpensAVideoAfterTellingTheDelegateOrHandsACollectionOver)
{
    // An entry is a video when it has both a file id and a pick code, under either spelling (fid
    // and pc, or file_id and pick_code). The second entry has an empty pick code and the fourth
    // only an id, so both are handed over as collections.
    script(kRecent, R"({"state":true,"data":{"list":[
        {"title":"片一.mp4","fid":"11","pc":"p11"},
        {"title":"合集","file_id":"12","pick_code":""},
        {"title":"标题","file_name":"名字.mkv","file_id":"13","pick_code":"p13"},
        {"title":"只有编号","id":77}]}})");
    loadNow();
    ASSERT_EQ(grid()->numberOfItems(), 4);
    for (qint64 i = 0; i < 4; ++i) {
        ASSERT_NE(card(i), nullptr);
        QTest::mouseClick(card(i), Qt::LeftButton);
    }
    // For a video the delegate hears first and the opener second. The third entry shows that they
    // use different names: the delegate gets the whole entry with its title, while the opened file
    // takes file_name.
    EXPECT_EQ(delegate->events, (QStringList{"video 片一.mp4", "open 片一.mp4", "collection 合集", "video 标题", "open 名字.mkv",
                                             "collection 只有编号"}));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0]->fileID(), QStringLiteral("11"));
    EXPECT_EQ(opened[0]->pickCode(), QStringLiteral("p11"));
    EXPECT_EQ(opened[1]->fileName(), QStringLiteral("名字.mkv"));
}

TEST_F(WatchPageTest, CardsShowTheirTextsAndCovers)
{
    const QString cover = images.url(QStringLiteral("/images/cover.png")).toString();
    // arg() replaces both %1 marks with the same address. The second entry has it only under
    // thumb, beside an empty cover_url, so one request in total shows that thumb was not used.
    script(kRecent, QStringLiteral(R"({"state":true,"data":{"list":[
        {"title":"零","duration":0,"cover_url":"%1"},
        {"file_name":"长.mp4","duration":3725,"cover_url":"","thumb":"%1"},
        {"duration":null,"updated_time":1700000000}]}})").arg(cover).toUtf8());
    loadNow();
    ASSERT_EQ(grid()->numberOfItems(), 3);
    // Computed with the same local-time conversion instead of being written out, so the expected
    // day holds in any time zone.
    const QString day = QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("MM-dd"));
    struct Expect {
        QString title;
        QString duration;
        QString date;
        bool defaultCover;
    };
    const QList<Expect> expected{{"零", "00:00", "", false}, {"长.mp4", "62:05", "", true}, {"未知视频", "--:--", day, true}};
    ASSERT_TRUE(tests::spinUntil([&] { return !images.requests().isEmpty(); }));
    // Compared as QImage because its == compares the pixels, which QPixmap does not offer.
    const QImage placeholder = AFWatchVideoCardView::defaultThumbnail().toImage();
    // The first card's cover is the one requested: wait until it has come and been drawn.
    ASSERT_NE(card(0), nullptr);
    ASSERT_TRUE(tests::spinUntil([&] {
        return child<platform::ui::ImageView>(card(0), "watchCardThumbnail")->image().toImage() != placeholder;
    }));
    for (qint64 i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        AFWatchVideoCardView *c = card(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->size(), QSize(200, 200));
        EXPECT_EQ(child<QLabel>(c, "watchCardTitle")->text(), expected[i].title);
        EXPECT_EQ(child<QLabel>(c, "watchCardDuration")->text(), expected[i].duration);
        EXPECT_EQ(child<QLabel>(c, "watchCardDate")->text(), expected[i].date);
        const QImage shown = child<platform::ui::ImageView>(c, "watchCardThumbnail")->image().toImage();
        EXPECT_EQ(shown == placeholder, expected[i].defaultCover);
    }
    EXPECT_EQ(images.requests().size(), 1) << "the empty cover_url does not fall back to thumb";

    // Hovering shows the play mark; leaving hides it.
    QWidget *overlay = child<QWidget>(card(0), "watchCardPlayOverlay");
    EXPECT_FALSE(overlay->isVisible());
    // The event is sent straight to the card, so the result does not depend on where the real
    // pointer is. sendEvent() returns after the handler has run, so no spin is needed before the
    // check.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(card(0), &enter);
    EXPECT_TRUE(overlay->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card(0), &leave);
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(WatchPageTest, ACoverArrivingForACardGivenAnotherEntryIsDropped)
{
    AFWatchVideoCardView card;
    card.resize(200, 200);
    const QString cover = images.url(QStringLiteral("/images/late.png")).toString();
    card.setVideoData({{"title", QStringLiteral("甲")}, {"cover_url", cover}});
    // The second entry arrives before the event loop has run, so the first entry's cover is still
    // on its way when the card changes hands.
    card.setVideoData({{"title", QStringLiteral("乙")}});
    ASSERT_TRUE(tests::spinUntil([&] { return !images.requests().isEmpty(); }));
    tests::spinFor(300ms);
    EXPECT_EQ(child<platform::ui::ImageView>(&card, "watchCardThumbnail")->image().toImage(),
              AFWatchVideoCardView::defaultThumbnail().toImage());

    // The same cover for a card that still shows its entry arrives.
    AFWatchVideoCardView kept;
    kept.resize(200, 200);
    // This half also backs up the one above: it shows that the address does deliver an image
    // unlike the placeholder, so the first card kept its placeholder for another reason than a
    // dead address.
    kept.setVideoData({{"title", QStringLiteral("丙")}, {"cover_url", cover}});
    ASSERT_TRUE(tests::spinUntil([&] {
        return child<platform::ui::ImageView>(&kept, "watchCardThumbnail")->image().toImage() != AFWatchVideoCardView::defaultThumbnail().toImage();
    }));
}

TEST_F(WatchPageTest, SignedOutNothingIsSent)
{
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    // The three ways to start a load are tried in turn: the delayed first load, a refresh and a
    // tab click. None may leave the loading flag set, since a request that was not sent has no
    // reply to clear it.
    page->loadInitialData();
    clock.advance(0.5);
    page->refreshAllData();
    clickTab(2);
    tests::spinFor(100ms);
    EXPECT_TRUE(watchRequests().isEmpty());
    EXPECT_FALSE(spinnerShown());
    EXPECT_FALSE(page->isLoading());
}

TEST_F(WatchPageTest, TheNotWatchedLoadLogsWhetherACookieIsPresentNeverItsValue)
{
    // A Qt message handler is a plain function pointer, so the lambda cannot capture and the list
    // has to be static. It is cleared because a static outlives one run of the test.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        lines << message;
    });
    const auto manager = AFNetworkManager::sharedManager();
    const std::optional<QString> before = manager->currentCookie();
    manager->setCookie(QStringLiteral("UID=secret-cookie-value"));
    clickTab(3);
    ASSERT_TRUE(tests::spinUntil([&] { return !page->isLoading() && !requests(kWatch).isEmpty(); }));
    qInstallMessageHandler(previous);
    manager->setCookie(before.value_or(QString()));
    const QString all = lines.join(QLatin1Char('\n'));
    // This check gives the next one its worth: it proves that the log was captured and the cookie
    // noticed, so the missing value is not just an empty log.
    EXPECT_TRUE(all.contains(QStringLiteral("当前Cookie: 有"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("secret-cookie-value")));
}

TEST(WatchSimpleView, ShowsItsTwoTextsAndLoadTestDataChangesOnlyTheStatus)
{
    AFMyWatchViewSimple view;
    view.resize(600, 400);
    view.show();
    // Lets pending layout work finish, as the positions read below depend on it.
    QApplication::processEvents();
    auto *title = child<QLabel>(&view, "watchSimpleTitle");
    auto *status = child<QLabel>(&view, "watchSimpleStatus");
    auto *scroll = child<QWidget>(&view, "watchSimpleScrollView");
    ASSERT_TRUE(title && status && scroll);
    EXPECT_EQ(title->text(), QStringLiteral("我看功能"));
    EXPECT_EQ(status->text(), QStringLiteral("界面加载成功 - 这是简化测试版本"));
    // mapTo() needs the scroll view to be an ancestor of the label; the point is the label's
    // corner in the scroll view's coordinates.
    const QPoint titleAt = title->mapTo(scroll, QPoint(0, 0));
    EXPECT_EQ(titleAt, QPoint(20, 20));
    // The status sits 20 px below the title's bottom edge: with a title 30 px high, that is 20 +
    // 30 + 20 = 70.
    EXPECT_EQ(status->mapTo(scroll, QPoint(0, 0)).y(), titleAt.y() + title->height() + 20);
    EXPECT_EQ(status->mapTo(scroll, QPoint(0, 0)).x(), 20);

    view.loadTestData();
    EXPECT_EQ(status->text(), QStringLiteral("测试数据加载完成 - 界面正常显示"));
    EXPECT_EQ(title->text(), QStringLiteral("我看功能"));
    tests::screenshot(&view, QStringLiteral("watch_simple_view"));
}

} // namespace
