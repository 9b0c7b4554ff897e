// The community feed page against the stand-in: the first load, tabs, likes, follows and the
// replies of tabs the user has left. Shown offscreen in a host window, as nothing in the
// application opens it.
#include "social/AFZadididSimpleViewController.h"

#include "social/AFRecommendFollowView.h"
#include "social/AFZadididLegendCardCell.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_community.h"
#include "tools/standin/image_server.h"
#include "ui/AFToastView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kListPath = QStringLiteral("/api/1.0/web/1.0/topic/index");
const QString kLikePath = QStringLiteral("/api/1.0/ios/1.0/topic/like");
const QString kFollowPath = QStringLiteral("/api/1.0/web/1.0/follow/follow_user");

// The log lines of the page, as it writes them.
QStringList *g_log = nullptr;
// The handler that was in place before SetUp, put back in TearDown.
QtMessageHandler g_previous = nullptr;
// Qt takes a plain function as message handler, so this one reaches the list of the running test
// through g_log instead of a capture.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Null outside a running test; a message that comes then is only passed on.
    if (g_log)
        *g_log << message;
    // Passing the message on keeps it in the normal test output as well as in the list.
    if (g_previous)
        g_previous(type, context, message);
}

class FeedPageTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        // A failed ASSERT here leaves SetUp at once and gtest then skips the test body, so no test
        // runs without its servers.
        ASSERT_TRUE(start(QStringLiteral("1001")));
        ASSERT_TRUE(images.start());
        community = &standin::communityStandin(service);
        // Set before the handler goes in, so that the first captured message already has a list to
        // go to.
        g_log = &log;
        g_previous = qInstallMessageHandler(captureLog);
    }

    void TearDown() override
    {
        // This has to happen before the fixture's members are destroyed. The members go in reverse
        // order, so log is gone before host deletes the page, and a line the page writes while
        // closing must not reach it.
        qInstallMessageHandler(g_previous);
        g_log = nullptr;
    }

    QString addPost(const QString &text, const QString &author, const QJsonArray &extraElements = {})
    {
        // The text is an element of type 0 and goes in front of the extra ones, so each post has a
        // text.
        QJsonArray elements{QJsonObject{{QStringLiteral("type"), 0}, {QStringLiteral("data"), text}}};
        for (const QJsonValue &e : extraElements)
            elements.append(e);
        // The uid is sent as a number although the tests handle user ids as strings.
        return community->addPost(QJsonObject{
            {QStringLiteral("elements"), elements},
            {QStringLiteral("user"), QJsonObject{{QStringLiteral("uid"), author.toLongLong()},
                                                 {QStringLiteral("uname"), QStringLiteral("作者%1").arg(author)},
                                                 {QStringLiteral("is_vip"), author == QLatin1String("1003") ? 1 : 0}}}});
    }

    // The page in a host window of `width`, shown.
    AFZadididSimpleViewController *showPage(int width, int height = 700)
    {
        // Replacing host deletes the earlier window together with its page, so a page pointer from
        // a former call must not be used after this.
        host = std::make_unique<QWidget>();
        host->resize(width, height);
        auto *page = new AFZadididSimpleViewController(host.get());
        // The host has no layout, so the page is sized by hand. This comes before show(), so the
        // page's first appearance already has the width that decides whether it loads.
        page->setGeometry(0, 0, width, height);
        host->show();
        return page;
    }

    // Texts of the toasts that exist below the page at this moment, visible or not. A toast that
    // has been deleted no longer counts, so the tests wait for a text right after the action that
    // brings it.
    QStringList toasts(QWidget *page) const
    {
        QStringList texts;
        for (AFToastView *toast : page->findChildren<AFToastView *>())
            texts << toast->message();
        return texts;
    }

    standin::ImageServer images;
    standin::CommunityStandin *community = nullptr;
    // Owns the page through Qt's parent and child relation. As a member of the fixture it is
    // destroyed before the service in the base class, so the page goes while its server still
    // exists.
    std::unique_ptr<QWidget> host;
    QStringList log;
};

TEST_F(FeedPageTest, FirstLoadWaitsForAWideAppearance)
{
    addPost(QStringLiteral("hello"), QStringLiteral("1003"));
    // 100 wide is too narrow to load, 1000 further down is wide enough. The test fixes these two
    // widths, not the limit between them.
    auto *page = showPage(100);
    // A request that must not come cannot be waited for, so the test gives it 100 ms to show
    // itself.
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(page->hasLoadedData());
    EXPECT_TRUE(requests(kListPath).isEmpty());

    // The page is resized while hidden, so that the next show() is a fresh appearance with the new
    // width. Resizing it in view would test something else.
    page->hide();
    page->setGeometry(0, 0, 1000, 700);
    host->resize(1000, 700);
    page->show();
    // True as soon as show() returns, before any reply: the flag means that the load was started.
    // The posts themselves are awaited on the next line.
    EXPECT_TRUE(page->hasLoadedData());
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 1; }));
    ASSERT_EQ(requests(kListPath).size(), 1);
    EXPECT_EQ(requests(kListPath).first().queryValue(QStringLiteral("option")), QStringLiteral("1"));

    // The divider at 70 %, the grid's item as wide as the grid less its insets.
    const auto *split = page->findChild<QSplitter *>(QStringLiteral("splitView"));
    EXPECT_EQ(split->sizes().first(), 700);
    auto *grid = page->findChild<AFZadididGridView *>(QStringLiteral("collectionView"));
    // The item is compared with the viewport, not with the grid, so a scroll bar or frame does not
    // upset the sum.
    EXPECT_DOUBLE_EQ(grid->frameOfItem(0).width(), grid->viewport()->width() - 20);
    EXPECT_DOUBLE_EQ(grid->frameOfItem(0).top(), 10);

    // Appearing again loads nothing more.
    page->hide();
    page->show();
    tests::spinFor(std::chrono::milliseconds(50));
    // Still the one request from before; the flag set by the first load holds through a later hide
    // and show.
    EXPECT_EQ(requests(kListPath).size(), 1);
}

TEST_F(FeedPageTest, LocalTabsAreEmptyWithoutARequest)
{
    // With posts on the server, an empty tab can only come from the tab itself and not from an
    // empty reply.
    for (int i = 0; i < 3; ++i)
        addPost(QStringLiteral("post %1").arg(i), QStringLiteral("1004"));
    auto *page = showPage(1000);
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 3; }));
    for (int tab : {1, 2, 3}) {
        SCOPED_TRACE(tab);
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("tabButton%1").arg(tab)), Qt::LeftButton);
        // Only tab 1 has posts to clear. For tabs 2 and 3 the list is empty already, so there the
        // checks of index, request count and bold title carry the test.
        ASSERT_TRUE(tests::spinUntil([&] { return page->legends().isEmpty(); }));
        EXPECT_EQ(page->selectedTabIndex(), tab);
        // The one request is the first load of tab 0; a local tab that asked the server would make
        // it 2.
        EXPECT_EQ(requests(kListPath).size(), 1);
        EXPECT_EQ(page->findChild<QPushButton *>(QStringLiteral("tabButton%1").arg(tab))->font().bold(), true);
        EXPECT_EQ(page->findChild<QPushButton *>(QStringLiteral("tabButton0"))->font().bold(), false);
    }
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("tabButton0")), Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 3; }));
    // Returning to tab 0 loads anew instead of showing posts kept from before: one request for the
    // first load and one for the return.
    EXPECT_EQ(requests(kListPath).size(), 2);
}

TEST_F(FeedPageTest, ASwitchDuringALoadDropsTheOldReply)
{
    addPost(QStringLiteral("late"), QStringLiteral("1004"));
    // The reply is held for 600 ms, which leaves time to switch tabs while the load is under way.
    // Its post is named "stale", so it cannot be confused with the real one on the server.
    tree->script(kListPath, standin::ScriptedReply{200, R"({"state": true, "data": {"list": [{"tid": 1, "content": "stale"}]}})", {}, 1,
                                                   std::chrono::milliseconds(600)});
    auto *page = showPage(1000);
    // The click must wait until the request has reached the server; before that there would be no
    // old reply to drop.
    ASSERT_TRUE(tests::spinUntil([&] { return !requests(kListPath).isEmpty(); }));
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("tabButton1")), Qt::LeftButton);
    // The list is empty before and after the late reply, so it cannot tell whether the reply has
    // come. The page's log line for a dropped result is the one sign of it, which is why the
    // fixture captures the log.
    ASSERT_TRUE(tests::spinUntil([&] { return log.contains(QStringLiteral("[江湖Simple] 丢弃已切走标签的结果")); }));
    // Lets work that the reply may have queued run first, so that posts added a moment later would
    // still be caught.
    tests::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(page->legends().isEmpty());
    EXPECT_EQ(page->selectedTabIndex(), 1);
    // Dropping the reply must still end the loading state.
    EXPECT_FALSE(page->isLoading());
}

TEST_F(FeedPageTest, AFailedLoadKeepsThePosts)
{
    addPost(QStringLiteral("kept"), QStringLiteral("1004"));
    auto *page = showPage(1000);
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 1; }));
    // Scripted for one request only: the refresh below fails, and the one after it gets the real
    // list again.
    tree->script(kListPath, standin::ScriptedReply{500, "oops", {}, 1});
    page->refreshData();
    // The toast marks the end of the failed load; the number of posts does not change and so
    // cannot be waited for.
    ASSERT_TRUE(tests::spinUntil([&] { return toasts(page).contains(QStringLiteral("加载失败，请重试")); }));
    EXPECT_EQ(page->legends().size(), 1);
    EXPECT_EQ(page->legends().first()->content(), QStringLiteral("kept"));
    EXPECT_FALSE(page->isLoading());
    // A second post makes the recovery visible: the list grows from 1 to 2, which the kept posts
    // alone could not show.
    addPost(QStringLiteral("new"), QStringLiteral("1004"));
    page->refreshData();
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 2; }));
}

TEST_F(FeedPageTest, LikeAndRefusal)
{
    const QString tid = addPost(QStringLiteral("like me"), QStringLiteral("1004"));
    auto *page = showPage(1000);
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 1; }));
    auto *grid = page->findChild<AFZadididGridView *>(QStringLiteral("collectionView"));
    // The card exists only while its item is built, so this is checked before the pointer is used.
    ASSERT_TRUE(grid->visibleItem(0));
    // The same button is clicked and read through the whole test, so the grid has to update the
    // card in place. A card rebuilt after a like would leave this pointer dangling.
    QPushButton *like = grid->visibleItem(0)->cardCell()->findChild<QPushButton *>(QStringLiteral("likeButton"));
    // With no likes the button shows the word; from one like on it shows the number.
    EXPECT_EQ(like->text(), QStringLiteral("👍 赞"));

    QTest::mouseClick(like, Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return toasts(page).contains(QStringLiteral("点赞成功")); }));
    EXPECT_TRUE(page->legends().first()->isLiked());
    EXPECT_EQ(page->legends().first()->likeCount(), 1);
    EXPECT_EQ(like->text(), QStringLiteral("👍 1"));
    EXPECT_EQ(community->likers(tid), QStringList{QStringLiteral("1001")});

    // A refusal comes with HTTP status 200 and "state": false, so the page has to read the body
    // and not just the status.
    tree->script(kLikePath, standin::ScriptedReply{200, R"({"state": false, "error": "busy"})", {}, 1});
    QTest::mouseClick(like, Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return toasts(page).contains(QStringLiteral("操作失败")); }));
    EXPECT_TRUE(page->legends().first()->isLiked());
    EXPECT_EQ(page->legends().first()->likeCount(), 1);
    // The post was liked, so this click asked for 0, an unlike. As it was refused, the count stays
    // at 1 and the post stays liked.
    EXPECT_EQ(QJsonDocument::fromJson(requests(kLikePath).last().body).object().value(QLatin1String("is_like")), QJsonValue(0));

    // The same click again, now accepted. It is an unlike only because the refusal left the state
    // alone; had the page flipped it, this click would like the post and the toast awaited next
    // would not come. The count goes from 1 to 0.
    QTest::mouseClick(like, Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return toasts(page).contains(QStringLiteral("取消点赞")); }));
    EXPECT_EQ(page->legends().first()->likeCount(), 0);
    EXPECT_EQ(like->text(), QStringLiteral("👍 赞"));
}

TEST_F(FeedPageTest, OtherCardClicksShowInfoToasts)
{
    // The picture element is there to give the card a thumbnail to click.
    addPost(QStringLiteral("look"), QStringLiteral("1004"),
            QJsonArray{QJsonObject{{QStringLiteral("type"), 1}, {QStringLiteral("data"), images.url(QStringLiteral("/images/a.png")).toString()}}});
    auto *page = showPage(1000);
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 1; }));
    auto *grid = page->findChild<AFZadididGridView *>(QStringLiteral("collectionView"));
    ASSERT_TRUE(grid->visibleItem(0));
    AFZadididLegendCardCell *card = grid->visibleItem(0)->cardCell();
    // The widgets are looked up once, before the first click, so the card must stay the same
    // through all four cases.
    const struct {
        QWidget *target;
        QString toast;
    } cases[] = {
        {card->findChild<QPushButton *>(QStringLiteral("commentButton")), QStringLiteral("评论功能开发中")},
        {card->findChild<QPushButton *>(QStringLiteral("shareButton")), QStringLiteral("分享功能开发中")},
        {card->findChild<QWidget *>(QStringLiteral("avatarImageView")), QStringLiteral("用户: 作者1004")},
        {card->findChild<QWidget *>(QStringLiteral("thumbnail")), QStringLiteral("图片查看功能开发中")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        // findChild gives null when no widget has the name; this stops the test with the case's
        // toast text in the trace.
        ASSERT_TRUE(c.target);
        QTest::mouseClick(c.target, Qt::LeftButton);
        // The four texts differ, so a toast left from an earlier case cannot satisfy a later one.
        ASSERT_TRUE(tests::spinUntil([&] { return toasts(page).contains(c.toast); }));
    }
    // None of the four clicks may pass through to the like button.
    EXPECT_FALSE(page->legends().first()->isLiked());
    EXPECT_TRUE(requests(kLikePath).isEmpty());
}

TEST_F(FeedPageTest, FollowRefreshesThePanelOnlyForTheFirstPostsAuthor)
{
    // Added in this order because the newest post comes first: 1003 becomes the author of the
    // first post and 1005 of the second.
    addPost(QStringLiteral("second"), QStringLiteral("1005"));
    addPost(QStringLiteral("first"), QStringLiteral("1003"));
    auto *page = showPage(1000);
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 2; }));
    auto *panel = page->findChild<AFRecommendFollowView *>(QStringLiteral("recommendView"));
    // Every user listed: 1003 and 1005 have the most likes.
    panel->setRandomSource([](qint64, qint64 high) { return high == 9999 ? qint64(5000) : qint64(100); });
    // Finds the follow button by user id. It is called again before each click because a refresh
    // can replace the rows, and it gives null when the user is not listed.
    const auto rowOf = [&](const QString &id) -> QPushButton * {
        const auto rows = panel->recommendations();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Relies on the row widgets being in the same order as the recommendations, so one
            // index serves both.
            if (rows.at(i)->userId() == id)
                return panel->findChildren<QWidget *>(QStringLiteral("recommendRow")).at(i)->findChild<QPushButton *>(QStringLiteral("followButton"));
        }
        return nullptr;
    };
    panel->refreshRecommendations();
    // Read after the refresh was started, so it holds only because the count rises later, when the
    // refresh is done. If the count is 1 here, the wait is for 2.
    const int before = panel->refreshCount() + 1;
    ASSERT_TRUE(tests::spinUntil([&] { return panel->refreshCount() == before; }));

    ASSERT_TRUE(rowOf(QStringLiteral("1005")));
    QTest::mouseClick(rowOf(QStringLiteral("1005")), Qt::LeftButton);
    // Counted rather than looked up, as the second follow shows the same text again.
    ASSERT_TRUE(tests::spinUntil([&] { return toasts(page).count(QStringLiteral("关注成功")) == 1; }));
    // Gives an unwanted refresh of the panel time to show in the count.
    tests::spinFor(std::chrono::milliseconds(20));
    // 1005 wrote the second post, so the panel is left as it was.
    EXPECT_EQ(panel->refreshCount(), before);
    EXPECT_EQ(community->follows(QStringLiteral("1001")), QStringList{QStringLiteral("1005")});
    EXPECT_EQ(QJsonDocument::fromJson(requests(kFollowPath).last().body).object(),
              (QJsonObject{{QStringLiteral("user_id"), QStringLiteral("1005")}}));

    ASSERT_TRUE(rowOf(QStringLiteral("1003")));
    QTest::mouseClick(rowOf(QStringLiteral("1003")), Qt::LeftButton);
    // Needs the first toast to exist still when the second appears, since toasts() sees only
    // living ones.
    ASSERT_TRUE(tests::spinUntil([&] { return toasts(page).count(QStringLiteral("关注成功")) == 2; }));
    // 1003 wrote the first post, so this follow brings exactly one more refresh.
    ASSERT_TRUE(tests::spinUntil([&] { return panel->refreshCount() == before + 1; }));
    EXPECT_EQ(community->follows(QStringLiteral("1001")), (QStringList{QStringLiteral("1005"), QStringLiteral("1003")}));
}

TEST_F(FeedPageTest, AFailedFollowSaysSo)
{
    // No posts are added; the panel fills itself without them.
    auto *page = showPage(1000);
    auto *panel = page->findChild<AFRecommendFollowView *>(QStringLiteral("recommendView"));
    ASSERT_TRUE(tests::spinUntil([&] { return panel->refreshCount() >= 1; }));
    // Two kinds of failure: a refusal in a well-formed reply with status 200, and a reply that is
    // not JSON with status 502. Both must end in the same toast.
    for (const QByteArray &reply : {QByteArray(R"({"state": false, "error": "不能关注"})"), QByteArray("<html>")}) {
        SCOPED_TRACE(reply.toStdString());
        // Serves as the toast count so far and as the index of the button to click: 0 in the first
        // round and 1 in the second. Each round so uses another row, and the panel must list at
        // least two users.
        const int failures = int(toasts(page).count(QStringLiteral("关注失败")));
        tree->script(kFollowPath, standin::ScriptedReply{reply.startsWith('<') ? 502 : 200, reply, {}, 1});
        QTest::mouseClick(panel->findChildren<QPushButton *>(QStringLiteral("followButton")).at(failures), Qt::LeftButton);
        ASSERT_TRUE(tests::spinUntil([&] { return toasts(page).count(QStringLiteral("关注失败")) == failures + 1; }));
    }
    EXPECT_FALSE(toasts(page).contains(QStringLiteral("关注成功")));
}

TEST_F(FeedPageTest, SafeReloadKeepsThePostsAndScreenshot)
{
    addPost(QStringLiteral("山里的第二天，雾很大。"), QStringLiteral("1005"));
    // An element of type 2 carries a list of picture addresses, where type 1 carries a single one.
    addPost(QStringLiteral("周末去爬山 #户外# 有一起的吗？风景很好，推荐大家来。"), QStringLiteral("1003"),
            QJsonArray{QJsonObject{{QStringLiteral("type"), 2},
                                   {QStringLiteral("data"), QJsonArray{images.url(QStringLiteral("/images/peak.png")).toString(),
                                                                       images.url(QStringLiteral("/images/lake.png")).toString()}}}});
    auto *page = showPage(1100, 760);
    ASSERT_TRUE(tests::spinUntil([&] { return page->legends().size() == 2; }));
    auto *grid = page->findChild<AFZadididGridView *>(QStringLiteral("collectionView"));
    // A copy of the list taken before the reload, to compare with afterwards.
    const auto shown = page->legends();
    page->performSafeReloadData();
    // Checked straight after the call with no wait between, so the reload must not empty the list
    // even for a moment.
    EXPECT_EQ(page->legends(), shown);
    EXPECT_EQ(grid->numberOfItems(), 2);
    EXPECT_EQ(grid->visibleIndexes(), (QList<qint64>{0, 1}));
    // Seeing both requests means that the pictures were asked for, not that they are drawn; the
    // pause after it leaves time for that.
    ASSERT_TRUE(tests::spinUntil([&] { return images.requests().size() >= 2; }));
    tests::spinFor(std::chrono::milliseconds(300));
    tests::screenshot(host.get(), QStringLiteral("zadidid_feed_page"));
}

} // namespace

namespace {

TEST(FeedPageGeometry, DividerLimitsAndFallbackItemSize)
{
    // The cases fit a lowest position of 600 and a highest one 300 short of the width. In 1000,
    // 550 rises to 600 and 800 falls to 700. In 800 the upper limit would be 500, below the lower
    // one, and the lower one wins with 600.
    const struct {
        int position;
        int width;
        int allowed;
    } cases[] = {
        {700, 1000, 700}, {550, 1000, 600}, {800, 1000, 700}, {650, 800, 600}, {900, 1200, 900},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " in " + std::to_string(c.width));
        EXPECT_EQ(AFZadididSimpleViewController::constrainedDividerPosition(c.position, c.width), c.allowed);
    }
    // A page without a host that is never shown, so it has no posts and no grid width to measure
    // by.
    AFZadididSimpleViewController page;
    EXPECT_EQ(page.numberOfItems(), 0);
    EXPECT_EQ(page.sizeForItem(0), QSizeF(680, 200));
    // An index below zero gets the same fallback size as one past the end.
    EXPECT_EQ(page.sizeForItem(-1), QSizeF(680, 200));
}

} // namespace
