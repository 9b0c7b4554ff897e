// The "我听" page on the stand-in: tabs and their requests, replies, the load guards, the card
// grid, hover and presses, covers.
#include "listen_fixture.h"

#include "app/AFDataCenter.h"
#include "media/windows/AFListenAudioCardView.h"
#include "media/windows/AFListenGridView.h"
#include "media/windows/AFMyListenViewRevised.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tools/standin/image_server.h"

#include <QEnterEvent>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using tests::child;

// Keeps what the page reports so that a test can count it afterwards. Selected items are stored as
// copies and stay readable after the page is gone.
class RecordingListenDelegate : public AFMyListenViewRevisedDelegate {
public:
    // Appends instead of replacing, so an item reported twice shows up as a size of 2.
    void myListenViewRevisedDidSelectAudio(AFMyListenViewRevised *, const QVariantMap &item) override { selected << item; }
    void myListenViewRevisedDidRequestRefresh(AFMyListenViewRevised *page) override
    {
        // Counted before the call back into the page. refreshAllData must not report to the
        // delegate itself: with refreshAgain set, that would recurse without end.
        ++refreshes;
        // As the main window does: the page's own refresh once more.
        if (refreshAgain)
            page->refreshAllData();
    }
    QList<QVariantMap> selected;
    int refreshes = 0;
    bool refreshAgain = false;
};

// Builds a successful reply with the entries under data.list. listReply(2, "u") gives ids 100 and
// 101, titles u0 and u1, and file names u0.mp3 and u1.mp3.
QByteArray listReply(int count, const QString &prefix = QStringLiteral("t"))
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"id", 100 + i}, {"title", QStringLiteral("%1%2").arg(prefix).arg(i)}, {"n", QStringLiteral("%1%2.mp3").arg(prefix).arg(i)}});
    return QJsonDocument(QJsonObject{{"state", true}, {"data", QJsonObject{{"list", list}}}}).toJson();
}

// Holds one page at a time in its own window. A test first prepares the service with addList or
// scriptStatus, then calls makePage, because the first load starts while the page is being made
// and shown.
class ListenPageTest : public tests::ListenServiceTest {
protected:
    void SetUp() override
    {
        ListenServiceTest::SetUp();
        // Made anew for each test, so counts start at zero, and before makePage, which hands it to
        // the page.
        delegate = std::make_shared<RecordingListenDelegate>();
    }

    // The page in a plain 1000 × 700 window.
    AFMyListenViewRevised *makePage()
    {
        // On a second call this deletes the previous window together with its page, so pointers
        // taken from the old page are invalid from here on.
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        // The window owns the page as its child; the member is only a borrowed pointer.
        page = new AFMyListenViewRevised(window.get());
        page->setGeometry(window->rect());
        page->setDelegate(delegate);
        window->show();
        return page;
    }

    // Also true when no request was ever started. A load that is merely put off does not count as
    // loading, so tests of that case wait for the request count instead.
    bool settled() const { return !page->isLoading(); }
    // Waits for the page's request to be handled and its grid reload to run.
    void waitSettled()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so after a timeout
        // the caller's own checks still run.
        ASSERT_TRUE(tests::spinUntil([&] { return settled(); }));
        tests::spinFor(30ms);
    }

    QLabel *emptyLabel() const { return child<QLabel>(page, "listenEmptyLabel"); }
    AFListenGridView *grid() const { return child<AFListenGridView>(page, "listenGrid"); }
    // The temporary byte array lives until the end of the full expression, so the pointer from
    // constData stays valid during the lookup.
    QPushButton *tabButton(int i) const { return child<QPushButton>(page, QStringLiteral("listenTab%1").arg(i).toLatin1().constData()); }

    // Declared before the window and therefore destroyed after it: the delegate outlives the page
    // that reports to it.
    std::shared_ptr<RecordingListenDelegate> delegate;
    std::unique_ptr<QWidget> window;
    // Dangles after window.reset() until makePage is called again.
    AFMyListenViewRevised *page = nullptr;
};

// Follows one load from the query to the card texts. Of the three lists, the one with a listening
// time must stay out of tab 0, and the other two must come in order of their times.
TEST_F(ListenPageTest, FreshSignedInPageAsksTabZeroAndShowsItsCards)
{
    addList(QStringLiteral("晨读"), {QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}, 1700000100, 0, false, QString(),
            QStringLiteral("林间电台"), 3725);
    // Added second but 100 seconds older than the first list, so it must become card 0. The long
    // title is there to force the cut after two lines.
    addList(QStringLiteral("夜听：一段很长很长的标题，两行也放不下的那种，还要再长一些才行"), {QStringLiteral("c.mp3")}, 1700000000, 0, false,
            QString(), QStringLiteral("夜航"), 75);
    // The newest of the three. Its second time is not 0, which marks it as listened to, so tab 0
    // must not show it.
    addList(QStringLiteral("已听"), {QStringLiteral("d.mp3")}, 1700000200, 1700000300);
    makePage();
    waitSettled();
    const auto sent = requests(QStringLiteral("/multimedia/listen"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().queryValue("channel_id"), QStringLiteral("1"));
    EXPECT_EQ(sent.first().queryValue("sort"), QStringLiteral("2"));
    EXPECT_EQ(sent.first().queryValue("visit_type"), QStringLiteral("2"));
    EXPECT_EQ(sent.first().queryValue("limit"), QStringLiteral("15"));
    // Never listened to, oldest first.
    ASSERT_EQ(page->audioDataArray().size(), 2);
    EXPECT_TRUE(page->audioDataArray().at(0).toMap().value("title").toString().startsWith(QStringLiteral("夜听")));
    // The tab's cache, the array on show and the grid are separate views of the same reply and
    // must agree on the count.
    EXPECT_EQ(page->getDataArrayForTab(0).size(), 2);
    EXPECT_EQ(grid()->numberOfItems(), 2);
    ASSERT_NE(grid()->cardForItem(0), nullptr);
    // Two lines at most, the second one cut.
    const QString shownTitle = child<QLabel>(grid()->cardForItem(0), "listenCardTitle")->text();
    // One line break means two lines: the card puts the break into the text itself, so the label's
    // text differs from the stored title.
    EXPECT_EQ(shownTitle.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(shownTitle.endsWith(QStringLiteral("…")));
    EXPECT_EQ(child<QLabel>(grid()->cardForItem(0), "listenCardArtist")->text(), QStringLiteral("夜航"));
    EXPECT_EQ(child<QLabel>(grid()->cardForItem(0), "listenCardDuration")->text(), QStringLiteral("01:15"));
    EXPECT_EQ(child<QLabel>(grid()->cardForItem(1), "listenCardTitle")->text(), QStringLiteral("晨读"));
    EXPECT_EQ(child<QLabel>(grid()->cardForItem(1), "listenCardArtist")->palette().color(QPalette::WindowText),
              platform::ui::secondaryLabelColor());
    EXPECT_EQ(child<QLabel>(grid()->cardForItem(1), "listenCardDuration")->palette().color(QPalette::WindowText),
              platform::ui::tertiaryLabelColor());
    // 3725 seconds are 62 × 60 + 5. Minutes run past 59 and are not turned into hours.
    EXPECT_EQ(child<QLabel>(grid()->cardForItem(1), "listenCardDuration")->text(), QStringLiteral("62:05"));
    EXPECT_EQ(grid()->cardForItem(0)->size(), QSize(180, 240));
    // isVisible is true only if every parent is shown too, which is why makePage shows the window.
    EXPECT_TRUE(grid()->isVisible());
    EXPECT_FALSE(emptyLabel()->isVisible());
    EXPECT_FALSE(child<platform::ui::ProgressIndicator>(page, "listenLoadingIndicator")->isVisible());
    tests::screenshot(window.get(), QStringLiteral("listen_page_grid"));
}

// Without a user the page must settle on the empty text by itself, with no reply to trigger it.
TEST_F(ListenPageTest, SignedOutSendsNothingAndShowsTheEmptyText)
{
    // Has to come before makePage, since the page decides about its first request while it is made
    // and shown.
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    makePage();
    // There is no request to wait for, so a fixed time gives a wrongly sent one the chance to
    // arrive.
    tests::spinFor(100ms);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(emptyLabel()->isVisible());
    EXPECT_EQ(emptyLabel()->text(), QStringLiteral("暂无音频内容"));
    EXPECT_FALSE(grid()->isVisible());
    tests::screenshot(window.get(), QStringLiteral("listen_page_empty"));
}

TEST_F(ListenPageTest, TabsAskTheirListsAndTheSelectedTabAgainSendsNothing)
{
    // The last argument puts this list into tab 1; the listening time of the next one puts it into
    // tab 2.
    addList(QStringLiteral("自建"), {QStringLiteral("a.mp3")}, 1700000000, 0, true);
    addList(QStringLiteral("在听"), {QStringLiteral("b.mp3")}, 1700000000, 1700000500);
    makePage();
    waitSettled();
    EXPECT_EQ(tabButton(0)->palette().color(QPalette::ButtonText), platform::ui::systemBlueColor());

    // Each row names a path and one query value that tells the request apart. Tabs 0 and 3 share a
    // path, and only sort, 2 against 1, keeps the first load out of tab 3's count.
    const QList<std::tuple<int, QString, QString, QString>> tabs{
        {1, "/multimedia/collection_listen", "offset", "0"},
        {2, "/multimedia/recent_listen", "channel_id", "1"},
        {3, "/multimedia/listen", "sort", "1"},
    };
    for (const auto &[tab, path, key, value] : tabs) {
        SCOPED_TRACE(tab);
        tests::spinFor(550ms); // past the half-second rule
        // Compared as a difference, so that earlier requests do not matter.
        const qsizetype before = countRequests(path, key, value);
        QTest::mouseClick(tabButton(tab), Qt::LeftButton);
        waitSettled();
        EXPECT_EQ(countRequests(path, key, value), before + 1);
        EXPECT_EQ(page->currentTabIndex(), tab);
        EXPECT_EQ(tabButton(tab)->palette().color(QPalette::ButtonText), platform::ui::systemBlueColor());
        EXPECT_EQ(tabButton(0)->palette().color(QPalette::ButtonText), platform::ui::secondaryLabelColor());
        // The indicator slides under the tab in 0.3 s.
        QWidget *indicator = child<QWidget>(page, "listenTabIndicator");
        // Centres are compared with 1 pixel to spare, because integer centres are rounded when the
        // two widths differ in parity.
        const int centre = tabButton(tab)->geometry().center().x();
        EXPECT_TRUE(tests::spinUntil([&] { return std::abs(indicator->geometry().center().x() - centre) <= 1; }, 2s));
        EXPECT_EQ(indicator->size(), QSize(60, 2));
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. The lower edge is
        // at 55, so the 2 pixel line starts at 53.
        EXPECT_EQ(indicator->geometry().bottom() + 1, 60 - 5);
    }
    // Counts requests to every path, so a wrong one to another list would show as well.
    const qsizetype all = service.requests().size();
    // With the half second over, the lack of a request can only come from the tab being selected
    // already. The loop ended on tab 3.
    tests::spinFor(550ms);
    QTest::mouseClick(tabButton(3), Qt::LeftButton);
    tests::spinFor(100ms);
    EXPECT_EQ(service.requests().size(), all);
    // A tab whose cache holds entries is shown without asking again.
    QTest::mouseClick(tabButton(1), Qt::LeftButton);
    tests::spinFor(100ms);
    EXPECT_EQ(service.requests().size(), all);
    // The entry comes from the cache that the loop filled when it visited tab 1.
    EXPECT_EQ(page->audioDataArray().first().toMap().value("title").toString(), QStringLiteral("自建"));
}

// Runs each kind of reply through a fresh page. Failures of transport, JSON, state or list shape
// must all end in the same empty text with the spinner gone.
TEST_F(ListenPageTest, RepliesFillTheTabOrShowTheEmptyText)
{
    struct Case {
        const char *name;
        QByteArray body;
        int status;
        qsizetype shown; // 0: the empty text
    };
    // The two state failures carry different bodies: state 0 comes with a usable list, which must
    // still be ignored. The last case exceeds the limit of 15 in the query, and all 20 entries are
    // kept.
    const QList<Case> cases{
        {"data.list", listReply(3), 200, 3},
        {"data as array", R"({"state":1,"data":[{"n":"a.mp3"},{"n":"b.mp3"}]})", 200, 2},
        {"no list", R"({"state":true,"data":{"count":2}})", 200, 0},
        {"list not an array", R"({"state":true,"data":{"list":"x"}})", 200, 0},
        {"state 0", R"({"state":0,"data":[{"n":"a.mp3"}]})", 200, 0},
        {"state false", R"({"state":false,"error":"x"})", 200, 0},
        {"not JSON", "<html>busy</html>", 200, 0},
        {"server error", "oops", 500, 0},
        {"twenty entries", listReply(20), 200, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted before makePage, because the first request goes out during that call.
        scriptStatus(QStringLiteral("/multimedia/listen"), c.body, c.status);
        makePage();
        waitSettled();
        EXPECT_EQ(page->getDataArrayForTab(0).size(), c.shown);
        EXPECT_EQ(grid()->numberOfItems(), c.shown);
        // Ties the text to the count in both directions: visible with 0 entries, hidden with 1 or
        // more.
        EXPECT_EQ(emptyLabel()->isVisible(), c.shown == 0);
        if (c.shown) {
            EXPECT_TRUE(grid()->isVisible());
        }
        EXPECT_FALSE(child<platform::ui::ProgressIndicator>(page, "listenLoadingIndicator")->isVisible());
        // Takes the page down with its window, so nothing of this case is left when the next reply
        // is scripted.
        window.reset();
    }
}

TEST_F(ListenPageTest, AFailedReplyKeepsWhatTheOtherTabsHold)
{
    addList(QStringLiteral("未听"), {QStringLiteral("a.mp3")}, 1700000000);
    makePage();
    waitSettled();
    ASSERT_EQ(page->getDataArrayForTab(0).size(), 1);
    // The click must send at once. Inside the half second the load would be put off, and
    // waitSettled would return before any request had gone out.
    tests::spinFor(550ms);
    // Status 200 with an unreadable body: the transfer succeeds and only the parsing fails.
    scriptStatus(QStringLiteral("/multimedia/collection_listen"), "not json", 200);
    QTest::mouseClick(tabButton(1), Qt::LeftButton);
    waitSettled();
    EXPECT_TRUE(emptyLabel()->isVisible());
    EXPECT_EQ(page->getDataArrayForTab(0).size(), 1);
    QTest::mouseClick(tabButton(0), Qt::LeftButton);
    // Tab 0 still has its entry and needs no request, so a short spin for the grid is enough.
    tests::spinFor(50ms);
    EXPECT_EQ(grid()->numberOfItems(), 1);
    EXPECT_FALSE(emptyLabel()->isVisible());
}

TEST_F(ListenPageTest, SwitchDuringARequestLoadsTheNewTabAfterTheReply)
{
    // The 400 ms delay holds tab 0's request open while the click on tab 1 is made.
    scriptStatus(QStringLiteral("/multimedia/listen"), listReply(2, QStringLiteral("u")), 200, 400ms);
    addList(QStringLiteral("自建"), {QStringLiteral("a.mp3")}, 1700000000, 0, true);
    makePage();
    // If the first request were already over, the test would prove nothing about a switch during a
    // request.
    ASSERT_TRUE(page->isLoading());
    QTest::mouseClick(tabButton(1), Qt::LeftButton);
    tests::spinFor(50ms);
    // Nothing sent for tab 1 yet; its (empty) cache is shown.
    EXPECT_EQ(countRequests(QStringLiteral("/multimedia/collection_listen")), 0);
    EXPECT_TRUE(emptyLabel()->isVisible());
    // The reply fills tab 0's cache, not the grid of tab 1; then tab 1 is asked.
    ASSERT_TRUE(tests::spinUntil([&] { return countRequests(QStringLiteral("/multimedia/collection_listen")) == 1; }));
    EXPECT_EQ(page->getDataArrayForTab(0).size(), 2);
    // The prefix u shows that the entries came from the scripted reply for tab 0.
    EXPECT_EQ(page->getDataArrayForTab(0).first().toMap().value("title").toString(), QStringLiteral("u0"));
    // The count rises when the service receives the request; its reply still has to be handled.
    waitSettled();
    EXPECT_EQ(page->currentTabIndex(), 1);
    ASSERT_EQ(page->audioDataArray().size(), 1);
    EXPECT_EQ(page->audioDataArray().first().toMap().value("title").toString(), QStringLiteral("自建"));
    // Tab 0's reply was kept, so switching away did not make the page ask for it again.
    EXPECT_EQ(countRequests(QStringLiteral("/multimedia/listen")), 1);
}

TEST_F(ListenPageTest, SwitchWithinHalfASecondLoadsOnceTheHalfSecondHasPassed)
{
    addList(QStringLiteral("在听"), {QStringLiteral("b.mp3")}, 1700000000, 1700000500);
    makePage();
    waitSettled();
    // Comes right after the first load, well within the half second since that request was sent.
    QTest::mouseClick(tabButton(2), Qt::LeftButton);
    EXPECT_EQ(countRequests(QStringLiteral("/multimedia/recent_listen")), 0);
    // Long enough for the grid to change to tab 2's empty cache, far too short for the load that
    // was put off.
    tests::spinFor(20ms);
    EXPECT_TRUE(emptyLabel()->isVisible());
    ASSERT_TRUE(tests::spinUntil([&] { return countRequests(QStringLiteral("/multimedia/recent_listen")) == 1; }, 3s));
    waitSettled();
    EXPECT_EQ(grid()->numberOfItems(), 1);
    EXPECT_FALSE(emptyLabel()->isVisible());
    // Longer than another half second, so a load wrongly repeated after the first would be counted
    // below.
    tests::spinFor(600ms);
    EXPECT_EQ(countRequests(QStringLiteral("/multimedia/recent_listen")), 1);
}

TEST_F(ListenPageTest, RefreshDuringARequestSendsOneRequest)
{
    // One press now leads to two refreshes, the page's own and the one from the delegate. Together
    // they must not cause a second request.
    delegate->refreshAgain = true;
    scriptStatus(QStringLiteral("/multimedia/listen"), listReply(4), 200, 300ms);
    makePage();
    ASSERT_TRUE(page->isLoading());
    QTest::mouseClick(child<QPushButton>(page, "listenRefreshButton"), Qt::LeftButton);
    EXPECT_EQ(delegate->refreshes, 1);
    waitSettled();
    // Waits past the half second, so that a load still owed from the refused refreshes would have
    // been sent by now.
    tests::spinFor(700ms);
    EXPECT_EQ(countRequests(QStringLiteral("/multimedia/listen")), 1);
    // The reply that was already on its way still fills the grid after the refresh.
    EXPECT_EQ(grid()->numberOfItems(), 4);

    // Later, a refresh empties every cache and asks the current tab again.
    QTest::mouseClick(child<QPushButton>(page, "listenRefreshButton"), Qt::LeftButton);
    waitSettled();
    // refreshAgain is still set, so this press refreshed twice as well and added only one request.
    EXPECT_EQ(countRequests(QStringLiteral("/multimedia/listen")), 2);
    EXPECT_EQ(delegate->refreshes, 2);
}

TEST_F(ListenPageTest, APressOnACardGoesToTheDelegateOnce)
{
    addList(QStringLiteral("晨读"), {QStringLiteral("a.mp3")}, 1700000000);
    makePage();
    waitSettled();
    auto *card = qobject_cast<AFListenAudioCardView *>(grid()->cardForItem(0));
    ASSERT_NE(card, nullptr);
    // The middle of a 180 × 240 card. The selection is expected on the press already, before any
    // release.
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(90, 120));
    ASSERT_EQ(delegate->selected.size(), 1);
    // The release somewhere else adds nothing.
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(delegate->selected.size(), 1);
    EXPECT_EQ(delegate->selected.first().value("title").toString(), QStringLiteral("晨读"));
    // These keys show that the delegate gets the whole entry and not just the texts on the card;
    // files_count is 1 for the single file a.mp3.
    EXPECT_TRUE(delegate->selected.first().contains("pick_code"));
    EXPECT_EQ(delegate->selected.first().value("files_count").toInt(), 1);
}

TEST_F(ListenPageTest, HoverHighlightsTheCardAndLeavingTakesItBack)
{
    addList(QStringLiteral("晨读"), {QStringLiteral("a.mp3")}, 1700000000);
    makePage();
    waitSettled();
    auto *card = qobject_cast<AFListenAudioCardView *>(grid()->cardForItem(0));
    ASSERT_NE(card, nullptr);
    auto *layer = platform::ui::Layer::of(card);
    EXPECT_EQ(layer->cornerRadius(), 8);
    EXPECT_EQ(layer->shadowOpacity(), 0);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    // Sent straight to the card and handled before the call returns, so the real mouse position
    // plays no part.
    QCoreApplication::sendEvent(card, &enter);
    // The shadow fades in, so the test waits for its end value of 0.1. The small tolerance absorbs
    // floating point error.
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() >= 0.1 - 1e-6; }, 2s));
    EXPECT_EQ(layer->shadowRadius(), 8);
    EXPECT_EQ(layer->shadowOffset(), QSizeF(0, -2));
    // Only a change is asked for; the exact hover colour is left open.
    EXPECT_NE(layer->backgroundColor(), platform::ui::controlBackgroundColor());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() <= 1e-6; }, 2s));
    EXPECT_EQ(layer->backgroundColor(), platform::ui::controlBackgroundColor());
}

TEST_F(ListenPageTest, CoversComeFromWebAddressesOnly)
{
    standin::ImageServer images;
    ASSERT_TRUE(images.start());
    // The times rise by one second from list to list. Tab 0 sorts oldest first, so the cards are 0
    // with a cover, 1 with a file address and 2 with a bad image.
    addList(QStringLiteral("有封面"), {QStringLiteral("a.mp3")}, 1700000000, 0, false,
            images.url(QStringLiteral("/images/cover1.png")).toString());
    addList(QStringLiteral("本地封面"), {QStringLiteral("b.mp3")}, 1700000001, 0, false, QStringLiteral("file:///etc/hosts"));
    // A web address, so it is asked for, but its reply gives no cover and the placeholder has to
    // stay.
    addList(QStringLiteral("坏封面"), {QStringLiteral("c.mp3")}, 1700000002, 0, false,
            images.url(QStringLiteral("/_standin/not-an-image")).toString());
    makePage();
    waitSettled();
    ASSERT_EQ(grid()->numberOfItems(), 3);
    const QImage placeholder = AFListenAudioCardView::defaultCoverImage().toImage();
    // The checks below compare pixels with this image, and a null one would make them meaningless.
    ASSERT_FALSE(placeholder.isNull());
    // Reads the card again on every call, because the cover arrives later than the card.
    auto coverOf = [&](int i) { return child<platform::ui::ImageView>(grid()->cardForItem(i), "listenCardCover")->image().toImage(); };
    ASSERT_TRUE(tests::spinUntil([&] { return coverOf(0) != placeholder; }));
    // Waits for at least two, so that a third, unwanted request does not end in a timeout here but
    // fails the exact count at the end.
    ASSERT_TRUE(tests::spinUntil([&] { return images.requests().size() >= 2; }));
    tests::spinFor(100ms);
    EXPECT_EQ(coverOf(1), placeholder);
    EXPECT_EQ(coverOf(2), placeholder);
    // Only the two web addresses were asked.
    EXPECT_EQ(images.requests().size(), 2);
}

TEST_F(ListenPageTest, TheSpinnerShowsWhileTheRequestRuns)
{
    // The delay keeps the request open during the checks and the screenshot.
    scriptStatus(QStringLiteral("/multimedia/listen"), listReply(2), 200, 500ms);
    makePage();
    auto *spinner = child<platform::ui::ProgressIndicator>(page, "listenLoadingIndicator");
    // Checked without running the event loop first: the loading state must be in place when
    // makePage returns.
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(grid()->isVisible());
    // While loading, neither the grid nor the empty text may show, as it is not yet known which
    // one applies.
    EXPECT_FALSE(emptyLabel()->isVisible());
    tests::screenshot(window.get(), QStringLiteral("listen_page_loading"));
    waitSettled();
    EXPECT_FALSE(spinner->isVisible());
}

TEST_F(ListenPageTest, ManyEntriesMakeCardsOnlyForWhatIsInSight)
{
    scriptStatus(QStringLiteral("/multimedia/listen"), listReply(200), 200);
    makePage();
    waitSettled();
    EXPECT_EQ(grid()->numberOfItems(), 200);
    const qint64 inSight = grid()->liveCardCount();
    EXPECT_GT(inSight, 0);
    // Cards of 180 × 240 in a 1000 × 700 window fit at most 5 across and touch at most 4 rows, so
    // 20 would do even without gaps. 30 leaves some room.
    EXPECT_LT(inSight, 30);
    grid()->verticalScrollBar()->setValue(grid()->verticalScrollBar()->maximum());
    tests::spinFor(20ms);
    EXPECT_NE(grid()->cardForItem(199), nullptr);
    // An item out of sight has no card, so callers of cardForItem must expect null after
    // scrolling.
    EXPECT_EQ(grid()->cardForItem(0), nullptr);
    EXPECT_EQ(child<QLabel>(grid()->cardForItem(199), "listenCardTitle")->text(), QStringLiteral("t199"));
    // The scroll position may cut the rows differently and bring one more into sight, which is at
    // most 5 cards.
    EXPECT_LE(grid()->liveCardCount(), inSight + 5);
}

TEST_F(ListenPageTest, InANarrowPageTheTabsMoveCloserAndStayClearOfRefresh)
{
    makePage();
    waitSettled();
    QPushButton *refresh = child<QPushButton>(page, "listenRefreshButton");
    const auto gapAfter = [&](int i) { return tabButton(i + 1)->x() - (tabButton(i)->x() + tabButton(i)->width()); };
    // Measured, not written as a number, because button widths depend on the font.
    int tabsWidth = 0;
    for (int i = 0; i < 4; ++i)
        tabsWidth += tabButton(i)->width();
    // Wide: the tabs 30 apart. Narrower: closer, ending before 刷新 with room to spare. Too narrow
    // for even that: as close as they go (12).
    const int roomy = 20 + tabsWidth + 3 * 30 + 12 + refresh->width() + 20;
    // Left margin, tabs, three gaps of 20, 12 clear, the button, right margin. That is 30 less
    // than the roomy width, taken as 10 from each gap.
    const int tight = 20 + tabsWidth + 3 * 20 + 12 + refresh->width() + 20;
    for (const int width : {roomy + 100, tight, tight - 60}) {
        SCOPED_TRACE(width);
        // Resizes the page and not the window, so the widths do not depend on the window's 1000
        // pixels.
        page->resize(width, 700);
        // The button keeps 20 from the right edge; once it is there, the new layout has run and
        // the gaps can be read.
        ASSERT_TRUE(tests::spinUntil([&] { return refresh->x() == width - 20 - refresh->width(); }));
        const int expected = width == roomy + 100 ? 30 : (width == tight ? 20 : 12);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(gapAfter(i), expected) << i;
        // At tight - 60 the three gaps would have to shrink to 0 to keep the distance. They stop
        // at 12, so the clearance cannot hold and is not checked.
        if (width != tight - 60)
            EXPECT_LE(tabButton(3)->x() + tabButton(3)->width(), refresh->x() - 12);
    }
}

} // namespace
