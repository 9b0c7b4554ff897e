#pragma once

#include "share/AFFamilyShareItem.h"
#include "share/AFFamilyShareRules.h"

#include "platform/error.h"
#include "platform/ui/image_object.h"
#include "platform/ui/table_view.h"
#include "ui/AFPageViewController.h"

#include <functional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class AFFamilyShareTabButton;
class AFShareFolderListing;
class QLabel;
class QMenu;
namespace platform::ui {
class ProgressIndicator;
}

// The family share ("家庭共享"): the folders and files shared within the user's family in three
// tabs (all shares, other members' shares, the user's own), twenty entries a request, in a
// five-column table. Opening an entry (AFFamilyShareViewController_open.cpp) asks the service for
// a folder's details and hands the folder, a media detail page or an image to the main window by
// notification; the row menu (AFFamilyShareViewController_menu.cpp) copies the name, asks for a
// folder or a share setting, and ends one's own share.
//
//   loadData → GET /usershare/list → main queue → latest request? → rows, offset, more-state
//   open folder → GET /usershare/shareinfo → own: OpenShareFolderNotification
//                                          → another member's: folder listed page by page →
//                                            ShowOthersShareFolderNotification
//
// Only the reply to the latest list request applies (a tab click drops the earlier tab's reply
// and asks for its own first page at once), and only the latest open acts; replies hold the page
// weakly, so a page that went away handles nothing.
class AFFamilyShareViewController : public AFPageViewController, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    // A new page each call; its first list request starts when its view is first asked for.
    static AFFamilyShareViewController *familyShareViewController();
    ~AFFamilyShareViewController() override;

    // State (read by tests).
    const QList<AFFamilyShareItemPtr> &allItems() const { return m_list.allItems; }
    const QList<AFFamilyShareItemPtr> &currentItems() const { return m_currentItems; }
    qint64 currentTabType() const { return m_currentTabType; }
    qint64 currentOffset() const { return m_list.offset; }
    qint64 pageSize() const { return AFFamilyShareRules::kPageSize; }
    bool isLoading() const { return m_isLoading; }
    bool hasMore() const { return m_list.hasMore; }

    // Tabs and loading.
    void tabButtonClicked(int tag);
    void loadData();
    void updateCurrentItems();
    void showLoading(bool show);
    void showEmptyView(bool show, const QString &message = QString());
    platform::ui::Image loadPNGIcon(const QString &name) const;

    // Where a shared video goes to be played (the file opener unless set).
    using FileOpener = std::function<void(const AFFileNodePtr &file)>;
    void setFileOpener(FileOpener opener) { m_fileOpener = std::move(opener); }

    // Opening entries (AFFamilyShareViewController_open.cpp).
    void tableViewDoubleClick(qint64 row);
    void handleItemDoubleClick(const AFFamilyShareItemPtr &item);
    void openShareFolder(const AFFamilyShareItemPtr &item);
    void fetchShareDetailAndOpen(const AFFamilyShareItemPtr &item);
    void openNormalShareFolder(const AFFamilyShareItemPtr &item);
    void openOthersShareFolderWithShareID(const QString &shareID, const QString &shareFID, const AFFamilyShareItemPtr &item);
    void openOthersShareFolder(const AFFamilyShareItemPtr &item);
    void showOthersShareFolderContent(const QVariantMap &data, const QString &folderName, const AFFamilyShareItemPtr &item);
    void openShareFile(const AFFamilyShareItemPtr &item);
    void openAudioDetail(const AFFamilyShareItemPtr &item);
    void previewImage(const AFFamilyShareItemPtr &item);
    void playVideo(const AFFamilyShareItemPtr &item);
    void playAudio(const AFFamilyShareItemPtr &item);
    void showFileDetail(const AFFamilyShareItemPtr &item);
    void showAlertWithTitle(const QString &title, const QString &message);

    // The row menu (AFFamilyShareViewController_menu.cpp); each acts on the selected row.
    QMenu *tableMenu() const;
    void copyMenuItemClicked();
    void copyToMenuItemClicked();
    void setShareMenuItemClicked();
    void cancelShareMenuItemClicked();
    void cancelShareForItem(const AFFamilyShareItemPtr &item);

protected:
    void loadView(QWidget *view) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AFFamilyShareViewController();

    FileOpener m_fileOpener;

    void setupUI(QWidget *view);
    void setupTableColumns();
    void setupMenu();
    void placeOverlays();
    void reloadTable();
    void handleListReply(quint64 request, const std::optional<QByteArray> &data, const platform::OptionalError &error);
    // The selected row's record, or none when no row (or a row beyond the list) is selected.
    AFFamilyShareItemPtr selectedItem() const;
    platform::ui::Image iconForItem(const AFFamilyShareItem &item) const;
    // Starts a new open; replies of earlier ones are dropped from here on.
    quint64 beginOpen();
    bool isLatestOpen(quint64 open) const { return open == m_latestOpen; }

    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *, qint64) override { return 60; }

    AFFamilyShareRules::ListState m_list;
    QList<AFFamilyShareItemPtr> m_currentItems;
    qint64 m_currentTabType = 0;
    bool m_isLoading = false;
    quint64 m_latestListRequest = 0;
    quint64 m_latestOpen = 0;
    std::shared_ptr<AFShareFolderListing> m_folderListing;

    QPointer<QWidget> m_tabContainer;
    QList<QPointer<AFFamilyShareTabButton>> m_tabButtons;
    QPointer<platform::ui::TableView> m_tableView;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    QPointer<QLabel> m_emptyLabel;
    QPointer<QMenu> m_tableMenu;
};
