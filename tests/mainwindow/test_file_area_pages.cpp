// The pages that take the file main area's place (recent operations, recent transfers, share
// links, family share) and the titled placeholder over it.
#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "tests/mainwindow/main_window_fixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

// Drives the main window's file area through its controller and checks which widgets sit directly
// in that area, and which of them show, after each change of page. Tests start from shown(),
// trigger a page, then read the outcome through areaChildren() or visibleNames(), or look a widget
// up by its object name. The four pages take the place of what the area held, while the
// placeholder is added on top of it. Replaced pages and controllers go through deferred deletion,
// so pending events have to run before a test can tell that something is gone.
class FileAreaPagesTest : public MainWindowTest {
protected:
    // The window is shown before module 0 is chosen, and the short spin lets layout and queued
    // work settle, since later checks compare real geometry.
    AFMainWindowController *shown()
    {
        AFMainWindowController *controller = make();
        show(controller);
        controller->showModuleAtIndex(0);
        tests::spinFor(20ms);
        return controller;
    }

    // The file main area's direct children once released pages are gone.
    static QList<QWidget *> areaChildren(AFMainWindowController *controller)
    {
        tests::spinFor(5ms);
        // A widget given to deleteLater() stays in its parent's child list until this event is
        // delivered. Without the explicit send, a replaced page could still be counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return controller->fileMainArea()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    }

    // isVisibleTo() asks whether the view would show if the window did, so the answer does not
    // depend on the window system. Names come in child order, and callers compare whole lists, so
    // order counts.
    static QStringList visibleNames(AFMainWindowController *controller)
    {
        QStringList names;
        for (QWidget *view : areaChildren(controller))
            if (view->isVisibleTo(controller->window()))
                names << view->objectName();
        return names;
    }
};

TEST_F(FileAreaPagesTest, EachPageAloneInTheAreaAndTheDriveComesBack)
{
    const struct {
        const char *name;
        void (AFMainWindowController::*show)();
        const char *view;
    } pages[] = {
        {"recent operations", &AFMainWindowController::showRecentFilesPage, "recentOperationView"},
        {"recent transfers", &AFMainWindowController::showRecentTransfersPage, "recentTransfersPage"},
        {"share links", &AFMainWindowController::showShareLinkPage, "shareLinkView"},
        {"family share", &AFMainWindowController::showFamilyShareWindow, "familyShareView"},
    };
    AFMainWindowController *controller = shown();
    ASSERT_TRUE(child(controller, "fileBrowserArea"));
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        (controller->*page.show)();
        // Hidden children count here too, so the drive's own areas must have left the area and not
        // merely been hidden.
        EXPECT_EQ(areaChildren(controller).size(), 1);
        EXPECT_EQ(visibleNames(controller), QStringList{QString::fromUtf8(page.view)});
        QWidget *view = child(controller, page.view);
        ASSERT_TRUE(view);
        // A child's geometry is in its parent's coordinates, so equality with the parent's rect()
        // means position 0,0 and full size.
        EXPECT_EQ(view->geometry(), controller->fileMainArea()->rect()) << "pinned to the four edges";

        // Going back to the drive also resets the area, so every row starts from the same state.
        controller->page<AFDrivePage>().showFileHomePage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(visibleNames(controller), (QStringList{QStringLiteral("fileToolbarArea"), QStringLiteral("fileBrowserArea")}));
        EXPECT_FALSE(child(controller, page.view)) << "the page went with its showing";
    }
}

TEST_F(FileAreaPagesTest, RecentOperationsTwiceKeepsOneViewAndReleasesTheFirstController)
{
    AFMainWindowController *controller = shown();
    controller->showRecentFilesPage();
    // A QPointer turns null when its object is destroyed, which lets the test watch the controller
    // without keeping it alive.
    QPointer<QObject> first = controller->currentChildViewController();
    ASSERT_TRUE(first);
    controller->showRecentFilesPage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the first controller is released";
    EXPECT_TRUE(controller->currentChildViewController());
    // This searches the whole window at every depth, so a leftover view outside the file area
    // would be found as well.
    EXPECT_EQ(controller->window()->findChildren<QWidget *>(QStringLiteral("recentOperationView")).size(), 1);
    EXPECT_EQ(visibleNames(controller), QStringList{QStringLiteral("recentOperationView")});
}

TEST_F(FileAreaPagesTest, ShareLinksThenFamilyShareKeepsTheShareLinkController)
{
    AFMainWindowController *controller = shown();
    controller->showShareLinkPage();
    QPointer<QObject> shareLinks = controller->associatedObject(QStringLiteral("shareLinkViewController"));
    ASSERT_TRUE(shareLinks);
    controller->showFamilyShareWindow();
    EXPECT_EQ(visibleNames(controller), QStringList{QStringLiteral("familyShareView")});
    // The share link view has left the area although its controller lives on: the associated
    // object keeps the controller, not its place on screen.
    EXPECT_EQ(areaChildren(controller).size(), 1);
    EXPECT_TRUE(shareLinks) << "still held under its key";
    EXPECT_TRUE(controller->associatedObject(QStringLiteral("familyShareViewController")));

    controller->showShareLinkPage();
    tests::spinFor(5ms);
    EXPECT_FALSE(shareLinks) << "replaced under its key, so released";
    EXPECT_TRUE(controller->associatedObject(QStringLiteral("shareLinkViewController")));
}

TEST_F(FileAreaPagesTest, RecentTransfersShowsOnlyItsCentredText)
{
    AFMainWindowController *controller = shown();
    // Enters by the function's label, as a click would, instead of calling
    // showRecentTransfersPage(). The text selects the page, so it has to match the controller's
    // own label exactly.
    controller->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("近期传输"));
    QWidget *page = child(controller, "recentTransfersPage");
    ASSERT_TRUE(page);
    const QList<QLabel *> labels = page->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), QStringLiteral("最近上传"));
    // pixelSize() is -1 for a font set in points, so the point size is used then. Either way the
    // size must be 24.
    EXPECT_EQ(labels.first()->font().pixelSize() > 0 ? labels.first()->font().pixelSize() : qRound(labels.first()->font().pointSizeF()), 24);
    // The distance is horizontal plus vertical offset, so one pixel off in both directions still
    // passes.
    EXPECT_LE((labels.first()->geometry().center() - page->rect().center()).manhattanLength(), 2);
    EXPECT_EQ(page->findChildren<QWidget *>().size(), 1) << "nothing else on the page";
}

TEST_F(FileAreaPagesTest, PlaceholderLiesOverTheAreaWithItsTitleAboveTheCentre)
{
    AFMainWindowController *controller = shown();
    QWidget *area = controller->fileMainArea();
    // Taken once, before the first row, so it lists the drive's widgets and no placeholder.
    const QList<QWidget *> before = areaChildren(controller);
    const struct {
        const char *name;
        QString message;
    } rows[] = {{"empty message", QString()}, {"with message", QStringLiteral("稍后再来")}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        controller->showPlaceholderPage(QStringLiteral("标题"), row.message);
        tests::spinFor(5ms);
        const QList<QWidget *> children = areaChildren(controller);
        // Qt paints later siblings over earlier ones, so the last child is the one on top.
        QWidget *overlay = children.last();
        EXPECT_EQ(overlay->objectName(), QStringLiteral("placeholderPage"));
        for (QWidget *earlier : before)
            EXPECT_TRUE(children.contains(earlier)) << "what was there stays, beneath";
        EXPECT_EQ(overlay->geometry(), area->rect());
        auto *title = overlay->findChild<QLabel *>(QStringLiteral("placeholderTitle"));
        auto *message = overlay->findChild<QLabel *>(QStringLiteral("placeholderMessage"));
        ASSERT_TRUE(title && message);
        EXPECT_EQ(title->text(), QStringLiteral("标题"));
        EXPECT_NEAR(title->geometry().center().x(), overlay->width() / 2, 1);
        // For an area 600 high the title's centre belongs at 300 - 20 = 280, give or take one
        // pixel of rounding.
        EXPECT_NEAR(title->geometry().center().y(), overlay->height() / 2 - 20, 1);
        EXPECT_EQ(message->isVisibleTo(overlay), !row.message.isEmpty());
        if (!row.message.isEmpty()) {
            // QRect::bottom() is top + height - 1, so the 1 reaches the first row below the title
            // and the 8 is the gap. A title at 100 with height 30 has bottom 129, which puts the
            // message at 138.
            EXPECT_EQ(message->geometry().top(), title->geometry().bottom() + 1 + 8);
        }
    }
}

} // namespace
