// The drive items the user has chosen, for every file action: the selection of the view in use.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/BrowserState.h"
#include "fileactions/AFDriveSelection.h"
#include "ui/AFContextMenuCollectionView.h"

#include <QItemSelectionModel>

// The file actions start here. The current view mode decides which view is asked, and either way
// the result holds rows of the page's file list, not view indexes.
QVariantList AFDriveFileActions::getSelectedFiles()
{
    return m_page.browserState().currentViewMode == AFDriveSelection::kGridViewMode ? getSelectedFilesFromCollectionView()
                                                                              : getSelectedFilesFromTableView();
}

QVariantList AFDriveFileActions::getSelectedFilesFromTableView()
{
    const BrowserState &b = m_page.browserState();
    // Without a table the selection counts as empty, so callers follow their usual path for
    // nothing selected.
    const QList<qint64> selected = b.fileTableView ? b.fileTableView->selectedRows() : QList<qint64>();
    return AFDriveSelection::rowsFromList(selected, m_page.fileDataArray());
}

QVariantList AFDriveFileActions::getSelectedFilesFromCollectionView()
{
    QList<qint64> items;
    // Both the grid and its selection model may be missing; no items are collected then. Qt
    // returns the selected indexes unsorted, so `items` need not follow the order on screen.
    if (const auto grid = m_page.driveFeatures().fileCollectionView; grid && grid->selectionModel()) {
        for (const QModelIndex &index : grid->selectionModel()->selectedIndexes())
            items << index.row();
    }
    return AFDriveSelection::rowsFromGrid(items, m_page.fileDataArray());
}
