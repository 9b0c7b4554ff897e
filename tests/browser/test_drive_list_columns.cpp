// The drive list's columns with and without the detail panel: names stay readable, and the list
// scrolls sideways when the panel leaves too little room.
#include "browser/AFDriveListColumns.h"
#include "fileactions/AFDetailPanelState.h"
#include "platform/ui/table_view.h"
#include "tests/browser/drive_page_fixture.h"

#include <QHeaderView>
#include <QScrollBar>

namespace {

using drivetest::DrivePageTest;
using namespace std::chrono_literals;

class DriveListColumnsTest : public DrivePageTest {
protected:
    platform::ui::TableView *table() { return drive().browserState().fileTableView; }
    int nameColumn() { return table()->columnIndex(QStringLiteral("name")); }
    int columnsWidth()
    {
        int sum = 0;
        for (int i = 0; i < table()->columns().size(); ++i)
            sum += table()->columnWidth(i);
        return sum;
    }
    void showPanel(bool open)
    {
        if (drive().browserState().isDetailPanelExpanded != open)
            actions().toggleDetailPanel();
        ASSERT_TRUE(tests::spinUntil([&] { return !actions().detailPanelState().animation; }));
        tests::spinFor(30ms); // the table's layout runs a turn after the panel settles
    }
};

TEST_F(DriveListColumnsTest, TheNameColumnKeepsItsWidthAndTheListScrollsSidewaysInstead)
{
    tree().addFolder(QStringLiteral("0"), QStringLiteral("folderA"));
    tree().addFile(QStringLiteral("0"), QStringLiteral("一个名字相当长的季度财务报告-最终版.xlsx"), 2048);
    const struct {
        const char *what;
        QSize window;
        bool panel;
    } cases[] = {
        {"default size, panel open", {1200, 750}, true},
        {"smallest window, panel open", {900, 700}, true},
        {"default size, panel closed", {1200, 750}, false},
        {"wide window, panel open", {1600, 900}, true},
    };
    open();
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 2; }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        window->window()->resize(c.window);
        showPanel(c.panel);
        ASSERT_TRUE(tests::spinUntil([&] { return table()->viewport()->width() > 0; }));
        const int viewport = table()->viewport()->width();
        const int name = table()->columnWidth(nameColumn());
        EXPECT_GE(name, kDriveNameColumnMinimumWidth) << "viewport " << viewport;
        const int others = columnsWidth() - name;
        if (viewport - others >= kDriveNameColumnMinimumWidth) {
            // Room enough: the name column takes exactly what the others leave; nothing scrolls.
            EXPECT_EQ(name, viewport - others);
            EXPECT_EQ(table()->horizontalScrollBar()->maximum(), 0);
        } else {
            // Too little room: the list scrolls sideways over the part that does not fit.
            EXPECT_EQ(table()->horizontalScrollBar()->maximum(), columnsWidth() - viewport);
        }
        EXPECT_EQ(table()->horizontalHeader()->sectionSize(nameColumn()), name) << "the header follows the column";
    }
    window->window()->resize(1200, 750);
    showPanel(true);
    snapshot(QStringLiteral("drive-list-detail-panel-open"));
    window->window()->resize(900, 700);
    tests::spinFor(50ms);
    snapshot(QStringLiteral("drive-list-detail-panel-open-900"));
}

} // namespace
