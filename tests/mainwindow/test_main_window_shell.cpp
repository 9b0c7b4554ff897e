// The main window controller: its order of set-up, observers, reactions to the session, layout
// and sidebar collapse. Controls are found by object name.
#include "tests/mainwindow/main_window_fixture.h"

#include "mainwindow/AFMainWindowObservers.h"

#include "app/AFDataCenter.h"
#include "files/AFFileStateManager.h"
#include "model/AFConstants.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "platform/ui/layer.h"
#include "platform/user_defaults.h"
#include "tests/app/fresh_state.h"
#include "tests/support/main_loop.h"
#include "transfer/AFTransferManager.h"
#include "ui/AFSidebarNavigationButton.h"
#include "ui/AFUITheme.h"
#include "transfer/AFTransferTestSeams.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

using mainwindowtest::MainWindowTest;
using mainwindowtest::makeUser;

// Takes the controller through its life: making, showing, session notifications, layout, resizing,
// collapse and teardown. Making it registers for notifications and, with a user present, queues a
// refresh; the layout is built when the window is first shown, so tests that look for controls
// show it first. Tests post to the fixture's notification center and spin the main loop until the
// reaction appears. Geometry is mostly compared in the content view's coordinates. The fixture
// owns the controllers, and clearing its list destroys them.
TEST_F(MainWindowTest, SignedInControllerRunsTheLoginRefreshOnceOnTheNextTurn)
{
    AFDataCenter::sharedDataCenter()->setCurrentUser(makeUser());
    AFMainWindowController *controller = make();
    int refreshes = 0;
    QObject::connect(controller, &AFMainWindowController::globalDataRefreshed, [&] { ++refreshes; });
    EXPECT_EQ(refreshes, 0) << "the refresh waits for the next turn of the main queue";
    ASSERT_TRUE(tests::spinUntil([&] { return refreshes > 0; }));
    // The wait above ends at the first refresh; this extra time lets a second one show itself
    // before the count is compared.
    tests::spinFor(20ms);
    EXPECT_EQ(refreshes, 1);
}

// The counterpart of the test before: the signal is connected in the same way, but no user is set,
// so nothing may be queued.
TEST_F(MainWindowTest, WithoutAUserNoLoginRefreshRuns)
{
    AFMainWindowController *controller = make();
    int refreshes = 0;
    QObject::connect(controller, &AFMainWindowController::globalDataRefreshed, [&] { ++refreshes; });
    tests::spinFor(30ms);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(MainWindowTest, ResizeObserverOncePerProcessUploadObserversPerWindow)
{
    AFMainWindowController *first = make();
    first->showWindow();
    // Counts what was registered on making and on first showing together, and serves as the
    // measure for both the second showing and the second controller.
    const int afterFirstShow = center.observerCount();
    first->showWindow();
    EXPECT_EQ(center.observerCount(), afterFirstShow) << "a second showing registers nothing";

    // A second controller of the same process: no resize observer, but upload observers of its
    // own (they go with their window, so a later window must register again).
    AFMainWindowController::Options options;
    // With a center of its own, the second controller's registrations can be counted apart from
    // the first one's.
    options.notificationCenter = &otherCenter;
    AFMainWindowController *second = make(std::move(options));
    second->showWindow();
    const auto onceNames = AFMainWindowObserverNames(AFObserverPhase::FirstShow).size();
    // The names of the first-show phase are registered once per process, so the second controller
    // has exactly that many observers fewer.
    EXPECT_EQ(otherCenter.observerCount(), afterFirstShow - int(onceNames));

    // The first window's resize reaches its controller's observer: the file sidebar stays 380.
    first->window()->resize(1500, 820);
    tests::spinFor(20ms);
    EXPECT_EQ(child(first, "fileSidebarView")->width(), 380);
}

TEST_F(MainWindowTest, LoginWithoutUserEmptiesTheDownloadListOnDisk)
{
    const auto manager = AFTransferManager::sharedManager();
    ASSERT_TRUE(manager->addDownloadTask(QStringLiteral("a.txt"), QStringLiteral("http://127.0.0.1:9/a.txt"),
                                         tests::TempHome::path() + QStringLiteral("/a.txt"), 0, {}));
    ASSERT_EQ(manager->getDownloadTasks().size(), 1);
    make();
    // A login without a "user" entry is the case under test; the other key shows that a userInfo
    // which is merely not empty does not count as a user.
    center.post(AFUserDidLoginNotification, nullptr, {{QStringLiteral("other"), 1}});
    ASSERT_TRUE(tests::spinUntil([&] { return manager->getDownloadTasks().isEmpty(); }));
    // Saving goes on in the background. Without this wait the reset could come before the empty
    // list is written, and the old one would be read back.
    ASSERT_TRUE(manager->waitForPendingSaves(5s));
    AFTransferTestSeams::resetSharedState();
    // Asks for the shared manager again instead of using the pointer from above, which was taken
    // before the reset and would just show the old state in memory.
    EXPECT_TRUE(AFTransferManager::sharedManager()->getDownloadTasks().isEmpty()) << "the list on disk is empty too";
}

TEST_F(MainWindowTest, LoginWithAUserRefreshesAndNamesTheUser)
{
    AFMainWindowController *controller = make();
    // The name label is part of the layout, which does not exist until the window is shown.
    controller->showWindow();
    int refreshes = 0;
    QObject::connect(controller, &AFMainWindowController::globalDataRefreshed, [&] { ++refreshes; });
    center.post(AFUserDidLoginNotification, nullptr, {{QStringLiteral("user"), QVariant::fromValue(makeUser())}});
    ASSERT_TRUE(tests::spinUntil([&] { return refreshes == 1; }));
    auto *name = qobject_cast<QLabel *>(child(controller, "sidebarUserNameLabel"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("alice"));
}

TEST_F(MainWindowTest, TheLoginLogLineCarriesNoCookieValue)
{
    // Static because the message handler is a plain function pointer and its lambda cannot capture
    // a local list.
    static QStringList lines;
    lines.clear();
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        lines << text;
    });
    make();
    center.post(AFUserDidLoginNotification, nullptr, {{QStringLiteral("user"), QVariant::fromValue(makeUser())}});
    tests::spinFor(20ms);
    // Put back before the assertions, so that a failing one cannot leave the handler in place for
    // later tests.
    qInstallMessageHandler(previous);
    const QStringList userInfoLines = lines.filter(QStringLiteral("通知userInfo内容"));
    ASSERT_EQ(userInfoLines.size(), 1);
    EXPECT_FALSE(userInfoLines.first().contains(QStringLiteral("secret-cookie-value")));
    // The user's name proves that the line really describes the user, so the missing cookie is not
    // just due to an empty line.
    EXPECT_TRUE(userInfoLines.first().contains(QStringLiteral("alice")));
}

TEST_F(MainWindowTest, AfterTeardownNoObservedNameReachesAnything)
{
    // With a user present, making the controller queues a login refresh, which is then still
    // waiting when the controller is destroyed.
    AFDataCenter::sharedDataCenter()->setCurrentUser(makeUser());
    AFMainWindowController *controller = make();
    controller->showWindow();
    EXPECT_GT(center.observerCount(), 0);
    controllers.clear();
    EXPECT_EQ(center.observerCount(), 0);
    // Walks the controller's own table of observed names, so a name added there later is covered
    // without touching this test.
    for (const AFObserverEntry &entry : AFMainWindowObserverTable())
        center.post(entry.name, nullptr, {{QStringLiteral("user"), QVariant::fromValue(makeUser())}});
    tests::spinFor(20ms); // a queued refresh of the gone controller is dropped, not run
}

TEST_F(MainWindowTest, ReloginAlertAnswers)
{
    struct Case {
        QVariantMap userInfo;
        // The answer given by the alert: 0 opens the login window, 1 leaves things as they are.
        int chosen;
        QString reasonShown;
        int loginWindows;
    };
    // The last case has no reason in its userInfo and expects the general text in its place.
    const Case cases[] = {
        {{{QStringLiteral("reason"), QStringLiteral("令牌过期")}}, 1, QStringLiteral("令牌过期"), 0},
        {{{QStringLiteral("reason"), QStringLiteral("令牌过期")}}, 0, QStringLiteral("令牌过期"), 1},
        {{}, 1, QStringLiteral("认证已失效"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reasonShown.toStdString() + " chosen " + std::to_string(c.chosen));
        AFDataCenter::sharedDataCenter()->setCurrentUser(makeUser());
        QString message, informative;
        int loginWindows = 0;
        AFMainWindowController::Options options;
        // Takes the place of the modal alert and keeps the two texts. It refers to variables of
        // this round, so the controllers are cleared before the round ends.
        options.reloginAlert = [&](QWidget *, const QString &m, const QString &i) {
            message = m;
            informative = i;
            return c.chosen;
        };
        options.showLoginWindow = [&] { ++loginWindows; };
        AFMainWindowController *controller = make(std::move(options));
        controller->showWindow();
        center.post(AFUserNeedsReloginNotification, nullptr, c.userInfo);
        ASSERT_TRUE(tests::spinUntil([&] { return !message.isEmpty(); }));
        EXPECT_EQ(message, QStringLiteral("需要重新登录"));
        EXPECT_EQ(informative, c.reasonShown + QStringLiteral("\n请重新登录您的Vexo账号。"));
        EXPECT_EQ(loginWindows, c.loginWindows);
        EXPECT_TRUE(controller->window()->isVisible()) << "the main window stays open";
        EXPECT_TRUE(AFDataCenter::sharedDataCenter()->currentUser()) << "the session stays";
        controllers.clear();
    }
}

TEST_F(MainWindowTest, WindowAndLayoutGeometry)
{
    AFMainWindowController *controller = make();
    show(controller);
    QWidget *window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Halvern"));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->minimumSize(), QSize(900, 700));
    EXPECT_EQ(child(controller, "windowContentView")->size(), QSize(1200, 750));

    const QRect sidebar = inContent(controller, "sidebarView");
    EXPECT_EQ(sidebar, QRect(0, 0, 80, 750));
    // Starts at 7 and is 80 wide, so it reaches 87, a little past the sidebar's right edge at 80.
    EXPECT_EQ(inContent(controller, "windowControlsContainer"), QRect(7, 10, 80, 28));
    const struct { const char *name; int x; } controls[] = {{"closeButton", 8}, {"miniaturizeButton", 28}, {"zoomButton", 48}};
    for (const auto &c : controls) {
        SCOPED_TRACE(c.name);
        // geometry() is relative to the parent, unlike the other frames here. The buttons are 14
        // wide and start 20 apart, which leaves gaps of 6.
        EXPECT_EQ(child(controller, c.name)->geometry(), QRect(c.x, 6, 14, 16));
        EXPECT_TRUE(child(controller, c.name)->isVisible());
    }
    EXPECT_EQ(inContent(controller, "logoContainer"), QRect(20, 50, 40, 40));
    EXPECT_EQ(inContent(controller, "navigation_storage"), QRect(18, 110, 44, 48));
    // The second button follows the first after a gap of 16: 110 + 48 + 16 = 174.
    EXPECT_EQ(inContent(controller, "navigation_life"), QRect(18, 174, 44, 48));
    // The lower buttons stack upwards from the user area: chat, settings, transfer, help.
    const QRect vip = inContent(controller, "vipBuyButton");
    EXPECT_EQ(vip, QRect(8, 750 - 10 - 24, 64, 24));
    const QRect name = inContent(controller, "sidebarUserNameLabel");
    EXPECT_EQ(qobject_cast<QLabel *>(child(controller, "sidebarUserNameLabel"))->text(), QStringLiteral("未登录"));
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so 1 is added to get
    // the real edge. The button above starts at 716, which puts the name's lower edge at 700.
    EXPECT_EQ(name.bottom() + 1, vip.top() - 16);
    const QRect avatar = inContent(controller, "sidebarUserAvatarView");
    EXPECT_EQ(avatar.size(), QSize(40, 40));
    {
        // A 40 x 40 circle: the picture is clipped to the rounded layer, corners left out.
        QWidget *avatarView = child(controller, "sidebarUserAvatarView");
        const platform::ui::Layer *layer = platform::ui::Layer::of(avatarView);
        EXPECT_EQ(layer->cornerRadius(), 20);
        EXPECT_TRUE(layer->masksToBounds());
        // The centre is inside the mask. The point (1, 1) is about 27 from the centre, outside the
        // radius of 20, so it has to be cut off.
        EXPECT_TRUE(avatarView->mask().contains(QPoint(20, 20)));
        EXPECT_FALSE(avatarView->mask().contains(QPoint(1, 1)));
    }
    EXPECT_EQ(avatar.bottom() + 1, name.top() - 16);
    // Carries the upper edge of the element below. Each button is 48 high with a gap of 16 under
    // it, so the edge moves up by 64 each time.
    int above = avatar.top();
    for (const char *button : {"helpButton", "transferButton", "settingsButton", "chatButton"}) {
        SCOPED_TRACE(button);
        const QRect r = inContent(controller, button);
        EXPECT_EQ(r.size(), QSize(44, 48));
        EXPECT_EQ(r.x(), 18);
        EXPECT_EQ(r.bottom() + 1, above - 16);
        above = r.top();
    }

    EXPECT_EQ(inContent(controller, "rightAreaContainer"), QRect(80, 0, 1120, 750));
    EXPECT_EQ(inContent(controller, "topNavigationBar"), QRect(80, 0, 1120, 40));
    EXPECT_EQ(inContent(controller, "contentArea"), QRect(80, 40, 1120, 710));
    const QRect tabs = inContent(controller, "navButtonsContainer");
    // The tabs are 60 high in a bar of 40 and centred on it, so they start at -10 and stand out by
    // 10 above and below.
    EXPECT_EQ(tabs, QRect(100, -10, 320, 60));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(inContent(controller, QStringLiteral("topTab_%1").arg(k).toUtf8().constData()),
                  QRect(100 + 70 * k, -10, 70, 60));
    // Centred in the right area and not in the window: (1120 - 320) / 2 = 400, and 80 more for the
    // sidebar gives x = 480.
    EXPECT_EQ(inContent(controller, "topSearchField"), QRect(80 + (1120 - 320) / 2, 4, 320, 32));
    EXPECT_EQ(inContent(controller, "vipButton"), QRect(1200 - 16 - 28, 6, 28, 28));
    EXPECT_EQ(child(controller, "vipButton")->toolTip(), QStringLiteral("长期VIP"));
    auto *label = qobject_cast<QLabel *>(child(controller, "netCleanLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("净网2025"));
    // The field covers 480 to 799, so with the gap of 20 the label begins at 820.
    EXPECT_EQ(inContent(controller, "netCleanLabel").left(), inContent(controller, "topSearchField").right() + 1 + 20);
    EXPECT_EQ(inContent(controller, "fileSidebarView").width(), 380);
    // right() + 1 would be the next pixel, so + 2 leaves a dividing line one pixel wide between
    // the two panes.
    EXPECT_EQ(inContent(controller, "fileMainArea").left(), inContent(controller, "fileSidebarView").right() + 2);
}

TEST_F(MainWindowTest, TheKeysGoToTheFileListWhenTheWindowOpens)
{
    AFMainWindowController *controller = make();
    show(controller);
    // QApplication::focusWidget() gives null while no window of the application is active, so the
    // focus can be read only after this.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("fileTableView")) << "the first button of the sidebar took the keys";

    // Back on the drive from the transfer page, the keys are on the list again.
    controller->transferButtonClicked(nullptr);
    QApplication::processEvents();
    // Makes sure the focus has really left the list; otherwise the last assertion would hold
    // without anything having been restored.
    ASSERT_NE(QApplication::focusWidget(), focused);
    controller->showModuleAtIndex(0);
    ASSERT_TRUE(tests::spinUntil([&] { return QApplication::focusWidget() == focused; }));
}

TEST_F(MainWindowTest, WithoutALogoTheSidebarShowsTheCircle)
{
    AFMainWindowController *controller = make();
    show(controller);
    auto *five = qobject_cast<QLabel *>(child(controller, "logoPlaceholderLabel"));
    ASSERT_TRUE(five);
    EXPECT_EQ(five->text(), QStringLiteral("5"));
    EXPECT_TRUE(five->font().bold());
    auto *layer = platform::ui::Layer::existing(child(controller, "logoContainer"));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->backgroundColor(), AFUITheme::primaryColor());
    // Half the side of the 40 x 40 container, which turns the square into a circle.
    EXPECT_EQ(layer->cornerRadius(), 20);
}

// From the widest to the narrowest window, nothing on the top bar covers anything else: the
// search field moves clear of the tabs and narrows, and the texts after it show only when whole.
TEST_F(MainWindowTest, TheTopBarsControlsNeverOverlap)
{
    AFMainWindowController *controller = make();
    show(controller);
    QWidget *window = controller->window();
    // Read from the window, so the narrowest case follows the minimum size if that changes.
    const int narrowest = window->minimumSize().width();
    for (int width : {1600, 1200, 1000, narrowest}) {
        SCOPED_TRACE(width);
        window->resize(width, 750);
        tests::spinFor(20ms);
        QWidget *bar = child(controller, "topNavigationBar");
        struct Shown {
            const char *name;
            QRect frame;
        };
        QList<Shown> shown;
        // United from the four tabs and not taken from their container, which is 320 wide while
        // the tabs fill 4 x 70 = 280; its empty end would count as covered.
        QRect tabs;
        for (int k = 0; k < 4; ++k)
            tabs |= inContent(controller, QStringLiteral("topTab_%1").arg(k).toUtf8().constData());
        shown.append({"tabs", tabs});
        // Hidden controls are left out, because a text that does not fit may disappear instead of
        // shrinking.
        for (const char *name : {"topSearchField", "netCleanLabel", "serviceAgreementButton", "vipButton"})
            if (child(controller, name)->isVisible())
                shown.append({name, inContent(controller, name)});
        const QRect barFrame = inContent(controller, "topNavigationBar");
        for (int i = 0; i < shown.size(); ++i) {
            EXPECT_LE(shown[i].frame.right(), barFrame.right()) << shown[i].name << " runs past the bar";
            // Starts at i + 1 so that each pair is compared once and no frame with itself.
            for (int j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i].frame.intersects(shown[j].frame)) << shown[i].name << " covers " << shown[j].name;
        }
        // The field may shrink to half its usual 320 but no further.
        EXPECT_GE(child(controller, "topSearchField")->width(), 160);
        EXPECT_TRUE(bar->isVisible());
    }
    // Wide again: the texts come back beside the centred field.
    window->resize(1200, 750);
    tests::spinFor(20ms);
    EXPECT_TRUE(child(controller, "netCleanLabel")->isVisible());
    EXPECT_TRUE(child(controller, "serviceAgreementButton")->isVisible());
    // The same frame as in the geometry test, so the narrow widths leave no trace on the field.
    EXPECT_EQ(inContent(controller, "topSearchField"), QRect(80 + (1120 - 320) / 2, 4, 320, 32));
}

TEST_F(MainWindowTest, ASecondLayoutOnlyLogsAndResizingKeeps380)
{
    AFMainWindowController *controller = make();
    show(controller);
    // The number of widgets is the measure: a layout that was built twice would add to it.
    const int views = controller->window()->findChildren<QWidget *>().size();
    controller->setupLayout();
    EXPECT_EQ(controller->window()->findChildren<QWidget *>().size(), views);

    const int mainWidth = child(controller, "fileMainArea")->width();
    controller->window()->resize(1500, 800);
    tests::spinFor(20ms);
    EXPECT_EQ(child(controller, "fileSidebarView")->width(), 380);
    // The window grows from 1200 to 1500, and the whole 300 must go to the main area because the
    // sidebar keeps its width.
    EXPECT_EQ(child(controller, "fileMainArea")->width(), mainWidth + 300);
}

TEST_F(MainWindowTest, CollapseWritesThePreferenceAfterTheAnimation)
{
    AFMainWindowController *controller = make();
    show(controller);
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    QWidget *right = child(controller, "rightAreaContainer");
    controller->toggleSidebar();
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("AFSidebarCollapsedState"))) << "written only after the animation";
    // The stored preference is written last, so it also tells that the animation is over and the
    // final geometry can be read.
    ASSERT_TRUE(tests::spinUntil([&] { return defaults.boolForKey(QStringLiteral("AFSidebarCollapsedState")); }));
    EXPECT_EQ(right->x(), 0);
    // The right area grows by the sidebar's 80, from 1120 to 1200, and so lies over the sidebar,
    // which is not moved.
    EXPECT_EQ(right->width(), 1200);
    EXPECT_EQ(right->property("zPosition").toDouble(), 100);
    // Qt draws sibling widgets in the order of their parent's child list, so being last means
    // being on top. The zPosition property alone would not show that.
    EXPECT_EQ(controller->window()->findChild<QWidget *>(QStringLiteral("layoutRootView"))->children().last(), right)
        << "the right area is drawn above the sidebar";
    EXPECT_EQ(child(controller, "sidebarView")->geometry(), QRect(0, 0, 80, 750)) << "the sidebar itself stays";

    controller->toggleSidebar();
    ASSERT_TRUE(tests::spinUntil([&] { return !defaults.boolForKey(QStringLiteral("AFSidebarCollapsedState")); }));
    EXPECT_EQ(right->x(), 80);
    EXPECT_EQ(right->property("zPosition").toDouble(), 0);
}

TEST_F(MainWindowTest, AStoredCollapsedStateOpensCollapsed)
{
    // Stored before the controller is made, as the state is read for the opening and no toggle
    // follows.
    platform::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("AFSidebarCollapsedState"));
    AFMainWindowController *controller = make();
    show(controller);
    EXPECT_TRUE(controller->isSidebarCollapsed());
    EXPECT_EQ(child(controller, "rightAreaContainer")->x(), 0) << "no animation at start";
}

TEST_F(MainWindowTest, ThemeChangeBeforeTheLayoutRecoloursTheContentView)
{
    AFMainWindowController *controller = make();
    // Posted while the window has not been shown, so the content view is there but the layout
    // inside it is not.
    center.post(AFThemeDidChangeNotification);
    QWidget *content = child(controller, "windowContentView");
    ASSERT_TRUE(tests::spinUntil([&] {
        // The layer may not exist yet on the first turns, so the pointer is tested before the
        // colour is read.
        auto *layer = platform::ui::Layer::existing(content);
        return layer && layer->backgroundColor() == AFUITheme::backgroundPrimary();
    }));
    // Confirms that the recolouring did not bring the layout about: the sidebar is still missing.
    EXPECT_FALSE(child(controller, "sidebarView"));
}

} // namespace
