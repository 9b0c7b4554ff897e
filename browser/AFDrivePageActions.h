#pragma once

class QObject;
class QWidget;

// What the drive page asks of the file actions attached to it: the keys, context menu and drops
// of its views, the detail panel kept in step with its selection, and the toolbar's upload and new
// buttons. The file actions implement it; a page without them (before the shell attaches them)
// uses this do-nothing base.
class AFDrivePageActions {
public:
    virtual ~AFDrivePageActions() = default;

    // Routes a view's keys to the file actions first.
    virtual void installFileListKeys(QWidget *) {}
    // The drive's context menu, built once and attached to the list.
    virtual void setupFileTableContextMenu() {}
    // Files dropped on the view upload into the folder on show.
    virtual void setupDragUploadSupportForTableView(QWidget *) {}
    // The detail panel's expand button at the browser area's edge.
    virtual void setupDetailExpandButton() {}
    // The detail panel: opened, refilled from the list's or the grid's selection, or refilled from
    // the one that matches the view mode.
    virtual void expandDetailPanel() {}
    virtual void updateDetailPanelContent() {}
    virtual void updateDetailPanelContentForCollectionView() {}
    virtual void refreshDetailPanelForViewMode() {}
    // The toolbar: the selected button's look, the upload button and the upload and new menus.
    virtual void updateToolbarButtonSelection(QWidget *) {}
    virtual void uploadButtonClicked(QObject *) {}
    virtual void uploadMenuClicked(QObject *) {}
    virtual void newMenuClicked(QObject *) {}
    virtual void newButtonClicked(QObject *) {}
};
