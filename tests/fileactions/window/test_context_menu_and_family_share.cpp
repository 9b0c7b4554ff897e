// The drive's context menu and the File menu on a live window, files dropped on the list, and the
// family share of folders end to end against the stand-in service.
#include "tests/fileactions/window/file_actions_window_fixture.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveRowRecord.h"
#include "fileactions/AFFileMenusState.h"
#include "fileactions/AFFileRatingWindowController.h"
#include "files/AFFileStateManager.h"
#include "tests/app/log_capture.h"
#include "tests/browser/drive_features_support.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/endpoints_hidden.h"
#include "ui/AFContextMenuCollectionView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

using fileactionstest::FileActionsWindowTest;
using namespace std::chrono_literals;
using tests::AlertAnswerer;

// Finds an item by its object name, which holds the action's selector such as "toggleStar:", with
// the trailing colon. Returns null when no item matches, and most callers here dereference the
// result directly, so a renamed selector shows up as a crash.
QAction *itemNamed(QMenu *menu, const QString &selector)
{
    for (QAction *action : menu->actions())
        if (action->objectName() == selector)
            return action;
    return nullptr;
}

// The lookup for items whose object name or text changes with the state, such as the hide item
// 2001 and the cut item 1001. An action without the "tag" property reads as 0, so looking up tag 0
// would match the first untagged item.
QAction *itemWithTag(QMenu *menu, int tag)
{
    for (QAction *action : menu->actions())
        if (action->property("tag").toInt() == tag)
            return action;
    return nullptr;
}

// Separators count as entries and appear as "-", so the size of the result is the number of
// visible lines, not only of titled items.
QStringList visibleTitles(QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions())
        if (action->isVisible())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// Helpers for driving the live list and its context menu. Right clicks go through Qt's event
// delivery to the table's viewport, while row checks read the drive's current row array afresh on
// each call, so they stay right across reloads.
class ContextMenuWindowTest : public FileActionsWindowTest {
protected:
    // QList::value gives an empty QVariant for an index outside the list, so a name that is not
    // listed yields an empty map. Polling during a reload depends on that.
    QVariantMap rowRecord(const QString &name) { return drive().fileDataArray().value(rowOf(name)).toMap(); }
    platform::ui::TableView *table() { return drive().browserState().fileTableView; }
    // Asks the file actions for the selection rather than the table, so a test sees the same rows
    // the menu commands would work on.
    QStringList selectedNames()
    {
        QStringList out;
        for (const QVariant &row : actions().getSelectedFiles())
            out << AFDriveRowRecord::rowName(row);
        return out;
    }
    // The same menu object serves every opening, so state such as visibility and titles can be
    // read after it has closed.
    QMenu *contextMenu() { return drive().fileTableContextMenu(); }
    // A right click on the list's row, as the desktop sends it; the menu opens and is closed again.
    void rightClickRow(int row)
    {
        QWidget *viewport = table()->viewport();
        // A point in viewport coordinates, 5 pixels below the top edge of the row. The event below
        // carries the same point twice, once local and once mapped to the screen.
        const QPoint at(60, table()->rowViewportPosition(row) + 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        // The popup may open only once events are processed, so it is awaited before being closed.
        // A failed ASSERT returns from this helper alone; the calling test runs on.
        ASSERT_TRUE(tests::spinUntil([&] { return contextMenu()->isVisible(); }));
        contextMenu()->close();
    }
    int requestsTo(const QString &path) const { return int(requests(QStringLiteral("webapi"), path).size()); }
    // Waits for the list to show `name` with the given fvs (the listing reloaded).
    bool listsWithFvs(const QString &name, int fvs)
    {
        // The node and the row map each carry fvs, and both must agree before the wait ends. A row
        // that is absent for a moment during the reload has no node and simply keeps the poll
        // going.
        return tests::spinUntil([&] {
            const QVariantMap row = rowRecord(name);
            const AFFileNodePtr node = AFDriveRowRecord::fileNode(row);
            return node && node->fvs() == fvs && row.value(QStringLiteral("fvs")).toInt() == fvs;
        });
    }
};

TEST_F(ContextMenuWindowTest, ARightClickSelectsAnUnselectedRowAndKeepsASelection)
{
    drivetest::SourceArtwork artwork;
    tree().addFolder(QStringLiteral("0"), QStringLiteral("目录"));
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        tree().addFile(QStringLiteral("0"), QString::fromLatin1(name), 5);
    openWithRows(4);
    EXPECT_EQ(table()->contextMenuPolicy(), Qt::CustomContextMenu);

    struct Case {
        const char *name;
        QStringList selectedBefore;
        const char *clicked;
        QStringList selectedAfter;
        bool shareShown;
    };
    // In the first case a.txt and b.txt are selected and the folder is clicked: the selection
    // shrinks to the folder and the share item appears. In the second, b.txt is already selected,
    // so all three files stay selected and the share item stays hidden.
    const Case cases[] = {
        {"an unselected row becomes the only selection", {"a.txt", "b.txt"}, "目录", {"目录"}, true},
        {"inside a selection the selection stays", {"a.txt", "b.txt", "c.txt"}, "b.txt", {"a.txt", "b.txt", "c.txt"}, false},
        {"nothing selected", {}, "c.txt", {"c.txt"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has to start without the rows the one before left selected; the last case
        // relies on an empty selection.
        table()->deselectAll();
        selectNamed(c.selectedBefore);
        rightClickRow(rowOf(QString::fromUtf8(c.clicked)));
        EXPECT_EQ(selectedNames(), c.selectedAfter);
        // The menu is already closed here. QAction::isVisible is the action's own flag, not
        // whether the popup is on screen, so it still tells what the opening decided.
        EXPECT_EQ(itemWithTag(contextMenu(), 3001)->isVisible(), c.shareShown) << "设置共享 follows the folder";
        EXPECT_FALSE(itemWithTag(contextMenu(), 3002)->isVisible()) << "no shared folder";
    }
    snapshotOf(contextMenu(), QStringLiteral("contextMenu"));
}

TEST_F(ContextMenuWindowTest, RatingTakesTheRowTheMenuKeysOrCodeMovedToNotAnEarlierClick)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        tree().addFile(QStringLiteral("0"), QString::fromLatin1(name), 5);
    openWithRows(3);
    const int first = rowOf(QStringLiteral("a.txt"));
    // A neighbouring row, whatever order the listing uses: for a.txt at row 0 it is row 1, at row
    // 2 it is row 1 as well. Being adjacent, it can be reached with a single arrow key.
    const int other = first == 0 ? 1 : first - 1;
    struct Case {
        const char *name;
        std::function<void()> move;
        int rated;
    };
    // Each move runs after a left click on a.txt and leaves the selection where `rated` says. The
    // last case moves nothing: a reload must keep the row selected and still rate it.
    const Case cases[] = {
        {"a right click on another row", [&] { rightClickRow(other); }, other},
        {"the arrow keys", [&] { QTest::keyClick(table(), other > first ? Qt::Key_Down : Qt::Key_Up); }, other},
        {"the code selecting another row", [&] { table()->selectRows({other}, false); }, other},
        {"a reload keeping the row selected", [&] { table()->reloadData(); }, first},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        table()->deselectAll();
        table()->setFocus();
        // A real mouse click, because selecting rows from code would not show that an earlier
        // click is on record.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(60, table()->rowViewportPosition(first) + 5));
        // The precondition of the whole case: the table remembers a.txt as the clicked row.
        // Without it, the check that rating ignores an old click would prove nothing.
        ASSERT_EQ(table()->clickedRow(), first);
        c.move();
        EXPECT_EQ(table()->selectedRows(), QList<qint64>{c.rated});
        actions().ratingMenuItemClicked();
        ASSERT_TRUE(actions().fileActionsState().currentRatingController);
        // The controller must hold the node of the row selected now. For the first three moves
        // that differs from the clicked row, so a command that used clickedRow() would fail here.
        EXPECT_EQ(actions().fileActionsState().currentRatingController->fileNode(),
                  AFDriveRowRecord::fileNode(drive().fileDataArray().at(c.rated)));
        // Dropped so that the next case's ASSERT can only be met by a controller which that case
        // opened.
        actions().fileActionsState().currentRatingController.reset();
    }
}

TEST_F(ContextMenuWindowTest, OpeningFollowsTheViewInUseForSharesHidingAndStars)
{
    drivetest::SourceArtwork artwork;
    const QString shared = tree().addFolder(QStringLiteral("0"), QStringLiteral("家庭"));
    tree().update(shared, [](standin::RemoteEntry &e) { e.familyShared = true; });
    const QString starred = tree().addFile(QStringLiteral("0"), QStringLiteral("s.txt"), 5);
    tree().update(starred, [](standin::RemoteEntry &e) { e.starred = true; });
    tree().addFile(QStringLiteral("0"), QStringLiteral("t.txt"), 5);
    openWithRows(3);
    // s.txt's row is a hidden item's (as the listing marks it while hidden items are shown).
    QVariantList rows = drive().fileDataArray();
    QVariantMap hiddenRow = rows.at(rowOf(QStringLiteral("s.txt"))).toMap();
    hiddenRow.insert(QStringLiteral("isHidden"), true);
    rows.replace(rowOf(QStringLiteral("s.txt")), hiddenRow);
    drive().replaceDriveRows(rows);
    // The star title reads the state cache, where s.txt is starred.
    const AFFileNodePtr starredNode = AFDriveRowRecord::fileNode(rowRecord(QStringLiteral("s.txt")));
    ASSERT_TRUE(starredNode && starredNode->isStarred());
    AFFileStateManager::sharedManager()->cacheFileState(starredNode);
    QMenu *menu = contextMenu();
    // The count includes separators and hidden items.
    ASSERT_EQ(menu->actions().size(), 28);

    struct Case {
        const char *name;
        bool grid;
        QStringList list;
        QStringList gridItems;
        bool hiddenMode;
        QStringList titlesShown; // the star title, 设置共享, 取消共享 and the hide title, as shown
    };
    // Hidden mode and a hidden row are both needed for 取消隐藏: s.txt alone gives 加密隐藏 with the mode
    // off and 取消隐藏 with it on. One unstarred file among the selected is enough for 星标. A shared
    // folder shows both share items, even next to a file.
    const Case cases[] = {
        {"nothing selected", false, {}, {}, true, {"星标", "加密隐藏"}},
        {"a shared folder", false, {"家庭"}, {}, false, {"星标", "设置共享", "取消共享", "加密隐藏"}},
        {"hidden mode off with a hidden row", false, {"s.txt"}, {}, false, {"取消星标", "加密隐藏"}},
        {"hidden mode on with a hidden row", false, {"s.txt"}, {}, true, {"取消星标", "取消隐藏"}},
        {"mixed stars", false, {"s.txt", "t.txt"}, {}, false, {"星标", "加密隐藏"}},
        // The grid's items count in grid mode, whatever the list holds.
        {"grid mode", true, {"家庭"}, {"s.txt"}, false, {"取消星标", "加密隐藏"}},
        {"grid mode, a shared folder", true, {"s.txt"}, {"家庭", "t.txt"}, true, {"星标", "设置共享", "取消共享", "加密隐藏"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AFDataCenter::sharedDataCenter()->setIsHiddenModeEnabled(c.hiddenMode);
        // Goes back to the list before selecting, since a preceding grid case leaves the grid in
        // use.
        drive().viewModeChanged(0);
        table()->deselectAll();
        selectNamed(c.list);
        // The list selection made above is left in place on purpose. In the last case it holds the
        // hidden s.txt with hidden mode on, which would give 取消隐藏 if the list counted; the grid's
        // 家庭 and t.txt give 加密隐藏.
        if (c.grid) {
            drive().viewModeChanged(1);
            AFContextMenuCollectionView *grid = drive().driveFeatures().fileCollectionView;
            // The grid has a selection model of its own, which table()->deselectAll() above is not
            // relied on to clear.
            grid->selectionModel()->clearSelection();
            for (const QString &name : c.gridItems)
                grid->selectionModel()->select(grid->model()->index(rowOf(name), 0), QItemSelectionModel::Select);
        }
        // Runs the menu's update step directly, without a popup, so the titles can be read at
        // once.
        actions().menuWillOpen(menu);
        QStringList shown;
        for (QAction *action : menu->actions()) {
            // Tags from 2001 up cover the hide item (2001) and the share items (3001 and 3002);
            // the paste items 1001 and 1004 fall below. The star item is picked by its selector.
            // Titles are gathered in menu order, which the expected lists therefore also fix.
            const bool watched = action->property("tag").toInt() >= 2001 || action->objectName() == QLatin1String("toggleStar:");
            if (watched && action->isVisible())
                shown << action->text();
        }
        EXPECT_EQ(shown, c.titlesShown);
        QAction *hide = itemWithTag(menu, 2001);
        // Title and selector have to change together, or the item would run the opposite of what
        // it reads.
        EXPECT_EQ(hide->objectName(), c.titlesShown.contains(QStringLiteral("取消隐藏")) ? QStringLiteral("unhideFiles:")
                                                                                         : QStringLiteral("encryptHideFiles:"));
        EXPECT_FALSE(hide->icon().isNull());
    }
    // The data center is shared across the process, so hidden mode left on would carry over into
    // later tests.
    AFDataCenter::sharedDataCenter()->setIsHiddenModeEnabled(false);
    drive().viewModeChanged(0);
}

TEST_F(ContextMenuWindowTest, TheStarItemReadsAndDoesWhatARowShowsBeforeTheStateCacheKnowsIt)
{
    const QString starred = tree().addFile(QStringLiteral("0"), QStringLiteral("s.txt"), 5);
    tree().update(starred, [](standin::RemoteEntry &e) { e.starred = true; });
    const QString plain = tree().addFile(QStringLiteral("0"), QStringLiteral("t.txt"), 5);
    openWithRows(2);
    QMenu *menu = contextMenu();

    struct Case {
        const char *name;
        QString id;
        const char *row;
        const char *title;
        bool starredAfter;
    };
    const Case cases[] = {
        {"a row the listing shows starred", starred, "s.txt", "取消星标", false},
        {"a row the listing shows unstarred", plain, "t.txt", "星标", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the cache so that the node from the listing is the only source for the star. The
        // first case's action may have filled it, so this is done for each case.
        AFFileStateManager::sharedManager()->clearAllCachedStates();
        table()->deselectAll();
        selectNamed({QString::fromUtf8(c.row)});
        actions().menuWillOpen(menu);
        QAction *star = itemNamed(menu, QStringLiteral("toggleStar:"));
        ASSERT_TRUE(star);
        EXPECT_EQ(star->text(), QString::fromUtf8(c.title));
        star->trigger();
        // Checked on the service's entry, not the title. For s.txt the title is 取消星标 and the entry
        // must end unstarred; an action that took the empty cache for "not starred" would star it
        // again and leave it true.
        EXPECT_TRUE(tests::spinUntil([&] { return tree().entry(c.id)->starred == c.starredAfter; })) << "the action does what the title says";
    }
}

TEST_F(ContextMenuWindowTest, EveryItemWithAnActionIsEnabledAndTheHintIsNot)
{
    drivetest::SourceArtwork artwork;
    tree().addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 5);
    openWithRows(1);
    QMenu fileMenu;
    actions().buildFileMenuItems(&fileMenu);
    // Both menus go through the same checks: the context menu as first built, without a call to
    // menuWillOpen here, and a File menu filled on the spot.
    for (QMenu *menu : {contextMenu(), &fileMenu}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            // A hidden item cannot be chosen (the toolkit reports it disabled); shown again, it is.
            EXPECT_EQ(action->isEnabled(), action->isVisible()) << action->text().toStdString();
            // The object name is how these tests find an item, and the selector it holds names the
            // action, so each item that is not a separator needs one, visible or not.
            EXPECT_FALSE(action->objectName().isEmpty()) << action->text().toStdString();
        }
    }
    // Separators are part of the 25, because visibleTitles lists them as "-".
    EXPECT_EQ(visibleTitles(&fileMenu).size(), 25) << "粘贴 hidden with an empty clipboard";
    EXPECT_EQ(itemNamed(contextMenu(), QStringLiteral("tableViewDoubleClick:"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(itemNamed(contextMenu(), QStringLiteral("deleteFiles:"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    EXPECT_EQ(itemNamed(&fileMenu, QStringLiteral("toggleDetailPanel:"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    // The same command carries an icon in the context menu and none in the File menu.
    EXPECT_FALSE(itemNamed(contextMenu(), QStringLiteral("toggleFileTop:"))->icon().isNull());
    EXPECT_TRUE(itemNamed(&fileMenu, QStringLiteral("toggleFileTop:"))->icon().isNull());

    // Away from the file list the File menu is built with a single disabled hint in place of the
    // commands. The tab must be switched before the menu is built, since the items are chosen at
    // that time.
    window->setCurrentActiveTab(1);
    QMenu away;
    actions().buildFileMenuItems(&away);
    ASSERT_EQ(away.actions().size(), 1);
    EXPECT_EQ(away.actions().first()->text(), QStringLiteral("请切换到文件列表"));
    EXPECT_FALSE(away.actions().first()->isEnabled());
    window->setCurrentActiveTab(0);
}

TEST_F(ContextMenuWindowTest, CutInTheContextMenuThenTheFileMenusPasteMoves)
{
    const QString target = tree().addFolder(QStringLiteral("0"), QStringLiteral("目标"));
    const QString file = tree().addFile(QStringLiteral("0"), QStringLiteral("m.txt"), 5);
    openWithRows(2);
    selectNamed({QStringLiteral("m.txt")});
    actions().menuWillOpen(contextMenu());
    // Item 1001 is the cut item while nothing has been cut. Triggering it fills the clipboard, and
    // the same item then reads 粘贴, as the next line checks.
    itemWithTag(contextMenu(), 1001)->trigger();
    EXPECT_EQ(itemWithTag(contextMenu(), 1001)->text(), QStringLiteral("粘贴"));

    drive().loadDirectoryPage(target, 1);
    // The target folder is empty, so an empty row list together with the new ID shows that the
    // root's two rows are gone and the paste will go to the target.
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == target && drive().fileDataArray().isEmpty(); }));
    QMenu fileMenu;
    actions().buildFileMenuItems(&fileMenu);
    // The File menu has a paste item of its own, tag 1004, separate from the context menu's 1001.
    // It is visible here because the cut filled the clipboard.
    QAction *paste = itemWithTag(&fileMenu, 1004);
    ASSERT_TRUE(paste);
    EXPECT_TRUE(paste->isVisible());
    paste->trigger();
    // The move is confirmed on the service first and in the reloaded list after that, so a failure
    // tells which half went wrong.
    ASSERT_TRUE(tests::spinUntil([&] { return tree().entry(file)->parentID == target; }));
    ASSERT_TRUE(tests::spinUntil([&] { return rowOf(QStringLiteral("m.txt")) == 0; })) << "the folder reloads";
    // A cut is used up by its paste; a second paste must not try to move the file again.
    EXPECT_FALSE(actions().clipboard().hasCut());
}

TEST_F(ContextMenuWindowTest, PastingAFolderIntoItselfOrBelowItSaysWhyAndSendsNothing)
{
    const QString album = tree().addFolder(QStringLiteral("0"), QStringLiteral("相册"));
    const QString inner = tree().addFolder(album, QStringLiteral("子"));
    const QString deeper = tree().addFolder(inner, QStringLiteral("更深"));
    // Counts copy and move requests together over four paths, so a paste that reached the service
    // by any of these is noticed.
    const auto copiesAndMoves = [&] {
        qsizetype n = 0;
        for (const char *path : {"/os_mac/files/copy", "/os_mac/ufile/copy", "/files/move", "/os_mac/ufile/move"})
            n += requests(QStringLiteral("proapi"), QString::fromLatin1(path)).size();
        return n;
    };
    // The folders nest as 相册, 子, 更深. Pasting 相册 into 更深 tests that the refusal looks at the whole
    // chain of parents and not just at the immediate one. The wording changes between 复制 and 移动
    // with the clipboard's mode.
    const struct {
        const char *what;
        bool cut;
        QString into;
        const char *why;
    } cases[] = {
        {"copied, pasted into itself", false, album, "不能将文件夹“相册”复制到它自身或它的子文件夹中"},
        {"copied, pasted two levels below", false, deeper, "不能将文件夹“相册”复制到它自身或它的子文件夹中"},
        {"cut, pasted below", true, inner, "不能将文件夹“相册”移动到它自身或它的子文件夹中"},
    };
    openWithRows(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The case before ended inside the folder it pasted into, where 相册 is not listed, so the
        // root is loaded again before selecting.
        drive().loadDirectoryPage(QStringLiteral("0"), 1);
        ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == QLatin1String("0") && rowOf(QStringLiteral("相册")) >= 0; }));
        selectNamed({QStringLiteral("相册")});
        if (c.cut)
            actions().cutSelectedFiles();
        else
            actions().copySelectedFiles();
        drive().loadDirectoryPage(c.into, 1);
        // The directory ID alone is not enough: the wait also needs more than one node in the path
        // trail, so the paste does not start while the trail still shows only the root.
        ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == c.into && drive().browserState().currentPathNodes.size() > 1; }));
        // Taken as a baseline because the folders differ: 相册 and 子 each hold one child, 更深 none.
        const qsizetype before = tree().children(c.into).size();
        const qsizetype sent = copiesAndMoves();
        AlertAnswerer answerer;
        actions().pasteFiles();
        ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
        EXPECT_EQ(answerer.shown.first(), QStringLiteral("粘贴失败|") + QString::fromUtf8(c.why));
        // A request sent wrongly could arrive after the alert, so the loop runs a little longer
        // before the unchanged counts mean anything.
        tests::spinFor(50ms);
        EXPECT_EQ(tree().children(c.into).size(), before);
        EXPECT_EQ(tree().entry(album)->parentID, QStringLiteral("0"));
        EXPECT_EQ(copiesAndMoves(), sent);
    }
}

TEST_F(ContextMenuWindowTest, FilesDroppedOnTheListUploadIntoTheFolderShown)
{
    // Has to come before the window opens and uploads anything: it exports the upload host's
    // environment, installs its certificate and starts the engine afresh.
    useUploadHost();
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("投放"));
    openWithRows(1);
    drive().loadDirectoryPage(folder, 1);
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == folder; }));
    const QString path = QDir::homePath() + QStringLiteral("/drop/落下.txt");
    QDir().mkpath(QFileInfo(path).path());
    QFile local(path);
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("dropped bytes");
    local.close();

    QMimeData data;
    // The events below keep only a pointer to this object, so it must outlive both.
    data.setUrls({QUrl::fromLocalFile(path)});
    QWidget *viewport = table()->viewport();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt's drag protocol offers the data on entering first; the drop is only meaningful once that
    // has been accepted.
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(tests::spinUntil([&] { return window->window()->windowTitle() == QStringLiteral("Halvern - 传输"); }));
    // Lets events still queued after the page switch run before the tab index is read.
    tests::spinFor(20ms);
    EXPECT_EQ(window->page<AFTransferPage>().getCurrentTransferTabIndex(), 0) << "the upload tab";
    ASSERT_TRUE(tests::spinUntil([&] { return tree().childNamed(folder, QStringLiteral("落下.txt"), false).has_value(); }, 60s));
}

// ---- family share --------------------------------------------------------------------------------

class FamilyShareWindowTest : public ContextMenuWindowTest {
protected:
    // The share requests the stand-in received, each body's file_id.
    QStringList sharedFileIDs() const
    {
        // Lists one ID per request in the order received, so a repeated ID means a retry. Ending a
        // share posts to the same path and would be listed as well.
        QStringList out;
        for (const auto &request : requests(QStringLiteral("webapi"), QStringLiteral("/usershare/share")))
            out << QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(QStringLiteral("file_id"));
        return out;
    }
    // Returns null when the box has no such field. The alert handlers use that to tell which of
    // several successive alerts they are looking at.
    QLineEdit *fieldOf(QMessageBox *box, const char *name) { return box->findChild<QLineEdit *>(QString::fromLatin1(name)); }
};

TEST_F(FamilyShareWindowTest, ASafeKeyWithAmpersandPlusAndEqualsSharesAndNeverReachesTheLog)
{
    // Inside a form body a bare & or = would split the value and a bare + would read as a space,
    // so sharing succeeds only if the key is encoded correctly. The space and the non-ASCII
    // character test the rest of the encoding.
    const QString key = QStringLiteral("k&+=9 密");
    standin::hiddenModeStandin(service).setSecurityKey(QStringLiteral("1001"), key);
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("照片"));
    tree().addFile(QStringLiteral("0"), QStringLiteral("x.txt"), 5);
    openWithRows(2);
    // A file is selected along with the folder; the sharing must pick out the folder.
    selectNamed({QStringLiteral("x.txt"), QStringLiteral("照片")});

    tests::LogCapture log;
    QString linkShown;
    AlertAnswerer alerts(QStringLiteral("确定"));
    // Called for each alert in turn. It fills in whichever field the alert has and returns
    // AsUsual, leaving the button press to the answerer.
    alerts.handler = [&](QMessageBox *box) {
        if (QLineEdit *user = fieldOf(box, "familyShareUserField")) {
            EXPECT_EQ(user->placeholderText(), QStringLiteral("输入要共享给的用户名（可选）"));
            EXPECT_EQ(user->size(), QSize(300, 24));
            user->setText(QStringLiteral("家人"));
        }
        if (QLineEdit *safe = fieldOf(box, "familyShareSafeKeyField")) {
            EXPECT_EQ(safe->echoMode(), QLineEdit::Password);
            EXPECT_EQ(safe->placeholderText(), QStringLiteral("请输入安全密钥"));
            safe->setText(key);
        }
        if (QLineEdit *link = fieldOf(box, "shareLinkField")) {
            linkShown = link->text();
            snapshotOf(box, QStringLiteral("shareLinkSheet"));
        }
        return AlertAnswerer::Handling::AsUsual;
    };
    actions().setFolderShare();
    ASSERT_TRUE(tests::spinUntil([&] { return !linkShown.isEmpty(); }));
    EXPECT_EQ(alerts.shown, (QStringList{"设置文件夹共享|为文件夹 \"照片\" 设置家庭共享选项", "需要安全密钥|设置共享需要输入安全密钥",
                                         "共享设置成功|文件夹 \"照片\" 已成功设置为家庭共享。\n\n分享链接："}));
    EXPECT_TRUE(tree().entry(folder)->familyShared);
    // The first request goes out without a key and is refused; only then is the key asked for and
    // the same folder sent again.
    EXPECT_EQ(sharedFileIDs(), (QStringList{folder, folder})) << "the first refused, the second with the key";
    EXPECT_FALSE(requests(QStringLiteral("webapi"), QStringLiteral("/usershare/share")).first().body.contains("safe_pwd"));
    EXPECT_FALSE(requests(QStringLiteral("webapi"), QStringLiteral("/usershare/share")).first().body.contains("家人"))
        << "the user name is sent nowhere";
    EXPECT_TRUE(linkShown.endsWith(QStringLiteral("#1001邀请你加入共享文件夹"))) << linkShown.toStdString();
    EXPECT_TRUE(linkShown.startsWith(service.baseUrl(QStringLiteral("site")).toString()));
    ASSERT_TRUE(listsWithFvs(QStringLiteral("照片"), 1)) << "the sheet's end refreshes the list";
    const QString text = log.joined();
    // Shows that the capture was recording during the share; without this, the two checks for
    // absence could pass on an empty log.
    EXPECT_TRUE(text.contains(QStringLiteral("设置文件夹共享: 照片")));
    EXPECT_FALSE(text.contains(key));
    // The encoded form must not leak either: & becomes %26, + becomes %2B and = becomes %3D, so
    // "k&+=9" turns into this text. It stops before the space, which may be encoded in more than
    // one way.
    EXPECT_FALSE(text.contains(QStringLiteral("k%26%2B%3D9")));
}

TEST_F(FamilyShareWindowTest, TwoFoldersShareOnlyTheFirstAndASharedFolderOffersItsLink)
{
    const QString first = tree().addFolder(QStringLiteral("0"), QStringLiteral("A甲"));
    const QString second = tree().addFolder(QStringLiteral("0"), QStringLiteral("B乙"));
    openWithRows(2);
    selectNamed({QStringLiteral("A甲"), QStringLiteral("B乙")});
    {
        QString link;
        AlertAnswerer alerts(QStringLiteral("确定"));
        alerts.handler = [&](QMessageBox *box) {
            if (QLineEdit *field = fieldOf(box, "shareLinkField"))
                link = field->text();
            return AlertAnswerer::Handling::AsUsual;
        };
        actions().setFolderShare();
        ASSERT_TRUE(tests::spinUntil([&] { return !link.isEmpty(); }));
        // Exactly one request, for A甲; the second selected folder is left alone.
        EXPECT_EQ(sharedFileIDs(), QStringList{first});
        EXPECT_TRUE(tree().entry(first)->familyShared);
        EXPECT_FALSE(tree().entry(second)->familyShared);
        // The next part needs the listing to show the folder as shared, because that is what turns
        // the share command into an offer of the link.
        ASSERT_TRUE(listsWithFvs(QStringLiteral("A甲"), 1));
    }
    // The shared folder: "获取分享链接" looks the share up and shows the same link; "取消" sends nothing.
    selectNamed({QStringLiteral("A甲")});
    // Counted before the two attempts: the cancelled one must leave the number as it is, the other
    // must raise it by exactly one.
    const int lookups = requestsTo(QStringLiteral("/usershare/shareinfo"));
    {
        AlertAnswerer alerts(QStringLiteral("取消"));
        actions().setFolderShare();
        EXPECT_EQ(alerts.shown, QStringList{"文件夹已共享|文件夹 \"A甲\" 已经设置了共享。"});
        tests::spinFor(50ms);
        EXPECT_EQ(requestsTo(QStringLiteral("/usershare/shareinfo")), lookups);
    }
    QString link;
    AlertAnswerer alerts(QStringLiteral("获取分享链接"));
    alerts.handler = [&](QMessageBox *box) {
        if (QLineEdit *field = fieldOf(box, "shareLinkField")) {
            link = field->text();
            // The link sheet has no button labelled 获取分享链接, so the handler presses its first
            // button itself and returns Answered to keep the answerer from acting on it too.
            box->buttons().first()->click();
            return AlertAnswerer::Handling::Answered;
        }
        return AlertAnswerer::Handling::AsUsual;
    };
    actions().setFolderShare();
    ASSERT_TRUE(tests::spinUntil([&] { return !link.isEmpty(); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/usershare/shareinfo")), lookups + 1);
    EXPECT_EQ(sharedFileIDs(), QStringList{first}) << "no second share";
}

TEST_F(FamilyShareWindowTest, TheLookupFailureAlertAndTheEndOfAShareRefreshTheListing)
{
    // Marked shared in the listing, but the service holds no share for it: the lookup fails.
    const QString stale = tree().addFolder(QStringLiteral("0"), QStringLiteral("旧"));
    // Sets only the flag that the listing reports; no share is created to go with it.
    tree().update(stale, [](standin::RemoteEntry &e) { e.familyShared = true; });
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("新"));
    openWithRows(2);
    selectNamed({QStringLiteral("旧")});
    {
        AlertAnswerer alerts(QStringLiteral("获取分享链接"));
        actions().setFolderShare();
        // The first alert says the folder is already shared, the second reports the failed lookup.
        ASSERT_TRUE(tests::spinUntil([&] { return alerts.shown.size() == 2; }));
        EXPECT_EQ(alerts.shown.last(), QStringLiteral("获取分享链接失败|无法获取该文件夹的共享信息，文件夹可能未正确共享或共享已失效。"));
    }
    // Share "新" (answering the link sheet at once), then end it.
    selectNamed({QStringLiteral("新")});
    {
        AlertAnswerer alerts(QStringLiteral("确定"));
        actions().setFolderShare();
        // No security key is set here, so there are two alerts, the options and the success
        // message, without the request for a key in between.
        ASSERT_TRUE(tests::spinUntil([&] { return alerts.shown.size() == 2; }));
        ASSERT_TRUE(listsWithFvs(QStringLiteral("新"), 1));
    }
    // Only unshared folders selected: nothing is asked or sent.
    struct Case {
        QStringList rows;
        const char *button;
        QStringList shown;
        bool ended;
    };
    // With nothing selected there is no alert and no request. Declining for 旧 shows the question
    // only. Confirming for 新 shows the question and the success message and sends one request.
    const Case cases[] = {
        {{}, "取消共享", {}, false},
        {{"旧"}, "取消", {"取消共享|确定要取消文件夹 \"旧\" 的共享吗？"}, false},
        {{"新"}, "取消共享", {"取消共享|确定要取消文件夹 \"新\" 的共享吗？", "取消共享成功|文件夹 \"新\" 已取消共享"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.join(' ').toStdString());
        table()->deselectAll();
        selectNamed(c.rows);
        // Sharing 新 already used this path, so only the difference across the case tells whether
        // an end was sent.
        const int ends = requestsTo(QStringLiteral("/usershare/share"));
        AlertAnswerer alerts(QString::fromUtf8(c.button));
        actions().cancelFolderShare();
        ASSERT_TRUE(tests::spinUntil([&] { return alerts.shown.size() == c.shown.size(); }));
        // With nothing selected the wait above is met at once, so this pause is what would let an
        // unwanted alert or request show up.
        tests::spinFor(50ms);
        EXPECT_EQ(alerts.shown, c.shown);
        EXPECT_EQ(requestsTo(QStringLiteral("/usershare/share")) - ends, c.ended ? 1 : 0);
    }
    EXPECT_FALSE(tree().entry(folder)->familyShared);
    ASSERT_TRUE(listsWithFvs(QStringLiteral("新"), 0)) << "the listing refreshed after the success alert";
    const QByteArray body = requests(QStringLiteral("webapi"), QStringLiteral("/usershare/share")).last().body;
    auto pairs = QUrlQuery(QString::fromUtf8(body)).queryItems();
    // The order of the form's fields does not matter, so the pairs are sorted by name before they
    // are compared.
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (QList<QPair<QString, QString>>{{"file_id", folder}, {"ignore_warn", "0"}, {"share_opt", "2"}}));
}

TEST_F(FamilyShareWindowTest, TheCopyButtonShowsCopiedForOneSecondOnTheWindowsClock)
{
    tree().addFolder(QStringLiteral("0"), QStringLiteral("资料"));
    openWithRows(1);
    drivetest::ManualClock clock;
    // Set before the sheet is shown, so that the button's one-second reset runs on the clock this
    // test advances by hand and not on real time.
    actions().fileMenusState().timerSource = &clock;
    actions().showShareLinkWindow(QStringLiteral("https://v.example/join?c=a%2Fb"), QStringLiteral("ab"), QStringLiteral("资料"));
    QMessageBox *sheet = platform::ui::currentAlertDialog();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal) << "a sheet on the window";
    auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("shareLinkField"));
    auto *copy = sheet->findChild<QPushButton *>(QStringLiteral("copyShareLinkButton"));
    ASSERT_TRUE(field && copy);
    // The link's %2F must come through unchanged, neither decoded nor encoded a second time, with
    // the invitation text appended directly.
    EXPECT_EQ(field->text(), QStringLiteral("https://v.example/join?c=a%2Fb#1001邀请你加入共享文件夹"));
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->property("tag").toInt(), 10000);
    EXPECT_EQ(field->parentWidget()->size(), QSize(400, 60));
    // The position is given from the bottom and Qt counts from the top: 60 - 30 - 24 = 6.
    EXPECT_EQ(field->geometry(), QRect(0, 6, 400, 24)) << "y 30 from the bottom of 60";
    // Centred across the 400 wide view, (400 - 100) / 2 = 150, and resting on its lower edge, 36 +
    // 24 = 60.
    EXPECT_EQ(copy->geometry(), QRect(150, 36, 100, 24));
    EXPECT_EQ(sheet->buttons().size(), 1);
    EXPECT_EQ(sheet->buttons().first()->text(), QStringLiteral("完成"));
    snapshotOf(sheet, QStringLiteral("shareLinkSheetCopy"));

    // A known other text, so that the comparison after the click cannot pass on something left in
    // the clipboard earlier.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), field->text());
    struct Step {
        double advance;
        const char *title;
        bool enabled;
    };
    // The advances add up: 0 s, 0.99 s, then 1.01 s. The button must still be disabled just short
    // of one second and back to normal just past it.
    for (const Step &step : {Step{0.0, "已复制", false}, Step{0.99, "已复制", false}, Step{0.02, "复制链接", true}}) {
        clock.advance(step.advance);
        EXPECT_EQ(copy->text(), QString::fromUtf8(step.title));
        EXPECT_EQ(copy->isEnabled(), step.enabled);
    }
    // Counted just before the sheet is closed, so only a listing requested from then on satisfies
    // the wait.
    const int listed = listings();
    sheet->buttons().first()->click();
    ASSERT_TRUE(tests::spinUntil([&] { return listings() > listed; })) << "the sheet's end refreshes the list";
}

} // namespace
