#pragma once

#include "backup/AFBackupItem.h"
#include "backup/windows/AFBackupContentRowCell.h"
#include "backup/windows/AFBackupManaging.h"
#include "backup/windows/AFBackupWindowRules.h"
#include "platform/ui/frame.h"
#include "platform/vcard_reader.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QWidget;
class AFBackupWindowController;
class AFBackupTypeListView;
class AFBackupSelectAllBox;
namespace platform::ui {
class TableView;
}

// Told when a run starts, is cancelled or completes. Every message is optional.
class AFBackupWindowControllerDelegate {
public:
    virtual ~AFBackupWindowControllerDelegate() = default;
    virtual void backupWindowControllerDidStartBackup(AFBackupWindowController &) {}
    virtual void backupWindowControllerDidCancelBackup(AFBackupWindowController &) {}
    virtual void backupWindowControllerDidCompleteBackup(AFBackupWindowController &) {}
};

// The backup window "备份管理": the kinds on the left (contacts, photo album, WeChat, QQ,
// documents), the chosen kind's content as rows with a checkbox each, and a run of the backup
// manager over the chosen kind, whose progress and outcome show at the bottom.
//
//   idle ── 开始备份 with ticked rows ──▶ backing up ── all done (+2 s) / 取消备份 ──▶ idle
//
// The content rows are sample data the window makes itself; only contact rows show their
// record's data. The ticked rows only count for the status text: the manager backs the whole
// kind up. The manager's messages are handled one pass of the main loop after they arrive.
class AFBackupWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFBackupWindowController(std::shared_ptr<AFBackupManaging> manager = AFBackupManaging::shared(),
                                      QObject *parent = nullptr);
    ~AFBackupWindowController() override;

    void setDelegate(std::weak_ptr<AFBackupWindowControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    QWidget *backupWindow() const { return m_backupWindow; }

    // Brings the window to the front and highlights the first kind (the content stays).
    void showBackupWindow();
    // Places the window beside `rect` (in the coordinates of `view`'s window), kept inside the
    // visible area of that window's screen; a view in no window centres it on the main screen.
    void showBackupWindowRelativeToRect(const platform::ui::Rect &rect, QWidget *view);
    // Where that places the window's bottom-left corner on the screen; nothing for a view in no
    // window on screen.
    std::optional<AFBackupWindowRules::Origin> originBesideRect(const platform::ui::Rect &rect, QWidget *view) const;
    void refreshBackupItems();
    QList<AFBackupItemPtr> backupItems() const { return m_backupItems; }
    AFBackupItemPtr selectedBackupItem() const { return m_selectedBackupItem; }
    QSet<qint64> selectedContentIndexes() const { return m_selectedContentIndexes; }
    // As pressing "开始备份".
    void startSelectedBackup();

    // The actions of the controls.
    void selectAllAction();
    // A row's checkbox asked for `checked`.
    void contentCheckboxAction(qint64 row, bool checked);
    void startBackupAction();
    void cancelAction();

    // The kind list: the items of type 0 to 4, in the manager's order.
    QList<AFBackupItemPtr> listedItems() const;
    void collectionViewDidSelectItem(int index);

    // The content table.
    qint64 numberOfRows() const;
    std::unique_ptr<platform::ui::TableCell> cellForRow(qint64 row);

    // The rows of the shown kind's list (tests fill it with more rows).
    void setContacts(const QList<platform::VCardContact> &contacts);

private:
    class ManagerDelegate;
    friend class ManagerDelegate;
    class TableSource;

    void initializeData();
    void setupUI();
    void setupTypeSelectionArea(QWidget *content);
    void setupContentDisplayArea(QWidget *content);
    void setupBottomControlArea(QWidget *content);
    void setupConstraints(QWidget *content);
    void setupBackupManager();
    void loadContentForSelectedType();
    void loadContacts();
    void loadPhotos();
    void loadWechatFiles();
    void loadMessages();
    void loadDocuments();
    void reloadContent();
    void updateSelectAllButton();
    void resetUIAfterBackup();
    void setBackingUpControls(bool backingUp);

    // The rows are drawn by the table: a checkbox, a graphic, a title and a subtitle each.
    using RowCell = std::unique_ptr<platform::ui::TableCell>;
    RowCell createContactCellViewForRow(qint64 row);
    RowCell createPhotoCellViewForRow(qint64 row);
    RowCell createWechatCellViewForRow(qint64 row);
    RowCell createMessageCellViewForRow(qint64 row);
    RowCell createDocumentCellViewForRow(qint64 row);
    RowCell rowCell(AFBackupContentRowCell::Content content);

    // The manager's messages, on the main thread.
    void backupManagerDidUpdateProgress(double progress, const AFBackupItemPtr &item);
    void backupManagerDidCompleteBackupForItem(const AFBackupItemPtr &item);
    void backupManagerDidFailBackupForItem(const AFBackupItemPtr &item, const QString &description);
    void backupManagerDidCompleteAllBackups();

    std::shared_ptr<AFBackupManaging> m_backupManager;
    std::shared_ptr<ManagerDelegate> m_managerDelegate;
    std::unique_ptr<TableSource> m_tableSource;
    std::weak_ptr<AFBackupWindowControllerDelegate> m_delegate;

    QList<AFBackupItemPtr> m_backupItems;
    AFBackupItemPtr m_selectedBackupItem;
    QList<platform::VCardContact> m_contacts;
    QVariantList m_photos;
    QVariantList m_wechatFiles;
    QVariantList m_messages;
    QVariantList m_documents;
    QSet<qint64> m_selectedContentIndexes;
    bool m_runHadFailure = false; // an item of the run failed: its end is not reported as done

    QPointer<QWidget> m_backupWindow;
    QPointer<QScrollArea> m_typeScrollView;
    QPointer<AFBackupTypeListView> m_typeCollectionView;
    QPointer<QWidget> m_separator;
    QPointer<QLabel> m_contentTitleLabel;
    QPointer<AFBackupSelectAllBox> m_selectAllButton;
    QPointer<platform::ui::TableView> m_contentTableView;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QLabel> m_statusLabel;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QPushButton> m_startBackupButton;
};
