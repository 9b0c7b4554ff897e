// The drive items the user has chosen, for every file action: the selection of the view in use.
#include "mainwindow/AFMainWindowController.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/BrowserState.h"
#include "fileactions/AFDriveSelection.h"
#include "ui/AFContextMenuCollectionView.h"

#include <QItemSelectionModel>

QVariantList AFMainWindowController::getSelectedFiles()
{
    // Every mode other than grid reads the table. Both paths yield row numbers, which
    // AFDriveSelection turns into entries of fileDataArray().
    return browserState().currentViewMode == AFDriveSelection::kGridViewMode ? getSelectedFilesFromCollectionView()
                                                                              : getSelectedFilesFromTableView();
}

QVariantList AFMainWindowController::getSelectedFilesFromTableView()
{
    const BrowserState &b = browserState();
    // Without a table the list of rows is empty, so the null pointer is never followed.
    const QList<qint64> selected = b.fileTableView ? b.fileTableView->selectedRows() : QList<qint64>();
    return AFDriveSelection::rowsFromList(selected, fileDataArray());
}

QVariantList AFMainWindowController::getSelectedFilesFromCollectionView()
{
    QList<qint64> items;
    // A grid may be missing or have no selection model yet; either case leaves the list of rows
    // empty. The view gives model indexes, of which only the row is needed to find the entry.
    if (const auto grid = driveFeatures().fileCollectionView; grid && grid->selectionModel()) {
        for (const QModelIndex &index : grid->selectionModel()->selectedIndexes())
            items << index.row();
    }
    return AFDriveSelection::rowsFromGrid(items, fileDataArray());
}
