// The transfer page's checked rows with the bulk titles, and the drive list's header checkbox,
// offscreen against the stand-in.
#include "browser/AFDrivePage.h"
#include "tests/transferpages/transfer_page_fixture.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"

#include "browser/BrowserState.h"

#include <QTest>

using namespace transferpagestest;

namespace {

// ---- checked rows and bulk titles --------------------------------------------------------------

class TransferSelectionTest : public TransferPageTest {};

// Takes one three-row download table through checkbox clicks, a plain cell click and the
// select-all call, comparing after each step the records' check flags with the table's selection,
// the header or the bulk titles. Each block starts from the checks the one before it left, so the
// blocks can't be reordered.
TEST_F(TransferSelectionTest, CheckingRowsKeepsSelectionHeaderAndTitlesInStep)
{
    open();
    for (const char *name : {"a.bin", "b.bin", "c.bin"})
        addDownload(QString::fromLatin1(name), AFTransferTask::Completed, 1000);
    showPage(1);
    platform::ui::TableView *downloads = table("downloadTableView");
    ASSERT_TRUE(downloads);
    ASSERT_EQ(window->page<AFTransferPage>().downloadDataArray().size(), 3);
    QCheckBox *header = page().downloadHeaderCell->checkbox();
    ASSERT_TRUE(rowCheckbox(downloads, 1));
    QTest::mouseClick(rowCheckbox(downloads, 1), Qt::LeftButton);
    tests::spinFor(20ms);
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{false, true, false}));
    EXPECT_EQ(downloads->selectedRows(), (QList<qint64>{1}));
    // One checked row of three drops the 全部 (all) from the titles, listed as delete, start, pause;
    // true asks for the download side.
    EXPECT_EQ(bulkTitles(true), (QStringList{QStringLiteral("删除"), QStringLiteral("开始"), QStringLiteral("暂停")}));
    // Checking a part of the rows leaves the header plainly unchecked, not partially checked.
    EXPECT_EQ(header->checkState(), Qt::Unchecked);

    // Each click on a row's own checkbox adds to the selection instead of replacing it: row 1
    // stays checked while 0 and 2 join it.
    for (qint64 row : {0, 2}) {
        QTest::mouseClick(rowCheckbox(downloads, row), Qt::LeftButton);
        tests::spinFor(20ms);
    }
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{true, true, true}));
    EXPECT_EQ(header->checkState(), Qt::Checked);
    EXPECT_EQ(bulkTitles(true), (QStringList{QStringLiteral("全部删除"), QStringLiteral("全部开始"), QStringLiteral("全部暂停")}));

    // Unchecking one keeps the others selected and checked.
    QTest::mouseClick(rowCheckbox(downloads, 0), Qt::LeftButton);
    tests::spinFor(20ms);
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{false, true, true}));
    EXPECT_EQ(downloads->selectedRows().size(), 2);

    // Selecting with the mouse checks exactly the rows selected.
    const QRect sizeCell = downloads->visualRect(downloads->model()->index(2, 2));
    // The click lands on the size column, away from the checkbox, so it replaces the selection:
    // rows 1 and 2 were selected, and 2 remains.
    QTest::mouseClick(downloads->viewport(), Qt::LeftButton, {}, sizeCell.center());
    tests::spinFor(20ms);
    EXPECT_EQ(downloads->selectedRows(), (QList<qint64>{2}));
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{false, false, true}));
    // The widgets are read besides the records, because a record could change while its checkbox
    // on screen still shows the old state.
    EXPECT_TRUE(rowCheckbox(downloads, 2)->isChecked());
    EXPECT_FALSE(rowCheckbox(downloads, 1)->isChecked());
    EXPECT_EQ(bulkTitles(true), (QStringList{QStringLiteral("删除"), QStringLiteral("开始"), QStringLiteral("暂停")}));

    // The header checkbox selects and clears all.
    window->page<AFTransferPage>().selectAllDownloadItems(true);
    // Read with no spin in between, so selectAllDownloadItems has to bring selection and records
    // in line before it returns.
    EXPECT_EQ(downloads->selectedRows().size(), 3);
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{true, true, true}));
    window->page<AFTransferPage>().selectAllDownloadItems(false);
    EXPECT_TRUE(downloads->selectedRows().isEmpty());
    EXPECT_EQ(checks(window->page<AFTransferPage>().downloadDataArray()), (QList<bool>{false, false, false}));
    EXPECT_EQ(header->checkState(), Qt::Unchecked);
}

TEST_F(TransferSelectionTest, AnEmptyListLeavesTheHeaderAndReadsAll)
{
    open();
    showPage(0);
    platform::ui::TableView *uploads = table("uploadTableView");
    ASSERT_TRUE(uploads);
    ASSERT_TRUE(window->page<AFTransferPage>().uploadDataArray().isEmpty());
    // Turned on by hand, a state that zero rows would not produce, so a later call that wrote the
    // header from the rows would show.
    page().uploadHeaderCell->updateCheckboxState(AFCheckboxHeaderCell::StateOn);
    window->page<AFTransferPage>().selectAllUploadItems(false);
    window->page<AFTransferPage>().syncAllHeaderCheckboxStates();
    window->page<AFTransferPage>().syncAllDeleteButtonTitles();
    window->page<AFTransferPage>().syncAllStartPauseButtonTitles();
    EXPECT_EQ(page().uploadHeaderCell->checkbox()->checkState(), Qt::Checked) << "an empty list leaves the header as it was";
    EXPECT_TRUE(uploads->selectedRows().isEmpty());
    EXPECT_EQ(bulkTitles(false), (QStringList{QStringLiteral("全部删除"), QStringLiteral("全部开始"), QStringLiteral("全部暂停")}));
}

TEST_F(TransferSelectionTest, TheDriveHeaderCheckboxSelectsAndClearsTheDriveList)
{
    // The files are in the tree before the window opens, so the first listing can already have all
    // four.
    for (int i = 0; i < 4; ++i)
        tree().addFile(QStringLiteral("0"), QStringLiteral("f%1.txt").arg(i), 10);
    open();
    BrowserState &b = window->page<AFDrivePage>().browserState();
    // fileTableView is tested first because the pointer may still be null while the drive page is
    // loading.
    ASSERT_TRUE(tests::spinUntil([&] { return b.fileTableView && b.fileTableView->numberOfRows() == 4; }, 30s));
    QCheckBox *checkbox = nullptr;
    ASSERT_TRUE(tests::spinUntil([&] {
        checkbox = find<QCheckBox>(QStringLiteral("headerCheckbox"));
        return checkbox && checkbox->isVisible();
    }, 30s));
    QTest::mouseClick(checkbox, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(b.fileTableView->selectedRows().size(), 4);
    // A second click on the same box has to undo the first: 4 rows selected, then none.
    QTest::mouseClick(checkbox, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(b.fileTableView->selectedRows().isEmpty());
}

} // namespace
