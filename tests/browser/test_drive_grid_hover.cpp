// The drive grid and its items, and hover over list and grid, in a window offscreen.
#include "tests/browser/drive_features_support.h"
#include "browser/AFDriveGrid.h"
#include "tests/browser/drive_page_fixture.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFFileCollectionViewItem.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"
#include "tests/support/qstring_printer.h"
#include "ui/AFContextMenuCollectionView.h"
#include "platform/ui/tracking.h"
#include "ui/AFFloatingMenuButton.h"
#include "ui/AFFloatingMenuView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

namespace {

using drivetest::DrivePageTest;
using drivetest::ManualClock;
using namespace std::chrono_literals;

// ---- the item on its own ----

struct ItemEvents : AFFileCollectionViewItemDelegate {
    int singles = 0, doubles = 0;
    // Keeps every report in order, as state and item index, so a test can see a missing, doubled
    // or swapped one.
    QList<QPair<bool, qint64>> checks;
    void fileCollectionViewItemDidSingleClick(AFFileCollectionViewItem *, const AFFileNodePtr &) override { ++singles; }
    void fileCollectionViewItemDidDoubleClick(AFFileCollectionViewItem *, const AFFileNodePtr &) override { ++doubles; }
    void fileCollectionViewItemCheckboxDidChange(AFFileCollectionViewItem *, bool checked, qint64 index) override
    {
        checks.append({checked, index});
    }
};

// Delivers the event at once and straight to the widget, without going through the window's hit
// testing. In Qt the held buttons describe the state after the event, so a release names the left
// button but lists none as still down.
void send(QWidget *widget, QEvent::Type type, QPoint at)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Press and release follow each other with no real time between them, so any delay after a click
// is the one the test sets on its clock.
void click(QWidget *widget, QPoint at)
{
    send(widget, QEvent::MouseButtonPress, at);
    send(widget, QEvent::MouseButtonRelease, at);
}

// Qt reports a double click as press, release, double click, release. This is the second half only
// and has to follow a click() on the same widget.
void secondClickOfDouble(QWidget *widget, QPoint at)
{
    send(widget, QEvent::MouseButtonDblClick, at);
    send(widget, QEvent::MouseButtonRelease, at);
}

// The extension is whatever follows the last dot. A name without a dot gives the whole name as
// extension, as with the folder names below. Tests that put a second file into one item pass
// another ID to keep the two apart.
AFFileNodePtr fileNamed(const QString &name, const QString &id = QStringLiteral("f1"))
{
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(id);
    node->setFileName(name);
    node->setFileExtension(name.section(QLatin1Char('.'), -1));
    return node;
}

// An opening by single click has to wait 0.3 s, because a second click may still turn it into a
// double click. The cases place that second click before and after the limit and count what
// reaches the delegate.
TEST(FileCollectionViewItem, ClicksOnAVirtualClock)
{
    // The centre of a 130 by 150 item, well away from the checkbox in its upper left corner.
    const QPoint middle(65, 75);
    const struct {
        const char *what;
        std::function<void(AFFileCollectionViewItem &, ManualClock &)> act;
        int singles, doubles;
    } cases[] = {
        {"a single click opens after 0.3 s",
         [&](AFFileCollectionViewItem &item, ManualClock &clock) {
             click(&item, middle);
             clock.advance(0.29);
             // At 0.29 s the opening is still waiting. The remaining 0.01 s brings the clock to
             // the limit and fires it.
             EXPECT_EQ(clock.pendingCount(), 1);
             clock.advance(0.01);
         },
         1, 0},
        {"a fast double click opens once",
         [&](AFFileCollectionViewItem &item, ManualClock &clock) {
             // The double click comes at 0.2 s, while the single one is pending, and cancels it.
             // The extra second that follows would expose a timer left running.
             click(&item, middle);
             clock.advance(0.2);
             secondClickOfDouble(&item, middle);
             clock.advance(1);
         },
         0, 1},
        {"a slow double click gives both events",
         [&](AFFileCollectionViewItem &item, ManualClock &clock) {
             // At 0.35 s the single click has already been reported, so nothing is left to cancel
             // and the double click is reported as well.
             click(&item, middle);
             clock.advance(0.35);
             secondClickOfDouble(&item, middle);
             clock.advance(1);
         },
         1, 1},
        {"a click in the checkbox never opens",
         [&](AFFileCollectionViewItem &item, ManualClock &clock) {
             QTest::mouseClick(item.findChild<QCheckBox *>(QStringLiteral("checkboxButton")), Qt::LeftButton);
             // The same rule on the second path: the handler is called directly with a point
             // inside the checkbox, whose area runs from (5, 7) over 18 by 18, and must refuse to
             // start the wait.
             item.handleSingleClick(QPoint(10, 12));
             clock.advance(1);
         },
         0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The clock and the delegate are declared before the item that points to them, so they are
        // destroyed after it. Each case starts with fresh ones and its counts begin at zero.
        ManualClock clock;
        ItemEvents events;
        AFFileCollectionViewItem item(nullptr, &clock);
        item.setDelegate(&events);
        item.updateWithFileNode(fileNamed(QStringLiteral("a.txt")));
        c.act(item, clock);
        EXPECT_EQ(events.singles, c.singles);
        EXPECT_EQ(events.doubles, c.doubles);
    }
}

TEST(FileCollectionViewItem, CheckboxReportsItsStateAndIndex)
{
    ItemEvents events;
    AFFileCollectionViewItem item;
    item.setDelegate(&events);
    item.setItemIndex(4);
    auto *box = item.findChild<QCheckBox *>(QStringLiteral("checkboxButton"));
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(box, Qt::LeftButton);
    item.updateCheckboxState(true); // from the grid: no event
    // Two events for two clicks: the later updateCheckboxState call changed the box, but added
    // none. If it did report, the grid would answer its own update of the boxes with another
    // change of the selection.
    EXPECT_EQ(events.checks, (QList<QPair<bool, qint64>>{{true, 4}, {false, 4}}));
    EXPECT_TRUE(box->isChecked());
    // The vertical position is counted from the bottom: a height of 150 less 125 less the box's
    // own 18 puts its top at 7.
    EXPECT_EQ(box->geometry(), QRect(5, 150 - 125 - 18, 18, 18));
}

TEST(FileCollectionViewItem, ContentMarksAndSelectionLook)
{
    const drivetest::SourceArtwork artwork;
    AFFileCollectionViewItem item;
    auto node = fileNamed(QStringLiteral("报告.docx"));
    // The date label shows month, day, hour and minute with leading zeros and drops the year, so
    // single-digit values are chosen here to make the padding visible.
    node->setModifyTime(QDateTime(QDate(2026, 3, 7), QTime(9, 5)));
    node->setLabelNames(QVariantList{QStringLiteral("红")});
    node->setHasRemarks(true);
    node->setIsStarred(true);
    auto info = std::make_shared<AFFileInfo>();
    // The pin is read from the attached file info, unlike the other three marks, which are set on
    // the node itself.
    info->setIsTop(true);
    node->setFileInfo(info);
    item.updateWithFileNode(node);
    EXPECT_EQ(item.findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text(), QStringLiteral("报告.docx"));
    EXPECT_EQ(item.findChild<QLabel *>(QStringLiteral("dateLabel"))->text(), QStringLiteral("03-07 09:05"));
    // Right to left: label, remark, star, pin.
    QList<QPair<int, QString>> marks;
    // The item is never shown in this test, so isVisible() would be false for every child.
    // isHidden() asks only whether the mark itself was hidden, which is what tells used marks from
    // unused ones.
    for (QLabel *mark : item.findChild<QWidget *>(QStringLiteral("statusIconsContainer"))->findChildren<QLabel *>())
        if (!mark->isHidden())
            marks.append({mark->x(), mark->property("mark").toString()});
    // findChildren() promises nothing about positions, so the marks are sorted from right to left
    // before comparing. Neighbours are 16 apart: 46, 30, 14, -2.
    std::sort(marks.begin(), marks.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    EXPECT_EQ(marks, (QList<QPair<int, QString>>{{46, "label"}, {30, "remark"}, {14, "star_filled"}, {-2, "top"}}));
    // A reused item shows only the new file's marks.
    item.updateWithFileNode(fileNamed(QStringLiteral("b.txt"), QStringLiteral("f2")));
    // Every mark set for the first file must go, not just be covered. An item that is reused would
    // otherwise show the star or the pin of another file.
    for (QLabel *mark : item.findChild<QWidget *>(QStringLiteral("statusIconsContainer"))->findChildren<QLabel *>())
        EXPECT_TRUE(mark->isHidden());
    EXPECT_EQ(item.findChild<QLabel *>(QStringLiteral("dateLabel"))->text(), QString());
    EXPECT_TRUE(item.findChild<QWidget *>(QStringLiteral("selectedOverlay"))->isHidden());
    item.setSelected(true);
    EXPECT_FALSE(item.findChild<QWidget *>(QStringLiteral("selectedOverlay"))->isHidden());
}

TEST(FileCollectionViewItem, FolderIcons)
{
    const drivetest::SourceArtwork artwork;
    // The flags have a rank: a hidden folder gets its own icon, but with fvs at 1 the third icon
    // wins although the folder is still marked as hidden.
    const struct {
        bool hidden;
        qint64 fvs;
        const char *icon;
    } cases[] = {{false, 0, "folder"}, {true, 0, "folder_invisible"}, {true, 1, "folder_gongxiang"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.icon);
        AFFileCollectionViewItem item;
        auto folder = fileNamed(QStringLiteral("资料"));
        folder->setIsDirectory(true);
        folder->setIsHidden(c.hidden);
        folder->setFvs(c.fvs);
        item.updateWithFileNode(folder);
        const QString shown = item.findChild<QWidget *>(QStringLiteral("iconImageView"))->property("iconName").toString();
        EXPECT_EQ(shown, QString::fromLatin1(c.icon));
    }
}

// ---- the grid in the window ----

class DriveGridTest : public DrivePageTest {
protected:
    // Fills the tree, opens the window and waits until the rows have arrived. The extra 1 is the
    // folder added here, and `others` counts entries a test put into the tree beforehand: without
    // it the expected total would be missed and the wait would fail. An ASSERT in a helper ends
    // only the helper, not the calling test.
    void openWithFiles(int files = 6, int others = 0)
    {
        for (int i = 0; i < files; ++i)
            ids << tree().addFile(QStringLiteral("0"), QStringLiteral("file-%1.txt").arg(i), 100 + i);
        folderID = tree().addFolder(QStringLiteral("0"), QStringLiteral("文件夹A"));
        open();
        ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == files + others + 1; }));
        // The clock is put in place before the reload, since an item is handed its timer source
        // when it is built. From here on waits for clicks and hover pass only when a test advances
        // the clock.
        drive().driveFeatures().timerSource = &clock;
        drive().grid().reloadFileCollectionView();
    }
    AFContextMenuCollectionView *grid() { return drive().driveFeatures().fileCollectionView; }
    // Looks the widget up by row at each call, so a test doesn't hold on to an item across a
    // reload. The cast gives null when the row has no item.
    AFFileCollectionViewItem *item(int row)
    {
        return qobject_cast<AFFileCollectionViewItem *>(grid()->indexWidget(grid()->model()->index(row, 0)));
    }
    // Reads the boxes themselves and not the selection model, so comparing it with
    // collectionSelection() shows whether the two agree. Rows come out in ascending order.
    QList<qint64> checkedItems()
    {
        QList<qint64> out;
        for (int row = 0; row < grid()->model()->rowCount(); ++row)
            if (item(row)->findChild<QCheckBox *>(QStringLiteral("checkboxButton"))->isChecked())
                out << row;
        return out;
    }
    // Calls menuForEvent() itself with an event at the item's centre, so the tests can look at the
    // selection and the menu right after the call. visualRect() is in viewport coordinates, hence
    // the viewport for the global point.
    void rightClick(int row)
    {
        const QPoint at = grid()->visualRect(grid()->model()->index(row, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid()->viewport()->mapToGlobal(at));
        grid()->menuForEvent(event);
    }

    drivetest::SourceArtwork artwork;
    // Virtual time, shared by the clicks on items and the wait before the hover bar.
    ManualClock clock;
    QStringList ids;
    QString folderID;
};

TEST_F(DriveGridTest, ItemsShowTheRowsAndCheckboxesMirrorTheSelection)
{
    openWithFiles();
    // Mode 1 is the grid and mode 0 the list. The short spin lets the layout settle before sizes
    // and positions are read.
    drive().viewModeChanged(1);
    tests::spinFor(20ms);
    ASSERT_TRUE(grid());
    EXPECT_TRUE(grid()->isVisible());
    const QVariantList rows = drive().fileDataArray();
    ASSERT_EQ(grid()->model()->rowCount(), rows.size());
    for (int row = 0; row < rows.size(); ++row)
        EXPECT_EQ(item(row)->findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text(), AFDriveRowRecord::rowName(rows.at(row)));
    EXPECT_EQ(item(0)->size(), QSize(130, 150));
    EXPECT_EQ(grid()->visualRect(grid()->model()->index(0, 0)).topLeft(), QPoint(10, 10));
    // The margin of 10, an item of 130 and a gap of 10 put the second column at 150.
    EXPECT_EQ(grid()->visualRect(grid()->model()->index(1, 0)).left(), 150);

    // A press selects the item alone; Shift adds.
    send(item(2), QEvent::MouseButtonPress, QPoint(65, 75));
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({2}));
    EXPECT_EQ(checkedItems(), QList<qint64>({2}));
    // Built by hand because send() carries no modifiers. Shift is what makes the press add to the
    // selection instead of replacing it.
    QMouseEvent shifted(QEvent::MouseButtonPress, QPointF(65, 75), item(4)->mapToGlobal(QPointF(65, 75)), Qt::LeftButton,
                        Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(item(4), &shifted);
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({2, 4}));
    EXPECT_EQ(checkedItems(), QList<qint64>({2, 4}));
    EXPECT_TRUE(item(4)->isSelected());
    // The checkbox edits the selection.
    QTest::mouseClick(item(1)->findChild<QCheckBox *>(QStringLiteral("checkboxButton")), Qt::LeftButton);
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({1, 2, 4}));
    // Clicking a checked box takes only its own item out. The others stay selected, where a press
    // on the item would have left it selected alone.
    QTest::mouseClick(item(2)->findChild<QCheckBox *>(QStringLiteral("checkboxButton")), Qt::LeftButton);
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({1, 4}));
    EXPECT_FALSE(item(2)->isSelected());
    snapshot(QStringLiteral("drive-grid"));
}

TEST_F(DriveGridTest, TheKeysFollowTheViewAndMoveTheGridsSelection)
{
    openWithFiles();
    QWidget *table = find(QStringLiteral("fileTableView"));
    // Keyboard focus only exists in an active window, so the test waits for activation before it
    // gives the list the focus. Without focus on the list there would be nothing for the switch to
    // carry over.
    table->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(table->window()));
    table->setFocus();
    QTest::mouseClick(find(QStringLiteral("gridViewButton")), Qt::LeftButton);
    tests::spinFor(20ms);
    ASSERT_TRUE(grid()->isVisible());
    EXPECT_TRUE(grid()->hasFocus()) << "the keys stayed on the hidden list";

    // Nothing selected: Right takes the first item; then the next. The checkboxes follow.
    QTest::keyClick(grid(), Qt::Key_Right);
    // With nothing selected, the first arrow key lands on item 0 and doesn't step past it. The
    // second press then moves the selection on and doesn't extend it.
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({0}));
    QTest::keyClick(grid(), Qt::Key_Right);
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({1}));
    EXPECT_EQ(checkedItems(), QList<qint64>({1}));
    // From an item the pointer selected.
    send(item(4), QEvent::MouseButtonPress, QPoint(65, 75));
    send(item(4), QEvent::MouseButtonRelease, QPoint(65, 75));
    ASSERT_EQ(drive().collectionSelection(), QList<qint64>({4}));
    // The key continues from the item the pointer chose, not from where the keys last stood: from
    // 4, Shift and Right give 4 and 5, though the previous key press had ended on 1.
    QTest::keyClick(grid(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({4, 5}));
    EXPECT_EQ(checkedItems(), QList<qint64>({4, 5}));

    QTest::mouseClick(find(QStringLiteral("listViewButton")), Qt::LeftButton);
    tests::spinFor(20ms);
    EXPECT_TRUE(table->hasFocus()) << "the keys stayed on the hidden grid";
}

TEST_F(DriveGridTest, SwitchingToTheGridShowsWhatChangedWhileTheListWasShown)
{
    openWithFiles();
    const int row = 2;
    // Asks the item on screen, not the file, whether the star is drawn. The item is fetched anew
    // on each call, so the answer holds even if the grid rebuilt its items in between.
    const auto starShown = [&] {
        const QList<QLabel *> marks = item(row)->findChild<QWidget *>(QStringLiteral("statusIconsContainer"))->findChildren<QLabel *>();
        return std::any_of(marks.begin(), marks.end(), [](QLabel *mark) {
            return !mark->isHidden() && mark->property("mark").toString() == QLatin1String("star_filled");
        });
    };
    // The grid is shown once first, so that its items exist with the old state. Otherwise they
    // would be built after the change and the test would pass without any refresh.
    drive().viewModeChanged(1);
    ASSERT_FALSE(starShown());
    drive().viewModeChanged(0);
    // The file changes while the list shows, with no new listing.
    AFDriveRowRecord::fileNode(drive().fileDataArray().at(row))->setIsStarred(true);
    // The node was changed in place, so the rows are the same as before and no reload was
    // triggered. Only the switch itself can bring the item up to date.
    drive().viewModeChanged(1);
    EXPECT_TRUE(starShown());
}

TEST_F(DriveGridTest, SecondaryClickSyncsCheckboxesBeforeTheMenu)
{
    openWithFiles();
    drive().viewModeChanged(1);
    // Sets the selection through the grid's own call, with no press on an item, so the boxes
    // checked below have to match however the selection came about.
    grid()->setSelectionIndexPaths({grid()->model()->index(1, 0), grid()->model()->index(3, 0)});
    // On an item of the selection: the whole selection stays checked.
    rightClick(3);
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({1, 3}));
    EXPECT_EQ(checkedItems(), QList<qint64>({1, 3}));
    // On an unselected item: only that item stays, checked.
    rightClick(5);
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({5}));
    EXPECT_EQ(checkedItems(), QList<qint64>({5}));
    // Grid and list share one menu object, so what is set up for the list's menu holds in the grid
    // too.
    EXPECT_EQ(grid()->menu(), drive().fileTableContextMenu());
}

TEST_F(DriveGridTest, DoubleClickEntersFoldersAfterLeavingFilterModeAndSingleClickLeavesThem)
{
    openWithFiles(2);
    drive().viewModeChanged(1);
    // The folder was added to the tree last but is listed first, which the next line confirms by
    // its ID before anything relies on it.
    const int folderRow = 0; // folders first
    ASSERT_EQ(AFDriveRowRecord::rowFileID(drive().fileDataArray().at(folderRow)), folderID);
    const int before = listings();
    click(item(folderRow), QPoint(65, 75));
    // One second is well past the 0.3 s wait, so the single click has been handled by now and the
    // unchanged count isn't just an early look.
    clock.advance(1);
    EXPECT_EQ(listings(), before) << "a single click on a folder opens nothing";

    // Taken before the mode changes. The shared pointer keeps the node alive whatever becomes of
    // the item while the rows are exchanged.
    const AFFileNodePtr folder = item(folderRow)->fileNode();
    drive().enterFilterMode(100);
    ASSERT_TRUE(drive().isFilterMode());
    drive().grid().handleFileDoubleClick(folder);
    // Filter mode must end as part of the double click, before the folder's rows arrive. The
    // folder change itself is only waited for at the end, because the listing comes later.
    EXPECT_FALSE(drive().isFilterMode());
    QPushButton *back = find<QPushButton>(QStringLiteral("filterBackButton"));
    EXPECT_TRUE(!back || back->isHidden());
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == folderID; }));
}

TEST_F(DriveGridTest, ArchivesStartExtractionOnClick)
{
    tree().addFile(QStringLiteral("0"), QStringLiteral("包.zip"), 10);
    // No plain files and one entry of the test's own: with the folder that makes two rows to wait
    // for.
    openWithFiles(0, 1);
    QList<QString> extracted;
    // Replaces the extraction with a recorder, so the test sees which file was handed over without
    // unpacking anything.
    drive().driveFeatures().extractor = [&](const AFFileNodePtr &node) { extracted << node->fileName(); };
    drive().viewModeChanged(1);
    const QVariantList rows = drive().fileDataArray();
    // The row is found by name, so the test doesn't depend on how the listing sorts the archive.
    // -1 stands for not found and stops the test before it is used as an index.
    int archiveRow = -1;
    for (int row = 0; row < rows.size(); ++row)
        if (AFDriveRowRecord::rowName(rows.at(row)) == QStringLiteral("包.zip"))
            archiveRow = row;
    ASSERT_GE(archiveRow, 0);
    click(item(archiveRow), QPoint(65, 75));
    // Exactly the wait for a single click, so the first entry comes from the click and the second
    // from the double-click handler called next.
    clock.advance(0.3);
    drive().grid().handleFileDoubleClick(item(archiveRow)->fileNode());
    EXPECT_EQ(extracted, QStringList({QStringLiteral("包.zip"), QStringLiteral("包.zip")}));
}

// ---- hover ----

class DriveHoverTest : public DriveGridTest {
protected:
    // Moves the pointer to the middle of list row `row` (with `modifiers`).
    void hoverRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int dx = 0)
    {
        // The point lies at the row's middle height and 200 from the left. `dx` shifts it
        // sideways, which lets a test move within one row. No button is held, so the move counts
        // as hovering and not as dragging.
        platform::ui::TableView *table = drive().browserState().fileTableView;
        const QPoint at(200 + dx, table->rowViewportPosition(row) + table->rowHeight(row) / 2);
        QMouseEvent move(QEvent::MouseMove, at, table->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(table->viewport(), &move);
    }
    QList<qint64> listSelection() { return drive().browserState().fileTableView->selectedRows(); }
    AFFloatingMenuView *bar() { return drive().driveFeatures().floatingMenuView; }
    // The bar may not exist at all, before its first use or after it was discarded, so the pointer
    // is checked before its state.
    bool barShown() { return bar() && bar()->isVisible(); }
};

TEST_F(DriveHoverTest, RestingOnARowSelectsItAndShowsTheBarOnce)
{
    openWithFiles();
    hoverRow(2);
    EXPECT_EQ(listSelection(), QList<qint64>({2}));
    EXPECT_EQ(drive().hoveredTableRow(), 2);
    // Counts every wait started so far. If the count stays the same after a move inside the row,
    // the running wait was neither restarted nor doubled.
    const int scheduled = clock.scheduledCount();
    hoverRow(2, Qt::NoModifier, 40); // within the row
    EXPECT_EQ(clock.scheduledCount(), scheduled) << "moving within one row keeps the timer";
    // The bar is due 0.5 s after the pointer reached the row: hidden at 0.49, shown once the last
    // 0.01 has passed.
    clock.advance(0.49);
    EXPECT_FALSE(barShown());
    clock.advance(0.01);
    ASSERT_TRUE(barShown());
    // The anchor: 230 points left of the row's right end, at the row's middle.
    platform::ui::TableView *table = drive().browserState().fileTableView;
    QWidget *browserArea = find(QStringLiteral("fileBrowserArea"));
    const QPoint anchor = table->viewport()->mapTo(browserArea, QPoint(table->viewport()->width() - 230,
                                                                       table->rowViewportPosition(2) + table->rowHeight(2) / 2));
    // The bar starts at the anchor, centred on the row; a bar too wide for the room right of the
    // anchor (the whole file menu's buttons) ends 10 points inside the browser area instead.
    const int room = browserArea->width() - bar()->width() - 10;
    // With made-up widths: in an area and a list both 900 wide the anchor lies at 670. A bar of
    // 200 ends at 870 and stays there. One of 300 would end at 970, so it starts at 900 - 300 - 10
    // = 590 instead.
    EXPECT_EQ(bar()->x(), anchor.x() + bar()->width() > browserArea->width() ? room : anchor.x());
    EXPECT_EQ(bar()->y() + bar()->height() / 2, anchor.y());
    EXPECT_EQ(bar()->fileNode()->fileID(), AFDriveRowRecord::rowFileID(drive().fileDataArray().at(2)));
    // Real time, unlike the wait before it: the fade doesn't run on the test's clock, and the
    // opacity and pixels below are only final once it is over.
    tests::spinFor(300ms); // faded in
    EXPECT_EQ(bar()->parentWidget(), browserArea);
    // Names QWidget explicitly, so the widget's own state is asked for whatever isVisible() means
    // for the bar.
    EXPECT_TRUE(bar()->QWidget::isVisible());
    EXPECT_TRUE(browserArea->rect().intersects(bar()->geometry())) << bar()->geometry().x() << "," << bar()->geometry().y() << " " << bar()->width() << "x" << bar()->height();
    EXPECT_EQ(platform::ui::Layer::of(bar())->opacity(), 1.0);
    // childAt() gives the topmost widget at the point, so a bar that is visible but lies under the
    // table would be caught here. The point is 4 in from the bar's left edge, at half its height.
    QWidget *shown = window->window()->childAt(bar()->mapTo(window->window(), QPoint(4, bar()->height() / 2)));
    EXPECT_TRUE(shown && bar()->findChild<QWidget *>(QStringLiteral("floatingMenuBackground"))->isAncestorOf(shown))
        << "the bar's background is what the window shows there, over the row";
    // Drawn: the bar's light background, not the selected row's blue under it.
    const QColor drawn = window->window()->grab().toImage().pixelColor(bar()->mapTo(window->window(), QPoint(4, bar()->height() / 2)));
    // Red and green tell the two apart: the light background has both of them high, while the blue
    // of a selected row does not.
    EXPECT_GT(drawn.red(), 200) << drawn.name().toStdString();
    EXPECT_GT(drawn.green(), 200) << drawn.name().toStdString();
    snapshot(QStringLiteral("drive-hover-bar"));
}

TEST_F(DriveHoverTest, ShiftExtendsAndPlainMovesReplaceTheSelection)
{
    openWithFiles();
    hoverRow(3);
    // Shift keeps row 3 and adds the row under the pointer. The plain move to row 5 then drops
    // both.
    hoverRow(4, Qt::ShiftModifier);
    EXPECT_EQ(listSelection(), QList<qint64>({3, 4}));
    hoverRow(5);
    EXPECT_EQ(listSelection(), QList<qint64>({5}));
}

TEST_F(DriveHoverTest, NoBarOverTheDetailPanelOrAfterTheRowsWereReplaced)
{
    openWithFiles();
    // The pointer on the detail panel cancels the wait.
    auto *panel = new QWidget(find(QStringLiteral("fileMainArea")));
    panel->setObjectName(QStringLiteral("fileDetailPanel"));
    panel->setGeometry(0, 0, 100, 100);
    panel->show();
    hoverRow(1);
    // driveMouseMoved() takes window coordinates, hence the mapping. hoverRow(1) has started the
    // wait, and this move has to cancel it, or the bar would appear in the second that follows.
    drive().driveMouseMoved(panel->mapTo(window->window(), QPoint(50, 50)), Qt::NoModifier);
    clock.advance(1);
    EXPECT_FALSE(barShown());
    // Removed before the next part, so the panel no longer covers the place where the following
    // moves take effect.
    delete panel;

    // The rows replaced while the pointer rests: no bar for the old row.
    hoverRow(5);
    // Only two rows remain, so row 5, where the pointer rests, is gone.
    drive().replaceDriveRows(drive().fileDataArray().mid(0, 2));
    clock.advance(1);
    EXPECT_FALSE(barShown());
    drive().showFloatingMenuForHoveredItem(); // a timer that fires after the replacement anyway
    EXPECT_FALSE(barShown());
    // Another file now at the same row: no bar either.
    hoverRow(1);
    // This time the hovered row number stays valid: row 1 still exists but holds the file that was
    // in row 0. Checking the row alone would show the bar for a file the pointer never rested on,
    // so the file has to be compared too.
    QVariantList swapped = drive().fileDataArray();
    std::swap(swapped[0], swapped[1]);
    drive().replaceDriveRows(swapped);
    drive().showFloatingMenuForHoveredItem();
    EXPECT_FALSE(barShown());
}

TEST_F(DriveHoverTest, ABarButtonSelectsItsFileAndRunsTheAction)
{
    openWithFiles();
    hoverRow(3);
    clock.advance(0.5);
    ASSERT_TRUE(barShown());
    // The bar's file is the folder row 0, chosen while row 3 is selected.
    const AFFileNodePtr folder = AFDriveRowRecord::fileNode(drive().fileDataArray().at(0));
    // The menu's first action is the one that opens an item. Its text is checked so that a
    // reordered menu fails here and not in the wait below.
    QAction *open = drive().fileTableContextMenu()->actions().first();
    EXPECT_EQ(open->text(), QStringLiteral("打开"));
    // The action must run on the file passed in, not on the selected row 3: opening a plain file
    // would never change the directory to the folder's ID.
    drive().floatingMenuViewDidSelectMenuItem(bar(), open, folder);
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == folderID; }));
    // A file no longer among the rows changes nothing.
    const auto before = listSelection();
    // The bar can outlive its rows, so the file is looked up by what it is. When it isn't found,
    // the selection stays as it was.
    drive().floatingMenuViewDidSelectMenuItem(bar(), open, fileNamed(QStringLiteral("gone.txt"), QStringLiteral("gone")));
    EXPECT_EQ(listSelection(), before);
}

TEST_F(DriveHoverTest, ThePointerMovesOntoTheBarAndItsButtonActsLeavingTheListHidesIt)
{
    openWithFiles();
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    platform::ui::TableView *table = drive().browserState().fileTableView;
    const int folderRow = 0; // folders first
    const QPoint onRow = table->viewport()->mapToGlobal(QPoint(200, table->rowViewportPosition(folderRow) + table->rowHeight(folderRow) / 2));
    // Some platforms ignore a request to move the pointer. Reading the position back tells, and
    // the test is skipped there because everything below needs real enter and leave events.
    QCursor::setPos(onRow);
    if (QCursor::pos() != onRow)
        GTEST_SKIP() << "this platform does not move the pointer";
    // The pointer as the desktop moves it: onto the row, resting until the bar shows.
    const auto restOnTheRow = [&] {
        QCursor::setPos(onRow);
        ASSERT_TRUE(tests::spinUntil([&] { return drive().hoveredTableRow() == folderRow; }));
        ASSERT_TRUE(drive().driveFeatures().tableTrackingArea->isInside());
        clock.advance(0.5);
        ASSERT_TRUE(barShown());
    };
    // Finds the button by its item's text and only among visible ones. It is called again after
    // the bar was hidden and shown, so no pointer to an earlier button is used.
    const auto openButton = [&]() -> QAbstractButton * {
        for (auto *button : bar()->findChildren<AFFloatingMenuButton *>())
            if (button->menuItem() && button->menuItem()->text() == QStringLiteral("打开") && button->isVisible())
                return button;
        return nullptr;
    };
    const auto pointAt = [&](QAbstractButton *button) {
        QCursor::setPos(button->mapToGlobal(button->rect().center()));
        // underMouse() turns true only once the enter event has been handled, so the test waits
        // for it before judging what the move did.
        ASSERT_TRUE(tests::spinUntil([&] { return button->underMouse(); }));
    };

    // Onto the bar, which lies over the list: the pointer has not left the list.
    restOnTheRow();
    QAbstractButton *open = openButton();
    ASSERT_TRUE(open);
    pointAt(open);
    EXPECT_TRUE(barShown());
    // The bar covers part of the list, so moving onto it looks like leaving the viewport. If that
    // counted as an exit, the bar would vanish before its button could be clicked.
    EXPECT_EQ(drive().hoveredTableRow(), folderRow);
    // From the bar out of the list: the list's exit hides the bar.
    QCursor::setPos(window->window()->mapToGlobal(QPoint(3, 3)));
    // The pointer is first confirmed to be outside the list, and then the exit is awaited. A
    // hovered row of -1 means that no row is hovered.
    ASSERT_TRUE(tests::spinUntil([&] { return !table->viewport()->rect().contains(table->viewport()->mapFromGlobal(QCursor::pos())); }));
    EXPECT_TRUE(tests::spinUntil([&] { return drive().hoveredTableRow() == -1; }));
    EXPECT_FALSE(barShown());

    // Back on the row, onto the bar, and a click: the button's action runs on the bar's file.
    restOnTheRow();
    open = openButton();
    ASSERT_TRUE(open);
    pointAt(open);
    ASSERT_TRUE(barShown());
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == folderID; }));
}

TEST_F(DriveHoverTest, LeavingTheListHidesTheBarAndTheDispatcherAppliesLooks)
{
    openWithFiles();
    hoverRow(1);
    clock.advance(0.5);
    ASSERT_TRUE(barShown());
    drive().mouseExited({{QStringLiteral("view"), QStringLiteral("table")}});
    // The bar is hidden here but still exists, so it can be asked directly. The detail panel at
    // the end is different: there the bar is discarded and the pointer becomes null.
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_EQ(drive().hoveredTableRow(), -1);

    QPushButton button;
    // Stored as QObject*, the type the dispatcher's entries use. The button needs no place in the
    // window, because the looks are applied to the object named in the entry.
    const QVariantMap tag{{QStringLiteral("tagButton"), QVariant::fromValue<QObject *>(&button)}};
    drive().mouseEntered(tag);
    EXPECT_EQ(platform::ui::Layer::of(&button)->backgroundColor(), QColor::fromRgbF(0, 0.5f, 1, 0.1f));
    drive().mouseExited(tag);
    EXPECT_EQ(platform::ui::Layer::of(&button)->backgroundColor().alpha(), 0);
    const QVariantMap filter{{QStringLiteral("button"), QVariant::fromValue<QObject *>(&button)},
                             {QStringLiteral("title"), QStringLiteral("文档")}};
    drive().mouseEntered(filter);
    // The filter button takes its look through the style sheet, while the label button above uses
    // its layer. A green of 0.5 rounds to 0x80, which gives #0080ff.
    EXPECT_TRUE(button.styleSheet().contains(QStringLiteral("#0080ff"))) << button.styleSheet().toStdString();
    EXPECT_TRUE(button.styleSheet().contains(QStringLiteral("#ffffff")));
    drive().mouseExited(filter);
    EXPECT_TRUE(button.styleSheet().contains(platform::ui::colorWithWhite(0.95).name()));
    // The detail panel's hide area discards the bar.
    hoverRow(2);
    clock.advance(0.5);
    ASSERT_TRUE(barShown());
    drive().mouseEntered({{QStringLiteral("hideFloatingMenu"), true}, {QStringLiteral("detailPanel"), true}});
    // Lets the event loop run once, so that work put off by the entry is done before the pointer
    // is checked.
    tests::spinFor(1ms);
    EXPECT_FALSE(bar());
}

TEST_F(DriveHoverTest, AHoveredItemIsShownInTheOpenDetailPanelInBothViews)
{
    openWithFiles();
    ASSERT_TRUE(tests::spinUntil([&] { return drive().browserState().isDetailPanelExpanded; }));
    // The panel slides in over a moment: the pointer goes to the files once it is in its place.
    QWidget *area = find(QStringLiteral("fileBrowserArea"));
    ASSERT_TRUE(tests::spinUntil([&] {
        QWidget *panel = area->findChild<QWidget *>(QStringLiteral("fileDetailPanel"));
        // QRect::right() is the last column inside the panel, one less than its edge, hence the +
        // 1. Waiting for the final place matters because a panel still sliding could lie elsewhere
        // when the bar is positioned.
        return panel && panel->geometry().right() + 1 == area->width();
    }));
    // Takes the name from the label's property, not from the text it displays. An empty string
    // while the label doesn't exist keeps the wait going instead of failing.
    const auto shownName = [&] {
        auto *name = find<QLabel>(QStringLiteral("detailFileName"));
        return name ? name->property("fullName").toString() : QString();
    };
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "list" : "grid");
        drive().viewModeChanged(mode);
        tests::spinFor(20ms);
        // Two rows in turn show that the panel follows the pointer and doesn't just keep the first
        // file.
        for (int row : {3, 5}) {
            SCOPED_TRACE(row);
            if (mode == 0) {
                hoverRow(row);
            } else {
                // As the desktop sends it: to the item under the pointer, which passes it on.
                const QPoint at(65, 75);
                // In the grid the item widgets lie over the viewport, so a move reaches the item
                // first. Sending it there checks that the item hands it on to the page.
                QMouseEvent move(QEvent::MouseMove, at, item(row)->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(item(row), &move);
                EXPECT_EQ(drive().collectionSelection(), QList<qint64>({row}));
                EXPECT_TRUE(item(row)->isSelected());
            }
            EXPECT_TRUE(tests::spinUntil([&] { return shownName() == AFDriveRowRecord::rowName(drive().fileDataArray().at(row)); }))
                << shownName().toStdString();
            // The bar that follows the rest stays over the files, off the panel.
            clock.advance(0.5);
            ASSERT_TRUE(barShown());
            QWidget *panel = area->findChild<QWidget *>(QStringLiteral("fileDetailPanel"));
            // The bar's last column must lie left of the panel's first, so the two don't even
            // touch on one column.
            EXPECT_LT(bar()->geometry().right(), panel->geometry().left());
        }
    }
}

TEST_F(DriveHoverTest, GridItemsUnderThePointer)
{
    openWithFiles();
    drive().viewModeChanged(1);
    tests::spinFor(20ms);
    const QPoint at = grid()->visualRect(grid()->model()->index(2, 0)).center();
    // visualRect() is relative to the viewport but the handler expects window coordinates. Left
    // unmapped, the point would hit another item or none.
    drive().driveMouseMoved(grid()->viewport()->mapTo(window->window(), at), Qt::NoModifier);
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({2}));
    const QPoint next = grid()->visualRect(grid()->model()->index(3, 0)).center();
    drive().driveMouseMoved(grid()->viewport()->mapTo(window->window(), next), Qt::ShiftModifier);
    EXPECT_EQ(drive().collectionSelection(), QList<qint64>({2, 3}));
    clock.advance(0.5);
    ASSERT_TRUE(barShown());
    // With two items selected, the bar belongs to the one under the pointer, 3, and not to the
    // first of the selection.
    EXPECT_EQ(bar()->fileNode()->fileID(), AFDriveRowRecord::rowFileID(drive().fileDataArray().at(3)));
    // 10 points left of the item's right edge, at its middle.
    QWidget *hovered = grid()->indexWidget(grid()->model()->index(3, 0));
    const QPoint anchor = hovered->mapTo(find(QStringLiteral("fileBrowserArea")), QPoint(130 - 10, 75));
    // Half of the item's height of 150 is 75. Only the vertical position is compared, as the
    // horizontal one depends on how wide the bar is and how much room is left.
    EXPECT_EQ(bar()->y() + bar()->height() / 2, anchor.y());
}

} // namespace
