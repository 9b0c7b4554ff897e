// The toolbar's label-button group shown for one selected row or item.
#include "browser/AFDrivePage.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveGrid.h"
#include "browser/BrowserState.h"
#include "platform/ui/table_view.h"
#include "ui/AFContextMenuCollectionView.h"

#include <QAbstractButton>
#include <QItemSelectionModel>

// Picks the first entry of the view in use and shows the toolbar's label-button group while
// exactly one entry is selected. View mode 0 means the table and other modes the grid; an empty
// list or a missing view leaves the selection alone. The grid path counts selected items and uses
// the cached group, while the table path counts rows or checked boxes and searches the toolbar on
// each call.
void AFDrivePage::selectFirstItemOfViewInUse()
{
    BrowserState &b = browserState();
    if (fileDataArray().isEmpty())
        return;
    if (b.currentViewMode == 0) {
        if (b.fileTableView)
            b.fileTableView->selectRows({0}, false);
        return;
    }
    AFContextMenuCollectionView *grid = driveFeatures().fileCollectionView;
    if (grid && grid->model() && grid->model()->rowCount() > 0)
        grid->selectionModel()->select(grid->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
}

// Returns the selected rows in ascending order, whatever order the grid reports them in, and an
// empty list while the grid does not exist.
QList<qint64> AFDrivePage::collectionSelection() const
{
    QList<qint64> rows;
    if (!m_browse || !m_browse->features || !m_browse->features->fileCollectionView)
        return rows;
    for (const QModelIndex &index : m_browse->features->fileCollectionView->selectionIndexPaths())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void AFDrivePage::updateTagsContainerVisibilityForCollectionView()
{
    setTagsContainerVisible(collectionSelection().size() == 1);
}

// The toolbar's label-button group: the first toolbar subview whose first subview is a button
// titled "工作…". The drive toolbar has none, so nothing changes there.
static QWidget *findToolbarTagsContainer(QWidget *toolbar)
{
    if (!toolbar)
        return nullptr;
    for (QWidget *group : toolbar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Looks at direct children, so a matching button nested deeper, or placed second in its
        // group, does not count.
        const QList<QWidget *> children = group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        if (children.isEmpty())
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(children.first());
            button && button->text().startsWith(QStringLiteral("工作")))
            return group;
    }
    return nullptr;
}

void AFDrivePage::setTagsContainerVisible(bool visible)
{
    AFDriveFeaturesState &f = driveFeatures();
    // A failed search is not remembered, so a group added to the toolbar later is still found.
    if (!f.cachedToolbarTagsContainer)
        f.cachedToolbarTagsContainer = findToolbarTagsContainer(m_drive.fileToolbarArea);
    if (f.cachedToolbarTagsContainer)
        f.cachedToolbarTagsContainer->setVisible(visible);
}

void AFDrivePage::updateTagsContainerVisibility()
{
    BrowserState &b = browserState();
    qint64 n = b.fileTableView ? b.fileTableView->selectedRows().size() : 0;
    // Checked boxes count only when no row is selected. One selected row with three checked boxes
    // gives 1 and shows the group; no selection with three checked boxes gives 3 and hides it.
    if (n == 0 && b.fileTableView) {
        for (qint64 row = 0; row < b.fileTableView->numberOfRows(); ++row) {
            if (auto *box = qobject_cast<QAbstractButton *>(b.fileTableView->cellView(row, QStringLiteral("checkbox"))))
                n += box->isChecked() ? 1 : 0;
        }
    }
    if (QWidget *group = findToolbarTagsContainer(m_drive.fileToolbarArea))
        group->setVisible(n == 1);
}
