// The social page shown by a test host: its bar of three tabs, the four pages it makes and loads
// at once, tab switches that keep the pages, refreshCurrentTab and the buttons' selection marks.
#include "tests/social/social_page_fixture.h"

#include "social/AFCommunityViewController.h"
#include "social/AFSocialChatViewController.h"
#include "social/AFSocialGamesViewController.h"
#include "social/AFSocialMainViewController.h"
#include "social/AFZadididWebViewController.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "ui/AFTopNavigationButton.h"

#include <QTest>

using namespace socialtest;
using standin::SocialPageStandin;

namespace {

class RecordingDelegate : public AFSocialMainViewControllerDelegate {
public:
    // Repeats and order are kept, so telling the same tab twice would show up as an extra entry.
    void socialMainViewControllerDidSelectTab(qint64 index) override { tabs << index; }
    QList<qint64> tabs;
};

class SocialPageTest : public SocialListsTest {
protected:
    void SetUp() override
    {
        // Set before any page view is made, because Qt WebEngine reads these flags when it
        // initialises. The page member is already constructed by now, but its view is first asked
        // for in show().
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        SocialListsTest::SetUp();
    }

    // The page in a host window, shown, its lists and counts answered.
    QWidget *show()
    {
        host = std::make_unique<QWidget>();
        host->resize(1200, 800);
        QWidget *view = page.view();
        // Parented before the host is shown: showing a widget also shows those children that were
        // not hidden explicitly, so the view needs no show() of its own.
        view->setParent(host.get());
        view->setGeometry(0, 0, 1200, 800);
        host->show();
        // A fatal ASSERT cannot be used in a function that returns a value, so a timeout here is
        // recorded as a failure and the test goes on.
        EXPECT_TRUE(allAnswered());
        tests::spinFor(50ms);
        return view;
    }

    // Adds both activity paths, so the first load gives 1 + 1 = 2 and asking either one again
    // would give 3.
    int activityRequests() const
    {
        return requestCount(QStringLiteral("activities"), SocialPageStandin::kFirstActivityPath)
            + requestCount(QStringLiteral("activities"), SocialPageStandin::kSecondActivityPath);
    }

    // Reads the marks from the buttons themselves and not from currentTabIndex(), because the two
    // may differ: a switch that is not a click moves the index and leaves the marks.
    QList<bool> selectionMarks() const
    {
        QList<bool> marks;
        for (AFTopNavigationButton *button : page.navigationButtons())
            marks << button->selected();
        return marks;
    }

    // The page view the content area shows (the container's only child page).
    QWidget *shownPage() const
    {
        // Limited to direct children, since a page's own nested widgets would otherwise be counted
        // as well.
        const QList<QWidget *> views
            = page.contentContainerView()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        // Null both for an empty container and for two or more children, so an old page left in
        // place after a switch fails the comparison.
        return views.size() == 1 ? views.first() : nullptr;
    }

    // Declared before the page and so destroyed after it: the window that holds the page's view
    // still exists while the page is torn down.
    std::unique_ptr<QWidget> host;
    AFSocialMainViewController page;
};

TEST_F(SocialPageTest, CreatingThePageLoadsAllFourChildrenAtOnce)
{
    QWidget *view = show();
    EXPECT_EQ(topicRequests(), 1);
    EXPECT_EQ(contactRequests(), 1);
    EXPECT_EQ(requestCount(QStringLiteral("activities"), SocialPageStandin::kFirstActivityPath), 1);
    EXPECT_EQ(requestCount(QStringLiteral("activities"), SocialPageStandin::kSecondActivityPath), 1);
    // Fatal, because both pointers are dereferenced just below.
    ASSERT_NE(page.zadididVC(), nullptr);
    ASSERT_NE(page.gamesVC(), nullptr);
    EXPECT_TRUE(page.zadididVC()->isViewLoaded());
    EXPECT_TRUE(page.gamesVC()->isViewLoaded());
    EXPECT_EQ(page.communityVC()->communities().size(), social->topics().size());
    EXPECT_EQ(page.chatVC()->chatList().size(), social->conversations(QStringLiteral("1001")).size());

    EXPECT_EQ(page.currentTabIndex(), 0);
    EXPECT_EQ(page.currentViewController(), page.zadididVC());
    EXPECT_EQ(shownPage(), page.zadididVC()->view());
    EXPECT_EQ(page.tabBarView()->geometry(), QRect(0, 0, 1200, 60));
    // The bar takes the top 60 of 800 pixels, which leaves 740 for the container.
    EXPECT_EQ(page.contentContainerView()->geometry(), QRect(0, 60, 1200, 740));
    // Child geometry is relative to the container, hence y is 0 here and not 60.
    EXPECT_EQ(shownPage()->geometry(), QRect(0, 0, 1200, 740));
    const QStringList titles{QStringLiteral("江湖"), QStringLiteral("社区"), QStringLiteral("我聊")};
    ASSERT_EQ(page.navigationButtons().size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        AFTopNavigationButton *button = page.navigationButtons().at(i);
        EXPECT_EQ(button->title(), titles.at(i));
        // The buttons adjoin: x is 20, 90 and 160 for i = 0, 1 and 2. A height of 32 with 14 above
        // leaves 14 below in the 60 pixel bar.
        EXPECT_EQ(button->geometry(), QRect(20 + 70 * i, 14, 70, 32));
    }
    EXPECT_EQ(selectionMarks(), (QList<bool>{true, false, false}));
    // The games page is made and loaded but no tab shows it.
    EXPECT_FALSE(page.gamesVC()->view()->isVisible());
    // The wait of up to 10 s is spent only when a picture is wanted. Its result is not checked, so
    // a page that is still loading is pictured as it stands.
    if (!qEnvironmentVariableIsEmpty("HALVERN_SCREENSHOT_DIR")) {
        // The web tab's picture once the stand-in's community page has loaded.
        tests::spinUntil([&] { return !page.zadididVC()->loadingIndicator()->isAnimating(); }, 10s);
        tests::spinFor(500ms);
        tests::screenshot(view, QStringLiteral("social-page-tab0"));
    }
}

TEST_F(SocialPageTest, SwitchingTabsKeepsTheChildrenAndTheirRows)
{
    QWidget *view = show();
    AFCommunityViewController *community = page.communityVC();
    AFSocialChatViewController *chat = page.chatVC();
    // Remembered so that the later checks compare the very same widget, which a page made anew on
    // switching would fail.
    QWidget *communityView = community->view();
    const qsizetype topics = community->communities().size();
    RecordingDelegate delegate;
    page.setDelegate(&delegate);

    // This switch calls the handler directly, the next one sends a real mouse click and so also
    // covers the button's connection to the page.
    page.navigationButtonClicked(page.navigationButtons().at(1));
    EXPECT_EQ(page.currentTabIndex(), 1);
    EXPECT_EQ(shownPage(), communityView);
    EXPECT_EQ(selectionMarks(), (QList<bool>{false, true, false}));
    tests::spinFor(400ms); // the buttons' looks settle
    tests::screenshot(view, QStringLiteral("social-page-tab1"));

    QTest::mouseClick(page.navigationButtons().at(2), Qt::LeftButton);
    EXPECT_EQ(page.currentTabIndex(), 2);
    EXPECT_EQ(shownPage(), chat->view());
    EXPECT_EQ(selectionMarks(), (QList<bool>{false, false, true}));
    tests::spinFor(400ms);
    tests::screenshot(view, QStringLiteral("social-page-tab2"));

    // Going back to a tab shown before is the case where a page dropped on leaving would have to
    // be made and loaded again.
    page.navigationButtonClicked(page.navigationButtons().at(1));
    tests::spinFor(50ms);
    EXPECT_EQ(page.communityVC(), community);
    EXPECT_EQ(page.chatVC(), chat);
    EXPECT_EQ(shownPage(), communityView);
    EXPECT_EQ(community->communities().size(), topics);
    EXPECT_EQ(community->tableView()->numberOfRows(), topics);
    // These totals are the ones show() left behind: three switches have added no request.
    EXPECT_EQ(topicRequests(), 1);
    EXPECT_EQ(contactRequests(), 1);
    EXPECT_EQ(activityRequests(), 2);
    EXPECT_EQ(delegate.tabs, (QList<qint64>{1, 2, 1}));
}

TEST_F(SocialPageTest, SwitchesOtherThanClicksLeaveTheMarksAndUnknownIndexesAreIgnored)
{
    show();
    RecordingDelegate delegate;
    page.setDelegate(&delegate);
    // From tab 0, index 2 is a real change, then 3, -1 and 99 must leave 2 in place. The second 1
    // repeats the current tab, and 0 returns to the start.
    const struct {
        qint64 index;
        qint64 current; // afterwards
    } steps[] = {{2, 2}, {3, 2}, {-1, 2}, {99, 2}, {1, 1}, {1, 1}, {0, 0}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.index);
        // No bar is passed, so the page has to work from the index alone.
        page.socialTabBarViewDidSelectTabAtIndex(nullptr, s.index);
        EXPECT_EQ(page.currentTabIndex(), s.current);
        EXPECT_NE(shownPage(), nullptr);
        // The first button stays marked even while tab 2 or 1 is shown, because no button was
        // clicked.
        EXPECT_EQ(selectionMarks(), (QList<bool>{true, false, false}));
    }
    // Only real changes are told; the same tab again changes nothing.
    EXPECT_EQ(delegate.tabs, (QList<qint64>{2, 1, 0}));
    // A click on the current tab only sets the marks.
    page.navigationButtonClicked(page.navigationButtons().at(0));
    // The last step left tab 0 current, so this click is no change and the three entries stay
    // three.
    EXPECT_EQ(delegate.tabs.size(), 3);
    EXPECT_EQ(selectionMarks(), (QList<bool>{true, false, false}));
}

TEST_F(SocialPageTest, RefreshCurrentTabAsksOnlyTheShownTabsPageAgain)
{
    show();
    // The totals run on from the 1 and 1 that show() leaves: refreshing tab 1 gives 2 topic
    // requests, tab 2 gives 2 contact requests, and tab 1 again gives 3 topic requests.
    const struct {
        qint64 tab;
        int topics, contacts;
    } steps[] = {{1, 2, 1}, {2, 2, 2}, {1, 3, 2}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.tab);
        // The switch itself must ask nothing. If it reloaded the page, the first step would
        // already count 3 topic requests.
        page.switchToTabAtIndex(s.tab);
        page.refreshCurrentTab();
        // Waits within each step, so a late answer cannot run into the next step's counts.
        ASSERT_TRUE(allAnswered());
        EXPECT_EQ(topicRequests(), s.topics);
        EXPECT_EQ(contactRequests(), s.contacts);
        EXPECT_EQ(activityRequests(), 2);
    }
}

TEST_F(SocialPageTest, TheGamesPageItMakesShowsItsCounts)
{
    // Has to come before show(), which makes the games page send its activity requests.
    social->setActivityData(QStringLiteral("1001"), SocialPageStandin::kFirstActivityPath,
                            {{QStringLiteral("throw_num"), 2}, {QStringLiteral("collect_num"), 3}});
    show();
    QWidget *games = page.gamesVC()->view();
    // No tab lays this page out, so the test gives it the container's size and shows it itself.
    games->resize(1200, 740);
    games->show();
    // The two numbers come from the data set above, throw_num 2 and collect_num 3, which proves
    // that the answers reached the label.
    ASSERT_TRUE(tests::spinUntil([&] {
        return labelText(games, QStringLiteral("driftBottleInfoLabel")) == QStringLiteral("今日可扔:2 可捡:3");
    }));
    tests::screenshot(games, QStringLiteral("social-page-games"));
}

} // namespace
