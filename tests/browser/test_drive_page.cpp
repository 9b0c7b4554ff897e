// The drive page's frame in a window offscreen: its layout, the sidebar toggle, the page put back
// after other pages, list and grid, the more menu, the path bar's crumbs and the storage card.
#include "tests/browser/drive_page_fixture.h"
#include "tests/browser/drive_features_support.h"

#include "settings/windows/AFAdvancedSettingsWindowController.h"
#include "browser/AFAllFilesHeaderView.h"
#include "ui/AFIconManager.h"
#include "platform/ui/alert.h"
#include "platform/ui/layer.h"
#include "platform/ui/split_view.h"
#include "platform/ui/table_view.h"
#include "tests/support/qstring_printer.h"
#include "ui/AFSidebarNavigationButton.h"
#include "transfer/AFTransferTask.h"
#include "offline/AFCloudExtractManager.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadManager.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using drivetest::DrivePageTest;
using namespace std::chrono_literals;

// Gives the view's rectangle in the ancestor's coordinates. QWidget::mapTo needs a real ancestor,
// so the view must sit somewhere below it, though not necessarily as a direct child.
QRect geometryIn(QWidget *view, QWidget *ancestor)
{
    return QRect(view->mapTo(ancestor, QPoint(0, 0)), view->size());
}

// The crumbs shown, left to right: title and tooltip (the crumb's path).
QList<QPair<QString, QString>> crumbs(QWidget *container)
{
    // findChildren returns the buttons in the order of the object tree, which need not be the
    // order on screen, so they are sorted by x.
    QList<QPushButton *> buttons = container->findChildren<QPushButton *>(QStringLiteral("pathButton"));
    std::sort(buttons.begin(), buttons.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    QList<QPair<QString, QString>> out;
    for (QPushButton *button : buttons)
        out.append({button->text(), button->toolTip()});
    return out;
}

TEST_F(DrivePageTest, LayoutOfSidebarToolbarAndBrowser)
{
    open();
    QWidget *sidebar = find(QStringLiteral("fileSidebarView"));
    QWidget *main = find(QStringLiteral("fileMainArea"));
    // Both are used as ancestors below, so a missing one ends the test here instead of crashing
    // it.
    ASSERT_TRUE(sidebar && main);
    EXPECT_EQ(sidebar->width(), 380);
    EXPECT_EQ(geometryIn(find(QStringLiteral("allFilesHeaderView")), sidebar), QRect(18, 8, 334, 125));
    const QRect panel = geometryIn(find(QStringLiteral("commonFunctionsView")), sidebar);
    // The panel keeps the size the UI kit gives it; its place is the sidebar's.
    EXPECT_EQ(panel.topLeft(), QPoint(10, 8 + 125 + 8));
    // QRect's bottom() and right() are the last pixels inside, so + 1 turns them into edges: the
    // tags start 48 below the panel and stop 20 short of the sidebar's right and bottom edges.
    const QRect tags = geometryIn(find(QStringLiteral("tagsContainer")), sidebar);
    EXPECT_EQ(tags.top(), panel.bottom() + 1 + 48);
    EXPECT_EQ(tags.left(), 10);
    EXPECT_EQ(tags.right() + 1, 380 - 20);
    EXPECT_EQ(tags.bottom() + 1, sidebar->height() - 20);
    // The toggle is flush with the sidebar's right edge: 368 + 12 = 380.
    EXPECT_EQ(geometryIn(find(QStringLiteral("customSidebarToggleButton")), sidebar), QRect(380 - 12, 8, 12, 28));

    QWidget *toolbar = find(QStringLiteral("fileToolbarArea"));
    EXPECT_EQ(geometryIn(toolbar, main), QRect(20, 0, main->width() - 20, 50));
    // The frames are in toolbar coordinates, and 5 + 40 + 5 fills its height of 50. The gaps are
    // not equal: 8 after upload (90 to 98) and create (186 to 194), 16 after filter (270 to 286),
    // and 20 before more (350 to 370).
    const struct {
        const char *name;
        QRect frame;
    } groups[] = {{"uploadButtonContainer", {0, 5, 90, 40}},   {"createButtonContainer", {98, 5, 88, 40}},
                  {"filterButtonContainer", {194, 5, 76, 40}}, {"viewModeContainer", {286, 5, 64, 40}},
                  {"moreButtonContainer", {370, 5, 60, 40}}};
    for (const auto &group : groups) {
        SCOPED_TRACE(group.name);
        QWidget *view = find(QString::fromLatin1(group.name));
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(geometryIn(view, toolbar), group.frame);
    }

    QWidget *browser = find(QStringLiteral("fileBrowserArea"));
    // The browser area begins at 50, just where the toolbar ends, and takes the rest of the main
    // area.
    EXPECT_EQ(geometryIn(browser, main), QRect(20, 50, main->width() - 20, main->height() - 50));
    QWidget *bar = find(QStringLiteral("breadcrumbArea"));
    EXPECT_EQ(geometryIn(bar, browser), QRect(0, 0, browser->width(), 40));
    for (const char *name : {"backButton", "forwardButton", "refreshButton"})
        EXPECT_EQ(find(QString::fromLatin1(name))->size(), QSize(28, 28)) << name;
    EXPECT_EQ(geometryIn(find(QStringLiteral("pathContainerView")), bar).left(),
              geometryIn(find(QStringLiteral("refreshButton")), bar).right() + 1 + 12);
    EXPECT_TRUE(find(QStringLiteral("fileTableView"))->isVisible());
    // The table and the grid both exist at all times on this page; the view mode only decides
    // which one is visible.
    EXPECT_FALSE(find(QStringLiteral("collectionScrollView"))->isVisible()) << "the grid's place is hidden";
    EXPECT_EQ(geometryIn(find(QStringLiteral("fileTableView")), browser).top(), 40);

    // The divider cannot be dragged away from the sidebar's width.
    auto *split = find<platform::ui::SplitView>(QStringLiteral("fileSplitView"));
    // Asks for divider 0 to go to 200; the split view has to hold it at the sidebar's fixed width
    // of 380.
    split->setPosition(200, 0);
    EXPECT_EQ(split->positionOfDivider(0), 380);
}

TEST_F(DrivePageTest, TheToolbarsIconsAndMenuArrowsStandOutFromTheToolbar)
{
    // Set up before open(), so it is in place when the page builds its buttons and their icons.
    drivetest::SourceArtwork artwork;
    open();
    QWidget *toolbar = find(QStringLiteral("fileToolbarArea"));
    ASSERT_TRUE(toolbar);
    const QImage background = toolbar->grab().toImage();
    // This pixel near the top right corner lies above the button groups, which start at y = 5, so
    // it shows the bare toolbar colour.
    const QColor toolbarColour = background.pixelColor(background.width() - 2, 2);
    // Only the left part of a button is examined, because the dark letters of a caption could
    // otherwise make up the count with no icon drawn.
    const struct {
        const char *name;
        int width; // of the part that holds the icon, from the left
    } icons[] = {{"uploadButton", 20}, {"uploadButtonContainer.menuArrow", 16}, {"createButtonContainer.menuArrow", 16}};
    for (const auto &icon : icons) {
        SCOPED_TRACE(icon.name);
        QWidget *button = find(QString::fromLatin1(icon.name));
        ASSERT_TRUE(button && button->isVisible());
        const QImage image = button->grab().toImage();
        // Counts the pixels whose grey value is more than 60 away from the toolbar's. More than
        // ten are required, so a few stray edge pixels do not pass for an icon.
        int marked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < std::min(icon.width, image.width()); ++x)
                if (std::abs(qGray(image.pixel(x, y)) - qGray(toolbarColour.rgb())) > 60)
                    ++marked;
        EXPECT_GT(marked, 10) << "the icon shows on the toolbar";
    }
}

// Needs no drive page, only the icon manager and the artwork, so it is a plain test without the
// fixture.
TEST(DriveRowArtwork, DefinitionsAndTheGenericPictureAndVideoIconsExist)
{
    drivetest::SourceArtwork artwork;
    const QStringList names{QStringLiteral("standard"), QStringLiteral("high"), QStringLiteral("ultra"), QStringLiteral("original"),
                            QStringLiteral("other_image"), QStringLiteral("other_video")};
    // One cell of 56 for each name: a 48 pixel drawing with a margin of 4 around it.
    QImage sheet(names.size() * 56, 56, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    // Holds one fingerprint for each distinct drawing. Two equal drawings leave a single entry,
    // which the size check at the end notices.
    QSet<QRgb> looks;
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names.at(i).toStdString());
        const auto icon = AFIconManager::sharedManager().loadSVGIconForFileType(names.at(i));
        ASSERT_FALSE(icon.isNull());
        const QImage drawn = icon.pixmap(QSizeF(48, 48)).toImage();
        painter.drawImage(i * 56 + 4, 4, drawn);
        // Each drawing differs from the others in its lower part (the mark of its kind).
        QRgb sum = 0;
        // The fingerprint depends on the order of the pixels as well as their values: 1 then 2
        // gives 1 * 31 + 2 = 33, while 2 then 1 gives 63. QRgb is unsigned, so overflow simply
        // wraps around.
        for (int y = drawn.height() / 2; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                sum = sum * 31 + drawn.pixel(x, y);
        looks.insert(sum);
    }
    painter.end();
    EXPECT_EQ(looks.size(), names.size());
    // The sheet is written only when the variable names a folder; it is there to be looked at and
    // has no part in the result.
    if (const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        sheet.save(folder + QStringLiteral("/row-artwork.png"));
    }
}

TEST_F(DrivePageTest, SelectAllCheckboxIsPlacedInTheFirstHeaderSection)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        tree().addFile(QStringLiteral("0"), QString::fromLatin1(name), 10);
    open();
    auto *table = find<platform::ui::TableView>(QStringLiteral("fileTableView"));
    ASSERT_TRUE(tests::spinUntil([&] { return table->numberOfRows() == 3; }));
    // The checkbox is waited for on its own, since findChild gives null until the header has made
    // it and the lines below use it at once.
    ASSERT_TRUE(tests::spinUntil([&] { return table->horizontalHeader()->findChild<QCheckBox *>(QStringLiteral("headerCheckbox")); }));
    auto *checkbox = table->horizontalHeader()->findChild<QCheckBox *>(QStringLiteral("headerCheckbox"));
    EXPECT_TRUE(checkbox->isVisible());
    EXPECT_EQ(checkbox->size(), QSize(16, 16));
    // The centre is computed in the header's viewport coordinates. Halving the section and
    // QRect::center() both round down, hence the tolerance of one pixel.
    const int sectionCentre = table->horizontalHeader()->sectionViewportPosition(0) + table->horizontalHeader()->sectionSize(0) / 2;
    EXPECT_LE(std::abs(checkbox->geometry().center().x() - sectionCentre), 1);
    EXPECT_TRUE(checkbox->text().isEmpty());

    // It says whether every row is selected, however they came to be (Ctrl+A, one row, a reload).
    table->setFocus();
    // The selection is changed from the table's side here, so the checkbox has to follow a change
    // it did not cause.
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(table->selectedRows().size(), table->numberOfRows());
    EXPECT_TRUE(checkbox->isChecked());
    // One row of three is selected now, which is not all of them, so the check mark must go.
    table->selectRows({0}, false);
    EXPECT_FALSE(checkbox->isChecked());
    // The other direction: clicking the checkbox selects the rows.
    QTest::mouseClick(checkbox, Qt::LeftButton);
    EXPECT_EQ(table->selectedRows().size(), table->numberOfRows());
    EXPECT_TRUE(checkbox->isChecked());
    // All three rows are selected before the reload, so the state waited for, row 0 alone, cannot
    // be met by the old selection.
    drive().refreshFileList(nullptr);
    EXPECT_TRUE(tests::spinUntil([&] { return table->selectedRows() == QList<qint64>{0} && !checkbox->isChecked(); }))
        << "the reloaded rows come with their first row selected, not all";
}

TEST_F(DrivePageTest, SidebarToggleCollapsesRestoresAndMovesBetweenItsHomes)
{
    open();
    QWidget *sidebar = find(QStringLiteral("fileSidebarView"));
    QWidget *main = find(QStringLiteral("fileMainArea"));
    auto *toggle = find<platform::ui::Button>(QStringLiteral("customSidebarToggleButton"));
    ASSERT_TRUE(toggle);
    // Taken before the collapse, to show afterwards that the main area has grown.
    const int mainWidth = main->width();

    QTest::mouseClick(toggle, Qt::LeftButton);
    // The toggle's parent tells where it lives: the sidebar while that is open, the main area
    // while it is collapsed. The move comes with the collapse animation and not with the click
    // itself, so it is waited for.
    ASSERT_TRUE(tests::spinUntil([&] { return toggle->parentWidget() == main; }));
    EXPECT_TRUE(drive().isFileSidebarCollapsed());
    EXPECT_FALSE(sidebar->isVisible());
    EXPECT_EQ(geometryIn(toggle, main).topLeft(), QPoint(4, 11));
    EXPECT_GT(main->width(), mainWidth) << "the main area takes the sidebar's place";
    EXPECT_TRUE(toggle->isVisible());

    // Another page hides the toggle with the drive page; the drive page brings it back.
    window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
    EXPECT_FALSE(toggle->isVisible());
    drive().showFileHomePage();
    EXPECT_TRUE(toggle->isVisible());
    // Coming back to the drive page does not open the sidebar; the toggle stays in the main area
    // until it is clicked.
    EXPECT_EQ(toggle->parentWidget(), main);

    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return toggle->parentWidget() == sidebar; }));
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_EQ(sidebar->width(), 380);
    // The same frame as in the freshly opened page, so a round trip leaves no offset behind.
    EXPECT_EQ(geometryIn(toggle, sidebar), QRect(380 - 12, 8, 12, 28));
}

// The routes that clear the file area (the "存储" module, the shelf's tabs) leave the collapsed
// sidebar's reopen toggle alive, and the drive page shows it again.
TEST_F(DrivePageTest, TheReopenToggleOutlivesTheRoutesThatClearTheFileArea)
{
    // Each route is a function run while the sidebar is collapsed, when the toggle is a child of
    // the main area and at risk of being cleared away with the area's other views.
    const struct {
        const char *name;
        std::function<void()> route;
    } cases[] = {
        {"the storage module",
         [this] {
             // Posts the notification of a click on the sidebar button instead of clicking it; the
             // identifier in the user info names the module.
             center.post(AFSidebarNavigationButtonClicked, find(QStringLiteral("navigation_storage")),
                         {{QStringLiteral("identifier"), QStringLiteral("storage")}});
         }},
        {"the all-files tab", [this] { window->switchToTabContent(0); }},
    };
    open();
    QWidget *main = find(QStringLiteral("fileMainArea"));
    // A QPointer turns null when its object is deleted, so the check after each route can report a
    // lost toggle instead of reading freed memory.
    QPointer<platform::ui::Button> toggle = find<platform::ui::Button>(QStringLiteral("customSidebarToggleButton"));
    ASSERT_TRUE(toggle);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return toggle->parentWidget() == main; }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.route();
        tests::spinFor(50ms);
        // A widget handed to deleteLater() lives until its event is delivered. Without this step a
        // doomed toggle could still pass the checks below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // what the route let go goes now
        ASSERT_TRUE(toggle) << "the toggle was deleted";
        EXPECT_TRUE(toggle->isVisible());
        // Opens the sidebar to show that the toggle still works; the second click collapses it
        // again, so the next route starts from the same state.
        QTest::mouseClick(toggle, Qt::LeftButton);
        ASSERT_TRUE(tests::spinUntil([&] { return !drive().isFileSidebarCollapsed() && toggle->parentWidget() != main; }));
        QTest::mouseClick(toggle, Qt::LeftButton);
        ASSERT_TRUE(tests::spinUntil([&] { return toggle->parentWidget() == main; }));
    }
}

// An upload that ends refreshes the space figures, and the folder it went to when that folder is
// the one shown.
TEST_F(DrivePageTest, AnEndedUploadRefreshesTheSpaceAndTheFolderItWentTo)
{
    const QString other = tree().addFolder(QStringLiteral("0"), QStringLiteral("Other"));
    open();
    // Counts the requests for the space figures made so far. The count only grows, so each check
    // compares it with a value taken just before the event.
    const auto spaceRequests = [this] {
        return int(requests(QStringLiteral("proapi"), QStringLiteral("/ios/2.0/user/count_space_nums")).size());
    };
    // Posts the notice of a completed upload for a made-up task. Nothing is transferred, so the
    // file has to be put into the tree first for a reload to find it.
    const auto ended = [this](const QString &name, const QString &folder) {
        const auto task = AFTransferTask::uploadTaskWithName(name, QStringLiteral("/tmp/") + name, folder, AFTransferTask::File);
        center.post(AFUploadManagerTaskCompletedNotification, nullptr, {{AFUploadManagerTaskKey, QVariant::fromValue(task)}});
    };

    int space = spaceRequests();
    tree().addFile(QStringLiteral("0"), QStringLiteral("uploaded.bin"), 5000);
    ended(QStringLiteral("uploaded.bin"), QStringLiteral("0"));
    // The transfer page's own retry comes two seconds later: this is the page's reload.
    ASSERT_TRUE(tests::spinUntil([&] { return rowOf(QStringLiteral("uploaded.bin")) >= 0; }, 1500ms));
    EXPECT_TRUE(tests::spinUntil([&] { return spaceRequests() > space; }));

    // The baseline is taken again, so the requests of the first upload do not count for the
    // second.
    space = spaceRequests();
    tree().addFile(other, QStringLiteral("elsewhere.bin"), 10);
    ended(QStringLiteral("elsewhere.bin"), other);
    EXPECT_TRUE(tests::spinUntil([&] { return spaceRequests() > space; })) << "the space changed all the same";
    // An upload into another folder must not move the page there; the root stays open.
    EXPECT_EQ(drive().currentCloudDirectoryID(), QStringLiteral("0"));
}

// Files an archive was extracted into show in the folder listed when it is their folder.
TEST_F(DrivePageTest, AnExtractionIntoTheShownFolderReloadsIt)
{
    const QString other = tree().addFolder(QStringLiteral("0"), QStringLiteral("Other"));
    open();
    // destinationPid is the folder the files went to, and the page compares it with the folder it
    // shows.
    const auto extracted = [this](const QString &folder) {
        center.post(AFCloudExtractDidAddFilesNotification, nullptr,
                    {{QStringLiteral("destinationPid"), folder}, {QStringLiteral("pickCode"), QStringLiteral("pcarchive")}});
    };
    tree().addFolder(other, QStringLiteral("unpacked elsewhere"));
    extracted(other);
    // Added to the shown folder without a notice of its own. If the notice for the other folder
    // caused a reload, this row would turn up during the wait and fail the check.
    tree().addFolder(QStringLiteral("0"), QStringLiteral("unpacked"));
    tests::spinFor(500ms);
    EXPECT_LT(rowOf(QStringLiteral("unpacked")), 0) << "another folder's extraction reloads nothing";
    // The same row appears now that the notice names the root, which shows that it was missing
    // before only for want of a reload.
    extracted(QStringLiteral("0"));
    EXPECT_TRUE(tests::spinUntil([&] { return rowOf(QStringLiteral("unpacked")) >= 0; }, 1500ms));
}

TEST_F(DrivePageTest, ToggleClickedTwiceWithinItsAnimation)
{
    open();
    QWidget *sidebar = find(QStringLiteral("fileSidebarView"));
    auto *toggle = find<platform::ui::Button>(QStringLiteral("customSidebarToggleButton"));
    // The handler is called directly, so the second call falls 30 ms after the first, while the
    // collapse is still running.
    drive().newSidebarToggleClicked(toggle);
    tests::spinFor(30ms);
    drive().newSidebarToggleClicked(toggle);
    // The collapsed flag follows the second call at once; the width only catches up with the
    // animation.
    EXPECT_FALSE(drive().isFileSidebarCollapsed());
    // Both conditions are needed: the sidebar can already measure 380 while the animation is still
    // held.
    ASSERT_TRUE(tests::spinUntil([&] { return sidebar->width() == 380 && !drive().drivePageState().sidebarAnimation; }));
    // Leaves time for a late ending of the interrupted collapse, which would hide the sidebar or
    // move the toggle to the main area.
    tests::spinFor(50ms);
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_EQ(toggle->parentWidget(), sidebar);
    EXPECT_TRUE(toggle->isVisible());
}

TEST_F(DrivePageTest, ShowFileHomePageAfterAnotherPage)
{
    // Five files make one page at a page size of 50 and three at a page size of 2, so the two
    // cases differ only in whether the paging bar is needed.
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Many"));
    for (int i = 0; i < 5; ++i)
        tree().addFile(folder, QStringLiteral("f%1.txt").arg(i), 10);
    open();
    // Looked up once and kept, because the bar is moved to another parent below.
    QWidget *pagination = find(QStringLiteral("paginationView"));
    const struct {
        const char *name;
        qint64 pageSize;
        bool paging;
    } cases[] = {{"one page", 50, false}, {"three pages", 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = listings();
        // The page size is changed through the notification, and the listing it causes is awaited
        // before the test moves on to the folder.
        center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), c.pageSize}});
        ASSERT_TRUE(tests::spinUntil([&] { return listings() > before && !drive().fileDataArray().isEmpty(); }));
        drive().navigateToCloudDirectory(folder);
        ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == folder && !drive().fileDataArray().isEmpty(); }));
        EXPECT_EQ(drive().totalPages() > 1, c.paging);

        // Another page takes the paging bar out as well.
        window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
        // QWidget::setParent also hides the widget, so the drive page has to restore both the
        // bar's parent and, when there are more pages, its visibility.
        pagination->setParent(window->window());
        EXPECT_FALSE(find(QStringLiteral("fileToolbarArea"))->isVisible());
        EXPECT_FALSE(find(QStringLiteral("fileBrowserArea"))->isVisible());
        // Taken just before the return, so the comparison at the end counts only listings that
        // showFileHomePage() would cause.
        const int listed = listings();
        drive().showFileHomePage();
        for (const char *name : {"fileToolbarArea", "fileBrowserArea", "breadcrumbArea", "fileTableView"})
            EXPECT_TRUE(find(QString::fromLatin1(name))->isVisible()) << name;
        EXPECT_FALSE(find(QStringLiteral("collectionScrollView"))->isVisible());
        EXPECT_EQ(pagination->parentWidget(), find(QStringLiteral("fileBrowserArea")));
        EXPECT_EQ(pagination->isVisible(), c.paging) << "put back hidden unless there are more pages";
        EXPECT_EQ(drive().currentCloudDirectoryID(), folder) << "the folder shown stays";
        // Gives a listing that was merely queued the time to go out before the count is compared.
        tests::spinFor(30ms);
        EXPECT_EQ(listings(), listed) << "nothing is loaded";
    }
}

TEST_F(DrivePageTest, AClickOnAToolbarOrPathBarButtonLeavesTheKeysOnTheList)
{
    open();
    QWidget *table = find(QStringLiteral("fileTableView"));
    table->window()->activateWindow();
    // A widget has keyboard focus only in an active window, so without this wait the hasFocus()
    // checks would fail for a reason unrelated to the buttons.
    ASSERT_TRUE(QTest::qWaitForWindowActive(table->window()));
    for (const char *name : {"refreshButton", "backButton", "forwardButton", "listViewButton"}) {
        SCOPED_TRACE(name);
        // Focus is given back before each click, so one button that takes it does not spoil the
        // cases after it.
        table->setFocus();
        ASSERT_TRUE(table->hasFocus());
        QTest::mouseClick(find(QString::fromLatin1(name)), Qt::LeftButton);
        EXPECT_TRUE(table->hasFocus()) << "the button took the keys from the list";
        // Lets the work started by the click run before the next button is tried.
        tests::spinFor(20ms);
    }
}

TEST_F(DrivePageTest, ViewModeButtons)
{
    open();
    auto *list = find<platform::ui::Button>(QStringLiteral("listViewButton"));
    auto *grid = find<platform::ui::Button>(QStringLiteral("gridViewButton"));
    QWidget *table = find(QStringLiteral("fileTableView"));
    QWidget *gridView = find(QStringLiteral("collectionScrollView"));
    // Listings asked for from here on (a reply to an earlier listing may still arrive).
    const int listingsBefore = listings();
    // The mode already shown: nothing changes.
    QTest::mouseClick(list, Qt::LeftButton);
    // Mode 0 is the list and mode 1 the grid.
    EXPECT_EQ(drive().currentViewMode(), 0);
    EXPECT_TRUE(table->isVisible());
    EXPECT_FALSE(gridView->isVisible());
    QTest::mouseClick(grid, Qt::LeftButton);
    EXPECT_EQ(drive().currentViewMode(), 1);
    EXPECT_FALSE(table->isVisible());
    EXPECT_TRUE(gridView->isVisible());
    // A second click on the active mode must not toggle back to the list.
    QTest::mouseClick(grid, Qt::LeftButton);
    EXPECT_EQ(drive().currentViewMode(), 1);
    QTest::mouseClick(list, Qt::LeftButton);
    EXPECT_EQ(drive().currentViewMode(), 0);
    EXPECT_TRUE(table->isVisible());
    EXPECT_FALSE(gridView->isVisible());
    // A listing might be started a little after the click, so the event loop runs briefly before
    // the count is compared.
    tests::spinFor(20ms);
    EXPECT_EQ(listings(), listingsBefore) << "switching the view loads nothing";
}

TEST_F(DrivePageTest, MoreMenuFollowsTheHiddenModeFlagAndHighlightsItsGroup)
{
    open();
    // The last entry offers the way out of the present state: "enter" while the flag is 0, "exit"
    // while it is 1.
    const struct {
        bool hidden;
        const char *entry;
    } cases[] = {{false, "进入隐藏模式"}, {true, "退出隐藏模式"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        AFDataCenter::sharedDataCenter()->setHiddenModeSetting(QStringLiteral("1"), c.hidden ? 1 : 0);
        // The menu is built anew after each change of the flag, and the test owns it. It is never
        // shown, only read.
        std::unique_ptr<QMenu> menu(drive().buildMoreMenu());
        QStringList titles;
        for (QAction *action : menu->actions())
            titles << action->text();
        EXPECT_EQ(titles, (QStringList{QStringLiteral("文件排重"), QStringLiteral("数据报告"), QStringLiteral("快捷入口管理"),
                                       QStringLiteral("高级功能"), QString::fromUtf8(c.entry)}));
        EXPECT_GE(menu->minimumWidth(), 180);
    }
    // The more button highlights its group; the filter button then takes the highlight.
    QWidget *more = find(QStringLiteral("moreButtonContainer"));
    QWidget *filter = find(QStringLiteral("filterButtonContainer"));
    drive().moreButtonClicked(find(QStringLiteral("moreButton")));
    // The highlight consists of two things on the group's layer, a corner radius of 4 and a
    // background that is not transparent. Both must be undone when another group takes it over.
    EXPECT_EQ(platform::ui::Layer::of(more)->cornerRadius(), 4);
    EXPECT_NE(platform::ui::Layer::of(more)->backgroundColor().alpha(), 0);
    QTest::mouseClick(find(QStringLiteral("filterButton")), Qt::LeftButton);
    EXPECT_EQ(platform::ui::Layer::of(more)->backgroundColor().alpha(), 0);
    EXPECT_EQ(platform::ui::Layer::of(more)->cornerRadius(), 0);
    EXPECT_EQ(platform::ui::Layer::of(filter)->cornerRadius(), 4);
    // The menu may already be gone by now, so it is closed only if the page still holds one.
    if (QMenu *menu = drive().drivePageState().moreMenu)
        menu->close();
}

// A more-menu item runs once the menu's click is over: the alert "进入隐藏模式" opens without a
// key, and the menu, which goes when it hides, is not deleted under its own click handling.
TEST_F(DrivePageTest, AMoreMenuItemRunsAfterTheMenusClickAndItsAlertEndsCleanly)
{
    open();
    drive().moreButtonClicked(find(QStringLiteral("moreButton")));
    // The menu is deleted after it hides; the QPointer shows when that happens.
    QPointer<QMenu> menu = drive().drivePageState().moreMenu;
    ASSERT_TRUE(menu);
    // The click below needs the action's geometry, which should be read from a menu that is on
    // screen.
    ASSERT_TRUE(tests::spinUntil([&] { return menu->isVisible(); }));
    QAction *hidden = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("进入隐藏模式"))
            hidden = action;
    ASSERT_TRUE(hidden);

    // Tells the timer whether the mouse click has returned. An alert that is seen while this is
    // still false was opened from inside the menu's click.
    bool clickReturned = false;
    int alertsDuringClick = 0;
    int alertsAnswered = 0;
    // A modal alert keeps its caller waiting, so the answer must come from the event loop. The
    // timer fires there every 5 ms, also in a loop that the alert runs itself.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // Until the alert is up there is nothing to answer, and the next tick looks again.
        QMessageBox *box = platform::ui::currentAlertDialog();
        if (!box)
            return;
        EXPECT_EQ(box->text(), QStringLiteral("信息提示"));
        alertsDuringClick += clickReturned ? 0 : 1;
        ++alertsAnswered;
        // Dismisses the alert, so the code that waits for it can go on.
        box->reject();
    });
    answer.start(5);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(hidden).center());
    clickReturned = true;
    // Exactly one alert is expected; a second one would take the count past 1.
    ASSERT_TRUE(tests::spinUntil([&] { return alertsAnswered == 1; }));
    EXPECT_EQ(alertsDuringClick, 0) << "the item ran inside the menu's click";
    EXPECT_TRUE(tests::spinUntil([&] { return menu.isNull(); })) << "the menu goes once hidden";
}

// "高级功能" makes a new advanced settings window each time; confirming a size takes the list back
// to page 1 at that size.
TEST_F(DrivePageTest, AdvancedFeaturesOpenANewWindowThatResizesThePages)
{
    // 35 files make two pages at 30 a page and one page at 50, so the change of size shows in
    // totalPages().
    for (int i = 0; i < 35; ++i)
        tree().addFile(QStringLiteral("0"), QStringLiteral("p%1.txt").arg(i), 10);
    // Set before open(), so the page starts out with 30 a page.
    AFDataCenter::sharedDataCenter()->setFilesPerPage(30);
    open();
    ASSERT_EQ(drive().filesPerPage(), 30);
    ASSERT_TRUE(tests::spinUntil([&] { return drive().totalPages() == 2; })) << drive().totalPages() << " "
                                                                              << drive().fileDataArray().size();
    drive().advancedFeatures(nullptr);
    // Held weakly, so the test can see the first controller go after the second one has taken its
    // place.
    QPointer<AFAdvancedSettingsWindowController> first = drive().drivePageState().advancedSettingsController;
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->selectedSegment(), 0);
    drive().advancedFeatures(nullptr);
    QPointer<AFAdvancedSettingsWindowController> second = drive().drivePageState().advancedSettingsController;
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    // The release need not happen within the call, so it is waited for.
    EXPECT_TRUE(tests::spinUntil([&] { return first.isNull(); })) << "the earlier controller is released";

    // The list is put on page 2 first; otherwise the return to page 1 would prove nothing.
    drive().goToPage(2);
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentPage() == 2; }));
    const int before = listings();
    // Segment 0 was selected at 30 a page; segment 1 stands for 50. The choice takes effect with
    // the confirm button.
    second->window()->findChild<QPushButton *>(QStringLiteral("segment1"))->click();
    second->window()->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    EXPECT_FALSE(second->window()->isVisible());
    ASSERT_TRUE(tests::spinUntil([&] { return listings() > before; }));
    EXPECT_EQ(drive().filesPerPage(), 50);
    EXPECT_EQ(drive().currentPage(), 1);
    EXPECT_TRUE(tests::spinUntil([&] { return drive().totalPages() == 1; }));
    // The new size is stored in the data center as well as used by the page.
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->filesPerPage(), 50);
}

TEST_F(DrivePageTest, CrumbsFollowTheFolderAndOpenTheirOwnLevel)
{
    // /Alpha/Bravo/Alpha/Charlie: the fourth crumb is the second Alpha.
    const QString a1 = tree().addFolder(QStringLiteral("0"), QStringLiteral("Alpha"));
    // Two levels share the name Alpha, so a crumb that found its folder by name alone could open
    // the wrong one.
    const QString b = tree().addFolder(a1, QStringLiteral("Bravo"));
    const QString a2 = tree().addFolder(b, QStringLiteral("Alpha"));
    const QString c = tree().addFolder(a2, QStringLiteral("Charlie"));
    tree().addFile(c, QStringLiteral("c.txt"), 10);
    tree().addFile(a2, QStringLiteral("a2.txt"), 10);
    open();
    QWidget *container = find(QStringLiteral("pathContainerView"));
    // The crumbs wait for the bar's first width, which a loaded machine can give late.
    ASSERT_TRUE(tests::spinUntil([&] { return !crumbs(container).isEmpty(); }));
    // At the root there is a single crumb, whose path is "/".
    EXPECT_EQ(crumbs(container), (QList<QPair<QString, QString>>{{QStringLiteral("根目录"), QStringLiteral("/")}}));

    drive().navigateToCloudDirectory(c);
    ASSERT_TRUE(tests::spinUntil([&] { return crumbs(container).size() == 5; }));
    // The tooltips carry the full path of each level, which is what tells the two Alphas apart.
    EXPECT_EQ(crumbs(container), (QList<QPair<QString, QString>>{{QStringLiteral("根目录"), QStringLiteral("/")},
                                                                  {QStringLiteral("Alpha"), QStringLiteral("/Alpha")},
                                                                  {QStringLiteral("Bravo"), QStringLiteral("/Alpha/Bravo")},
                                                                  {QStringLiteral("Alpha"), QStringLiteral("/Alpha/Bravo/Alpha")},
                                                                  {QStringLiteral("Charlie"), QStringLiteral("/Alpha/Bravo/Alpha/Charlie")}}));
    // Separators stand only between crumbs: four for five.
    EXPECT_EQ(container->findChildren<QLabel *>(QStringLiteral("pathSeparator")).size(), 4);
    snapshot(QStringLiteral("drivepage-crumbs"));

    // The current folder's crumb does nothing; the second Alpha opens the second Alpha.
    // The bar may be drawn again between two clicks (a late refit), so each click finds its crumb anew.
    const auto crumbButton = [&](int index) {
        // Index 0 is the root. The index must be in range, so the test waits for the expected
        // number of crumbs before using this.
        QList<QPushButton *> buttons = container->findChildren<QPushButton *>(QStringLiteral("pathButton"));
        std::sort(buttons.begin(), buttons.end(), [](QWidget *l, QWidget *r) { return l->x() < r->x(); });
        return buttons.at(index);
    };
    // The current folder's crumb is recognised as inert by the count of listings, which must not
    // grow.
    const int before = listings();
    crumbButton(4)->click();
    tests::spinFor(30ms);
    EXPECT_EQ(listings(), before);
    crumbButton(3)->click();
    // The folder's id is compared, not its name, because both Alphas would match by name.
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == a2 && crumbs(container).size() == 4; }));
    EXPECT_EQ(crumbs(container).last(), (QPair<QString, QString>{QStringLiteral("Alpha"), QStringLiteral("/Alpha/Bravo/Alpha")}));

    // A narrow window: the middle levels become "..." crumbs that still open their own level.
    drive().navigateToCloudDirectory(c);
    ASSERT_TRUE(tests::spinUntil([&] { return crumbs(container).size() == 5; }));
    // Just wide enough for the root, three "..." crumbs and the last name. The 20 is added for the
    // first four crumbs but not for the last one, and ceil() keeps a lost fraction from making the
    // bar too narrow.
    container->resize(int(std::ceil(AFDrivePage::estimateWidthForText(QStringLiteral("根目录")) + 20
                                    + 3 * (AFDrivePage::estimateWidthForText(QStringLiteral("...")) + 20)
                                    + AFDrivePage::estimateWidthForText(QStringLiteral("Charlie")))),
                      container->height());
    drive().updatePathLabel();
    // Only the titles are shortened; the paths stay whole, and the root and the current folder
    // keep their names.
    EXPECT_EQ(crumbs(container), (QList<QPair<QString, QString>>{{QStringLiteral("根目录"), QStringLiteral("/")},
                                                                  {QStringLiteral("..."), QStringLiteral("/Alpha")},
                                                                  {QStringLiteral("..."), QStringLiteral("/Alpha/Bravo")},
                                                                  {QStringLiteral("..."), QStringLiteral("/Alpha/Bravo/Alpha")},
                                                                  {QStringLiteral("Charlie"), QStringLiteral("/Alpha/Bravo/Alpha/Charlie")}}));
}

TEST_F(DrivePageTest, CrumbsRefitAfterAResizeAndWaitForAWidth)
{
    // The names are long enough that the crumbs fit in the window's first size but not in one 700
    // wide.
    const QString a = tree().addFolder(QStringLiteral("0"), QStringLiteral("Alpha Project Files"));
    const QString b = tree().addFolder(a, QStringLiteral("Bravo Quarterly Reports"));
    const QString c = tree().addFolder(b, QStringLiteral("Charlie"));
    tree().addFile(c, QStringLiteral("c.txt"), 10);
    open();
    QWidget *container = find(QStringLiteral("pathContainerView"));
    // True when both middle levels are drawn as "..." and not by name. The size is checked first,
    // so at(1) and at(2) are in range while the bar is being redrawn.
    const auto middleShown = [&] {
        const auto shown = crumbs(container);
        return shown.size() == 4 && shown.at(1).first == QLatin1String("...") && shown.at(2).first == QLatin1String("...");
    };
    drive().navigateToCloudDirectory(c);
    // The full names have to show first, or the shortening below could not be put down to the
    // resize.
    ASSERT_TRUE(tests::spinUntil([&] { return crumbs(container).size() == 4 && !middleShown(); }));
    // A narrow window: the crumbs are fitted again to the new width a moment later.
    window->window()->resize(700, 750);
    ASSERT_TRUE(tests::spinUntil(middleShown)) << container->width();
    tests::spinFor(50ms);
    snapshot(QStringLiteral("drivepage-crumbs-narrow"));
    EXPECT_EQ(crumbs(container).at(1).second, QStringLiteral("/Alpha Project Files"));
    // Widening the window must bring the names back, so the fit starts from the real names and not
    // from the shortened titles.
    window->window()->resize(1200, 750);
    ASSERT_TRUE(tests::spinUntil([&] { return crumbs(container).size() == 4 && !middleShown(); }));

    // A bar without width draws nothing and tries again until it has one.
    const QSize size = container->size();
    // The container is resized directly, and its height is kept, so only the width is missing.
    container->resize(0, size.height());
    drive().navigateToPath(QStringLiteral("/Alpha/Bravo"));
    EXPECT_TRUE(crumbs(container).isEmpty());
    // Several tries can pass in this time, and none of them may draw anything while the width is
    // 0.
    tests::spinFor(150ms);
    EXPECT_TRUE(crumbs(container).isEmpty());
    container->resize(size);
    // The path /Alpha/Bravo gives three crumbs with the root. Nobody asks for a redraw here; the
    // page's own retry has to bring them.
    ASSERT_TRUE(tests::spinUntil([&] { return crumbs(container).size() == 3; }));
    EXPECT_EQ(drive().currentPath(), QStringLiteral("/Alpha/Bravo"));
}

TEST_F(DrivePageTest, StorageCardClickShowsTheRootFromAnyPage)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Docs"));
    tree().addFile(folder, QStringLiteral("d.txt"), 10);
    open();
    drive().navigateToCloudDirectory(folder);
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == folder && !drive().fileDataArray().isEmpty(); }));
    // Both modes are switched on by hand, so the click on the card has something to clear.
    drive().browserState().isFilterMode = true;
    drive().browserState().isSearchMode = true;
    window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("回收站"));
    auto *card = find<AFAllFilesHeaderView>(QStringLiteral("allFilesHeaderView"));
    EXPECT_FALSE(card->isSelected());
    // Taken after the other page is shown, so the wait below needs a listing that the click
    // caused.
    const int before = listings();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 30, 12));
    // Three conditions together: a new listing was asked for, the root is the current folder, and
    // its rows have arrived. The folder opened earlier also had rows, so rows alone would prove
    // nothing.
    ASSERT_TRUE(tests::spinUntil([&] { return listings() > before && drive().currentCloudDirectoryID() == QLatin1String("0")
                                             && !drive().fileDataArray().isEmpty(); }));
    EXPECT_TRUE(card->isSelected());
    EXPECT_FALSE(drive().browserState().isFilterMode);
    EXPECT_FALSE(drive().browserState().isSearchMode);
    EXPECT_EQ(drive().currentPage(), 1);
    EXPECT_TRUE(find(QStringLiteral("fileBrowserArea"))->isVisible());
    // The request itself is checked too: cid 0 is the root, and offset 0 means the listing starts
    // at its first entry.
    const auto last = requests(QStringLiteral("webapi"), QStringLiteral("/files")).last();
    EXPECT_EQ(last.queryValue(QStringLiteral("cid")), QStringLiteral("0"));
    EXPECT_EQ(last.queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    // A common function gives the card its plain look again.
    window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("最近上传"));
    EXPECT_FALSE(card->isSelected());
}

} // namespace
