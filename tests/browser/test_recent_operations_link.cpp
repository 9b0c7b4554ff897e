// The recent-operations page inside the main window: its folder link takes the drive to the
// file's folder and selects the file there.
#include "browser/AFDrivePage.h"
#include "browser/BrowserState.h"
#include "platform/ui/table_view.h"
#include "tests/browser/main_window_service_test.h"
#include "tests/support/main_loop.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_recent.h"
#include "viewers/AFRecentOperationCells_p.h"
#include "viewers/AFRecentOperationViewController.h"

#include <QDateTime>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using RecentOperationsLinkTest = mainwindowtest::MainWindowServiceTest;

TEST_F(RecentOperationsLinkTest, TheFolderLinkOpensTheFolderInTheDriveAndSelectsTheFile)
{
    signIn(QStringLiteral("1001"), standin::authStandin(service).openSession(QStringLiteral("1001")));
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("相册"));
    for (int i = 0; i < 3; ++i)
        tree().addFile(folder, QStringLiteral("a%1.jpg").arg(i), 10);
    const QString file = tree().addFile(folder, QStringLiteral("海.jpg"), 10);
    standin::recentHistoryStandin(service).addEntry(QStringLiteral("1001"), tree(),
                                                    {{file, double(QDateTime::currentSecsSinceEpoch() - 60), 0}});

    makeWindow(QSize(1200, 750));
    window->window()->show();
    // The drive's root must be listed before the page is switched; it holds just the one folder.
    ASSERT_TRUE(tests::spinUntil([&] { return rowNames() == QStringList{QStringLiteral("相册")}; }));
    window->showRecentFilesPage();
    auto *page = qobject_cast<AFRecentOperationViewController *>(window->currentChildViewController());
    ASSERT_TRUE(page);
    // The single entry makes three rows, and its own cell is the last of them, row 2.
    ASSERT_TRUE(tests::spinUntil([&] { return page->history().rows().count() == 3; }));
    auto *table = window->window()->findChild<AFRecentOperationTable *>(QStringLiteral("recentOperationTable"));
    ASSERT_TRUE(table);
    // The cast gives null when row 2 has no cell or one of another kind.
    const auto *cell = dynamic_cast<const recent_operations::OperationCell *>(table->cellOfRow(2));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->folderText(), QStringLiteral("相册"));
    // The link is an area of the cell, so the click goes to the table's viewport, at a point
    // worked out from the row's rectangle.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell->linkRect(table->rectOfRow(2)).center());

    // The directory can change before its files are listed, so both are awaited; the row number
    // below depends on the listing.
    ASSERT_TRUE(tests::spinUntil([&] {
        return window->page<AFDrivePage>().currentCloudDirectoryID() == folder && rowNames().contains(QStringLiteral("海.jpg"));
    }));
    // Looked up because the folder holds four files and their order is not fixed here.
    const qint64 row = rowNames().indexOf(QStringLiteral("海.jpg"));
    // Awaited separately, as the selection may follow the listing. Comparing the whole list also
    // rules out extra selected rows.
    ASSERT_TRUE(tests::spinUntil([&] {
        return window->page<AFDrivePage>().browserState().fileTableView->selectedRows() == QList<qint64>{row};
    })) << "the file is selected in its folder";
}

} // namespace
