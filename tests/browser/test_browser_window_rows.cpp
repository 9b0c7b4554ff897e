// The drive browser's rows against the stand-in service: file-state announcements in the list and
// the grid, the registered view context, hidden files, the labels and star of the name cells and
// the columns' fit.
#include "tests/browser/browser_window_fixture.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveListCells.h"
#include "browser/AFFileCollectionViewItem.h"
#include "app/AFDataCenter.h"
#include "fileactions/AFDetailPanelState.h"
#include "fileactions/AFDriveFileActions.h"
#include "files/AFFileStateManager.h"
#include "tests/browser/drive_features_support.h"
#include "tests/support/qstring_printer.h"
#include "ui/AFContextMenuCollectionView.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>

using namespace browserwindowtest;

namespace {

// The test visits folderA and then the root to get two view context IDs, then changes the star in
// the shared state cache without telling the page. The row may take that change only when an
// announcement with file IDs, the page's current context and another source arrives. Each rejected
// form is posted first, while the row is still unstarred, so a wrongly accepted one shows at once.
TEST_F(BrowserWindowTest, FileStateAnnouncementsUpdateOnlyTheirRows)
{
    drivetest::SourceArtwork artwork; // the grid's marks are drawn from it
    open();
    int sent = 0;
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA));
    const QString older = window->page<AFDrivePage>().getViewContextID();
    // The number of list requests is taken before going back to the root, so the wait below can
    // tell the new listing from those already sent.
    sent = listRequests();
    window->page<AFDrivePage>().navigateToCloudDirectory(QStringLiteral("0"));
    ASSERT_TRUE(waitForRows(QStringLiteral("0"), sent));
    const QString current = window->page<AFDrivePage>().getViewContextID();
    // If both visits shared one ID, the "older context ID" case below would equal the accepted
    // announcement and prove nothing.
    ASSERT_NE(older, current);

    const qint64 row = rowOf(QStringLiteral("root.txt"));
    // This is a node of its own for the same file ID, not the one in the page's row. Caching it
    // leaves the row as it was until the page handles an announcement.
    auto cached = AFFileNode::create(rootFile, QStringLiteral("0"), QStringLiteral("root.txt"));
    cached->setIsStarred(true);
    AFFileStateManager::sharedManager()->cacheFileState(cached);
    // The row record is read again on each call, since an update may replace the map. The row
    // number is fixed above, so the order of the rows must not change during the test.
    auto starred = [&] { return window->page<AFDrivePage>().fileDataArray().at(row).toMap().value(QStringLiteral("starred")).toBool(); };
    // Every entry but "no IDs" names the starred file, so only its context or source can keep the
    // row from changing. In "own source" the context is right, but the page itself is named as the
    // sender.
    const struct {
        const char *what;
        QVariantMap info;
    } ignored[] = {
        {"own source", {{QStringLiteral("fileIDs"), QVariantList{rootFile}}, {QStringLiteral("contextID"), current}, {QStringLiteral("sourceContextID"), current}}},
        {"other context", {{QStringLiteral("fileIDs"), QVariantList{rootFile}}, {QStringLiteral("contextID"), QStringLiteral("labels")}}},
        {"no IDs", {{QStringLiteral("fileIDs"), QVariantList()}}},
        {"older context ID", {{QStringLiteral("fileIDs"), QVariantList{rootFile}}, {QStringLiteral("contextID"), older}}},
    };
    for (const auto &c : ignored) {
        SCOPED_TRACE(c.what);
        center.post(QStringLiteral("AFFileStateDidUpdateNotification"), nullptr, c.info);
        // A change that must not happen cannot be waited for, so the event loop gets a short fixed
        // time to deliver it before the check.
        tests::spinFor(20ms);
        EXPECT_FALSE(starred());
    }
    // This differs from the "own source" case only in the source: the same context, but announced
    // by another window.
    center.post(QStringLiteral("AFFileStateDidUpdateNotification"), nullptr,
                            {{QStringLiteral("fileIDs"), QVariantList{rootFile}}, {QStringLiteral("contextID"), current},
                             {QStringLiteral("sourceContextID"), QStringLiteral("labelWindow")}});
    ASSERT_TRUE(tests::spinUntil([&] { return starred(); }));
    // The star has to reach both the row's map and the file node held in the row, as the two are
    // read separately.
    EXPECT_TRUE(AFDriveRowRecord::fileNode(window->page<AFDrivePage>().fileDataArray().at(row))->isStarred());
    const auto *cell = dynamic_cast<const AFDriveNameCell *>(table()->cell(row, QStringLiteral("name")));
    ASSERT_TRUE(cell) << "the row's name cell is drawn";
    EXPECT_EQ(cell->badges, QList<AFDriveNameCell::Badge>{AFDriveNameCell::Badge::Star}) << "the star badge is drawn";
    for (qint64 other = 0; other < window->page<AFDrivePage>().fileDataArray().size(); ++other) {
        if (other != row) {
            EXPECT_FALSE(window->page<AFDrivePage>().fileDataArray().at(other).toMap().value(QStringLiteral("starred")).toBool());
        }
    }

    // In grid mode the item's marks follow the change too, and the grid's selection stays.
    AFDrivePage &drive = window->page<AFDrivePage>();
    // Mode 1 is the grid. It shows the same rows as the list, so the row number found above also
    // serves as the grid's model index.
    drive.viewModeChanged(1);
    AFContextMenuCollectionView *grid = drive.driveFeatures().fileCollectionView;
    ASSERT_TRUE(grid);
    // Collects the mark names of the item's labels that are not hidden. isHidden() looks at the
    // label's own state, so a label still counts when a parent is not on screen. An index without
    // an item widget gives an empty list too.
    const auto marks = [&] {
        QStringList out;
        auto *item = qobject_cast<AFFileCollectionViewItem *>(grid->indexWidget(grid->model()->index(int(row), 0)));
        if (item)
            for (const QLabel *mark : item->findChildren<QLabel *>())
                if (!mark->isHidden() && mark->property("mark").isValid())
                    out << mark->property("mark").toString();
        return out;
    };
    ASSERT_EQ(marks(), QStringList{QStringLiteral("star_filled")});
    // Picks a row other than the changed one: with root.txt in row 0 it takes row 1, otherwise row
    // 0. The selection check at the end then covers an item the update does not touch.
    const qint64 selected = row == 0 ? 1 : 0;
    grid->selectionModel()->select(grid->model()->index(int(selected), 0), QItemSelectionModel::ClearAndSelect);
    // The cache must hold the new state before the announcement is posted, because the
    // announcement carries only IDs and contexts, not the star itself.
    cached->setIsStarred(false);
    AFFileStateManager::sharedManager()->cacheFileState(cached);
    center.post(QStringLiteral("AFFileStateDidUpdateNotification"), nullptr,
                {{QStringLiteral("fileIDs"), QVariantList{rootFile}}, {QStringLiteral("contextID"), current},
                 {QStringLiteral("sourceContextID"), QStringLiteral("labelWindow")}});
    ASSERT_TRUE(tests::spinUntil([&] { return !starred(); }));
    EXPECT_TRUE(marks().isEmpty()) << marks().join(u',').toStdString();
    EXPECT_EQ(drive.collectionSelection(), QList<qint64>{selected});
}

TEST_F(BrowserWindowTest, AGridLoadSelectsItsFirstItem)
{
    open();
    AFDrivePage &drive = window->page<AFDrivePage>();
    drive.viewModeChanged(1);
    ASSERT_TRUE(drive.driveFeatures().fileCollectionView);
    // Taken after the switch to the grid and before the navigation, so the wait is tied to the
    // folder's own listing.
    const int sent = listRequests();
    drive.navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA, sent));
    // The selection may follow the rows a little later, so it is polled instead of being read as
    // soon as the rows are there.
    ASSERT_TRUE(tests::spinUntil([&] { return !drive.collectionSelection().isEmpty(); }));
    EXPECT_EQ(drive.collectionSelection(), QList<qint64>{0});
}

// The context registered at opening stays the registered one while navigation gives the page a new
// current ID. Destroying the window must therefore remove the ID it registered, not the one it
// shows last.
TEST_F(BrowserWindowTest, UnregisterRemovesTheRegisteredContext)
{
    open();
    // A copy of the string is needed, as it is looked up again after the window and its state are
    // gone.
    const QString registered = window->page<AFDrivePage>().browserState().registeredViewContextID;
    ASSERT_TRUE(registered.startsWith(QStringLiteral("mainWindow_root_")));
    ASSERT_TRUE(AFFileStateManager::sharedManager()->viewContext(registered));
    window->page<AFDrivePage>().navigateToCloudDirectory(folderA);
    ASSERT_TRUE(waitForRows(folderA));
    EXPECT_NE(window->page<AFDrivePage>().getViewContextID(), registered);
    window.reset();
    EXPECT_FALSE(AFFileStateManager::sharedManager()->viewContext(registered));
}

TEST_F(BrowserWindowTest, HiddenFilesAreFadedInHiddenModeAndTheSeededFolderPages)
{
    // The file and the hidden mode are both set before the window opens, so the first listing
    // already works with them.
    tree().addFile(QStringLiteral("0"), QStringLiteral("secret.txt"), 1, QString(), true);
    AFDataCenter::sharedDataCenter()->setHiddenModeSetting(QString(), 1);
    open();
    const qint64 row = rowOf(QStringLiteral("secret.txt"));
    ASSERT_GE(row, 0);
    const auto *cell = dynamic_cast<const AFDriveNameCell *>(table()->cell(row, QStringLiteral("name")));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->iconFaded);
    // An ordinary file in the same listing shows that the fading belongs to the hidden row and not
    // to the whole mode.
    const auto *plain = dynamic_cast<const AFDriveNameCell *>(table()->cell(rowOf(QStringLiteral("root.txt")), QStringLiteral("name")));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->iconFaded);

    const QString big = tree().seedLargeFolder(QStringLiteral("0"), QStringLiteral("big"), 2500);
    // With 1000 files per page the 2500 entries make three pages of 1000, 1000 and 500.
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), 1000}});
    window->page<AFDrivePage>().navigateToCloudDirectory(big);
    ASSERT_TRUE(tests::spinUntil([&] { return window->page<AFDrivePage>().fileDataArray().size() == 1000; }));
    EXPECT_EQ(window->page<AFDrivePage>().totalFileCount(), 2500);
    EXPECT_EQ(window->page<AFDrivePage>().totalPages(), 3);
    // Five columns times 20 rows allow fewer than 100 live cells, while a cell for each of the
    // 1000 loaded rows would make 5000.
    EXPECT_LT(table()->liveCellViewCount(), 5 * 20) << "cells for the rows in sight only";
    // The setting belongs to the shared data center, which outlives this window, so it is put back
    // for the tests that follow.
    AFDataCenter::sharedDataCenter()->setHiddenModeSetting(QString(), 0);
}

TEST_F(BrowserWindowTest, NameCellsShowTheListingsLabelsAndStarAndTheColumnsFitTheWindow)
{
    // The labels and the star are set on the service before the window opens, so the cell gets
    // them from the listing and not from a later announcement.
    tree().update(rootFile, [](standin::RemoteEntry &e) {
        e.labels = {QStringLiteral("工作"), QStringLiteral("家庭")};
        e.starred = true;
    });
    open();
    const qint64 row = rowOf(QStringLiteral("root.txt"));
    ASSERT_GE(row, 0);
    const auto *cell = dynamic_cast<const AFDriveNameCell *>(table()->cell(row, QStringLiteral("name")));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->name, QStringLiteral("root.txt"));
    ASSERT_EQ(cell->labels.size(), 2);
    EXPECT_EQ(cell->labels.at(0).name, QStringLiteral("工作"));
    EXPECT_EQ(cell->labels.at(1).name, QStringLiteral("家庭"));
    EXPECT_EQ(cell->badges, QList<AFDriveNameCell::Badge>{AFDriveNameCell::Badge::Star});
    const auto *plain = dynamic_cast<const AFDriveNameCell *>(table()->cell(rowOf(QStringLiteral("photo.jpg")), QStringLiteral("name")));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->labels.isEmpty());
    EXPECT_TRUE(plain->badges.isEmpty());
    const auto *size = dynamic_cast<const AFDriveTextCell *>(table()->cell(row, QStringLiteral("size")));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->text, QStringLiteral("2.00 KB"));

    // At the default width with the detail panel closed the columns fit: no horizontal scrolling,
    // the name column takes the rest. (With the panel open the list may scroll sideways instead.)
    window->page<AFDriveFileActions>().collapseDetailPanel();
    ASSERT_TRUE(tests::spinUntil([&] { return !window->page<AFDriveFileActions>().detailPanelState().animation; }));
    // The end of the animation does not mean the table has been laid out at its new width, so the
    // event loop runs a little longer before the widths are read.
    tests::spinFor(30ms);
    EXPECT_FALSE(table()->horizontalScrollBar()->isVisible());
    const int columns = table()->columnWidth(0) + table()->columnWidth(1) + table()->columnWidth(2) +
                        table()->columnWidth(3) + table()->columnWidth(4);
    // The sum covers all five columns. Columns 0 and 4 have the fixed widths checked below, so the
    // name column has to give way for the sum to fit.
    EXPECT_LE(columns, table()->viewport()->width());
    EXPECT_EQ(table()->columnWidth(0), 30);
    EXPECT_EQ(table()->columnWidth(4), 150);
    // A picture for a person to compare with the design, when HALVERN_SCREENSHOT_DIR names a folder.
    if (const QByteArray folder = qgetenv("HALVERN_SCREENSHOT_DIR"); !folder.isEmpty()) {
        // Gives pending painting time to finish before the window is grabbed. A folder that cannot
        // be written makes save() return false and fails the test.
        tests::spinFor(200ms);
        EXPECT_TRUE(window->window()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/drive-list.png")));
    }
}

} // namespace
