#pragma once

#include "platform/ui/table_view.h"
#include "transferpages/AFTransferRowIndex.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class AFCheckboxHeaderCell;
class AFTransferEngineCalls;
class AFUploadRefreshSchedule;
class QMenu;

// The transfer page ("传输") of the main window: its frame, tab bar, tip banner, the two controls
// areas with their bulk buttons, and the table of the tab shown. Held by the main window
// controller next to the shell's records and made on first use. The row arrays themselves are
// the shell's (uploadDataArray, downloadDataArray), made when the window loads.
struct TransferPageState {
    // ---- frame ----
    QPointer<QWidget> contentView; // the container's one child; the tabs' views are placed in it
    QList<QPointer<QPushButton>> transferTabs; // tag = index: 0 "上传", 1 "下载"
    qint64 currentTransferTabIndex = 0;
    QPointer<QWidget> transferTabUnderline;
    QPointer<QPushButton> underlineTab; // the tab the underline sits under
    QPointer<QWidget> transferTabBar;
    QPointer<QWidget> transferTipBanner; // its layer opacity records that it was closed
    QPointer<QWidget> uploadControlsArea;
    QPointer<QWidget> downloadControlsArea;
    // The tops that closing the tip banner moves, for the window's life.
    int uploadControlsTop = 128;
    int uploadTableTop = 172;

    // ---- bulk buttons ----
    QPointer<QPushButton> uploadPauseAllButton, uploadStartAllButton, uploadDeleteAllButton;
    QPointer<QPushButton> downloadPauseAllButton, downloadStartAllButton, downloadDeleteAllButton;

    // ---- tables: only the shown tab's exists ----
    QPointer<platform::ui::TableView> uploadTableView;
    QPointer<platform::ui::TableView> downloadTableView;
    QPointer<AFCheckboxHeaderCell> uploadHeaderCell;
    QPointer<AFCheckboxHeaderCell> downloadHeaderCell;

    // ---- binding ----
    bool downloadObserversRegistered = false; // the reload and needs-delegate observers, once per window
    bool uploadDelegateStored = false;       // the first showing made the window the upload delegate
    // Where each task's row stands, for the single-row updates of a long list.
    AFTransferRowIndex downloadRowIndex;
    AFTransferRowIndex uploadRowIndex;

    // ---- row actions, context menus and bulk actions ----
    QPointer<QMenu> downloadTableContextMenu; // one per table, made with the table
    QPointer<QMenu> uploadTableContextMenu;
    qint64 downloadMenuRow = -1; // the row under the pointer when the menu opened
    qint64 uploadMenuRow = -1;
    bool uploadObserversRegistered = false; // this window observes the upload engine's notifications
    // The engines as the actions reach them; the shared engines when empty.
    std::shared_ptr<AFTransferEngineCalls> engines;
    // Shows a file or folder selected in the file manager; true when the file manager took it.
    // The desktop's file manager over D-Bus when empty.
    std::function<bool(const QString &path)> showItemInFileManager;
    // One-shot timers of the actions (the refresh after an upload, the list rebuilt after a row
    // deletion); the main queue's when empty.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> after;
    std::shared_ptr<AFUploadRefreshSchedule> uploadRefresh; // made on first completion
    // Downloads removed with their local data: the deletion that waits for the engine's report of
    // the removal, by task identifier.
    QHash<QString, std::function<void()>> afterEngineRemoval;
    bool removalObserverRegistered = false;

    // ---- row thumbnails: one image-cache request per address, kept for the window's life ----
    QHash<QString, QPixmap> thumbnails;   // by address
    QSet<QString> requestedThumbnails;    // addresses asked for
    qint64 thumbnailRequestCount = 0;
    // Row icons by icon name, drawn once.
    QHash<QString, QPixmap> iconCache;
};
