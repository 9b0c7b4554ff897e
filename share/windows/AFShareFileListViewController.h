#pragma once

#include "share/AFFamilyShareItem.h"
#include "share/AFShareFolderListing.h"

#include "model/AFFileNode.h"
#include "platform/ui/image_object.h"
#include "platform/ui/table_view.h"
#include "ui/AFPageViewController.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPushButton;

// The contents of one family-shared folder in the main window's content area ("共享文件夹: …"):
// a four-column table of the folder's entries, sub-folders entered in place, files handed to the
// application's file opener, "刷新" for the share's top level and "返回" back to the family share.
//
//   made with the share and its first rows (no request)
//   refreshData   → own share: GET /share/shareinfo?share_code      ┐ page by page (100),
//                   another member's: GET /usershare/filelist cid    │ main queue, latest
//   openSubFolder → own share: GET /files?cid                       │ request only →
//                   another member's: GET /usershare/filelist cid    ┘ rows (+ title)
//   goBack        → BackToFamilyShareListNotification (the main window removes the list)
//
// Only the reply to the latest request applies; an earlier one still under way is dropped. A
// failure only logs and leaves the rows and the title as they were.
class AFShareFileListViewController : public AFPageViewController, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    // Keeps the share and a copy of the rows; sends nothing.
    AFShareFileListViewController(const AFFamilyShareItemPtr &shareItem, const QList<AFFileNodePtr> &fileNodes);
    ~AFShareFileListViewController() override;

    const AFFamilyShareItemPtr &shareItem() const { return m_shareItem; }
    const QList<AFFileNodePtr> &fileNodes() const { return m_fileNodes; }
    // The title shown above the table.
    QString title() const;

    // Where files go; the application's file opener unless a test puts something in front of it.
    using FileOpener = std::function<void(const AFFileNodePtr &file)>;
    void setFileOpener(FileOpener opener) { m_fileOpener = std::move(opener); }

    // "返回": posts BackToFamilyShareListNotification, and nothing else.
    void goBack();
    // "刷新": the share's top level again, under the share's own title.
    void refreshData();
    void openSubFolder(const AFFileNodePtr &folder);
    void openFile(const AFFileNodePtr &file);
    void previewImageFile(const AFFileNodePtr &file);
    void playVideoFile(const AFFileNodePtr &file);
    void playAudioFile(const AFFileNodePtr &file);
    void previewDocumentFile(const AFFileNodePtr &file);
    void downloadAndOpenFile(const AFFileNodePtr &file);
    // Replaces the rows when the reply holds a list; returns whether it did.
    bool parseFileListFromResponse(const QJsonObject &reply);

    // The table's double click on `row` (the clicked row); a row outside the list does nothing.
    void tableViewDoubleClick(qint64 row);
    // The row menu rebuilt for `clickedRow`: empty for a row outside the list.
    QMenu *menuNeedsUpdate(qint64 clickedRow);
    QMenu *tableMenu() const;

protected:
    void loadView(QWidget *view) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Listing { Refresh, SubFolder };

    void setupViews(QWidget *view);
    void setupToolbar(QWidget *view);
    void setupTableView(QWidget *view);
    void setupTableColumns();
    void placeToolbarViews();
    void reloadTable();
    void setTitle(const QString &title);
    // Lists the top level or a folder page by page; only the latest request's outcome is handled.
    void startListing(Listing kind, const AFFileNodePtr &folder);
    void handleListing(Listing kind, const AFFileNodePtr &folder, const AFShareFolderListing::Result &result);
    void openWithOpener(const AFFileNodePtr &file, const char *logLine);
    // The bundle's picture named `name`, else a symbol by kind.
    platform::ui::Image iconForNode(const AFFileNode &node, const QString &name) const;

    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *, qint64) override { return 60; }

    AFFamilyShareItemPtr m_shareItem;
    QList<AFFileNodePtr> m_fileNodes;
    QString m_title;
    FileOpener m_fileOpener;
    std::shared_ptr<AFShareFolderListing> m_listing;
    quint64 m_latestRequest = 0;

    QPointer<QWidget> m_containerView;
    QPointer<QWidget> m_toolbarView;
    QPointer<QPushButton> m_backButton;
    QPointer<QLabel> m_titleLabel;
    QPointer<QPushButton> m_refreshButton;
    QPointer<platform::ui::TableView> m_tableView;
    QPointer<QMenu> m_menu;
};
