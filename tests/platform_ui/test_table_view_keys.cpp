// The table's keys: Tab leaves the table, and the arrow keys start from the row the code selected,
// or from the first (last) row when none is selected.
#include "platform/ui/table_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class NameCell : public platform::ui::TableCell {
public:
    void paint(QPainter &, const QRect &, bool) const override {}
};

class Rows : public platform::ui::TableViewDataSource {
public:
    qint64 numberOfRowsInTableView(platform::ui::TableView *) override { return 6; }
    std::unique_ptr<platform::ui::TableCell> cellForTableColumn(platform::ui::TableView *, const QString &, qint64) override
    {
        return std::make_unique<NameCell>();
    }
    QWidget *viewForTableColumn(platform::ui::TableView *, const QString &, qint64) override { return nullptr; }
    double heightOfRow(platform::ui::TableView *, qint64) override { return 24; }
};

struct Window {
    QWidget window;
    platform::ui::TableView *table = nullptr;
    QLineEdit *after = nullptr;
    Rows rows;

    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        table = new platform::ui::TableView(&window);
        after = new QLineEdit(&window);
        layout->addWidget(table);
        layout->addWidget(after);
        table->setDataSource(&rows);
        table->setColumns({{QStringLiteral("check"), QString(), 30},
                           {QStringLiteral("name"), QStringLiteral("名称"), 200},
                           {QStringLiteral("size"), QStringLiteral("大小"), 80}});
        table->reloadData();
        window.resize(400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        table->setFocus();
        QApplication::processEvents();
    }
};

} // namespace

TEST(TableViewKeys, TabLeavesTheTableWithoutMovingTheSelection)
{
    Window w;
    w.table->selectRows({2}, false);
    QTest::keyClick(w.table, Qt::Key_Tab);
    EXPECT_EQ(w.table->selectedRows(), QList<qint64>{2});
    EXPECT_TRUE(w.after->hasFocus()) << "Tab walked the cells instead of leaving the table";
}

TEST(TableViewKeys, ArrowKeysStartFromTheRowTheCodeSelected)
{
    // (rows selected by the code, key, rows selected after the key)
    const struct {
        QList<qint64> selected;
        Qt::Key key;
        QList<qint64> expected;
    } cases[] = {
        {{0}, Qt::Key_Down, {1}},  // after a load selects the first row
        {{3}, Qt::Key_Down, {4}},
        {{3}, Qt::Key_Up, {2}},
        {{1, 2}, Qt::Key_Down, {3}}, // from the last row of the selection
        {{}, Qt::Key_Down, {0}},     // nothing selected: the first row
        {{}, Qt::Key_Up, {5}},       // or the last
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected.size() << " rows, key " << c.key);
        Window w;
        QApplication::processEvents();
        if (c.selected.isEmpty())
            w.table->deselectAll();
        else
            w.table->selectRows(c.selected, false);
        QTest::keyClick(w.table, c.key);
        EXPECT_EQ(w.table->selectedRows(), c.expected);
    }
}

TEST(TableViewKeys, ASelectionByTheCodeKeepsTheViewWhereItWas)
{
    Window w;
    w.window.resize(400, 90); // two or three rows in sight
    QApplication::processEvents();
    w.table->selectRows({5}, false);
    QApplication::processEvents();
    EXPECT_EQ(w.table->visibleRowRange().first, 0) << "the code's selection scrolled the table";
}
