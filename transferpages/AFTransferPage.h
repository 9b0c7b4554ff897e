#pragma once

#include "platform/ui/table_view.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class AFCheckboxHeaderCell;
class AFMainWindowContext;
class AFTransferManagerDelegate;
class AFTransferTask;
class AFUploadManagerDelegate;
class QCheckBox;
class QMenu;
class QPushButton;
struct TransferPageState;
using AFTransferTaskPtr = std::shared_ptr<AFTransferTask>;
namespace platform {
class CoalescedCall;
struct Error;
struct Notification;
class NotificationCenter;
}

// The transfer page ("传输"): the upload and download tabs with their bulk buttons and tables, the
// rows kept in step with the two engines, the rows' buttons and context menus, and the summary of
// a failed folder download. The page is made with the window, which it binds to the engines as
// their delegate; its views are built on its first showing and kept (TransferPageState).
class AFTransferPage : public QObject, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    AFTransferPage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFTransferPage() override;

    // ---- frame and tabs (AFTransferPage.cpp) ----
    // Builds the page's container, hidden and without a parent; the shell places it. Once only.
    void createTransmissionPage();
    // The page's root view; nullptr before createTransmissionPage.
    QWidget *view() const { return m_container; }
    TransferPageState &transferPageState();
    void createTransferTabNavigation(QWidget *parent);
    void createAllTabControlsAreas(QWidget *parent);
    void createUploadControlsArea(QWidget *parent);
    void createDownloadControlsArea(QWidget *parent);
    void createTipBanner(QWidget *parent);
    void switchTransferTabContent(qint64 index);
    void createUploadTableView(QWidget *parent);
    void createDownloadTableView(QWidget *parent);
    void transferTabClicked(QPushButton *tab);
    void transferHelpClicked();
    void transferSettingsClicked(QWidget *button);
    void closeTipBanner();
    void animateUnderlineToTab(QPushButton *tab);
    void adjustLayoutAfterTipClosed();
    // Places the page's views by their geometry (on every resize and change).
    void adjustTransferPageGeometry();
    qint64 getCurrentTransferTabIndex() const;

    // ---- the task lists' binding to the two engines (_binding.cpp) ----
    void setupTransferManager();
    void reloadTransferTasksAfterLogin();
    void registerUploadManagerNotifications();
    void refreshUploadList();
    void refreshDownloadList();
    void refreshDownloadTable();
    void reloadDownloadRows();
    void reloadUploadRows();
    void updateDownloadTaskInTable(const AFTransferTaskPtr &task);
    void updateUploadTaskInTable(const AFTransferTaskPtr &task);
    void refreshTransferListIfNeeded(const AFTransferTaskPtr &task);
    void bindUploadManagerOnFirstShowing();
    void handleTaskAddedNotification(const platform::Notification &notification);
    void transferManagerDidAddTask(const AFTransferTaskPtr &task);
    void transferManagerDidUpdateTask(const AFTransferTaskPtr &task);
    void transferManagerDidCompleteTask(const AFTransferTaskPtr &task);
    void transferManagerDidFailTask(const AFTransferTaskPtr &task);
    void transferManagerDidRemoveTask(const AFTransferTaskPtr &task);
    void transferManagerDidReloadTasks(const platform::Notification &notification);
    void transferManagerNeedsDelegate(const platform::Notification &notification);
    void uploadManagerDidAddTask(const AFTransferTaskPtr &task);
    void uploadManagerDidUpdateTask(const AFTransferTaskPtr &task);
    void uploadManagerDidEndTask(const AFTransferTaskPtr &task); // completed, failed or removed
    QVariantList uploadDataArray() const;
    QVariantList downloadDataArray() const;

    // ---- cells (_cells.cpp) ----
    // Cells of the two transfer tables: name, size and status drawn (nullptr for a cell that is a
    // view: the checkbox, the row buttons, the verifying status); the views of the others.
    std::unique_ptr<platform::ui::TableCell> createTransferDrawnCell(const QString &identifier, const QVariantMap &transferData,
                                                                     qint64 row);
    QWidget *createTransferCellForIdentifier(const QString &identifier, const QVariantMap &transferData, qint64 row);
    bool isTransferPageTable(platform::ui::TableView *table) const;
    QVariantList *transferPageRows(platform::ui::TableView *table) const; // nullptr for another table
    std::unique_ptr<platform::ui::TableCell> transferPageDrawnCell(platform::ui::TableView *table, const QString &columnIdentifier,
                                                                   qint64 row);
    // A row thumbnail through the image cache (keyed by `sha1`, else the address), once per address.
    void requestTransferThumbnail(const QString &address, const QString &sha1);

    // ---- selection (_selection.cpp): checked rows, the table selection, the header checkbox and
    // the bulk titles in step ----
    void transferCheckboxClicked(QCheckBox *sender);
    void syncCheckboxStatesWithTableSelection(platform::ui::TableView *table, QVariantList *dataArray);
    void selectAllUploadItems(bool checked);
    void selectAllDownloadItems(bool checked);
    void updateHeaderCheckboxState(AFCheckboxHeaderCell *cell, const QVariantList *dataArray);
    void updateDeleteButtonTitle(QPushButton *button, const QVariantList *dataArray);
    void updateStartButtonTitle(QPushButton *button, const QVariantList *dataArray);
    void updatePauseButtonTitle(QPushButton *button, const QVariantList *dataArray);
    void syncAllHeaderCheckboxStates();
    void syncAllDeleteButtonTitles();
    void syncAllStartPauseButtonTitles();
    // ---- pieces no control uses yet (_extras.cpp) ----
    // Adds the five columns "checkbox", "fileName" (taking the spare width), "size", "status" and
    // "actions" to a table; the upload and download forms are the same.
    static void createUploadTableColumns(platform::ui::TableView *table);
    static void createDownloadTableColumns(platform::ui::TableView *table);
    // Puts the placeholder of an empty tab ("这里将显示<name>任务" under its symbol) over the file
    // area, replacing an earlier one.
    void showTransferPlaceholderForTab(qint64 tabIndex, const QString &tabName);
    // "等待中" … "部分完成" for the statuses 0 to 7, "未知" for any other.
    static QString statusTextForTransferStatus(qint64 status);
    // Appends a download row of no task for each file record or dictionary of `items`, one main
    // turn per row (anything else is skipped).
    void addFilesToDownloadList(const QVariantList &items);
    // A table's selection changed: its rows' check marks follow.
    void tableViewSelectionDidChange(platform::ui::TableView *table);
    // Reloads a transfer table whose rows were rebuilt or refilled: the checks travelled with their
    // tasks, and the table's selection is set to the checked rows (never kept by position, which
    // would hand a check to the task that moved up into a removed task's place).
    void reloadTransferTable(platform::ui::TableView *table);

    // ---- row actions and context menus (_menus.cpp, _rowActions.cpp) ----
    // Context menus of the two tables, set up for the clicked row each time they open.
    void createDownloadContextMenu();
    void createUploadContextMenu();
    void updateDownloadContextMenu(QMenu *menu);
    void updateUploadContextMenu(QMenu *menu);
    void startStopDownload();
    void openDownloadedFile();
    void openDownloadLocation();
    void showErrorDetail();
    void deleteDownload();
    void startStopUpload();
    void openUploadedFile();
    void showUploadFileInFinder();
    void deleteUpload();
    void fileIconClicked(qint64 row, bool downloadTable);
    // Shows the file selected in the file manager, else opens its folder; false when neither was
    // possible.
    bool revealInFileManager(const QString &path);
    // A download's local file or folder, in the background; the completion on the main queue.
    void deleteLocalFileForTask(const AFTransferTaskPtr &task,
                                std::function<void(bool success, const std::optional<platform::Error> &error)> completion);
    // The task's traces on disk, in the background.
    void removeTaskFromPersistentStorage(const AFTransferTaskPtr &task);
    // Removes a download from the engine (cancelling it first when `cancelFirst`) and its traces;
    // with `deleteLocal`, its local data once the engine reports the removal (a failure is shown).
    void removeDownload(const AFTransferTaskPtr &task, bool cancelFirst, bool deleteLocal);
    // Row buttons.
    void pauseTransfer(qint64 row, bool downloadTable);
    void resumeTransfer(qint64 row, bool downloadTable);
    void deleteTransfer(qint64 row, bool downloadTable);
    void openTransferFolder(qint64 row, bool downloadTable);
    void handleTransferRowAction(const QString &action, qint64 row, bool downloadTable);
    void createMockDownloadData();

    // ---- upload events and bulk actions (_bulk.cpp) ----
    void syncUploadTasksFromManager();
    void createMockUploadData();
    // The drive list loaded again after uploads complete, while it shows a folder's listing.
    void refreshFileListAfterUpload();
    void handleTransferBulkAction(const QString &action);
    void selectAllUploads(bool checked);
    void selectAllDownloads(bool checked);
    void pauseAllUploads();
    void startAllUploads();
    void deleteAllUploads();
    void pauseAllDownloads();
    void startAllDownloads();
    void deleteAllDownloads();

    // ---- a failed folder download (_folderErrors.cpp): the grouped summary, the retry of its
    // failed files, the log ----
    void showFolderDownloadErrorDetails(const AFTransferTaskPtr &task);
    void retryFailedFilesInFolderTask(const AFTransferTaskPtr &task);
    void showDetailedLogForFolderTask(const AFTransferTaskPtr &task);
    QString statusStringForTask(const AFTransferTaskPtr &task) const;

signals:
    // A row's button: "pause", "resume", "delete", "openFolder" or "showFile" (its icon), with the
    // row and its table. The row actions answer it.
    void transferRowActionRequested(const QString &action, qint64 row, bool downloadTable);
    // A bulk button: "pauseAllUploads", "startAllUploads", "deleteAllUploads" and the three of
    // downloads. The bulk actions answer it.
    void transferBulkActionRequested(const QString &action);
    // A failed folder download with failed children: its error details are asked for.
    void folderErrorDetailsRequested(const QString &taskID);

private:
    // The tables' data source.
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    std::unique_ptr<platform::ui::TableCell> cellForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier,
                                                                qint64 row) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *table, qint64 row) override;

    void handleUploadManagerNotification(const platform::Notification &notification);
    // The header checkbox and the three bulk titles of a table, after its checks changed.
    void updateCheckControls(platform::ui::TableView *table, const QVariantList *rows);
    platform::NotificationCenter &center() const;
    QWidget *window() const;

    AFMainWindowContext &m_context;
    QPointer<QWidget> m_container;
    std::shared_ptr<TransferPageState> m_transferPage; // made on first use
    // The two tabs' rows, kept while the page lives (the page reads them before its first showing).
    std::shared_ptr<QVariantList> m_uploadDataArray;
    std::shared_ptr<QVariantList> m_downloadDataArray;
    std::shared_ptr<AFTransferManagerDelegate> m_transferDelegate;
    std::shared_ptr<AFUploadManagerDelegate> m_uploadDelegate;
    bool m_settingSelectionFromChecks = false;
    // The whole lists' rebuilds, at most one per turn of the event loop and a quarter second.
    std::unique_ptr<platform::CoalescedCall> m_downloadTableRefresh;
    std::unique_ptr<platform::CoalescedCall> m_uploadListRefresh;
};
