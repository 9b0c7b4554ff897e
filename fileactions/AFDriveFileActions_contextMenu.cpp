// The drive's context menu: built once, attached to the list (the grid and the hover button take
// it from m_page.fileTableContextMenu()), brought up to date each time it opens; the openings of the
// transfer tables' menus handed to the transfer page; drag-and-drop upload on the list.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "browser/AFDriveGrid.h"
#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/BrowserState.h"
#include "fileactions/AFFileMenuItems_p.h"
#include "fileactions/AFFileMenusState.h"
#include "files/AFFileStateManager.h"
#include "platform/ui/table_view.h"
#include "ui/AFContextMenuCollectionView.h"
#include "upload/windows/AFDragUploadDropTarget.h"

#include <QAction>
#include <QLoggingCategory>
#include <QMenu>

#include <utility>

namespace {
Q_LOGGING_CATEGORY(lcFileMenus, "halvern.fileactions.menus")
}

using AFFileMenuModel::Command;

AFFileMenusState &AFDriveFileActions::fileMenusState()
{
    // Made on first use and then kept, so the reference returned stays valid as long as these
    // actions live.
    if (!m_fileMenus)
        m_fileMenus = std::make_shared<AFFileMenusState>();
    return *m_fileMenus;
}

void AFDriveFileActions::setupFileTableContextMenu()
{
    AFDriveFeaturesState &f = m_page.driveFeatures();
    // A second call stops here, so the menu is not built twice and its signals are not connected
    // twice.
    if (f.fileTableContextMenu)
        return;
    // The window owns the menu, while the connections below use `this` as context and end with the
    // actions.
    auto *menu = new QMenu(m_context.window());
    menu->setObjectName(QStringLiteral("fileTableContextMenu"));
    for (const AFFileMenuModel::Item &item : AFFileMenuModel::contextMenuItems())
        AFFileMenuItems::append(this, menu, item, AFFileMenuItems::Icons::Load);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuWillOpen(menu); });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuDidClose(menu); });
    // Stored before any opening, since menuWillOpen() compares against this pointer and
    // updateContextMenuForCurrentState() below finds the menu through it.
    f.fileTableContextMenu = menu;

    // The list's menu: the row under the pointer is remembered for the opening.
    if (platform::ui::TableView *table = m_page.browserState().fileTableView) {
        // With this policy Qt emits customContextMenuRequested instead of handling the event in
        // the widget, which lets the row be noted before the menu shows.
        table->setContextMenuPolicy(Qt::CustomContextMenu);
        QPointer<QMenu> guarded(menu);
        connect(table, &QWidget::customContextMenuRequested, this, [this, table, guarded](const QPoint &pos) {
            if (!guarded)
                return;
            // Must be set before popup(), which emits aboutToShow and so runs menuWillOpen(),
            // where the row is read. The position is in viewport coordinates, hence the mapping
            // through the viewport.
            fileMenusState().menuClickedRow = table->rowAt(pos.y());
            guarded->popup(table->viewport()->mapToGlobal(pos));
        });
    }
    updateContextMenuForCurrentState();
}

// Turns a menu item's command number into the matching method call. The switch has no default, so
// a command added to the enum needs its own case here or choosing its item does nothing.
void AFDriveFileActions::runFileMenuCommand(int command, QObject *sender)
{
    switch (Command(command)) {
    case Command::None: return;
    case Command::Open:
        // The selection of the view shown: the list's rows, or the grid's items.
        if (m_page.currentViewMode() == 1) {
            const QList<qint64> selected = m_page.collectionSelection();
            const QVariantList rows = m_page.fileDataArray();
            // Only the first selected grid item is opened, however many are selected. The index is
            // checked against the rows: index 5 with 3 rows opens nothing.
            if (!selected.isEmpty() && selected.first() < rows.size())
                m_page.grid().handleFileDoubleClick(AFDriveRowRecord::fileNode(rows.at(selected.first())));
            return;
        }
        m_page.tableViewDoubleClick();
        return;
    case Command::ToggleFileTop: toggleFileTop(sender); return;
    case Command::ToggleStar: toggleStar(sender); return;
    case Command::DownloadFiles: downloadFiles(sender); return;
    case Command::MoveTo: moveToAction(sender); return;
    case Command::CutSelectedFiles: cutSelectedFiles(); return;
    case Command::ShowLabelManager: showLabelManager(sender); return;
    case Command::RenameFile: renameFile(sender); return;
    case Command::ShowFileRemarks: showFileRemarks(sender); return;
    case Command::DeleteFiles: deleteFiles(sender); return;
    case Command::ShareFiles: shareFiles(sender); return;
    case Command::SetFolderShare: setFolderShare(sender); return;
    case Command::CancelFolderShare: cancelFolderShare(sender); return;
    case Command::CopySelectedFiles: copySelectedFiles(); return;
    case Command::PasteFilesToCurrentDirectory: pasteFilesToCurrentDirectory(); return;
    case Command::PasteFiles: pasteFiles(); return;
    case Command::CopyTo: copyToAction(sender); return;
    case Command::EncryptHideFiles: encryptHideFiles(sender); return;
    case Command::UnhideFiles: unhideFiles(sender); return;
    case Command::Rating: ratingMenuItemClicked(sender); return;
    case Command::NotImplementedFeature: notImplementedFeature(sender); return;
    case Command::ToggleDetailPanel: toggleDetailPanel(); return;
    }
}

// Brings the context menu up to date just before it shows; any other menu returns early. The order
// matters: the selection is settled first, then the clipboard and pin items, then the items that
// depend on a summary of the selected rows.
void AFDriveFileActions::menuWillOpen(QMenu *menu)
{
    if (!menu)
        return;
    AFDriveFeaturesState &f = m_page.driveFeatures();
    if (menu != f.fileTableContextMenu)
        return;

    // The selection follows the pointer first.
    if (m_page.currentViewMode() != 0) {
        const QList<qint64> selected = m_page.collectionSelection();
        qCInfo(lcFileMenus).noquote() << QStringLiteral("[菜单打开] 缩略图模式：当前选中 %1 个项目").arg(selected.size());
        if (!selected.isEmpty()) {
            // The grid's selection itself is kept. All checkboxes are cleared and then ticked for
            // the selected items, so that the ticks match what the menu will act on. With nothing
            // selected the ticks stay as they are.
            m_page.grid().clearAllCollectionViewCheckboxStates();
            m_page.grid().updateCheckboxStatesForIndexPaths(selected, true);
        }
    } else if (platform::ui::TableView *table = m_page.browserState().fileTableView) {
        // Reading the row also resets it to -1, so an opening that did not come from a click on
        // the list cannot reuse an old row.
        const qint64 clicked = std::exchange(fileMenusState().menuClickedRow, -1);
        // A clicked row outside the selection becomes the selection; one inside it leaves the
        // selection alone. With rows 2 and 3 selected, a click on 3 keeps both, while a click on 4
        // selects row 4. A row past the end is ignored.
        if (clicked >= 0 && clicked < table->numberOfRows() && !table->selectedRows().contains(clicked)) {
            table->selectRows({clicked}, false);
            qCInfo(lcFileMenus).noquote() << QStringLiteral("[菜单打开] 列表模式：选中右键点击行 %1").arg(clicked);
        }
    }

    // Placed after the selection change because the pin item's title is taken from the selected
    // rows.
    updateContextMenuForCurrentState();

    // Family share, the hide item and the star title follow the selection of the view in use.
    const QVariantList rows = getSelectedFiles();
    cacheUnknownFileStates(rows); // the star title reads the cache, as the star action does
    const AFFileMenuModel::SelectionSummary selection = AFFileMenuModel::summarize(rows);
    const QString context = m_page.getViewContextID();
    // The star title is supplied through a callback, which asks the file-state cache about the
    // given identifiers in the current view's context.
    const AFFileMenuModel::Opening opening = AFFileMenuModel::opening(
        selection, AFDataCenter::sharedDataCenter()->isHiddenModeEnabled(), [context](const QStringList &ids) {
            return AFFileStateManager::sharedManager()->getStarMenuTitle(ids, context);
        });
    if (QAction *share = AFFileMenuItems::itemWithTag(menu, AFFileMenuModel::kSetFolderShareTag))
        share->setVisible(opening.showSetFolderShare);
    if (QAction *cancel = AFFileMenuItems::itemWithTag(menu, AFFileMenuModel::kCancelFolderShareTag))
        cancel->setVisible(opening.showCancelFolderShare);
    // One item serves for both hiding and unhiding, so its title, command and icon are changed
    // together; a title changed alone would no longer match what a click does.
    if (QAction *hide = AFFileMenuItems::itemWithTag(menu, AFFileMenuModel::kHideItemTag)) {
        hide->setText(opening.hide.title);
        AFFileMenuItems::rewire(hide, opening.hide.command);
        AFFileMenuItems::setIcon(hide, opening.hide.icon); // the old icon stays when none is found
    }
    // The star item is found by its object name, which holds the command's selector, and not by a
    // tag as the items above are. The search stops at the first match.
    const QString starSelector = AFFileMenuModel::selectorOf(Command::ToggleStar);
    for (QAction *item : menu->actions()) {
        if (item->objectName() == starSelector) {
            item->setText(opening.starTitle);
            break;
        }
    }
}

// Nothing needs undoing on close: menuWillOpen() already resets the clicked row when it reads it.
void AFDriveFileActions::menuDidClose(QMenu *)
{
}

void AFDriveFileActions::setupDragUploadSupportForTableView(QWidget *table)
{
    // Drops are set up only on a QTableView; for any other widget, or null, the cast gives null
    // and nothing is installed.
    auto *list = qobject_cast<QTableView *>(table);
    if (!list)
        return;
    QPointer<AFDriveFileActions> weakSelf(this);
    // The drop target is shared and may outlive these actions, so both callbacks hold a weak
    // pointer. The folder is given as a callback, not a value, because the user can change folders
    // after this setup.
    AFDragUploadDropTarget::sharedTarget()->setupDragSupportForTableView(
        list,
        [weakSelf]() -> QString {
            if (!weakSelf)
                return {};
            // The root may be reported as an empty ID; uploads are given "0" for it.
            const QString folder = weakSelf->m_page.currentCloudDirectoryID();
            return folder.isEmpty() ? QStringLiteral("0") : folder;
        },
        [weakSelf] {
            if (weakSelf)
                weakSelf->m_context.showTransferList(false);
        });
}
