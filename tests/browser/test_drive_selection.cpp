// The file actions' selection on a live drive page: the list's rows in ascending order, the grid's
// items once each, and only the view in use.
#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveRowRecord.h"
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

} // namespace
