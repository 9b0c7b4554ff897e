// The file actions' selection on a live drive page: the list's rows in ascending order, the grid's
// items once each, and only the view in use.
#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFFileCollectionViewItem.h"
#include "tests/browser/drive_page_fixture.h"
#include "tests/support/qstring_printer.h"
#include "ui/AFContextMenuCollectionView.h"

#include <QItemSelectionModel>

#include <gtest/gtest.h>

namespace {

using drivetest::DrivePageTest;
using namespace std::chrono_literals;

class DriveSelectionTest : public DrivePageTest {
protected:
    QStringList names(const QVariantList &rows) const
    {
        QStringList out;
        for (const QVariant &row : rows)
            out << AFDriveRowRecord::rowName(row);
        return out;
    }
    QStringList shownNames(const QList<int> &indexes)
    {
        const QVariantList rows = drive().fileDataArray();
        QStringList out;
        for (int i : indexes)
            out << AFDriveRowRecord::rowName(rows.at(i));
        return out;
    }
};

TEST_F(DriveSelectionTest, OnlyTheViewInUseCounts)
{
    for (int i = 0; i < 10; ++i)
        tree().addFile(QStringLiteral("0"), QStringLiteral("file-%1.txt").arg(i), 100 + i);
    open();
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 10; }));

    drive().browserState().fileTableView->selectRows({5, 2, 9}, false);
    EXPECT_EQ(names(actions().getSelectedFiles()), shownNames({2, 5, 9}));

    drive().viewModeChanged(1);
    tests::spinFor(20ms);
    AFContextMenuCollectionView *grid = drive().driveFeatures().fileCollectionView;
    ASSERT_TRUE(grid);
    grid->selectionModel()->clearSelection();
    EXPECT_TRUE(actions().getSelectedFiles().isEmpty()) << "the list's selection does not count in the grid";
    for (int item : {7, 3})
        grid->selectionModel()->select(grid->model()->index(item, 0), QItemSelectionModel::Select);
    QStringList got = names(actions().getSelectedFiles());
    got.sort();
    QStringList expected = shownNames({3, 7});
    expected.sort();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(names(actions().getSelectedFilesFromCollectionView()), names(actions().getSelectedFiles()));
}

// The grid's items are widgets: made for a listing only when the grid is the view in use, and made
// from the rows of the moment when it is shown.
TEST_F(DriveSelectionTest, TheGridIsFilledOnlyWhileItIsTheViewInUse)
{
    for (int i = 0; i < 6; ++i)
        tree().addFile(QStringLiteral("0"), QStringLiteral("file-%1.txt").arg(i), 100 + i);
    open();
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 6; }));
    AFContextMenuCollectionView *grid = drive().driveFeatures().fileCollectionView;
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->model()->rowCount(), 0) << "no items while the list is shown";

    const auto itemNames = [&] {
        QStringList out;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            auto *item = qobject_cast<AFFileCollectionViewItem *>(grid->indexWidget(grid->model()->index(row, 0)));
            out << (item && item->fileNode() ? item->fileNode()->fileName() : QStringLiteral("<none>"));
        }
        return out;
    };
    drive().viewModeChanged(1);
    EXPECT_EQ(itemNames(), names(drive().fileDataArray()));

    // Rows that change while the list is shown empty the grid; showing it again brings the new rows.
    drive().viewModeChanged(0);
    tree().addFile(QStringLiteral("0"), QStringLiteral("added.txt"), 7);
    drive().loadFileListData();
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 7; }));
    EXPECT_EQ(grid->model()->rowCount(), 0);
    drive().viewModeChanged(1);
    EXPECT_EQ(itemNames(), names(drive().fileDataArray()));
    EXPECT_TRUE(itemNames().contains(QStringLiteral("added.txt")));

    // While the grid is shown, a reload fills it at once.
    tree().addFile(QStringLiteral("0"), QStringLiteral("later.txt"), 8);
    drive().loadFileListData();
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 8; }));
    EXPECT_EQ(itemNames(), names(drive().fileDataArray()));
}

} // namespace
