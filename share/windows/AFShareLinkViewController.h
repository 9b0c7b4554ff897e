#pragma once

#include "share/windows/AFShareLinkRules.h"
#include "ui/AFContextMenuTableView.h"
#include "ui/AFPageViewController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class AFShareConfirmDialog;
class AFShareDetailWindow;
class AFShareLinkCellView;
class AFShareLinkTableModel;
class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

// The user's own share links, twenty to a page: a row of controls (refresh, sort field, sort
// direction), the table (AFShareLinkViewController_table.cpp), a paging bar, and a menu of actions
// per row (AFShareLinkViewController_actions.cpp).
//
//   loadShareListForPage → GET /share/slist → main queue → latest request? → rows, counters, bar
//
// Only the reply to the latest list request applies; an older one that comes late is dropped.
// Replies hold the page weakly: a page that went away handles nothing.
class AFShareLinkViewController : public AFPageViewController, public AFContextMenuTableViewDelegate {
    Q_OBJECT
public:
    // A new page each call; its view is built when it is first asked for, and loads page 1.
    static AFShareLinkViewController *shareLinkViewController();
    ~AFShareLinkViewController() override;

    // State (read by the window and by tests).
    const QList<QVariantMap> &shareListData() const { return m_shareListData; }
    qint64 currentPage() const { return m_currentPage; }
    qint64 totalPages() const { return m_totalPages; }
    qint64 totalCount() const { return m_totalCount; }
    qint64 pageSize() const { return AFShareLinkRules::kPageSize; }
    QString sortOrder() const { return m_sortOrder; }
    bool isAscending() const { return m_isAscending; }
    std::shared_ptr<AFShareDetailWindow> shareDetailWindow() const { return m_shareDetailWindow; }

    // Loading and paging.
    void loadShareListForPage(qint64 page);
    void refreshButtonClicked();
    void sortChanged();
    void orderButtonClicked();
    void paginationButtonClicked(int tag);
    void jumpToPage();
    void updatePaginationView();
    QList<qint64> calculatePagesToShow() const;

    // The table's data source: rows, and the cell of a column for a row, filled from its record
    // (one reusable cell per column; nullptr beyond the rows).
    qint64 numberOfRowsInTableView() const { return m_shareListData.size(); }
    AFShareLinkCellView *tableViewForTableColumn(const QString &columnIdentifier, qint64 row);
    static QString formatFileSize(qint64 bytes);
    static QString formatTimestamp(double secondsSince1970);
    static QString getShareStatusText(qint64 state, qint64 haveVioFile);

    // The row menu (AFContextMenuTableViewDelegate) and its actions.
    std::optional<QMenu *> tableViewMenuForRow(AFContextMenuTableView *tableView, qint64 row) override;
    QMenu *contextMenuForRow(qint64 row);
    Q_INVOKABLE void shareMenuItemClicked(QAction *item);
    Q_INVOKABLE void copyLinkMenuItemClicked(QAction *item);
    Q_INVOKABLE void noPasswordDownloadMenuItemClicked(QAction *item);
    // The row's "share_url" (or "receive_code") put on the clipboard as plain text; nothing for a
    // row outside the list or without it. For a per-row copy column the page's table does not show.
    void copyShareLink(qint64 row);
    void copyReceiveCode(qint64 row);
    Q_INVOKABLE void setAccessAccountMenuItemClicked(QAction *item);
    Q_INVOKABLE void cancelShareMenuItemClicked(QAction *item);
    void performCancelShare(const QString &shareCode);
    void performReshareForItem(const QVariantMap &item);
    void showReshareConfirmDialogForItem(const QVariantMap &item);
    void showShareDetailsForItem(const QVariantMap &item);
    void fetchShareDetailsAndShowWindow(const QString &shareCode, const QVariantMap &originalItem);

    // What the agreement dialog and the settings window report.
    void shareConfirmDialogDidConfirm(AFShareConfirmDialog &dialog);
    void shareConfirmDialogDidCancel(AFShareConfirmDialog &dialog);
    void shareDetailWindowDidClose(AFShareDetailWindow &window);

protected:
    void loadView(QWidget *view) override;

private:
    class DialogListener;
    AFShareLinkViewController();

    void buildControls(QWidget *container);
    void buildTable(QWidget *container);     // AFShareLinkViewController_table.cpp
    void reloadTable();                      // AFShareLinkViewController_table.cpp
    void fitTitleColumn();                   // AFShareLinkViewController_table.cpp
    void handleListReply(quint64 request, const std::optional<QByteArray> &body, const platform::OptionalError &error);
    void openDetailWindow(const QVariantMap &shareInfo);
    void sendReshare(const QString &shareCode, bool ignoreWarn, const QVariantMap &item);
    static void showNotice(const AFShareLinkRules::Notice &notice);

    QList<QVariantMap> m_shareListData;
    qint64 m_currentPage = 1;
    qint64 m_totalPages = 1;
    qint64 m_totalCount = 0;
    QString m_sortOrder = QStringLiteral("create_time");
    bool m_isAscending = false;
    quint64 m_latestListRequest = 0;
    std::shared_ptr<AFShareDetailWindow> m_shareDetailWindow;
    std::shared_ptr<DialogListener> m_listener;

    QPointer<QWidget> m_containerView;
    QPointer<QWidget> m_controlsArea;
    QPointer<QWidget> m_paginationView;
    QPointer<QComboBox> m_sortPopUp;
    QPointer<QPushButton> m_orderButton;
    QPointer<AFContextMenuTableView> m_tableView;
    QPointer<AFShareLinkTableModel> m_model; // belongs to the table, which may go before the page
    QList<std::shared_ptr<AFShareLinkCellView>> m_cells; // one per column, reused row after row
    QHash<qint64, QList<AFShareLinkRules::CellContent>> m_rowContents; // per row, made when first drawn
    QPointer<QWidget> m_prevButton;
    QPointer<QWidget> m_nextButton;
    QPointer<QLineEdit> m_jumpField;
    QPointer<QPushButton> m_jumpButton;
    QPointer<QMenu> m_contextMenu;
};
