// The drive grid: its items, its selection mirrored by the items' checkboxes, and what clicks,
// double clicks and secondary clicks on items do.
#include "browser/AFDriveGrid.h"

#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDrivePageState.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFFileCollectionViewItem.h"
#include "browser/BrowserState.h"
#include "offline/AFCloudExtractManager.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/table_view.h"
#include "ui/AFContextMenuCollectionView.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QMenu>
#include <QScrollArea>
#include <QStandardItemModel>

Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

namespace {

// The window hears its grid items.
class GridItemRouter : public AFFileCollectionViewItemDelegate {
public:
    explicit GridItemRouter(AFDriveGrid *window) : m_window(window) {}
    void fileCollectionViewItemDidSingleClick(AFFileCollectionViewItem *item, const AFFileNodePtr &node) override
    {
        if (m_window)
            m_window->fileCollectionViewItemDidSingleClick(item, node);
    }
    void fileCollectionViewItemDidDoubleClick(AFFileCollectionViewItem *item, const AFFileNodePtr &node) override
    {
        if (m_window)
            m_window->fileCollectionViewItemDidDoubleClick(item, node);
    }
    void fileCollectionViewItemCheckboxDidChange(AFFileCollectionViewItem *item, bool checked, qint64 index) override
    {
        if (m_window)
            m_window->fileCollectionViewItemCheckboxDidChange(item, checked, index);
    }
    void fileCollectionViewItemWasPressed(AFFileCollectionViewItem *item, Qt::KeyboardModifiers modifiers) override
    {
        if (!m_window || !item)
            return;
        AFContextMenuCollectionView *grid = m_window->page().driveFeatures().fileCollectionView;
        if (!grid || !grid->model())
            return;
        const QModelIndex index = grid->model()->index(int(item->itemIndex()), 0);
        // A press with Ctrl, Shift or Meta toggles this one item, so Shift does not select a
        // range. A plain press makes it the only selected item.
        const bool extend = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
        grid->selectionModel()->select(index, extend ? QItemSelectionModel::Toggle : QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves the current item without altering the selection just made.
        grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }

private:
    // The routers are held by shared pointers in the features state, not by the grid object. The
    // weak pointer turns a callback that comes after the grid object is gone into a no-op.
    QPointer<AFDriveGrid> m_window;
};

class GridMenuRouter : public AFContextMenuCollectionViewDelegate {
public:
    explicit GridMenuRouter(AFDriveGrid *window) : m_window(window) {}
    void collectionViewDidRightClickAtIndexPath(AFContextMenuCollectionView *, const QModelIndex &indexPath,
                                                const QContextMenuEvent &) override
    {
        // An invalid index has row -1, which the handler rejects by its range check.
        if (m_window)
            m_window->collectionViewDidRightClickAtIndexPath(indexPath.row());
    }

private:
    QPointer<AFDriveGrid> m_window;
};

// The model has a single column, so each index in the selection stands for one row.
QList<qint64> rowsOf(const QItemSelection &selection)
{
    QList<qint64> rows;
    for (const QModelIndex &index : selection.indexes())
        rows << index.row();
    return rows;
}

// The item widget shown in a row, or null when the row is out of range or holds no such widget.
// Callers may therefore pass rows from a selection change without checking them first.
AFFileCollectionViewItem *itemAt(AFContextMenuCollectionView *grid, qint64 row)
{
    if (!grid || !grid->model() || row < 0 || row >= grid->model()->rowCount())
        return nullptr;
    return qobject_cast<AFFileCollectionViewItem *>(grid->indexWidget(grid->model()->index(int(row), 0)));
}

} // namespace

AFDriveGrid::AFDriveGrid(AFDrivePage &page) : QObject(&page), m_page(page) {}

void AFDriveGrid::setupFileCollectionView()
{
    AFDriveFeaturesState &f = m_page.driveFeatures();
    auto *scroll = qobject_cast<QScrollArea *>(m_page.drivePageState().collectionScrollView.data());
    // The grid is built once. Later calls return here, as does a call made before the scroll area
    // exists.
    if (f.fileCollectionView || !scroll)
        return;
    auto *grid = new AFContextMenuCollectionView;
    grid->setObjectName(QStringLiteral("fileCollectionView"));
    grid->setSpacing(10);
    grid->setUniformItemSizes(true);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setSelectionMode(QAbstractItemView::MultiSelection);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view's own selection colour is made transparent because the item widgets show the
    // selected state themselves, through setSelected().
    grid->setStyleSheet(QStringLiteral("QListView { background: %1; } QListView::item:selected { background: transparent; }")
                            .arg(platform::ui::controlBackgroundColor().name()));
    // The grid is the model's parent, so the raw pointer kept in the features state is valid only
    // while the grid lives. Check fileCollectionView before using it.
    auto *model = new QStandardItemModel(0, 1, grid);
    grid->setModel(model);
    f.collectionModel = model;
    // The items and the grid receive these delegates as raw pointers, so the shared pointers in
    // the features state are what keeps them alive.
    f.itemDelegate = std::make_shared<GridItemRouter>(this);
    f.gridMenuDelegate = std::make_shared<GridMenuRouter>(this);
    grid->setContextMenuDelegate(f.gridMenuDelegate.get());
    grid->setMenu(m_page.fileTableContextMenu());
    // Connect only after setModel(), which gives the view a new selection model. A connection made
    // earlier would listen to the wrong one.
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                collectionViewDidChangeSelection(rowsOf(selected), rowsOf(deselected));
            });
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(grid);
    // Stored before the reload below, which looks the grid up here and would return at once
    // without it.
    f.fileCollectionView = grid;
    m_page.actions().installFileListKeys(grid);
    m_page.setupCollectionViewHoverTracking();
    reloadFileCollectionView();
}

// Refills the grid from the page's rows and drops the selection. Item widgets of rows that stay
// are reused, so the state left from their earlier file is reset row by row.
void AFDriveGrid::reloadFileCollectionView()
{
    AFDriveFeaturesState &f = m_page.driveFeatures();
    AFContextMenuCollectionView *grid = f.fileCollectionView;
    if (!grid || !f.collectionModel)
        return;
    // Clearing the selection emits selectionChanged at once. The flag lets the items lose their
    // selected look but holds back the label and detail panel updates meant for the user's own
    // selections.
    f.syncingCollectionSelection = true;
    grid->selectionModel()->clearSelection();
    f.syncingCollectionSelection = false;
    // In this mode the grid is not filled: it is emptied and marked stale, and
    // reloadFileCollectionViewIfStale() does the work later. This avoids building item widgets for
    // rows that are not shown.
    if (m_page.browserState().currentViewMode == 0) {
        f.collectionModel->setRowCount(0);
        f.collectionViewStale = true;
        return;
    }
    f.collectionViewStale = false;
    const QVariantList rows = m_page.fileDataArray();
    qCDebug(lcBrowser).noquote() << QStringLiteral("📊 [DEBUG] CollectionView numberOfItemsInSection: %1").arg(rows.size());
    // Rows that remain keep their widgets: going from 50 rows to 30 leaves the first 30 items to
    // be reused, and going back to 50 creates only the missing ones.
    f.collectionModel->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        const QModelIndex index = f.collectionModel->index(row, 0);
        f.collectionModel->setData(index, QSize(AFFileCollectionViewItem::kWidth, AFFileCollectionViewItem::kHeight),
                                   Qt::SizeHintRole);
        // The text is left empty so that the view paints nothing of its own behind the item
        // widget.
        f.collectionModel->setData(index, QString(), Qt::DisplayRole);
        auto *item = qobject_cast<AFFileCollectionViewItem *>(grid->indexWidget(index));
        if (!item) {
            item = new AFFileCollectionViewItem(nullptr, f.timerSource);
            // The view takes ownership of the widget, which is why it is created without a parent.
            grid->setIndexWidget(index, item);
        }
        item->setTimerSource(f.timerSource);
        item->setSelected(false);
        const AFFileNodePtr node = AFDriveRowRecord::fileNode(rows.at(row));
        if (!node)
            continue;
        item->setDelegate(f.itemDelegate.get());
        // Press and checkbox callbacks name their row by this index, so it must equal the model
        // row.
        item->setItemIndex(row);
        item->updateWithFileNode(node, AFDriveRowRecord::rowThumbnailURL(rows.at(row)));
        // The selection was cleared above, so each checkbox starts unticked to agree with it.
        item->updateCheckboxState(false);
    }
}

void AFDriveGrid::reloadFileCollectionViewIfStale()
{
    if (m_page.driveFeatures().collectionViewStale)
        reloadFileCollectionView();
}

// Redraws just the items of the given files in place, leaving selection and checkboxes alone, so a
// changed file does not cost a full reload.
void AFDriveGrid::refreshCollectionItemsForFileIDs(const QStringList &fileIDs)
{
    AFContextMenuCollectionView *grid = m_page.driveFeatures().fileCollectionView.data();
    if (!grid || !grid->model())
        return;
    const QVariantList rows = m_page.fileDataArray();
    // Both counts bound the loop because they can differ: while the grid is stale its model has no
    // rows although the page has data. The later reload then picks up the change.
    for (int row = 0; row < rows.size() && row < grid->model()->rowCount(); ++row) {
        const AFFileNodePtr node = AFDriveRowRecord::fileNode(rows.at(row));
        if (!node || !fileIDs.contains(node->fileID()))
            continue;
        if (auto *item = qobject_cast<AFFileCollectionViewItem *>(grid->indexWidget(grid->model()->index(row, 0))))
            item->updateWithFileNode(node, AFDriveRowRecord::rowThumbnailURL(rows.at(row)));
    }
}

// Carries a selection change over to the items, their checkboxes, the labels and the detail panel.
// A plain press on row 5 while row 2 was selected arrives as selected 5 and deselected 2, so both
// branches below run.
void AFDriveGrid::collectionViewDidChangeSelection(const QList<qint64> &selected, const QList<qint64> &deselected)
{
    AFDriveFeaturesState &f = m_page.driveFeatures();
    // The items' look is updated before the flag is tested, so it also follows selections made
    // through checkboxes.
    for (qint64 row : selected)
        if (AFFileCollectionViewItem *item = itemAt(f.fileCollectionView, row))
            item->setSelected(true);
    for (qint64 row : deselected)
        if (AFFileCollectionViewItem *item = itemAt(f.fileCollectionView, row))
            item->setSelected(false);
    // Selections the window makes itself (checkboxes) are not selection callbacks.
    if (f.syncingCollectionSelection)
        return;
    // The update is handed to runOnMain() with a weak pointer, so it does nothing should this
    // object be gone when it runs.
    QPointer<AFDriveGrid> weakSelf(this);
    const auto scheduleTagsUpdate = [weakSelf] {
        platform::runOnMain([weakSelf] {
            if (weakSelf)
                weakSelf->m_page.updateTagsContainerVisibilityForCollectionView();
        });
    };
    if (!selected.isEmpty()) {
        updateCheckboxStatesForIndexPaths(selected, true);
        scheduleTagsUpdate();
        if (m_page.browserState().isDetailPanelExpanded)
            qCInfo(lcBrowser).noquote() << QStringLiteral("[详情面板] 网格选择变化，刷新详情");
    }
    if (!deselected.isEmpty()) {
        updateCheckboxStatesForIndexPaths(deselected, false);
        scheduleTagsUpdate();
    }
    // Placed after both branches so that a change with selected and deselected rows refreshes the
    // panel once.
    if (m_page.browserState().isDetailPanelExpanded && (!selected.isEmpty() || !deselected.isEmpty()))
        m_page.actions().updateDetailPanelContentForCollectionView();
}

void AFDriveGrid::updateCheckboxStatesForIndexPaths(const QList<qint64> &items, bool selected)
{
    AFContextMenuCollectionView *grid = m_page.driveFeatures().fileCollectionView;
    for (qint64 row : items)
        if (AFFileCollectionViewItem *item = itemAt(grid, row))
            item->updateCheckboxState(selected);
}

// Unticks the boxes only. The selection model is untouched, so a caller that keeps a selection has
// to tick its rows again.
void AFDriveGrid::clearAllCollectionViewCheckboxStates()
{
    AFContextMenuCollectionView *grid = m_page.driveFeatures().fileCollectionView;
    if (!grid || !grid->model())
        return;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        if (AFFileCollectionViewItem *item = itemAt(grid, row))
            item->updateCheckboxState(false);
}

void AFDriveGrid::updateCollectionViewCheckboxStates()
{
    AFContextMenuCollectionView *grid = m_page.driveFeatures().fileCollectionView;
    if (!grid || !grid->model())
        return;
    // The selection is the source and the checkboxes follow it: each row is set either way, so no
    // outdated tick is left behind.
    const QList<qint64> selected = m_page.collectionSelection();
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        if (AFFileCollectionViewItem *item = itemAt(grid, row))
            item->updateCheckboxState(selected.contains(row));
}

// The opposite direction of the other checkbox methods: the user changed a box, and the selection
// model is brought in line with it.
void AFDriveGrid::fileCollectionViewItemCheckboxDidChange(AFFileCollectionViewItem *, bool checked, qint64 index)
{
    AFDriveFeaturesState &f = m_page.driveFeatures();
    AFContextMenuCollectionView *grid = f.fileCollectionView;
    if (!grid || !grid->model())
        return;
    // A row that the model no longer has gives an invalid index, and the change is then ignored.
    const QModelIndex path = grid->model()->index(int(index), 0);
    if (!path.isValid())
        return;
    // The selection signal is emitted inside select(), so the flag covers exactly this call. The
    // handler still updates the item's look but does not set the checkbox a second time.
    f.syncingCollectionSelection = true;
    grid->selectionModel()->select(path, checked ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    f.syncingCollectionSelection = false;
    // Called directly because the flag kept the selection handler from scheduling its own label
    // update.
    m_page.updateTagsContainerVisibility();
}

// ---- clicks ---------------------------------------------------------------------------------------

void AFDriveGrid::fileCollectionViewItemDidSingleClick(AFFileCollectionViewItem *, const AFFileNodePtr &node)
{
    handleFilePreview(node);
}

void AFDriveGrid::fileCollectionViewItemDidDoubleClick(AFFileCollectionViewItem *, const AFFileNodePtr &node)
{
    handleFileDoubleClick(node);
}

// The files of the rows in display order, passed along as the list that accompanies an opened
// file. Rows without a node are skipped, and folders are too unless `foldersToo` is set.
static AFFileNodeList rowFiles(const QVariantList &rows, bool foldersToo)
{
    AFFileNodeList files;
    for (const QVariant &row : rows) {
        const AFFileNodePtr node = AFDriveRowRecord::fileNode(row);
        if (node && (foldersToo || !node->isDirectory()))
            files << node;
    }
    return files;
}

// A single click acts on files only: an archive goes to extraction and other files are opened.
// Entering a folder is left to handleFileDoubleClick().
void AFDriveGrid::handleFilePreview(const AFFileNodePtr &node)
{
    if (!node)
        return;
    if (node->isDirectory()) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("单击文件夹不执行操作，需要双击才能进入: %1").arg(node->fileName());
        return;
    }
    AFDriveFeaturesState &f = m_page.driveFeatures();
    if (AFCloudExtractManager::isCompressedFile(node)) {
        // An extractor set in the features state takes precedence over the shared manager.
        f.extractor ? f.extractor(node) : AFCloudExtractManager::sharedManager()->startExtractProcess(node);
        return;
    }
    // The accompanying list leaves folders out here, while the double click passes them as well.
    AFSimpleFileOpenManager::sharedManager()->openFile(node, rowFiles(m_page.fileDataArray(), false));
}

void AFDriveGrid::handleFileDoubleClick(const AFFileNodePtr &node)
{
    if (!node)
        return;
    AFDriveFeaturesState &f = m_page.driveFeatures();
    if (node->isDirectory()) {
        // Search and filter are left before the folder is opened, for a shared folder as well as
        // for one of the drive itself.
        if (f.modes.isSearchMode())
            m_page.exitSearchMode();
        if (f.modes.isFilterMode())
            m_page.exitFilterMode();
        // Only a node that also carries a share ID goes to the share opener. One without it is
        // opened by its file ID like an ordinary folder.
        if (node->isOthersShare() && !node->shareID().isEmpty()) {
            qCInfo(lcBrowser).noquote() << QStringLiteral("打开他人共享的子文件夹: %1, shareID: %2, fileID: %3")
                                               .arg(node->fileName(), node->shareID(), node->fileID());
            if (f.othersShareOpener)
                f.othersShareOpener(node);
            else
                qCWarning(lcBrowser).noquote() << QStringLiteral("他人共享的文件夹暂无法打开: %1").arg(node->fileID());
            return;
        }
        m_page.navigateToCloudDirectory(node->fileID());
        return;
    }
    if (AFCloudExtractManager::isCompressedFile(node)) {
        f.extractor ? f.extractor(node) : AFCloudExtractManager::sharedManager()->startExtractProcess(node);
        return;
    }
    AFSimpleFileOpenManager::sharedManager()->openFile(node, rowFiles(m_page.fileDataArray(), true));
}

// Brings the checkboxes back in line with the selection and does not change the selection itself,
// so the clicked item is not added to it.
void AFDriveGrid::collectionViewDidRightClickAtIndexPath(qint64 item)
{
    qCInfo(lcBrowser).noquote() << QStringLiteral("[AFDrivePage] 处理右键点击，索引：%1").arg(item);
    // Turns away -1 from an invalid index and rows beyond the current data.
    if (item < 0 || item >= m_page.fileDataArray().size())
        return;
    const QList<qint64> selected = m_page.collectionSelection();
    qCInfo(lcBrowser).noquote() << QStringLiteral("[AFDrivePage] 当前选中项目数量：%1").arg(selected.size());
    // Clearing first removes ticks that have no selected row behind them. With rows 1 and 3
    // selected, just those two are ticked again below, and with no selection all boxes stay empty.
    clearAllCollectionViewCheckboxStates();
    if (!selected.isEmpty()) {
        updateCheckboxStatesForIndexPaths(selected, true);
        qCInfo(lcBrowser).noquote() << QStringLiteral("[AFDrivePage] 同步了 %1 个项目的checkbox状态").arg(selected.size());
    }
    qCInfo(lcBrowser).noquote() << QStringLiteral("[AFDrivePage] 右键点击智能checkbox状态同步完成");
}
