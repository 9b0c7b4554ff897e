// The older community feed page against the stand-in: the first load, paging, refresh, the
// filters, publishing, like and star. Shown offscreen in a host window, as nothing in the
// application opens it.
#include "social/AFZadididViewController.h"

#include "social/AFZadididLegendCell.h"
#include "social/AFZadididSimpleCell.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_community.h"
#include "ui/AFToastView.h"

#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// First page, further pages and all three filters use this one path; the tests tell the requests
// apart by their option and tid values.
const QString kOlderListPath = QStringLiteral("/api/1.0/web/1.0/topic/index");
const QString kOlderLikePath = QStringLiteral("/api/1.0/ios/1.0/topic/like");
const QString kStarPath = QStringLiteral("/api/1.0/ios/1.0/my_star/star");
const QString kCreatePath = QStringLiteral("/api/1.0/ios/1.0/topic/create");

class OlderFeedTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start(QStringLiteral("1001")));
        community = &standin::communityStandin(service);
    }

    // `count` posts; their ids newest first.
    QStringList addPosts(int count)
    {
        // The number in the text counts up while the list runs newest first: after addPosts(3) the
        // first id belongs to the post with number 2.
        for (int i = 0; i < count; ++i) {
            community->addPost(QJsonObject{
                {QStringLiteral("elements"), QJsonArray{QJsonObject{{QStringLiteral("type"), 0},
                                                                    {QStringLiteral("data"), QStringLiteral("第 %1 条 #江湖#").arg(i)}}}},
                {QStringLiteral("user"), QJsonObject{{QStringLiteral("uid"), 1003}, {QStringLiteral("uname"), QStringLiteral("作者")}}},
                {QStringLiteral("gender"), QStringLiteral("1")},
                {QStringLiteral("mark3"), 120}});
        }
        return community->postIDs();
    }

    AFZadididViewController *showPage(int width = 1120, int height = 750)
    {
        // The host owns the page; a second call deletes the earlier window and its page with it.
        host = std::make_unique<QWidget>();
        host->resize(width, height);
        auto *page = new AFZadididViewController(host.get());
        page->setGeometry(0, 0, width, height);
        host->show();
        return page;
    }

    // Shows the page and waits until it has `rows` posts and is idle. Gives null when that does
    // not happen in time, so callers check the pointer first. The first page holds at most 20
    // posts, so `rows` is never above 20.
    AFZadididViewController *loadedPage(qsizetype rows)
    {
        auto *page = showPage();
        // Both conditions are needed, because a test that goes on while the page still loads could
        // have its next request ignored.
        if (!tests::spinUntil([&] { return page->legends().size() == rows && !page->paging().isLoading(); }))
            return nullptr;
        return page;
    }

    // Texts of the toasts existing below the page right now; deleted ones are not included.
    QStringList toasts(QWidget *page) const
    {
        QStringList texts;
        for (AFToastView *toast : page->findChildren<AFToastView *>())
            texts << toast->message();
        return texts;
    }

    // The ids in the order of the rows, to compare with what addPosts() returned.
    QStringList shownIds(const AFZadididViewController *page) const
    {
        QStringList ids;
        for (const auto &legend : page->legends())
            ids << legend->legendId();
        return ids;
    }

    // Builds a row's view as the table would; a view made fresh (no parent yet) is deleted here.
    bool buildRow(AFZadididViewController *page, qint64 row)
    {
        // Asking for a view is also what makes the page look for more posts, so the tests use this
        // call in place of scrolling to a row.
        QWidget *view = page->viewForRow(page->tableView(), row);
        // A view that has a parent belongs to the table and must not be deleted here.
        if (view && !view->parent())
            delete view;
        return view != nullptr;
    }

    standin::CommunityStandin *community = nullptr;
    std::unique_ptr<QWidget> host;
};

TEST_F(OlderFeedTest, FirstLoadOnceAfterTheFirstAppearanceAndGeometry)
{
    const QStringList ids = addPosts(3);
    auto *page = showPage();
    // Already true when show() returns, although the request goes out later; the flag stops a
    // second appearance from starting another load.
    EXPECT_TRUE(page->hasLoadedInitialData());
    EXPECT_TRUE(requests(kOlderListPath).isEmpty()); // 0.1 s later, not at once
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 3; }));
    ASSERT_EQ(requests(kOlderListPath).size(), 1);
    EXPECT_EQ(requests(kOlderListPath).first().queryValue(QStringLiteral("option")), QStringLiteral("1"));
    // The first page is asked for without a cursor; tid is sent only for further pages.
    EXPECT_FALSE(requests(kOlderListPath).first().query.hasQueryItem(QStringLiteral("tid")));
    EXPECT_EQ(shownIds(page), ids);

    page->hide();
    page->show();
    // Longer than the 0.1 s delay before a load, so a second request would have been sent by now.
    tests::spinFor(std::chrono::milliseconds(250));
    EXPECT_EQ(requests(kOlderListPath).size(), 1);

    // Header 50, composer 120 below it, the table 10 below the composer down to the bottom.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("headerView"))->geometry(), QRect(0, 0, 1120, 50));
    EXPECT_EQ(page->publishView()->geometry(), QRect(0, 50, 1120, 120));
    // The top is 50 + 120 + 10 = 180, which leaves 750 - 180 = 570 for the height.
    EXPECT_EQ(page->tableView()->geometry(), QRect(0, 180, 1120, 570));
    const auto *refresh = page->findChild<QPushButton *>(QStringLiteral("refreshButton"));
    EXPECT_EQ(refresh->text(), QStringLiteral("刷新"));
    // QRect::right() is one less than the real edge, hence the + 1. The edge lies at 1120 - 20 =
    // 1100, the same margin as the filter has on the left.
    EXPECT_EQ(refresh->geometry().right() + 1, 1100);
    const auto *filter = page->findChild<QTabBar *>(QStringLiteral("filterSegment"));
    EXPECT_EQ(filter->x(), 20);
    EXPECT_EQ(filter->currentIndex(), 0);

    // Rows: the simple cell, its texts, a gap of 10 between rows, heights from the cell's rule.
    const auto *cell = qobject_cast<AFZadididSimpleCell *>(page->tableView()->viewAtRow(0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleLabel()->text(), QStringLiteral("#江湖#"));
    // Three posts are numbered 0 to 2 and the newest is on top, so row 0 shows number 2.
    EXPECT_EQ(cell->contentLabel()->text(), QStringLiteral("第 2 条 #江湖#"));
    EXPECT_TRUE(cell->userLabel()->text().startsWith(QStringLiteral("作者 ♂ 💎 · ")));
    const QRectF row1 = page->tableView()->rectOfRow(1);
    // For a QRectF bottom() is the true edge, so the 10 is the whole gap and needs no correction
    // as with QRect.
    EXPECT_EQ(row1.top(), page->tableView()->rectOfRow(0).bottom() + 10);
    EXPECT_EQ(row1.height(), AFZadididSimpleCell::heightForLegend(*page->legends().at(1), page->tableView()->rowWidth()));
    // A narrow page keeps the table below the header and composer.
    host->resize(400, 150);
    // The page is now 150 high, less than the 180 above the table. The height would come to -30
    // and has to stop at 0.
    page->setGeometry(0, 0, 400, 150);
    EXPECT_EQ(page->tableView()->y(), 180);
    EXPECT_EQ(page->tableView()->height(), 0);
}

// One course of paging: how many posts the server has, and what the page should hold and believe
// after it tried to load more.
struct PagingCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    int posts;
    qsizetype rowsAfterMore; // -1: no further page is asked for
    // What hasMoreData() should give at the end of the case, not after the first page.
    bool hasMore;
    bool failMore;
};

class OlderFeedPaging : public OlderFeedTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(OlderFeedPaging, PageSizesDecide)
{
    const PagingCase &c = GetParam();
    const QStringList ids = addPosts(c.posts);
    // 19 posts give 19 rows, while 20, 29, 30 and 45 all give a first page of 20.
    auto *page = loadedPage(std::min(c.posts, 20));
    ASSERT_NE(page, nullptr);
    // A full first page of 20 means there may be more; 19 means that the end is reached.
    EXPECT_EQ(page->paging().hasMoreData(), c.posts >= 20);
    if (c.rowsAfterMore < 0) {
        // With 19 rows this is row 16, the third from the end, which would ask for more if paging
        // had not ended.
        buildRow(page, page->legends().size() - 3);
        tests::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(requests(kOlderListPath).size(), 1);
    } else {
        if (c.failMore)
            tree->script(kOlderListPath, standin::ScriptedReply{500, "oops", {}, 1});
        // Row 17 is the third from the end of 20 rows.
        buildRow(page, 17);
        // Waits for the request and for the end of loading: the count alone is reached before the
        // reply has been handled.
        ASSERT_TRUE(tests::spinUntil([&] { return requests(kOlderListPath).size() == 2 && !page->paging().isLoading(); }));
        const auto more = requests(kOlderListPath).last();
        // The cursor is the id of the last row shown, at index 19.
        EXPECT_EQ(more.queryValue(QStringLiteral("tid")), ids.at(19));
        EXPECT_EQ(more.queryValue(QStringLiteral("option")), QStringLiteral("0"));
        EXPECT_EQ(page->legends().size(), c.rowsAfterMore);
        // Comparing the ids in order shows that the new page was added at the end, with nothing
        // repeated or left out.
        EXPECT_EQ(shownIds(page), ids.mid(0, c.rowsAfterMore));
        // Paging that ended asks for nothing more.
        if (!c.hasMore) {
            buildRow(page, page->legends().size() - 3);
            tests::spinFor(std::chrono::milliseconds(50));
            EXPECT_EQ(requests(kOlderListPath).size(), 2);
        }
    }
    // A further page is full with 10 posts, not 20. So 30 posts (20 + 10) leave paging open
    // although none remain, 29 (20 + 9) end it, and so do an empty page and a failed one.
    EXPECT_EQ(page->paging().hasMoreData(), c.hasMore);
    // A failed further page is silent; the user sees no toast.
    EXPECT_TRUE(toasts(page).isEmpty());
}

// The last argument names each test by its case, such as then10, instead of by a number.
INSTANTIATE_TEST_SUITE_P(Cases, OlderFeedPaging,
                         ::testing::Values(PagingCase{"first19", 19, -1, false, false}, PagingCase{"then10", 30, 30, true, false},
                                           PagingCase{"then9", 29, 29, false, false}, PagingCase{"thenEmpty", 20, 20, false, false},
                                           PagingCase{"thenFailure", 45, 20, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OlderFeedTest, OnlyTheThirdRowFromTheEndAsksForMore)
{
    const QStringList ids = addPosts(45);
    auto *page = loadedPage(20);
    ASSERT_NE(page, nullptr);
    // The neighbours of row 17 on both sides: the rule is exactly the third row from the end, not
    // the last three rows.
    for (qint64 row : {16, 18}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(buildRow(page, row));
    }
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(requests(kOlderListPath).size(), 1);
    // A row beyond the list gets no view and the fallback height.
    EXPECT_FALSE(buildRow(page, 20));
    EXPECT_EQ(page->heightOfRow(page->tableView(), 20), 120);

    // Scrolling to the end builds row 17 and pages on; the next page then starts from row 27.
    page->tableView()->scrollRowToVisible(19);
    // 20 rows and a further page of 10.
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 30; }));
    EXPECT_EQ(requests(kOlderListPath).at(1).queryValue(QStringLiteral("tid")), ids.at(19));
    // With 30 rows the row that asks for more is now 30 - 3 = 27, and the cursor moves on to index
    // 29.
    page->tableView()->scrollRowToVisible(29);
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 40; }));
    EXPECT_EQ(requests(kOlderListPath).at(2).queryValue(QStringLiteral("tid")), ids.at(29));
}

TEST_F(OlderFeedTest, RefreshDuringAFurtherPageShowsTheFirstPage)
{
    const QStringList ids = addPosts(45);
    auto *page = loadedPage(20);
    ASSERT_NE(page, nullptr);
    tree->script(kOlderListPath, standin::ScriptedReply{200, R"({"state": true, "data": {"list": [{"tid": 999, "content": "stale"}]}})", {}, 1,
                                                   std::chrono::milliseconds(500)});
    buildRow(page, 17);
    // The refresh has to come while the further page is on its way, so the test first waits until
    // its request has arrived.
    ASSERT_TRUE(tests::spinUntil([&] { return requests(kOlderListPath).size() == 2; }));
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    // The refresh is sent at once and does not wait for the load already running.
    ASSERT_TRUE(tests::spinUntil([&] { return requests(kOlderListPath).size() == 3; }));
    EXPECT_EQ(requests(kOlderListPath).last().queryValue(QStringLiteral("option")), QStringLiteral("1"));
    // Wait past the held reply: it is dropped, the first page stays.
    tests::spinFor(std::chrono::milliseconds(700));
    EXPECT_FALSE(page->paging().isLoading());
    EXPECT_EQ(shownIds(page), ids.mid(0, 20));
    EXPECT_TRUE(page->paging().hasMoreData());
    // The cursor must come from the refreshed page too. Had the dropped reply set it to 999, the
    // next page would start at the wrong place.
    EXPECT_EQ(page->paging().maxTid(), ids.at(19));
}

TEST_F(OlderFeedTest, TheThreeFiltersSendTheSameRequest)
{
    addPosts(2);
    auto *page = loadedPage(2);
    ASSERT_NE(page, nullptr);
    auto *filter = page->findChild<QTabBar *>(QStringLiteral("filterSegment"));
    ASSERT_EQ(filter->count(), 3);
    const QStringList titles{filter->tabText(0), filter->tabText(1), filter->tabText(2)};
    EXPECT_EQ(titles, (QStringList{QStringLiteral("推荐"), QStringLiteral("最新"), QStringLiteral("关注")}));
    // The bar starts at index 0 and signals only a change, so the order 2, 1, 0 makes each step a
    // real switch and ends where it began.
    for (int index : {2, 1, 0}) {
        SCOPED_TRACE(index);
        // Taken anew in each round, as each switch adds one request.
        const qsizetype before = requests(kOlderListPath).size();
        filter->setCurrentIndex(index);
        ASSERT_TRUE(tests::spinUntil([&] { return requests(kOlderListPath).size() == before + 1 && !page->paging().isLoading(); }));
        // The whole query is compared with that of the first load, so a filter that added or
        // changed any value would fail.
        EXPECT_EQ(requests(kOlderListPath).last().query.toString(), requests(kOlderListPath).first().query.toString());
        EXPECT_EQ(page->legends().size(), 2);
    }
}

TEST_F(OlderFeedTest, PublishPutsTheNewPostFirstAndKeepsTheCursor)
{
    // 25 posts leave some beyond the first page, so hasMoreData() is true before the publish and
    // has to remain so.
    const QStringList ids = addPosts(25);
    auto *page = loadedPage(20);
    ASSERT_NE(page, nullptr);
    auto *text = page->publishView()->findChild<QPlainTextEdit *>(QStringLiteral("textView"));

    tree->script(kCreatePath, standin::ScriptedReply{500, "oops", {}, 1});
    // The page's delegate method is called directly below, without a click in the composer. The
    // text is put in by hand so that there is something to keep on failure and to clear on
    // success.
    text->setPlainText(QStringLiteral("去爬山"));
    page->zadididPublishView(page->publishView(), QStringLiteral("去爬山"), {});
    ASSERT_TRUE(tests::spinUntil([&] { return toasts(page).contains(QStringLiteral("发布失败，请重试")); }));
    // A failed publish leaves the text, so that the user can try again.
    EXPECT_EQ(text->toPlainText(), QStringLiteral("去爬山"));
    EXPECT_EQ(page->legends().size(), 20);

    page->zadididPublishView(page->publishView(), QStringLiteral("去爬山 #户外#"), {QStringLiteral("户外")});
    ASSERT_TRUE(tests::spinUntil([&] { return toasts(page).contains(QStringLiteral("发布成功")); }));
    // 20 + 1: the new post is put into the list without loading the page again.
    ASSERT_EQ(page->legends().size(), 21);
    EXPECT_EQ(page->legends().first()->content(), QStringLiteral("去爬山 #户外#"));
    // The id is the one the server gave, which likes and stars of the new post will need.
    EXPECT_EQ(page->legends().first()->legendId(), community->postIDs().first());
    EXPECT_TRUE(text->toPlainText().isEmpty());
    // The cursor still names the last post of the first page. The new post at the top only moves
    // that post from index 19 to 20, so the next page continues without a gap.
    EXPECT_EQ(page->paging().maxTid(), ids.at(19));
    EXPECT_TRUE(page->paging().hasMoreData());
}

TEST_F(OlderFeedTest, LikeAndStarSetTheStateAskedFor)
{
    addPosts(1);
    auto *page = loadedPage(1);
    ASSERT_NE(page, nullptr);
    // Shared with the page, so changes that the page makes to the post are seen here.
    const AFZadididLegendPtr legend = page->legends().first();
    // A cell outside the table, with the page as its delegate. It is a local variable and goes
    // before the page, which the host in the fixture keeps alive.
    AFZadididLegendCell cell;
    cell.setDelegate(page);
    cell.configureWithLegend(legend);
    cell.show();

    // Two quick clicks before the first answer: liked once, one more like.
    auto *like = cell.findChild<QPushButton *>(QStringLiteral("likeButton"));
    QTest::mouseClick(like, Qt::LeftButton);
    QTest::mouseClick(like, Qt::LeftButton);
    // Both clicks send a request, as the first answer has not yet changed the post; both therefore
    // ask for a like.
    ASSERT_TRUE(tests::spinUntil([&] { return requests(kOlderLikePath).size() == 2; }));
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(legend->isLiked());
    // Two accepted likes count once: the second answer finds the post liked already and must not
    // raise the count to 2.
    EXPECT_EQ(legend->likeCount(), 1);
    EXPECT_EQ(community->likers(legend->legendId()), QStringList{QStringLiteral("1001")});
    // The cell is filled again from the post so that the button's title shows the present state.
    cell.configureWithLegend(legend);
    EXPECT_EQ(like->text(), QStringLiteral("已赞 1"));

    // A refused unlike changes nothing and shows nothing.
    tree->script(kOlderLikePath, standin::ScriptedReply{200, R"({"state": false, "error": "busy"})", {}, 1});
    // The post is liked now, so this click asks for the opposite.
    QTest::mouseClick(like, Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return requests(kOlderLikePath).size() == 3; }));
    // A refusal leaves nothing to wait for, so the test allows a fixed time after the request for
    // a wrong change to appear.
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(legend->isLiked());
    EXPECT_EQ(legend->likeCount(), 1);
    EXPECT_TRUE(toasts(page).isEmpty());

    // Star, then a refused unstar.
    auto *star = cell.findChild<QPushButton *>(QStringLiteral("starButton"));
    QTest::mouseClick(star, Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return legend->isStarred(); }));
    EXPECT_EQ(community->starrers(legend->legendId()), QStringList{QStringLiteral("1001")});
    // This time the failure is an HTTP status of 500, where the refused unlike had status 200 with
    // "state": false. The star has to survive it just the same.
    tree->script(kStarPath, standin::ScriptedReply{500, "oops", {}, 1});
    QTest::mouseClick(star, Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return requests(kStarPath).size() == 2; }));
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(legend->isStarred());
    EXPECT_TRUE(toasts(page).isEmpty());
}

TEST_F(OlderFeedTest, Screenshot)
{
    addPosts(4);
    // content and list_content differ on purpose of the check below: only list_content has markup
    // and a space before the last words, so the label shows which of the two was used.
    community->addPost(QJsonObject{{QStringLiteral("content"), QStringLiteral("周末去西湖走走，天气很好。")},
                                   {QStringLiteral("list_content"), QStringLiteral("<p>周末去西湖走走，天气&nbsp;很好。</p>")},
                                   {QStringLiteral("subjects"), QStringLiteral("旅行")},
                                   {QStringLiteral("user"), QJsonObject{{QStringLiteral("uid"), 1004}, {QStringLiteral("uname"), QStringLiteral("小林")}}},
                                   {QStringLiteral("gender"), QStringLiteral("0")},
                                   {QStringLiteral("mark3"), 1200},
                                   {QStringLiteral("like_count"), 3},
                                   {QStringLiteral("reply_count"), 2},
                                   {QStringLiteral("elements"), QJsonArray{QJsonObject{{QStringLiteral("type"), 6},
                                                                                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("location"), QStringLiteral("杭州")}}}}}}});
    // Four posts and the one above, which was added last and is therefore row 0.
    auto *page = loadedPage(5);
    ASSERT_NE(page, nullptr);
    tests::spinFor(std::chrono::milliseconds(50));
    tests::screenshot(host.get(), QStringLiteral("zadidid_older_feed"));
    const auto *cell = qobject_cast<AFZadididSimpleCell *>(page->tableView()->viewAtRow(0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleLabel()->text(), QStringLiteral("#旅行#"));
    // The paragraph tags are gone and the &nbsp; has become a space.
    EXPECT_EQ(cell->contentLabel()->text(), QStringLiteral("周末去西湖走走，天气 很好。"));
    // Only the end is compared, because the text before it holds the name and the time of the
    // post.
    EXPECT_TRUE(cell->userLabel()->text().endsWith(QStringLiteral(" · 📍杭州 · 👍 3 💬 2")));
}

} // namespace
