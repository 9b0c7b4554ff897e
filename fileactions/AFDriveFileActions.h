#pragma once

#include "browser/AFDrivePageActions.h"
#include "fileactions/core/AFFileClipboard.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AFDrivePage;
class AFMainWindowContext;
class AFLabelManagerWindowController;
class AFShareConfirmDialog;
class AFShareDetailWindow;
class QAction;
class QKeyEvent;
class QMenu;
class AFFileNode;
using AFFileNodePtr = std::shared_ptr<AFFileNode>;
struct AFFileActionsState;
struct AFDetailPanelState;
struct AFFileMenusState;
namespace AFDetailContent {
struct Row;
}
namespace platform::ui {
class OpenPanel;
}
namespace platform {
struct Error;
}

// The file actions of the drive page: upload and the new menu, download, the actions on the
// selected files, the clipboard, copy to, move to and rename, the label, rating and remark
// windows, the context and File menus, drops, family share of a folder and the detail panel. They
// act on the drive page's rows and selection; the page reaches them through AFDrivePageActions.
class AFDriveFileActions : public QObject, public AFDrivePageActions {
    Q_OBJECT
public:
    // Made by the shell for `page`, which it must outlive.
    AFDriveFileActions(AFMainWindowContext &context, AFDrivePage &page, QObject *parent = nullptr);
    ~AFDriveFileActions() override;

    // The page acted on and the shell, for the actions' helpers.
    AFDrivePage &page() const { return m_page; }
    AFMainWindowContext &context() const { return m_context; }

    // ---- file actions (fileactions/) ----
    void createNewFolder(QObject *sender);
    // Chooses files and uploads them into the drive folder shown.
    void uploadFiles(QObject *sender);
    void updateToolbarButtonSelection(QWidget *selected) override;
    // The drive rows chosen in the view in use (the list, or the grid when the view mode is 1):
    // the row records themselves, list rows in ascending order, never a stale index.
    QVariantList getSelectedFiles();
    QVariantList getSelectedFilesFromTableView();
    QVariantList getSelectedFilesFromCollectionView();

    // Fills the (emptied) File menu: a disabled "请切换到文件列表" when the file list is not on
    // show, else the file actions for the current selection.
    void buildFileMenuItems(QMenu *menu);

    // ---- upload, new menu, download and actions on selected files (fileactions/) ----
    using Action = void (AFDriveFileActions::*)(QObject *sender);
    // A menu item with the title, the action on this window (none: disabled) and a 16 x 16 icon
    // from the browser's artwork, when one of that name is found.
    QAction *createMenuItemWithTitle(const QString &title, Action action, const QString &icon, QObject *parent = nullptr);
    void uploadMenuClicked(QObject *sender) override;
    void newMenuClicked(QObject *sender) override;
    void newButtonClicked(QObject *sender) override;
    void uploadButtonClicked(QObject *sender) override;
    void uploadFolder(QObject *sender);
    // The add-cloud-download window, its default folder the one shown.
    void addCloudDownload(QObject *sender = nullptr);
    void showOpenPanelForUpload(const std::shared_ptr<platform::ui::OpenPanel> &panel);
    bool isUploadPanelOpen() const;
    // Chosen local items into upload tasks of the cloud folder shown ("0" without one).
    void handleSelectedFiles(const QList<QUrl> &urls);
    void addFolderUploadTask(const QString &name, const QString &localPath, const QString &remotePath);
    void scanFolderContents(const QString &path, const AFFileNodePtr &node, const QString &parentRemotePath);
    void createNewWord(QObject *sender);
    void createNewExcel(QObject *sender);
    void createNewPPT(QObject *sender);
    void clearToolbarSelection();
    void testButtonClicked(QObject *sender);
    // Every selected item into a download task.
    void downloadFiles(QObject *sender = nullptr);
    void deleteFiles(QObject *sender = nullptr);
    void toggleFileTop(QObject *sender = nullptr);
    void toggleStar(QObject *sender = nullptr);
    // Rows whose items the file-state cache does not know yet enter it with the state the rows
    // show, so that the star item's title and the star action both follow what the user sees.
    void cacheUnknownFileStates(const QVariantList &rows);
    void encryptHideFiles(QObject *sender = nullptr);
    void unhideFiles(QObject *sender = nullptr);
    void ratingMenuItemClicked(QObject *sender = nullptr);
    AFFileNodePtr getCurrentSelectedFileNode();
    void handleFileRatingSubmit(qint64 rating, const AFFileNodePtr &node);
    void showFileRemarks(QObject *sender = nullptr);
    void notImplementedFeature(QObject *sender);
    void openFiles(QObject *sender);
    void copyFiles(QObject *sender);
    void moveFiles(QObject *sender);
    void showFileInfo(QObject *sender);
    AFFileActionsState &fileActionsState();

    // ---- clipboard, copy to, move to and rename (fileactions/) ----
    // The drive's own clipboard: copy remembers the selection and the folder on show, cut the
    // selection of the view in use; pasteFilesToCurrentDirectory copies here (refused in the
    // copies' own folder), pasteFiles moves the cut files, else copies the copied ones.
    void copySelectedFiles();
    void cutSelectedFiles();
    void pasteFiles();
    void pasteFilesToCurrentDirectory();
    bool canPasteToCurrentLocation() const;
    const AFFileClipboard &clipboard() const { return m_clipboard; }
    // Retitles, rewires and hides the clipboard's items of the context menu and of the File menu
    // (the one last filled by buildFileMenuItems, or set here), and titles the pin item.
    void updateContextMenuForCurrentState();
    void setFileMenu(QMenu *menu) { m_fileMenu = menu; }
    // Copy or move the selection into a folder chosen in the modal folder picker.
    void copyToAction(QObject *sender = nullptr);
    void moveToAction(QObject *sender = nullptr);
    // The rename dialog for the one selected file (any other count only logs).
    void renameFile(QObject *sender = nullptr);
    // The rename dialog for one file, then its request.
    void showRenameDialogForFileNode(const AFFileNodePtr &node);
    void performRenameForFileNode(const AFFileNodePtr &node, const QString &newName);
    // The keys of the drive list and grid, by the key's position with Ctrl as Command: Ctrl+O
    // opens, Ctrl+Backspace or Delete deletes, Ctrl+C copies, Ctrl+X cuts, Ctrl+V pastes where
    // pasting is allowed (else only logs), Ctrl+I toggles the detail panel and Return (any
    // modifiers) renames the selected item. False for any other key, which goes on to the view.
    // installFileListKeys() routes a view's keys here first.
    bool keyDown(const QKeyEvent &event);
    // Whether the view acts on the key now (copy and cut with a selection, paste where pasting is
    // allowed): such a key is the view's, not a menu item's shortcut.
    bool takesKey(const QKeyEvent &event);
    void installFileListKeys(QWidget *view) override;

    // ---- label window (fileactions/) ----
    // The label window for the one selected file (none or several: the error alert says so), or
    // for `node`: the actions keep its controller in labelManagerController() (a later one
    // replaces it), so a state-cache answer that arrives after the window closed still reaches
    // the file record.
    void showLabelManager(QObject *sender = nullptr);
    void showLabelManagerForFileNode(const AFFileNodePtr &node);
    AFLabelManagerWindowController *labelManagerController() const;

    // ---- detail panel and keys (_detailPanel.cpp, _detailContent.cpp,
    // _keys.cpp). The panel lies along the right of the browser area below the path bar; while it
    // is open the browser refreshes it on selection and page changes.
    void toggleDetailPanel(QObject *sender = nullptr);
    void expandDetailPanel() override;
    void collapseDetailPanel();
    void createDetailPanel();
    // Refill the content area from the list's selection, or from the grid's.
    void updateDetailPanelContent() override;
    void updateDetailPanelContentForCollectionView() override;
    // While the panel is open: the one of the two that matches the view mode.
    void refreshDetailPanelForViewMode() override;
    void showDetailPlaceholder(QWidget *contentArea);
    void animateDetailPanel(bool opening);
    void stopDetailPanelSlide();
    void showDetailNode(const AFFileNodePtr &node); // empties the content area first
    void clearDetailContent();
    // The item shown, else the selected item of the view in use.
    AFFileNodePtr getCurrentDetailFileNode();
    // The list's selected row (the one the selection reached last), or in grid mode one selected
    // item; -1 without a selection.
    qint64 selectedRowOfViewInUse();
    void setupDetailExpandButton() override;
    AFDetailPanelState &detailPanelState();
    void showFileDetails(const AFFileNodePtr &node, QWidget *contentArea);
    void showFolderDetails(const AFFileNodePtr &node, QWidget *contentArea);
    QString getLocationPathForFile(const AFFileNodePtr &node) const;
    void buildDetailContent(const AFFileNodePtr &node, const QList<AFDetailContent::Row> &rows, QWidget *contentArea);
    QWidget *createDetailRow(const AFDetailContent::Row &row, QWidget *contentArea);
    QWidget *createLocationDetailRow(const AFDetailContent::Row &row, QWidget *contentArea);
    // Clicks on the panel's values, label buttons and location segments (each view carries what
    // it acts on).
    void detailActionClicked(QWidget *view);
    void detailTagButtonClicked(QWidget *button);
    void detailLocationPathClicked(QWidget *segment);
    void showLabelManagerForNode(const AFFileNodePtr &node);
    void showFileRemarksForNode(const AFFileNodePtr &node);
    void openFileLocationInFinder(const AFFileNodePtr &node);
    void selectFileNodeInCurrentView(const AFFileNodePtr &node);
    // The folder's counts, size, times and remark from the service (completion on the main queue).
    void fetchFolderDetailInfo(const AFFileNodePtr &node,
                               std::function<void(const QVariantMap &record, const std::optional<platform::Error> &error)> completion);
    void updateFolderDetailDisplay(const QVariantMap &record, QWidget *contentArea);
    void navigateToPathString(const QString &path);
    // Return on the selected row: the rename dialog for the row's record, captured now.
    void startInlineRenameForRow(qint64 row, const QString &fileName);


    // The drive's context menu (list, grid and hover button), built once and attached to the list;
    // the File menu is filled by buildFileMenuItems. Both menus' openings pass through menuWillOpen.
    void setupFileTableContextMenu() override;
    void menuWillOpen(QMenu *menu);
    void menuDidClose(QMenu *menu);
    // Files dropped on the list upload into the folder on show, then the upload tab shows.
    void setupDragUploadSupportForTableView(QWidget *table) override;
    // Family share of a selected folder: the options sheet, the share (the safe-key sheet when the
    // service asks for it), the invitation sheet; the link of a shared folder; the end of a share.
    void setFolderShare(QObject *sender = nullptr);
    void cancelFolderShare(QObject *sender = nullptr);
    void showShareSettingDialogForFolder(const AFFileNodePtr &folder);
    void performFolderShare(const AFFileNodePtr &folder, const QString &shareToUser);
    void showSafePasswordDialogForFolder(const AFFileNodePtr &folder);
    void performFolderShareWithSafePassword(const AFFileNodePtr &folder, const QString &safePassword);
    void getShareLinkForFolder(const AFFileNodePtr &folder);
    void queryShareInfoForFolder(const AFFileNodePtr &folder, std::function<void(const std::optional<QString> &shareID)> completion);
    void fetchShareInviteLink(const QString &shareID, const AFFileNodePtr &folder);
    void showShareLinkWindow(const QString &inviteURL, const QString &inviteCode, const QString &folderName);
    void copyShareLinkDirectly(QObject *sender);
    void performCancelFolderShare(const AFFileNodePtr &folder);
    static QByteArray formEncodedDataFromDictionary(const QVariantMap &fields);
    // Share links of the selection (_share.cpp): "分享" sends the selected rows' identifiers,
    // asks for the user's agreement when the service wants it, then loads the new link's details
    // and opens its settings window, kept in the state record's shareDetailWindow (a later share
    // replaces the reference; the earlier window stays on screen until the user closes it).
    // Replies that come after the actions are gone do nothing.
    void shareFiles(QObject *sender = nullptr);
    void createShareForFiles(const QString &fileIDs, const QString &userID, const QVariantMap &fileInfo);
    // Runs the agreement dialog application-modally; returns once it has ended.
    void showShareConfirmDialogWithFileInfo(const QVariantMap &fileInfo, const QString &fileIDs, const QString &userID);
    void shareConfirmDialogDidConfirm(AFShareConfirmDialog &dialog);
    void shareConfirmDialogDidCancel(AFShareConfirmDialog &dialog);
    void fetchShareDetailsAndShowWindow(const QString &shareCode);
    void shareDetailWindowDidClose(AFShareDetailWindow &window);
    // Logs the settings window's new information, its access codes masked.
    void shareDetailWindow(AFShareDetailWindow &window, const QVariantMap &shareInfo);
    struct AFFileMenusState &fileMenusState();
    // Runs a file menu item's command (an AFFileMenuModel::Command) for the item `sender`.
    void runFileMenuCommand(int command, QObject *sender);


private:
    AFMainWindowContext &m_context;
    AFDrivePage &m_page;
    AFFileClipboard m_clipboard;
    QPointer<QMenu> m_fileMenu;
    QPointer<QObject> m_labelManagerController; // an AFLabelManagerWindowController
    std::shared_ptr<AFFileActionsState> m_fileActions; // made on first use
    std::shared_ptr<AFDetailPanelState> m_detailPanel; // made on first use
    std::shared_ptr<AFFileMenusState> m_fileMenus; // made on first use
};
