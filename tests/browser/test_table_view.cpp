// The view-based table: cells only for visible rows, built by the data source, no values pushed
// into them, one row height, selection before the action, controls in cells keep the selection.
#include "platform/ui/table_view.h"

#include "tests/support/main_loop.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Supplies widget cells and counts how many were asked for, which shows whether the table builds
// cells for rows out of sight. The row number goes into each object name, so a test can find the
// cell of a given row.
class CountingSource : public platform::ui::TableViewDataSource {
public:
    // Read from a plain field; a test changes the field and then calls reloadData to make the
    // table ask again.
    qint64 numberOfRowsInTableView(platform::ui::TableView *) override { return rows; }
    QWidget *viewForTableColumn(platform::ui::TableView *, const QString &column, qint64 row) override
    {
        ++built;
        // One column holds a control that handles its own clicks, and the other columns hold plain
        // text, so clicks on both kinds can be compared.
        if (column == QLatin1String("check")) {
            auto *box = new QCheckBox;
            box->setObjectName(QStringLiteral("box%1").arg(row));
            return box;
        }
        auto *label = new QLabel(QStringLiteral("%1:%2").arg(column).arg(row));
        label->setObjectName(QStringLiteral("label%1").arg(row));
        return label;
    }
    double heightOfRow(platform::ui::TableView *, qint64) override { return 60; }

    qint64 rows = 0;
    int built = 0;
};

// Shows a table of a thousand rows in a window about five rows high, so that nearly all rows are
// out of sight.
class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.setDataSource(&source);
        table.setColumns({{QStringLiteral("check"), QString(), 40}, {QStringLiteral("name"), QStringLiteral("文件名"), 200}});
        // Five rows of 60 pixels, the header and 2 pixels more: rows 0 to 4 fit, and row 5 is the
        // last that could show at all.
        table.resize(400, 60 * 5 + table.horizontalHeader()->height() + 2);
        table.show();
        source.rows = 1000;
        // The table was shown while the source still had no rows, so the new count only takes
        // effect through this reload. The short spin after it lets pending layout work run.
        table.reloadData();
        tests::spinFor(5ms);
    }

    // Declared before the table so that it is destroyed after it, as the table is given a pointer
    // to it.
    CountingSource source;
    platform::ui::TableView table;
};

TEST_F(TableViewTest, CellsExistOnlyForVisibleRows)
{
    const auto [first, last] = table.visibleRowRange();
    EXPECT_EQ(first, 0);
    EXPECT_LE(last, 5);
    // Two columns, so two cells for each visible row and none for others.
    EXPECT_EQ(table.liveCellViewCount(), (last - first + 1) * 2);
    EXPECT_EQ(table.rowHeight(0), 60);
    EXPECT_FALSE(table.model()->data(table.model()->index(0, 1)).isValid()) << "no object values in cells";
    EXPECT_EQ(table.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("文件名"));

    // The scroll value is in pixels: 60 times 500 brings row 500 to the top.
    table.verticalScrollBar()->setValue(60 * 500);
    tests::spinFor(5ms);
    const auto [first2, last2] = table.visibleRowRange();
    // One row of slack is allowed for a row just touching the upper edge.
    EXPECT_GE(first2, 499);
    EXPECT_EQ(table.liveCellViewCount(), (last2 - first2 + 1) * 2) << "cells of rows out of sight are released";
    EXPECT_FALSE(table.cellView(0, QStringLiteral("name")));
    ASSERT_TRUE(table.cellView(first2, QStringLiteral("name")));
    // Two screens of up to about six rows and two columns make some 24 cells; the bound leaves
    // room for a few rebuilt ones but is far from the 2000 of the whole table.
    EXPECT_LT(source.built, 40) << "only visible cells were ever built";

    source.rows = 0;
    table.reloadData();
    EXPECT_EQ(table.liveCellViewCount(), 0);
    // An empty table has no first or last row, so both ends are -1.
    EXPECT_EQ(table.visibleRowRange(), qMakePair(qint64(-1), qint64(-1)));
}

TEST_F(TableViewTest, ClicksSelectFirstAndCellControlsKeepTheSelection)
{
    QList<qint64> selectedAtAction;
    // Starts at a value that is neither a row nor the usual -1 for no row, so a signal that never
    // came cannot pass for one.
    qint64 actionRow = -2;
    int doubles = 0;
    // The selection is copied inside the handler. Read after the click, it would be the same
    // whether the row was selected before or after the signal.
    QObject::connect(&table, &platform::ui::TableView::action, [&](qint64 row, int) {
        actionRow = row;
        selectedAtAction = table.selectedRows();
    });
    QObject::connect(&table, &platform::ui::TableView::doubleAction, [&](qint64) { ++doubles; });
    // Column 1 holds the text, so this click lands on no control.
    const QPoint row2 = table.visualRect(table.model()->index(2, 1)).center();
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, row2);
    EXPECT_EQ(actionRow, 2);
    EXPECT_EQ(selectedAtAction, QList<qint64>{2});

    // A second connection beside the first one, counting only what the double click sends.
    int actions = 0;
    QObject::connect(&table, &platform::ui::TableView::action, [&](qint64, int) { ++actions; });
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, row2);
    EXPECT_EQ(doubles, 1);
    // The double click starts with an ordinary press and release, which may send one action of its
    // own.
    EXPECT_LE(actions, 1) << "the release that ends a double click sends no second action";

    // A checkbox in row 0 takes its own click: the selection stays on row 2.
    auto *box = table.findChild<QCheckBox *>(QStringLiteral("box0"));
    ASSERT_TRUE(box);
    QStyleOptionButton option;
    option.initFrom(box);
    // Only the indicator is sure to toggle the box, and the box may be larger than it, so its
    // place is taken from the style. The rectangle is in the box's own coordinates, as is the
    // click.
    const QPoint indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(table.selectedRows(), QList<qint64>{2});

    // With true the rows join the selection, so row 2 stays; with false, below, they replace it.
    table.selectRows({1, 3}, true);
    EXPECT_EQ(table.selectedRows(), (QList<qint64>{1, 2, 3}));
    table.selectRows({4}, false);
    EXPECT_EQ(table.selectedRows(), QList<qint64>{4});
}

TEST_F(TableViewTest, SelectedRowsComeBackSortedAndAReloadKeepsThoseThatStillExist)
{
    // The steps run on one table and build on each other: the second extends the five rows of the
    // first and only adds 5, as 3 is already selected, 5 comes twice, and 1000 and -1 lie outside
    // rows 0 to 999. The empty list without extending clears the selection, and the last step
    // takes both end rows.
    const struct {
        QList<qint64> select;
        bool extend;
        QList<qint64> expected;
    } steps[] = {
        {{7, 2, 3, 4, 9}, false, {2, 3, 4, 7, 9}},   // neighbours and strays, in any order
        {{3, 5, 5, 1000, -1}, true, {2, 3, 4, 5, 7, 9}}, // repeats and rows outside are ignored
        {{}, false, {}},
        {{0, 999}, false, {0, 999}},
    };
    for (const auto &step : steps) {
        table.selectRows(step.select, step.extend);
        EXPECT_EQ(table.selectedRows(), step.expected);
    }
    // Every other row of the thousand, then a reload down to 500 rows.
    QList<qint64> everyOther;
    // No two of these 500 rows are neighbours, so the selection cannot be joined into longer runs.
    for (qint64 row = 0; row < 1000; row += 2)
        everyOther << row;
    table.selectRows(everyOther, false);
    EXPECT_EQ(table.selectedRows(), everyOther);
    source.rows = 500;
    table.reloadData();
    // The selected rows run from 0 to 998 in twos; those below 500 are 0 to 498, the first 250 of
    // the list.
    EXPECT_EQ(table.selectedRows(), everyOther.mid(0, 250));
}

TEST_F(TableViewTest, SortArrowAndHeaderClicks)
{
    QStringList clicked;
    QObject::connect(&table, &platform::ui::TableView::columnClicked, [&](const QString &c) { clicked << c; });
    // The second argument means ascending, so false gives the descending arrow.
    table.setSortIndicator(QStringLiteral("name"), false);
    EXPECT_TRUE(table.horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(table.horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(table.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // A column that is not in the table hides the arrow instead of leaving it on the previous
    // column.
    table.setSortIndicator(QStringLiteral("missing"), true);
    EXPECT_FALSE(table.horizontalHeader()->isSortIndicatorShown());
    // Ten pixels into the section, to stay clear of the border where a press would start resizing.
    // The signal must carry the column's identifier, not its title.
    const int x = table.horizontalHeader()->sectionViewportPosition(1) + 10;
    QTest::mouseClick(table.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    EXPECT_EQ(clicked, QStringList{QStringLiteral("name")});
}

} // namespace

namespace {

// Drawn cells: a plain text cell and a cell whose left half is a control.
class DrawnCell : public platform::ui::TableCell {
public:
    // The counters belong to the source and must outlive the cell. A null activations pointer
    // marks a cell without a control.
    DrawnCell(int *paints, int *activations) : m_paints(paints), m_activations(activations) {}
    void paint(QPainter &, const QRect &, bool) const override { ++*m_paints; }
    // The null check comes first, so a plain text cell never claims a click. For a rectangle from
    // x 0 to 29 the centre is 14, so 0 to 13 hit the control and 14 onwards do not.
    bool hitsControl(const QPoint &pos, const QRect &rect) const override
    {
        return m_activations && pos.x() < rect.center().x() && rect.contains(pos);
    }
    // Uses the pointer unchecked, so it may only be called after hitsControl returned true.
    void activate() override { ++*m_activations; }

private:
    int *m_paints;
    int *m_activations;
};

// Supplies drawn cells in place of widgets. All its cells add to the same counters, so the totals
// cover the whole table.
class DrawnSource : public platform::ui::TableViewDataSource {
public:
    qint64 numberOfRowsInTableView(platform::ui::TableView *) override { return 200; }
    std::unique_ptr<platform::ui::TableCell> cellForTableColumn(platform::ui::TableView *, const QString &column, qint64) override
    {
        ++built;
        // Only cells of the mark column get the activation counter, and with it a control.
        return std::make_unique<DrawnCell>(&paints, column == QLatin1String("mark") ? &activations : nullptr);
    }
    QWidget *viewForTableColumn(platform::ui::TableView *, const QString &, qint64) override
    {
        // Counted so that the test can show the table does not ask for a widget once it has a
        // drawn cell.
        ++views;
        return nullptr;
    }
    double heightOfRow(platform::ui::TableView *, qint64) override { return 60; }
    int built = 0, views = 0, paints = 0, activations = 0;
};

} // namespace

TEST(TableViewDrawnCells, DrawnForVisibleRowsAndControlsKeepTheSelection)
{
    DrawnSource source;
    platform::ui::TableView table;
    table.setDataSource(&source);
    // The fourth value lets the name column stretch; the mark column keeps its 30 pixels.
    table.setColumns({{QStringLiteral("mark"), QString(), 30}, {QStringLiteral("name"), QStringLiteral("名"), 100, true}});
    table.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table.resize(400, 60 * 4 + table.horizontalHeader()->height() + 2);
    table.show();
    table.reloadData();
    tests::spinFor(5ms);
    const auto [first, last] = table.visibleRowRange();
    // Drawn cells are included in the live count, just like widget cells.
    EXPECT_EQ(table.liveCellViewCount(), (last - first + 1) * 2);
    EXPECT_EQ(source.views, 0) << "a drawn cell needs no view";
    EXPECT_EQ(table.findChildren<QLabel *>().size(), 0);
    ASSERT_TRUE(table.cell(first, QStringLiteral("name")));
    EXPECT_FALSE(table.cell(last + 5, QStringLiteral("name")));
    EXPECT_EQ(table.columnWidth(0) + table.columnWidth(1), table.viewport()->width()) << "the stretching column takes the spare width";

    // Cleared because showing the table has already painted cells. repaint() paints before it
    // returns, so the count can be read on the next line without a wait.
    source.paints = 0;
    table.viewport()->repaint();
    EXPECT_EQ(source.paints, (last - first + 1) * 2) << "every visible drawn cell is painted";

    // A click on the control acts and leaves the selection; a click beside it selects the row.
    table.selectRows({2}, false);
    const QRect mark = table.visualRect(table.model()->index(1, 0));
    // Row 1 is clicked while row 2 is selected, so a wrongly moved selection would show. Three
    // pixels from the left edge is inside the control's half, and two from the right edge is
    // outside it.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(mark.left() + 3, mark.center().y()));
    EXPECT_EQ(source.activations, 1);
    EXPECT_EQ(table.selectedRows(), QList<qint64>{2});
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(mark.right() - 2, mark.center().y()));
    // Still 1 from the click before: the second click selected the row without activating the
    // control.
    EXPECT_EQ(source.activations, 1);
    EXPECT_EQ(table.selectedRows(), QList<qint64>{1});

    table.verticalScrollBar()->setValue(60 * 100);
    tests::spinFor(5ms);
    EXPECT_FALSE(table.cell(first, QStringLiteral("name"))) << "drawn cells of rows out of sight are dropped";
    EXPECT_LT(source.built, 40);
}

TEST(TableViewStretching, TheStretchingColumnTakesWhatTheOthersReallyLeave)
{
    // A header font whose widest glyph makes the header's least section wider than the narrow
    // first column: that column is as wide as the header allows, and the stretching column gives
    // up the difference, with the vertical scroller shown or not; nothing scrolls sideways.
    CountingSource source;
    platform::ui::TableView table;
    table.setDataSource(&source);
    QFont wide = table.horizontalHeader()->font();
    wide.setPixelSize(48);
    table.horizontalHeader()->setFont(wide);
    table.setColumns({{QStringLiteral("check"), QString(), 30},
                      {QStringLiteral("name"), QStringLiteral("文件名"), 100, true},
                      {QStringLiteral("date"), QStringLiteral("修改时间"), 150}});
    // If the header allowed 30 pixels, the first column would simply get its width and the test
    // would prove nothing.
    ASSERT_GT(table.horizontalHeader()->minimumSectionSize(), 30);
    table.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table.resize(600, 400);
    table.show();
    const auto columnsWidth = [&] { return table.columnWidth(0) + table.columnWidth(1) + table.columnWidth(2); };
    // One row, then a thousand, then two: the vertical scroller appears and goes away again, so
    // the viewport changes width in both directions.
    for (const qint64 rows : {qint64(1), qint64(1000), qint64(2)}) {
        SCOPED_TRACE(rows);
        source.rows = rows;
        table.reloadData();
        // At a height of 400, two rows of 60 fit and a thousand do not; 5 merely separates the
        // counts used here.
        const bool scrolls = rows > 5;
        ASSERT_TRUE(tests::spinUntil([&] { return table.verticalScrollBar()->isVisible() == scrolls; }));
        EXPECT_EQ(table.columnWidth(0), table.horizontalHeader()->minimumSectionSize());
        // The exact sum shows that the stretching column leaves neither a gap nor an overhang,
        // whatever the first column took.
        EXPECT_EQ(columnsWidth(), table.viewport()->width());
        EXPECT_TRUE(tests::spinUntil([&] { return table.horizontalScrollBar()->maximum() == 0; })) << table.horizontalScrollBar()->maximum();
        EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
    }
}

TEST(TableViewStretching, InANarrowTableTheOthersGiveWayFirstAndTheStretchingColumnKeepsItsLeast)
{
    // The columns after the name narrow to their least before the name gives up any of its width,
    // and the name never goes below its own least: a table that may scroll sideways scrolls, one
    // that may not lets its last columns run past the edge.
    for (const Qt::ScrollBarPolicy policy : {Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff}) {
        SCOPED_TRACE(policy);
        CountingSource source;
        source.rows = 3;
        platform::ui::TableView table;
        table.setDataSource(&source);
        table.setHorizontalScrollBarPolicy(policy);
        // Without a vertical scroller the viewport's width depends on the resize alone.
        table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The last number is each column's least width; the first number is the width it has when
        // there is room.
        table.setColumns({{QStringLiteral("name"), QStringLiteral("文件名"), 300, true, 200},
                          {QStringLiteral("size"), QStringLiteral("大小"), 100, false, 80},
                          {QStringLiteral("date"), QStringLiteral("修改时间"), 150, false, 120}});
        // A larger header minimum would override the least width of 80 and spoil the expected
        // numbers.
        ASSERT_LE(table.horizontalHeader()->minimumSectionSize(), 80);
        table.show();
        table.reloadData();
        struct Case {
            int viewport, name, size, date;
        };
        // The cases run on one table, so the last one checks that widths given up earlier are
        // restored. At 450 the others take 80 and 120 and leave 250 for the name; at 300 they
        // would leave 100, so the name stops at 200.
        const Case cases[] = {
            {700, 450, 100, 150}, // room for all: the name takes the rest
            {500, 300, 80, 120},  // the others at their least, the name at its width
            {450, 250, 80, 120},  // the name gives way past that
            {300, 200, 80, 120},  // never below its least
            {800, 550, 100, 150}, // and everything comes back
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.viewport);
            // The difference between table and viewport is added so that the viewport itself gets
            // the width of the case.
            table.resize(c.viewport + (table.width() - table.viewport()->width()), 300);
            ASSERT_TRUE(tests::spinUntil([&] { return table.viewport()->width() == c.viewport; }));
            EXPECT_TRUE(tests::spinUntil([&] { return table.columnWidth(0) == c.name; })) << table.columnWidth(0);
            EXPECT_EQ(table.columnWidth(1), c.size);
            EXPECT_EQ(table.columnWidth(2), c.date);
            // What sticks out on the right: 200 + 80 + 120 - 300 = 100 in the narrowest case and 0
            // in the others, so only that one may scroll.
            const int past = c.name + c.size + c.date - c.viewport;
            if (policy == Qt::ScrollBarAsNeeded) {
                EXPECT_TRUE(tests::spinUntil([&] { return (table.horizontalScrollBar()->maximum() > 0) == (past > 0); }))
                    << table.horizontalScrollBar()->maximum();
                EXPECT_TRUE(tests::spinUntil([&] { return table.horizontalScrollBar()->isVisible() == (past > 0); }));
            }
        }
    }
}
