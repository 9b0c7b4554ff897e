// The main window's routers and page openers: the sidebar, the top bar and the "常用" panel show
// one page at a time, a click that asks twice opens once, placeholders are built once, and a
// double click on empty top-bar space zooms the window.
#include "backup/windows/AFBackupViewController.h"
#include "browser/AFDrivePage.h"
#include "tests/mainwindow/main_window_fixture.h"
#include "tests/support/alert_answerer.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"

#include "platform/ui/button.h"
#include "platform/ui/layer.h"
#include "ui/AFCommonFunctionsView.h"
#include "ui/AFSidebarNavigationButton.h"
#include "ui/AFTopNavigationButton.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QTest>
#include <QWebEngineView>

namespace {

using mainwindowtest::MainWindowTest;
using mainwindowtest::makeUser;
using namespace std::chrono_literals;

// Log lines written while it lives.
class RoutingLogCapture {
public:
    // The lines are cleared here because they are static and would otherwise carry over from an
    // earlier capture. While the object lives, messages go to the list alone and are not passed on
    // to the previous handler, which the destructor puts back.
    RoutingLogCapture() { s_lines.clear(); m_previous = qInstallMessageHandler(&RoutingLogCapture::handler); }
    ~RoutingLogCapture() { qInstallMessageHandler(m_previous); }
    // Counts the lines that contain the text, not the occurrences of it: a line holding the text
    // twice still counts as one.
    int count(const QString &text) const { return int(s_lines.filter(text).size()); }

private:
    // Qt takes a plain function pointer without a context argument, so the handler has to be
    // static, and so does the list it writes to.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text) { s_lines << text; }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Qt's list of top-level widgets includes hidden ones, so a window that was opened and then hidden
// would be found by name alone. The visibility check leaves it out.
QList<QWidget *> visibleTopLevels(const QString &objectName)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            found << w;
    return found;
}

// Windows opened by a click, such as the settings window, are top-level widgets of their own. They
// are hidden and not deleted, so ownership stays where it was, and visibleTopLevels() no longer
// finds them in the next test.
void closeTopLevels()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        w->hide();
}

// The placeholder text shown in the file main area, or an empty text.
QString shownPlaceholder(AFMainWindowController *controller)
{
    // isVisibleTo() asks whether the label would show if the window did, so a label on a hidden
    // page is skipped even though it is still a child of the area.
    for (QLabel *label : controller->fileMainArea()->findChildren<QLabel *>(QStringLiteral("placeholderLabel")))
        if (label->isVisibleTo(controller->window()))
            return label->text();
    return {};
}

// Adds to the window fixture a shown window with its first events handled, and a page lookup that
// treats a missing page and a hidden one alike.
class MainWindowRoutingTest : public MainWindowTest {
protected:
    void TearDown() override
    {
        closeTopLevels();
        MainWindowTest::TearDown();
    }

    // The short spin lets work queued by showing the window run before the test looks at it. The
    // options are moved on, so the caller's object should not be used again.
    AFMainWindowController *shown(AFMainWindowController::Options options = {})
    {
        AFMainWindowController *controller = make(std::move(options));
        show(controller);
        tests::spinFor(20ms);
        return controller;
    }

    // Gives null both for a page that was never built and for one that is built but hidden. An
    // expectation of false therefore holds for pages made on first use; a test that needs the page
    // to exist must look it up with child().
    static QWidget *visiblePage(AFMainWindowController *controller, const char *name)
    {
        QWidget *page = child(controller, name);
        return page && page->isVisibleTo(controller->window()) ? page : nullptr;
    }
};

// Showing the window is enough to set the delegates. Clearing the fixture's list then destroys the
// controller, and the managers, which outlive it, must read back an empty delegate and not a
// dangling one.
TEST_F(MainWindowRoutingTest, TheWindowLoadedSetUpBecomesTheQueueAndAudioDelegate)
{
    AFMainWindowController *controller = shown();
    EXPECT_TRUE(AFDownloadQueueManager::currentQueue()->delegate());
    EXPECT_EQ(AFDownloadQueueManager::currentQueue()->identifier(), QStringLiteral("default"));
    // Compares the objects, not just the identifiers: the current queue must be the very one that
    // a lookup of "default" returns.
    EXPECT_EQ(AFDownloadQueueManager::currentQueue(), AFDownloadQueueManager::queueWithIdentifier(QStringLiteral("default")));
    EXPECT_TRUE(AFAudioPlayerManager::sharedManager()->delegate());
    EXPECT_TRUE(AFTransferManager::sharedManager()->delegate());
    (void)controller;
    controllers.clear();
    EXPECT_FALSE(AFDownloadQueueManager::currentQueue()->delegate()) << "held weakly";
    EXPECT_FALSE(AFAudioPlayerManager::sharedManager()->delegate()) << "held weakly";
}

// The controller is made but not shown, so its file main area does not exist and the preload has
// to take the retry path. The log line written by a retry is the only sign of it that the test can
// count.
TEST_F(MainWindowRoutingTest, PreloadWebViewRetriesUntilTheFileMainAreaExists)
{
    RoutingLogCapture log;
    const QString retry = QStringLiteral("[预加载] 文件主区域尚未建立");
    AFMainWindowController *controller = make();
    ASSERT_FALSE(controller->fileMainArea());
    controller->preloadWebView();
    // Three lines are asked for because a single one would also appear if the preload tried once
    // and gave up.
    ASSERT_TRUE(tests::spinUntil([&] { return log.count(retry) >= 3; }, 5s)) << "it keeps retrying";
    controller->setupLayout(); // the area exists from now on
    ASSERT_TRUE(controller->fileMainArea());
    // The first wait lets a retry that was already scheduled run out before the count is taken.
    // The second wait, just as long, would then show a new line if the retries were still going
    // on.
    tests::spinFor(1200ms);
    const int settled = log.count(retry);
    tests::spinFor(1200ms);
    EXPECT_EQ(log.count(retry), settled) << "the retries stop once the area exists";
}

TEST_F(MainWindowRoutingTest, TheUploadManagersNotificationsReachTheWindowOncePerProcess)
{
    RoutingLogCapture log;
    AFMainWindowController *controller = shown();
    (void)controller;
    // Walks the observer table's own list, so a name added to this phase is covered without a
    // change here. A count of 0 would mean the name was not observed, and 2 that it was registered
    // twice.
    for (const QString &name : AFMainWindowObserverNames(AFObserverPhase::UploadManager)) {
        SCOPED_TRACE(name.toStdString());
        center.post(name);
        EXPECT_EQ(log.count(QStringLiteral("[上传通知] ") + name), 1);
    }
}

// The posts run in a fixed order against one window, and later steps rely on the state left by
// earlier ones: life first, then back to storage, then the openers, and last an identifier that no
// route knows.
TEST_F(MainWindowRoutingTest, SidebarRouterTable)
{
    // Nobody is signed in: the chat opener's "未登录" alert is answered and no chat window shows.
    tests::AlertAnswerer answerer;
    AFMainWindowController *controller = shown();
    QWidget *window = controller->window();
    // The cast gives null for a missing child as well as for one of another class, so the single
    // assertion below covers both.
    auto *storage = qobject_cast<AFSidebarNavigationButton *>(child(controller, "navigation_storage"));
    auto *life = qobject_cast<AFSidebarNavigationButton *>(child(controller, "navigation_life"));
    ASSERT_TRUE(storage && life);

    // This post carries both a sender and an identifier. The button must end up selected and the
    // index must be 1, although nothing was really clicked.
    center.post(AFSidebarNavigationButtonClicked, life, {{QStringLiteral("identifier"), QStringLiteral("life")}});
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Halvern - 生活"));
    EXPECT_TRUE(visiblePage(controller, "lifePageContainer"));
    EXPECT_FALSE(child(controller, "topNavigationBar")->isVisibleTo(window));
    EXPECT_TRUE(life->isSelected());
    EXPECT_EQ(controller->selectedNavigationIndex(), 1);
    tests::spinFor(5ms);

    // The family-share navigation posts with the storage button and no user information.
    center.post(AFSidebarNavigationButtonClicked, storage);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Halvern - 存储"));
    EXPECT_TRUE(child(controller, "topNavigationBar")->isVisibleTo(window));
    EXPECT_TRUE(visiblePage(controller, "splitView"));
    EXPECT_FALSE(visiblePage(controller, "lifePageContainer"));
    EXPECT_TRUE(storage->isSelected());
    EXPECT_FALSE(life->isSelected());
    tests::spinFor(5ms);

    // A null field means that the row makes no such check; the title is compared for all rows.
    struct Opener {
        const char *identifier;
        const char *topLevel;   // a window it opens, or nullptr
        const char *page;       // a page it shows, or nullptr
        const char *title;      // the window title afterwards
    };
    // The transfer row has to stay last. It is the one that changes the title, and the rows before
    // it expect the storage title that was set above.
    const Opener openers[] = {
        {"settings", "SettingsWindow", nullptr, "Halvern - 存储"},
        {"chat", nullptr, nullptr, "Halvern - 存储"},
        {"help", "HelpWindow", nullptr, "Halvern - 存储"},
        {"transfer", nullptr, "transmissionPageContainer", "Halvern - 传输"},
    };
    for (const Opener &o : openers) {
        SCOPED_TRACE(o.identifier);
        // The selection is set again by hand in each round. Without this, a cleared selection
        // could be left over from the previous opener and would prove nothing about this one.
        storage->setSelected(true);
        center.post(AFSidebarNavigationButtonClicked, nullptr, {{QStringLiteral("identifier"), QString::fromUtf8(o.identifier)}});
        if (o.topLevel) {
            EXPECT_EQ(visibleTopLevels(QString::fromUtf8(o.topLevel)).size(), 1);
        }
        if (o.page) {
            EXPECT_TRUE(visiblePage(controller, o.page));
        }
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(o.title));
        // The help row makes no claim about the selection, so it is left out of this check.
        if (QLatin1String(o.identifier) != QLatin1String("help")) {
            EXPECT_FALSE(storage->isSelected()) << "the openers clear the sidebar selection";
        }
        tests::spinFor(5ms);
    }

    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("未登录|请先登录后再使用我聊功能")});
    EXPECT_TRUE(visibleTopLevels(QStringLiteral("ChatWindow")).isEmpty());

    // An unknown identifier from a foreign object changes nothing.
    const QString title = window->windowTitle();
    QObject foreign;
    center.post(AFSidebarNavigationButtonClicked, &foreign, {{QStringLiteral("identifier"), QStringLiteral("unknown")}});
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_TRUE(visiblePage(controller, "transmissionPageContainer"));
}

// Uses real mouse events and not posted notifications, so a press and its release travel the full
// way from the button to the page. Loads are counted by the log line that the transfer page writes
// on a refresh.
TEST_F(MainWindowRoutingTest, OneCompleteClickOpensItsPageOnce)
{
    RoutingLogCapture log;
    // The sidebar buttons post on the default centre.
    AFMainWindowController::Options options;
    options.notificationCenter = &platform::NotificationCenter::defaultCenter();
    AFMainWindowController *controller = shown(std::move(options));
    const auto manager = AFTransferManager::sharedManager();
    // The address is on the local machine, so no outside host is contacted. The test needs the
    // task to be in the list, not to finish.
    ASSERT_TRUE(manager->addDownloadTask(QStringLiteral("a.txt"), QStringLiteral("http://127.0.0.1:9/a.txt"),
                                         tests::TempHome::path() + QStringLiteral("/a.txt"), 0, {}));
    tests::spinFor(50ms); // the manager's own notifications first
    QWidget *transfer = child(controller, "transferButton");
    ASSERT_TRUE(transfer);
    const QString load = QStringLiteral("[传输页] 刷新下载列表");
    QTest::mouseClick(transfer, Qt::LeftButton, {}, QPoint(22, 24));
    tests::spinFor(20ms);
    EXPECT_TRUE(visiblePage(controller, "transmissionPageContainer"));
    EXPECT_EQ(log.count(load), 1) << "one click, one load";
    // The rows may arrive after the log line is written, so the size is waited for and not read at
    // once.
    EXPECT_TRUE(tests::spinUntil([&] { return controller->page<AFTransferPage>().downloadDataArray().size() == 1; }));

    // A second opening reuses the page and refreshes the lists again.
    QWidget *page = child(controller, "transmissionPageContainer");
    ASSERT_TRUE(manager->addDownloadTask(QStringLiteral("b.txt"), QStringLiteral("http://127.0.0.1:9/b.txt"),
                                         tests::TempHome::path() + QStringLiteral("/b.txt"), 0, {}));
    tests::spinFor(50ms);
    // The count is taken after the spin, so refreshes caused by adding the second task are already
    // in it. What is added after this point comes from the click: with 2 lines before, exactly 3
    // are expected.
    const int before = log.count(load);
    QTest::mouseClick(transfer, Qt::LeftButton, {}, QPoint(22, 24));
    tests::spinFor(20ms);
    EXPECT_EQ(child(controller, "transmissionPageContainer"), page);
    EXPECT_EQ(controller->window()->findChildren<QWidget *>(QStringLiteral("transmissionPageContainer")).size(), 1);
    EXPECT_EQ(log.count(load), before + 1);
    EXPECT_TRUE(tests::spinUntil([&] { return controller->page<AFTransferPage>().downloadDataArray().size() == 2; }));

    QTest::mouseClick(child(controller, "settingsButton"), Qt::LeftButton, {}, QPoint(22, 24));
    tests::spinFor(20ms);
    EXPECT_EQ(visibleTopLevels(QStringLiteral("SettingsWindow")).size(), 1);
    // The two added tasks may still be being saved, so the test waits for that before it ends and
    // the fixture is torn down.
    ASSERT_TRUE(manager->waitForPendingSaves(5s));
}

// Clicks through the panel with one window, so each function is opened on top of whatever the
// previous one left behind. That makes the count of shown pages at the end of the loop a check on
// the clearing as well as on the opening.
TEST_F(MainWindowRoutingTest, CommonFunctionsRouteEveryName)
{
    AFMainWindowController *controller = shown();
    auto *panel = controller->window()->findChild<AFCommonFunctionsView *>();
    ASSERT_TRUE(panel);
    const auto buttons = panel->functionButtons();
    // The buttons must match the declared functions in number, or the loop could pass while a
    // function had no button to click.
    ASSERT_EQ(buttons.size(), AFCommonFunctionsView::functions().size());
    // Functions whose page is embedded in the drive area instead of a placeholder.
    const QHash<QString, QString> embeddedPages = {
        {QStringLiteral("最近操作"), QStringLiteral("recentOperationView")},
        {QStringLiteral("近期传输"), QStringLiteral("recentTransfersPage")},
        {QStringLiteral("链接分享"), QStringLiteral("shareLinkView")},
        {QStringLiteral("家庭共享"), QStringLiteral("familyShareView")},
        {QStringLiteral("最近上传"), QStringLiteral("uploadListPage")},
        {QStringLiteral("已下本地"), QStringLiteral("localDownloadsPage")},
        {QStringLiteral("回收站"), QStringLiteral("recycleBinPageContainer")},
        {QStringLiteral("最近接收"), QStringLiteral("receiveFilesPage")},
        {QStringLiteral("云下载"), QStringLiteral("cloudDownloadPageView")},
        {QStringLiteral("我看"), QStringLiteral("myWatchViewRevised")},
        {QStringLiteral("我听"), QStringLiteral("myListenViewRevised")},
    };
    for (platform::ui::Button *button : buttons) {
        const QString name = button->title();
        SCOPED_TRACE(name.toStdString());
        button->performClick();
        EXPECT_EQ(controller->page<AFDrivePage>().views().currentCommonFunction, name);
        // The filter is read twice. Straight after the click it must still be 0, and it becomes
        // 100 only once the event loop has run, so nothing that spins may be put between the click
        // and the first reading.
        if (name == QStringLiteral("星标文件")) {
            EXPECT_TRUE(visiblePage(controller, "fileBrowserArea")) << "the drive home page";
            EXPECT_EQ(controller->page<AFDrivePage>().filterType(), 0) << "the filter waits a turn";
            ASSERT_TRUE(tests::spinUntil([&] { return controller->page<AFDrivePage>().filterType() == 100; }));
        } else if (name == QStringLiteral("文件标签")) {
            EXPECT_TRUE(visiblePage(controller, "fileBrowserArea")) << "the label page is the drive list";
            EXPECT_TRUE(controller->window()->findChild<QWidget *>(QStringLiteral("tagsContentView")));
        } else if (const QString view = embeddedPages.value(name); !view.isEmpty()) {
            // The byte array made by toUtf8() lives until the end of this full expression, which
            // is long enough for the call that takes its pointer.
            EXPECT_TRUE(visiblePage(controller, view.toUtf8().constData())) << "its own page";
            EXPECT_FALSE(visiblePage(controller, "fileBrowserArea"));
        } else {
            EXPECT_EQ(shownPlaceholder(controller), name + QStringLiteral(" 功能正在开发中..."));
            EXPECT_FALSE(visiblePage(controller, "fileBrowserArea"));
        }
        // One page at a time in the drive area (the drive page's toolbar goes with its list).
        int shownPages = 0;
        // Only direct children are counted, since a page's own nested widgets would push the sum
        // above 1. The condition joined by && is evaluated as a whole before the ?, so a child
        // adds 1 when it is visible and is not the toolbar.
        for (QWidget *page : controller->fileMainArea()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            shownPages += page->isVisibleTo(controller->window()) && page->objectName() != QLatin1String("fileToolbarArea") ? 1 : 0;
        EXPECT_EQ(shownPages, 1);
    }
}

// The name used here belongs to no function of the panel, so the router has to fall back to the
// placeholder. The test then follows that one object through being replaced, shown again and
// cleared.
TEST_F(MainWindowRoutingTest, PlaceholdersAreBuiltOnceAndTheDriveAreaIsClearedAroundThem)
{
    AFMainWindowController *controller = shown();
    const QString name = QStringLiteral("没有页面的功能");
    controller->commonFunctionsViewDidClickFunction(nullptr, name);
    QWidget *first = controller->fileMainArea()->findChild<QWidget *>(QStringLiteral("blankPage"));
    ASSERT_TRUE(first);
    EXPECT_EQ(shownPlaceholder(controller), name + QStringLiteral(" 功能正在开发中..."));
    controller->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
    // The placeholder is taken out of the area but stays alive, which is why the same pointer can
    // be compared again below.
    EXPECT_NE(first->parent(), controller->fileMainArea()) << "another page took its place";
    controller->commonFunctionsViewDidClickFunction(nullptr, name);
    EXPECT_EQ(controller->fileMainArea()->findChildren<QWidget *>(QStringLiteral("blankPage")).size(), 1);
    EXPECT_EQ(controller->fileMainArea()->findChild<QWidget *>(QStringLiteral("blankPage")), first) << "the same page object";

    // Clearing the drive area keeps the browser area, hidden, and takes the placeholder away.
    controller->hideAllContentPages();
    EXPECT_NE(first->parent(), controller->fileMainArea());
    QWidget *browser = child(controller, "fileBrowserArea");
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->parent(), controller->fileMainArea());
    EXPECT_FALSE(browser->isVisibleTo(controller->window()));
}

// Goes from the drive to backup, back, and to backup again, keeping the first container and web
// view to compare with. Switching away must hide the page and not destroy it, or both pointers
// would be stale by the second visit.
TEST_F(MainWindowRoutingTest, TopBarModules)
{
    AFMainWindowController *controller = shown();
    auto *backupTab = qobject_cast<AFTopNavigationButton *>(child(controller, "topTab_1"));
    auto *driveTab = qobject_cast<AFTopNavigationButton *>(child(controller, "topTab_0"));
    ASSERT_TRUE(backupTab && driveTab);
    backupTab->performClick();
    QWidget *backup = visiblePage(controller, "backupPageContainer");
    ASSERT_TRUE(backup);
    EXPECT_FALSE(visiblePage(controller, "splitView"));
    EXPECT_TRUE(backupTab->selected());
    EXPECT_FALSE(driveTab->selected());
    EXPECT_EQ(controller->currentTopNavIndex(), 1);
    driveTab->performClick();
    EXPECT_TRUE(visiblePage(controller, "splitView"));
    EXPECT_FALSE(visiblePage(controller, "backupPageContainer"));
    auto *webView = backup->findChild<QWebEngineView *>(QStringLiteral("hostedWebView"));
    ASSERT_TRUE(webView);
    int loadsStarted = 0;
    // Connected while the drive is shown and before the second click, so that the load asked for
    // by reopening the tab is counted.
    QObject::connect(webView, &QWebEngineView::loadStarted, [&] { ++loadsStarted; });
    backupTab->performClick();
    EXPECT_EQ(visiblePage(controller, "backupPageContainer"), backup) << "reloaded, not built again";
    EXPECT_EQ(backup->findChild<QWebEngineView *>(QStringLiteral("hostedWebView")), webView);
    EXPECT_TRUE(tests::spinUntil([&] { return loadsStarted >= 1; }));

    // A sender that is not a module button does nothing.
    QObject foreign;
    // The index stays at 1, the value left by the backup tab, so a sender that fell through to
    // module 0 would be noticed.
    controller->navButtonClicked(&foreign);
    EXPECT_EQ(controller->currentTopNavIndex(), 1);

    // This module is reached by a direct call and not through a tab button.
    controller->switchToTopNavModule(4);
    QWidget *transfer = visiblePage(controller, "transferPageContainer");
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->findChild<QLabel *>()->text(), QStringLiteral("传输功能正在开发中"));
    EXPECT_EQ(transfer->size(), child(controller, "contentArea")->size()) << "over the whole content area";
    EXPECT_FALSE(visiblePage(controller, "splitView"));
}

// Leaves the storage module from an open top module and comes back. For example, with tab 2 open
// and "transfer" posted, the storage button must show the split view, hide the secret page and
// bring the index from 2 back to 0.
TEST_F(MainWindowRoutingTest, BackToStorageShowsTheDriveWhateverTopModuleWasLeftOpen)
{
    AFMainWindowController *controller = shown();
    QWidget *window = controller->window();
    auto *storage = qobject_cast<AFSidebarNavigationButton *>(child(controller, "navigation_storage"));
    auto *driveTab = qobject_cast<AFTopNavigationButton *>(child(controller, "topTab_0"));
    ASSERT_TRUE(storage && driveTab);
    // The backup page is tried with both roads, since life and transfer leave the storage module
    // by different routes. The window is reused, so the later rows also start from pages that are
    // already built.
    const struct {
        int tab;
        const char *container;
        const char *road; // the sidebar identifier that leaves the storage module
    } cases[] = {
        {1, "backupPageContainer", "life"},
        {2, "secretPageContainer", "transfer"},
        {3, "notesPageContainer", "life"},
        {1, "backupPageContainer", "transfer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.container) + " then " + c.road);
        auto *tab = qobject_cast<AFTopNavigationButton *>(child(controller, QStringLiteral("topTab_%1").arg(c.tab).toUtf8().constData()));
        ASSERT_TRUE(tab);
        tab->performClick();
        ASSERT_TRUE(visiblePage(controller, c.container));
        // The life road names its button as the sender; the transfer road has none and is
        // recognised by its identifier alone.
        QObject *sender = QLatin1String(c.road) == QLatin1String("life") ? child(controller, "navigation_life") : nullptr;
        center.post(AFSidebarNavigationButtonClicked, sender, {{QStringLiteral("identifier"), QString::fromUtf8(c.road)}});
        EXPECT_FALSE(visiblePage(controller, "splitView"));
        tests::spinFor(5ms);

        // This post has no identifier, so the sender is all that tells the router where to go.
        center.post(AFSidebarNavigationButtonClicked, storage);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Halvern - 存储"));
        EXPECT_TRUE(visiblePage(controller, "splitView"));
        EXPECT_FALSE(visiblePage(controller, c.container)) << "the top module's page no longer covers the drive";
        EXPECT_TRUE(driveTab->selected());
        EXPECT_FALSE(tab->selected());
        EXPECT_EQ(controller->currentTopNavIndex(), 0);
        tests::spinFor(5ms);
    }
}

TEST_F(MainWindowRoutingTest, ANativeBackupPageHidesWithTheOtherSecondaryPages)
{
    AFMainWindowController *controller = shown();
    EXPECT_EQ(controller->backupViewController(), nullptr) << "nothing puts one in";
    // Runs the switch while no backup controller is set, so hiding the secondary pages has to cope
    // with a null one.
    controller->switchToTopNavModule(4); // without one: the other pages only
    ASSERT_TRUE(visiblePage(controller, "transferPageContainer"));

    AFBackupViewController page;
    page.backupView()->setParent(child(controller, "contentArea"));
    page.backupView()->show();
    controller->setBackupViewController(&page);
    EXPECT_EQ(controller->backupViewController(), &page);
    controller->switchToTopNavModule(0);
    // Reads the view's own hidden flag, so the result does not depend on whether its parents are
    // shown.
    EXPECT_TRUE(page.backupView()->isHidden());
    EXPECT_TRUE(visiblePage(controller, "splitView"));
}

// The double click is sent to the bar itself even where a child lies at that point, so the bar
// must work out from the position whether the space is empty.
TEST_F(MainWindowRoutingTest, ADoubleClickOnEmptyTopBarSpaceZooms)
{
    AFMainWindowController *controller = shown();
    QWidget *bar = child(controller, "topNavigationBar");
    QWidget *window = controller->window();
    // A widget's geometry is relative to its direct parent, so its centre serves as a bar position
    // for the bar's own children. The tab's point is mapped to the bar instead. The empty spot
    // lies 100 pixels in from the right edge.
    const struct {
        const char *name;
        QPoint at;
        bool zooms;
    } cases[] = {
        {"search field", child(controller, "topSearchField")->geometry().center(), false},
        {"module tab", child(controller, "topTab_2")->mapTo(bar, QPoint(30, 30)), false},
        {"net-clean label", child(controller, "netCleanLabel")->geometry().center(), false},
        {"agreement button", child(controller, "serviceAgreementButton")->geometry().center(), false},
        {"crown", child(controller, "vipButton")->geometry().center(), false},
        {"empty space", QPoint(bar->width() - 100, 20), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the window back to its normal size before each row, so that a zoom left by one
        // row cannot decide the next.
        window->showNormal();
        tests::spinFor(5ms);
        QTest::mouseDClick(bar, Qt::LeftButton, {}, c.at);
        tests::spinFor(5ms);
        EXPECT_EQ(window->isMaximized(), c.zooms);
    }
}

TEST_F(MainWindowRoutingTest, UserNamesCrownAndBadge)
{
    AFMainWindowController *controller = shown();
    auto *name = qobject_cast<QLabel *>(child(controller, "sidebarUserNameLabel"));
    QWidget *crown = child(controller, "vipButton");
    ASSERT_TRUE(name && crown);
    EXPECT_TRUE(crown->isVisibleTo(controller->window())) << "shown until a user is applied";
    struct Case {
        QString userName;
        QVariant userID;
        qint64 mark3;
        QString shown;
    };
    // Traces the fallback for the name: "alice" is shown as it is, an empty name with the id 12345
    // becomes "用户12345", and with an empty id too only "用户" is left. The crown is compared with
    // the user's own isVIP().
    const Case cases[] = {
        {QStringLiteral("alice"), 1, 1, QStringLiteral("alice")},
        {QStringLiteral(""), 12345, 0, QStringLiteral("用户12345")},
        {QStringLiteral(""), QStringLiteral(""), 0, QStringLiteral("用户")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        const auto user = AFUserInfo::userInfoWithDictionary(
            {{QStringLiteral("user_id"), c.userID}, {QStringLiteral("user_name"), c.userName}, {QStringLiteral("mark3"), c.mark3}});
        controller->updateUserInterface(user);
        EXPECT_EQ(name->text(), c.shown);
        EXPECT_EQ(crown->isVisibleTo(controller->window()), user->isVIP());
    }

    // The window-load path shows the stored name as it is, and a missing one as "未知用户".
    const struct {
        QString userName;
        QString shown;
    } stored[] = {{QStringLiteral(""), QStringLiteral("")}, {QString(), QStringLiteral("未知用户")}};
    for (const auto &s : stored) {
        SCOPED_TRACE(s.shown.toStdString());
        auto user = std::make_shared<AFUserInfo>();
        user->setUserID(7);
        user->setUserName(s.userName);
        // The update below takes no user, so the stored one has to be set before it is called.
        AFDataCenter::sharedDataCenter()->setCurrentUser(user);
        controller->updateUserProfileOnTopBar();
        EXPECT_EQ(name->text(), s.shown);
    }

    QWidget *badge = child(controller, "chatBadge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->parent(), child(controller, "chatButton"));
    // The badge is a square of 16 pixels, kept 2 from the top and right edges of a width of 44, so
    // its left edge is at 44 - 2 - 16 = 26.
    EXPECT_EQ(badge->geometry(), QRect(44 - 2 - 16, 2, 16, 16));
    EXPECT_EQ(qobject_cast<QLabel *>(child(controller, "chatBadgeLabel"))->text(), QStringLiteral("5"));
}

// Magenta serves as a marker that the theme is not expected to use: a view that still has it after
// the palette event was not recoloured.
TEST_F(MainWindowRoutingTest, AnAppearanceChangeRecoloursTheListedViews)
{
    AFMainWindowController *controller = shown();
    const char *views[] = {"fileSidebarView", "topNavigationBar", "fileMainArea", "allFilesHeaderView"};
    for (const char *name : views)
        platform::ui::Layer::of(child(controller, name))->setBackgroundColor(Qt::magenta);
    QEvent change(QEvent::ApplicationPaletteChange);
    QApplication::sendEvent(controller->window(), &change);
    // The event is delivered at once but the colours may follow later, so the test waits. It
    // watches the file main area alone, so the other views must have been recoloured by the time
    // that one is.
    ASSERT_TRUE(tests::spinUntil([&] {
        return platform::ui::Layer::of(child(controller, "fileMainArea"))->backgroundColor() != QColor(Qt::magenta);
    }));
    for (const char *name : views) {
        SCOPED_TRACE(name);
        EXPECT_NE(platform::ui::Layer::of(child(controller, name))->backgroundColor(), QColor(Qt::magenta));
    }
}

} // namespace
