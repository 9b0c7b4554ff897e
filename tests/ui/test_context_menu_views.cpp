/*
 * Sends right clicks, keys and hover events to an item grid and a table, then checks the
 * selection, the menu on screen and what the delegate was told. The pure rules are tested first as
 * tables, and the later tests run the same decisions through real widgets. The click tests set a
 * starting selection by code, send the input through the helpers and read the outcome back with
 * selectedRows and shownMenu. Menus are top-level widgets of the one application, so an open one
 * has to be closed before the next lookup.
 */
#include "ui/AFContextMenuCollectionView.h"
#include "ui/AFContextMenuRules.h"
#include "ui/AFContextMenuTableView.h"

#include "tests/support/qstring_printer.h"
#include "tests/ui/ui_test_support.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Lists each row once, in ascending order, whatever order the selection was made in. A selection
// can hold one index per cell, so row 0 of a two-column table could otherwise come out as {0, 0}.
QList<int> selectedRows(QAbstractItemView *view)
{
    QList<int> rows;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Selects `rows` of the view's model as the code does, and nothing else.
void selectByCode(AFContextMenuCollectionView &view, const QList<int> &rows)
{
    // The order of `rows` is kept in the index list, since the last entry is where the arrow keys
    // start: {1, 2} followed by Down goes on from row 2. An empty list clears the selection.
    QModelIndexList indexes;
    for (int row : rows)
        indexes << view.model()->index(row, 0);
    view.setSelectionIndexPaths(indexes);
}

void rightClick(QAbstractItemView *view, QPoint inViewport)
{
    // The press as the pointer gives it, then the context-menu request that follows it.
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, inViewport);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, inViewport);
    // The request is built by hand and carries the point in viewport and in global coordinates.
    // Both come from `inViewport`, so it hits the same item as the press.
    QContextMenuEvent event(QContextMenuEvent::Mouse, inViewport, view->viewport()->mapToGlobal(inViewport));
    QCoreApplication::sendEvent(view->viewport(), &event);
}

// Gives the first visible menu among the top-level widgets, or null when none is open. With two
// menus open the answer would depend on the widget order.
QMenu *shownMenu()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->isVisible())
            return menu;
    }
    return nullptr;
}

// Hides the menus without deleting them, as they belong to the tests. One left open would be found
// by shownMenu in the next case and pass for that case's result.
void closeMenus()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(widget))
            menu->hide();
    }
}

// Notes the rows it is told about and, if it has a menu, refills it for the clicked row before the
// view shows it. A click it is not told about leaves both the list and the menu as they were.
class GridDelegate : public AFContextMenuCollectionViewDelegate {
public:
    QList<int> clickedRows;
    // Borrowed from the test. While null, the callback records the row and leaves the view's menu
    // alone.
    QMenu *menu = nullptr;
    void collectionViewDidRightClickAtIndexPath(AFContextMenuCollectionView *view, const QModelIndex &indexPath,
                                                const QContextMenuEvent &) override
    {
        clickedRows << indexPath.row();
        // The owner prepares the view's menu for the clicked item.
        if (menu) {
            menu->clear();
            menu->addAction(QStringLiteral("打开第%1项").arg(indexPath.row()));
            view->setMenu(menu);
        }
    }
};

// Records the rows asked for and passes on what `answer` returns. The optional holds a value even
// when the returned pointer is null, so null means "no menu for this row", which differs from
// giving no answer.
class TableDelegate : public AFContextMenuTableViewDelegate {
public:
    QList<qint64> askedRows;
    // Has to be set before a right click on a row, since calling an empty std::function throws.
    std::function<QMenu *(qint64)> answer;
    std::optional<QMenu *> tableViewMenuForRow(AFContextMenuTableView *, qint64 row) override
    {
        askedRows << row;
        return answer(row);
    }
};

// Keeps the base class's reply for rows, which makes the table fall back to its own menu.
class SilentTableDelegate : public AFContextMenuTableViewDelegate {};

} // namespace

// Checks the decisions without a widget. A click on a selected item keeps the selection, one on an
// unselected item replaces it, and one on empty space clears it without telling the delegate. For
// the table, row -1 gives the own menu even when the delegate would answer.
TEST(ContextMenuRulesTest, GridSelectionAndTableMenuTables)
{
    using Grid = AFContextMenuRules::GridSelection;
    const struct {
        bool onItem;
        bool selected;
        Grid outcome;
        bool tellsDelegate;
    } grid[] = {{true, true, Grid::Keep, true}, {true, false, Grid::SelectOnlyClicked, true}, {false, false, Grid::Clear, false}};
    for (const auto &g : grid) {
        SCOPED_TRACE(testing::Message() << g.onItem << g.selected);
        EXPECT_EQ(AFContextMenuRules::gridSelectionForRightClick(g.onItem, g.selected), g.outcome);
        EXPECT_EQ(AFContextMenuRules::gridTellsDelegate(g.onItem), g.tellsDelegate);
    }
    using Table = AFContextMenuRules::TableMenu;
    const struct {
        qint64 row;
        bool answers;
        Table menu;
    } table[] = {{-1, true, Table::OwnMenu}, {-1, false, Table::OwnMenu}, {0, true, Table::DelegateMenu},
                 {3, false, Table::OwnMenu}};
    for (const auto &t : table) {
        SCOPED_TRACE(testing::Message() << t.row << t.answers);
        EXPECT_EQ(AFContextMenuRules::tableMenuForRightClick(t.row, t.answers), t.menu);
    }
}

// Selection, delegate call and shown menu have to agree for one click. Clicking 2 within {0, 1, 2,
// 3, 4} keeps all five, while clicking 5 outside {0, 1, 2} leaves {5}.
TEST(ContextMenuCollectionViewTest, RightClickSelectionRules)
{
    QStandardItemModel model;
    for (int i = 0; i < 8; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("文件%1").arg(i)));
    AFContextMenuCollectionView view;
    view.setModel(&model);
    view.setGridSize(QSize(80, 60));
    view.resize(400, 300);
    view.show();
    GridDelegate delegate;
    QMenu ownMenu;
    delegate.menu = &ownMenu;
    view.setContextMenuDelegate(&delegate);
    const auto centreOf = [&](int row) { return view.visualRect(model.index(row, 0)).center(); };

    const struct Case {
        const char *name;
        QList<int> selected;
        int clicked; // -1: empty space
        QList<int> after;
        QList<int> told;
    } cases[] = {
        {"one of five selected", {0, 1, 2, 3, 4}, 2, {0, 1, 2, 3, 4}, {2}},
        {"another of three", {0, 1, 2}, 5, {5}, {5}},
        {"empty space", {1, 3}, -1, {}, {}},
        {"nothing selected", {}, 7, {7}, {7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectByCode(view, c.selected);
        // Stops here if the starting selection is not in place, as the result of the click would
        // then mean nothing.
        ASSERT_EQ(selectedRows(&view), c.selected);
        delegate.clickedRows.clear();
        // The far corner (390, 290) serves as empty space. The next assertion confirms that the
        // point hits or misses an item as the case needs.
        const QPoint at = c.clicked >= 0 ? centreOf(c.clicked) : QPoint(390, 290);
        ASSERT_EQ(view.indexAt(at).isValid(), c.clicked >= 0);
        rightClick(&view, at);
        EXPECT_EQ(selectedRows(&view), c.after);
        EXPECT_EQ(delegate.clickedRows, c.told);
        // The view's own menu shows, as the delegate prepared it.
        QMenu *menu = shownMenu();
        // On empty space the delegate is not told, so `ownMenu` is still empty and nothing opens.
        // On an item it has been filled first, for example with 打开第2项 for row 2.
        EXPECT_EQ(menu, c.clicked >= 0 ? &ownMenu : nullptr);
        if (menu && c.clicked >= 0) {
            EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("打开第%1项").arg(c.clicked));
        }
        closeMenus();
        ownMenu.clear(); // an empty menu is not shown
    }
}

// Arrow keys have to start from the item the code selected last, not from an older current item.
// Ten items in lines of four give rows 0-3, 4-7 and 8-9, so Down adds 4 to the row and Up takes 4
// away.
TEST(ContextMenuCollectionViewTest, KeysMoveTheSelectionFromWhereTheLastSelectionWas)
{
    // Four items a line, as the drive grid holds them: several can be selected, and a click
    // toggles an item.
    QStandardItemModel model;
    for (int i = 0; i < 10; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("文件%1").arg(i)));
    AFContextMenuCollectionView view;
    view.setSelectionMode(QAbstractItemView::MultiSelection);
    view.setModel(&model);
    view.setGridSize(QSize(80, 60));
    // Room for four cells of 80 with 20 spare, too little for a fifth. The two assertions on topOf
    // confirm the line break that the Up and Down cases count on.
    view.resize(4 * 80 + 20, 300);
    ASSERT_TRUE(uitest::showActive(&view));
    const auto topOf = [&](int row) { return view.visualRect(model.index(row, 0)).top(); };
    ASSERT_EQ(topOf(3), topOf(0));
    ASSERT_GT(topOf(4), topOf(3)) << "four items a line";

    const struct Case {
        const char *name;
        QList<int> before; // selected by the code
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QList<int> after;
        // Row of the current item after the key. It parts from the selection under Control, which
        // moves to 4 while 3 stays selected.
        int current;
    } cases[] = {
        {"nothing selected: right takes the first item", {}, Qt::Key_Right, Qt::NoModifier, {0}, 0},
        {"nothing selected: up takes the last", {}, Qt::Key_Up, Qt::NoModifier, {9}, 9},
        {"right, from the one selected", {5}, Qt::Key_Right, Qt::NoModifier, {6}, 6},
        {"down a line, from the last added of several", {1, 2}, Qt::Key_Down, Qt::NoModifier, {6}, 6},
        {"left", {3}, Qt::Key_Left, Qt::NoModifier, {2}, 2},
        {"up a line", {9}, Qt::Key_Up, Qt::NoModifier, {5}, 5},
        {"shift adds", {3}, Qt::Key_Right, Qt::ShiftModifier, {3, 4}, 4},
        {"from the one left when the selection shrank (to 3 of 3 and 4)", {3}, Qt::Key_Left, Qt::NoModifier, {2}, 2},
        {"control moves only", {3}, Qt::Key_Right, Qt::ControlModifier, {3}, 4},
        {"end", {2}, Qt::Key_End, Qt::NoModifier, {9}, 9},
        {"home", {7}, Qt::Key_Home, Qt::NoModifier, {0}, 0},
    };
    // The cases share one view and their order matters: the Shift case leaves 3 and 4 selected
    // with 4 current. Shrinking that to {3} has to bring the start back to 3, so Left gives 2; a
    // stale start at 4 would give 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectByCode(view, c.before);
        ASSERT_EQ(selectedRows(&view), c.before);
        QTest::keyClick(&view, c.key, c.modifiers);
        EXPECT_EQ(selectedRows(&view), c.after);
        EXPECT_EQ(view.currentIndex().row(), c.current);
    }
    // A press on the current item with the space bar still toggles it, as the mode has it.
    selectByCode(view, {2, 4});
    // Row 4 was added last and so is the current item; toggling it off leaves 2.
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(selectedRows(&view), QList<int>({2}));
}

// The hovered index follows the pointer onto an item and turns invalid on leave, so no item stays
// marked once the pointer has gone.
TEST(ContextMenuCollectionViewTest, LeavingClearsTheHoveredItem)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("文件")));
    AFContextMenuCollectionView view;
    view.setModel(&model);
    view.resize(200, 200);
    ASSERT_TRUE(uitest::showActive(&view));
    const QPoint at = view.visualRect(model.index(0, 0)).center();
    uitest::sendEnter(view.viewport(), at);
    uitest::sendMove(view.viewport(), at);
    EXPECT_EQ(view.hoveredIndexPath(), model.index(0, 0));
    uitest::sendLeave(view.viewport());
    EXPECT_FALSE(view.hoveredIndexPath().isValid());
}

// Row 0 stays selected through the clicks, whichever menu comes up. A menu from the delegate wins
// on a row, a null answer shows nothing, and the table's own menu serves clicks outside the rows
// or without an answer.
TEST(ContextMenuTableViewTest, RightClicksNeverSelectAndTakeTheDelegatesMenu)
{
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row)
        model.setItem(row, 0, new QStandardItem(QStringLiteral("分享%1").arg(row)));
    AFContextMenuTableView table;
    table.setModel(&model);
    table.resize(300, 300);
    table.show();
    QMenu ownMenu;
    ownMenu.setObjectName(QStringLiteral("ownMenu"));
    ownMenu.addAction(QStringLiteral("刷新"));
    table.setMenu(&ownMenu);
    QMenu rowMenu;
    rowMenu.setObjectName(QStringLiteral("rowMenu"));
    rowMenu.addAction(QStringLiteral("取消分享"));
    TableDelegate delegate;
    // Row 1 answers null and the other rows share `rowMenu`, so one delegate covers both kinds of
    // answer.
    delegate.answer = [&](qint64 row) { return row == 1 ? nullptr : &rowMenu; };
    table.setDelegate(&delegate);
    table.selectRowIndexes({0}, false);
    const auto rowPoint = [&](int row) { return table.visualRect(model.index(row, 0)).center(); };

    const struct Case {
        const char *name;
        // Computed once, when the list of cases is built, so the table must be filled and sized
        // before that.
        QPoint at;
        const QMenu *shown;
        QList<qint64> asked;
    } cases[] = {
        {"a row with a menu", rowPoint(2), &rowMenu, {2}},
        {"a row whose menu is none", rowPoint(1), nullptr, {1}},
        {"below the last row", QPoint(50, 280), &ownMenu, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delegate.askedRows.clear();
        rightClick(&table, c.at);
        EXPECT_EQ(shownMenu(), c.shown);
        // No row lies under (50, 280), so there the delegate is not asked and the list stays
        // empty.
        EXPECT_EQ(delegate.askedRows, c.asked);
        EXPECT_EQ(selectedRows(&table), QList<int>({0}));
        closeMenus();
    }

    // A delegate without row menus leaves the table's own.
    SilentTableDelegate silent;
    table.setDelegate(&silent);
    rightClick(&table, rowPoint(2));
    EXPECT_EQ(shownMenu(), &ownMenu);
    EXPECT_EQ(selectedRows(&table), QList<int>({0}));
    closeMenus();
    // Without any delegate too.
    table.setDelegate(nullptr);
    rightClick(&table, rowPoint(1));
    EXPECT_EQ(shownMenu(), &ownMenu);
    closeMenus();
}

// The table must not keep a pointer to a delegate that is gone. Deleting the delegate resets
// delegate() to null, and row 0 then gets the table's own menu.
TEST(ContextMenuTableViewTest, ADestroyedDelegateIsForgotten)
{
    QStandardItemModel model(2, 1);
    AFContextMenuTableView table;
    table.setModel(&model);
    table.resize(200, 200);
    QMenu ownMenu;
    ownMenu.addAction(QStringLiteral("刷新"));
    table.setMenu(&ownMenu);
    // Being a QObject as well is what lets its destruction be noticed from outside.
    class ObjectDelegate : public QObject, public AFContextMenuTableViewDelegate {};
    auto *delegate = new ObjectDelegate;
    table.setDelegate(delegate);
    EXPECT_EQ(table.delegate(), delegate);
    delete delegate;
    EXPECT_EQ(table.delegate(), nullptr);
    const QPoint at = table.visualRect(model.index(0, 0)).center();
    // Asks the table for its menu directly, so it need not be shown for this check.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, table.viewport()->mapToGlobal(at));
    EXPECT_EQ(table.menuForEvent(event), &ownMenu);
}
