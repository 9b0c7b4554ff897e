// The page registry: pages made on first use and kept with the window, and pages that go with the
// window at sign-out while their requests are still under way, or before they were ever shown.
#include "tests/mainwindow/recycle_bin_fixture.h"

#include "browser/AFDrivePage.h"
#include "fileactions/AFDriveFileActions.h"
#include "mainwindow/AFSettingsPage.h"
#include "mainwindow/AFSharedFilesPage.h"

namespace {

using namespace std::chrono_literals;

class MainWindowPagesTest : public mainwindowtest::RecycleBinTest {};

TEST_F(MainWindowPagesTest, APageIsMadeOnceOnFirstUseAndBelongsToTheWindow)
{
    AFMainWindowController *controller = make();
    EXPECT_TRUE(controller->findChildren<AFRecycleBinPage *>().isEmpty()) << "nothing before its first use";
    AFRecycleBinPage &first = controller->page<AFRecycleBinPage>();
    EXPECT_EQ(&controller->page<AFRecycleBinPage>(), &first);
    EXPECT_EQ(first.parent(), controller);
    EXPECT_EQ(controller->findChildren<AFRecycleBinPage *>().size(), 1);
    // Another kind of page is another object.
    EXPECT_NE(static_cast<QObject *>(&controller->page<AFSharedFilesPage>()), static_cast<QObject *>(&first));

    // Routing to the page twice uses the one page.
    show(controller);
    controller->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
    controller->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
    EXPECT_EQ(controller->findChildren<AFRecycleBinPage *>().size(), 1);
}

TEST_F(MainWindowPagesTest, PagesGoWithTheWindowWhileTheirRepliesAreOnTheirWay)
{
    signIn();
    seedRecycled(3);
    const struct {
        const char *name;
        bool showFirst; // the recycle bin shown, its list request held back by the stand-in
    } cases[] = {{"a page shown, its reply late", true}, {"pages made and never shown", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = listRequests();
        AFMainWindowController *controller = make();
        show(controller);
        QPointer<AFRecycleBinPage> bin = &controller->page<AFRecycleBinPage>();
        QPointer<AFSettingsPage> settings = &controller->page<AFSettingsPage>();
        QPointer<AFSharedFilesPage> shares = &controller->page<AFSharedFilesPage>();
        if (c.showFirst) {
            tree->script(QStringLiteral("/os_mac/rb"), {200, R"({"state":true,"count":1,"data":[{"id":"late"}]})", {}, 1, 300ms});
            controller->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
            ASSERT_TRUE(tests::spinUntil([&] { return listRequests() > before; }));
        }
        // Sign-out drops the window.
        controllers.clear();
        EXPECT_FALSE(bin) << "the pages go with their window";
        EXPECT_FALSE(settings);
        EXPECT_FALSE(shares);
        // The late reply finds nobody and changes nothing.
        tests::spinFor(c.showFirst ? 500ms : 20ms);
        EXPECT_EQ(tree->recycledEntries().size(), 3);
    }
}

TEST_F(MainWindowPagesTest, TheDrivePageAndItsFileActionsGoWithTheWindowWhileAListingIsOnItsWay)
{
    signIn();
    const struct {
        const char *name;
        bool showFirst; // the window shown, the drive's listing held back by the stand-in
    } cases[] = {{"a listing late at sign-out", true}, {"made and never shown", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = int(requests(QStringLiteral("/files")).size());
        AFMainWindowController *controller = make();
        if (c.showFirst) {
            tree->script(QStringLiteral("/files"), {200, R"({"state":true,"count":1,"data":[{"fid":"9","n":"late.txt","s":1}]})", {}, 1, 300ms});
            show(controller);
            ASSERT_TRUE(tests::spinUntil([&] { return int(requests(QStringLiteral("/files")).size()) > before; }));
        }
        QPointer<AFDrivePage> drive = &controller->page<AFDrivePage>();
        QPointer<AFDriveFileActions> actions = &controller->page<AFDriveFileActions>();
        // The file actions are the ones the drive page's hooks reach.
        EXPECT_EQ(&drive->actions(), static_cast<AFDrivePageActions *>(actions.data()));
        EXPECT_EQ(drive->parent(), controller);
        EXPECT_EQ(actions->parent(), controller);

        controllers.clear();
        EXPECT_FALSE(drive) << "the drive page goes with its window";
        EXPECT_FALSE(actions) << "and its file actions with it";
        // The late listing finds nobody to fill.
        tests::spinFor(c.showFirst ? 500ms : 20ms);
    }
}

} // namespace
