// The games page against the stand-in: the two activity cards' info lines, no request while
// signed out, the "立即体验" alerts and the grid of four mini-games.
#include "tests/social/social_page_fixture.h"

#include "app/AFDataCenter.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "social/AFSocialGamesViewController.h"
#include "social/core/AFSocialPageReplies.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

#include <QTest>

using namespace socialtest;
using standin::SocialPageStandin;

namespace {

class GamesTest : public SocialListsTest {
protected:
    QWidget *show(AFSocialGamesViewController &page)
    {
        QWidget *view = page.view();
        view->show();
        return view;
    }
    // Finds the card by object name, then the label inside that card, so one card's line cannot be
    // mistaken for the other's. A missing card gives "<no card>", which differs from the loading
    // text and from the count lines, so a failed comparison says what went wrong.
    static QString infoLine(QWidget *view, const AFSocialActivity &activity)
    {
        QWidget *card = view->findChild<QWidget *>(activity.cardIdentifier);
        return card ? labelText(card, activity.infoIdentifier) : QStringLiteral("<no card>");
    }
    // The count covers the whole test and not a single page, so tests that build several pages in
    // a loop expect the sum.
    int activityRequests(const QString &path) const { return requestCount(QStringLiteral("activities"), path); }
};

TEST_F(GamesTest, TheCardsShowTheUsersRemainingCountsFromTheirOwnReplies)
{
    // Each count is read on its own and falls back to 0: with only collect_num 6 the first line
    // reads 可扔:0 可捡:6. A number sent as the text "8" counts as 8. In the last case the second card
    // receives throw_num, which belongs to the first card, and shows 0 for both of its own counts.
    const struct {
        const char *name;
        QJsonObject first, second;
        QString firstLine, secondLine;
    } cases[] = {
        {"both counts",
         {{QStringLiteral("throw_num"), 2}, {QStringLiteral("collect_num"), 3}},
         {{QStringLiteral("leaving_num"), 4}, {QStringLiteral("leaving_aid_num"), 1}},
         QStringLiteral("今日可扔:2 可捡:3"),
         QStringLiteral("今日可许愿:4 可助愿:1")},
        {"a field missing",
         {{QStringLiteral("collect_num"), 6}},
         {{QStringLiteral("leaving_num"), 9}},
         QStringLiteral("今日可扔:0 可捡:6"),
         QStringLiteral("今日可许愿:9 可助愿:0")},
        {"texts and fields of the other card",
         {{QStringLiteral("throw_num"), QStringLiteral("8")}},
         {{QStringLiteral("throw_num"), 5}},
         QStringLiteral("今日可扔:8 可捡:0"),
         QStringLiteral("今日可许愿:0 可助愿:0")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        social->setActivityData(QStringLiteral("1001"), SocialPageStandin::kFirstActivityPath, c.first);
        social->setActivityData(QStringLiteral("1001"), SocialPageStandin::kSecondActivityPath, c.second);
        // A new page for each case starts again from the loading text, so the wait below cannot be
        // satisfied by the previous case's lines.
        AFSocialGamesViewController page;
        QWidget *view = show(page);
        // Both lines must have left the loading text, since the two replies may arrive in either
        // order. A missing card also ends this wait, and the comparisons after it then report "<no
        // card>".
        ASSERT_TRUE(tests::spinUntil([&] {
            return infoLine(view, AFSocialActivity::first()) != QStringLiteral("加载中...")
                && infoLine(view, AFSocialActivity::second()) != QStringLiteral("加载中...");
        }));
        EXPECT_EQ(infoLine(view, AFSocialActivity::first()), c.firstLine);
        EXPECT_EQ(infoLine(view, AFSocialActivity::second()), c.secondLine);
    }
    // Three pages were shown and each asked once per card, giving 3 on both paths. A page that
    // asked twice on showing would push the count to 6.
    EXPECT_EQ(activityRequests(SocialPageStandin::kFirstActivityPath), 3);
    EXPECT_EQ(activityRequests(SocialPageStandin::kSecondActivityPath), 3);
}

TEST_F(GamesTest, UnusableRepliesLeaveTheirCardLoading)
{
    // Three ways for a reply to be useless: an error status, a body that does not parse, and valid
    // JSON without a data object.
    const struct {
        const char *name;
        int status;
        QByteArray body;
    } cases[] = {
        {"HTTP 500", 500, R"({"state":false})"},
        {"not JSON", 200, "oops"},
        {"no data", 200, R"({"state":true})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The second card gets good data in each case, which proves that a bad reply for one card
        // does not hold up the other.
        social->setActivityData(QStringLiteral("1001"), SocialPageStandin::kSecondActivityPath,
                                {{QStringLiteral("leaving_num"), 2}, {QStringLiteral("leaving_aid_num"), 3}});
        script(SocialPageStandin::kFirstActivityPath, c.status, c.body);
        AFSocialGamesViewController page;
        QWidget *view = show(page);
        ASSERT_TRUE(tests::spinUntil(
            [&] { return infoLine(view, AFSocialActivity::second()) == QStringLiteral("今日可许愿:2 可助愿:3"); }));
        // The second card's line says nothing about the first card's request, so the test also
        // waits for that one to be answered. The short spin then gives the page time to act on the
        // bad reply; without it the loading text could be seen merely because the reply was still
        // unprocessed.
        ASSERT_TRUE(allAnswered());
        tests::spinFor(30ms);
        EXPECT_EQ(infoLine(view, AFSocialActivity::first()), QStringLiteral("加载中..."));
    }
}

TEST_F(GamesTest, SignedOutNothingIsAsked)
{
    // The user must be cleared before the page exists, otherwise showing it would already send the
    // requests.
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    AFSocialGamesViewController page;
    QWidget *view = show(page);
    // Nothing can be waited for when no request is expected, so fixed spins give a wrong request
    // time to show up, once after showing and once after an explicit refresh.
    tests::spinFor(200ms);
    page.refreshData();
    tests::spinFor(100ms);
    EXPECT_EQ(activityRequests(SocialPageStandin::kFirstActivityPath), 0);
    EXPECT_EQ(activityRequests(SocialPageStandin::kSecondActivityPath), 0);
    EXPECT_EQ(infoLine(view, AFSocialActivity::first()), QStringLiteral("加载中..."));
    EXPECT_EQ(infoLine(view, AFSocialActivity::second()), QStringLiteral("加载中..."));
}

TEST_F(GamesTest, RefreshAsksAgainAndRewritesTheLines)
{
    social->setActivityData(QStringLiteral("1001"), SocialPageStandin::kFirstActivityPath,
                            {{QStringLiteral("throw_num"), 1}, {QStringLiteral("collect_num"), 1}});
    AFSocialGamesViewController page;
    QWidget *view = show(page);
    ASSERT_TRUE(tests::spinUntil(
        [&] { return infoLine(view, AFSocialActivity::first()) == QStringLiteral("今日可扔:1 可捡:1"); }));
    // Both numbers differ from the first reply (1 and 1 become 0 and 4), so the second wait ends
    // only on the rewritten line. The 0 also shows that a real zero replaces an earlier count.
    social->setActivityData(QStringLiteral("1001"), SocialPageStandin::kFirstActivityPath,
                            {{QStringLiteral("throw_num"), 0}, {QStringLiteral("collect_num"), 4}});
    page.refreshData();
    ASSERT_TRUE(tests::spinUntil(
        [&] { return infoLine(view, AFSocialActivity::first()) == QStringLiteral("今日可扔:0 可捡:4"); }));
    // One request from showing and one from the refresh, for both cards, although only the first
    // card's data changed.
    EXPECT_EQ(activityRequests(SocialPageStandin::kFirstActivityPath), 2);
    EXPECT_EQ(activityRequests(SocialPageStandin::kSecondActivityPath), 2);
    // A refresh leaves the list of games at four and does not append them again.
    EXPECT_EQ(page.games().size(), 4);
}

TEST_F(GamesTest, EachExperienceButtonAnnouncesItsOwnActivity)
{
    AFSocialGamesViewController page;
    QWidget *view = show(page);
    for (const AFSocialActivity *activity : {&AFSocialActivity::first(), &AFSocialActivity::second()}) {
        SCOPED_TRACE(activity->name.toStdString());
        // Created before the click so that it is in place when the alert opens, and inside the
        // loop so that its list of shown alerts starts empty for the second activity.
        tests::AlertAnswerer answerer(QStringLiteral("确定"));
        QWidget *card = view->findChild<QWidget *>(activity->cardIdentifier);
        ASSERT_NE(card, nullptr);
        auto *button = card->findChild<platform::ui::Button *>(QStringLiteral("experienceButton"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->title(), QStringLiteral("立即体验"));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
        // The activity's name is expected twice, before the bar and at the start of the text after
        // it. Comparing the whole list also fails if one click raises two alerts.
        EXPECT_EQ(
            answerer.shown,
            QStringList{activity->name + QLatin1Char('|') + activity->name + QStringLiteral("功能正在开发中...")});
    }
}

TEST_F(GamesTest, TheGridShowsTheFourGamesInOrderWithOneImage)
{
    AFSocialGamesViewController page;
    QWidget *view = show(page);
    ASSERT_TRUE(allAnswered());
    tests::spinFor(30ms);
    QWidget *grid = view->findChild<QWidget *>(QStringLiteral("gamesGrid"));
    ASSERT_NE(grid, nullptr);
    // Only direct children of the grid count as items, so a widget of the same name nested deeper
    // would not inflate the number.
    const QList<QWidget *> items
        = grid->findChildren<QWidget *>(QStringLiteral("GameItem"), Qt::FindDirectChildrenOnly);
    const QStringList names{QStringLiteral("成语接龙"), QStringLiteral("猜谜语"), QStringLiteral("知识问答"),
                            QStringLiteral("数独")};
    const QStringList descriptions{QStringLiteral("考验你的成语储备"), QStringLiteral("趣味猜谜，开动脑筋"),
                                   QStringLiteral("测试你的知识面"), QStringLiteral("经典数字游戏")};
    // Stops the test on a wrong count, because the loop indexes the four names and descriptions by
    // item position.
    ASSERT_EQ(items.size(), 4);
    QImage firstImage;
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(labelText(items.at(i), QStringLiteral("gameTitleLabel")), names.at(i));
        EXPECT_EQ(labelText(items.at(i), QStringLiteral("gameDescriptionLabel")), descriptions.at(i));
        EXPECT_EQ(items.at(i)->size(), QSize(200, 250));
        auto *image = items.at(i)->findChild<platform::ui::ImageView *>(QStringLiteral("gameImageView"));
        ASSERT_NE(image, nullptr);
        ASSERT_FALSE(image->image().isNull());
        if (i == 0) {
            firstImage = image->image().toImage();
        } else {
            // Compares pixels through QImage, so the four items may hold separate image objects as
            // long as the picture is the same.
            EXPECT_EQ(image->image().toImage(), firstImage);
            // An item is 200 wide, so a step of 220 leaves the gap of 20; the fourth item starts
            // 660 to the right of the first.
            EXPECT_EQ(items.at(i)->x(), items.at(i - 1)->x() + 220); // left to right, 20 apart
        }
        EXPECT_EQ(items.at(i)->y(), 20);
    }
    tests::screenshot(view, QStringLiteral("social-games"));
}

} // namespace
