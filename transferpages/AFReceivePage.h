#pragma once

#include "platform/ui/table_view.h"
#include "transferpages/AFReceiveState.h"

#include <QObject>

#include <optional>

class AFMainWindowContext;

// The recent-receives page ("最近接收") of the drive area: what the user received from other
// people's share links, a page at a time from the service's receive history, with refresh,
// clearing, a page-number bar, and a field that receives a pasted share link (asking for the
// access code while the service wants one). The page's views are made anew on every showing; the
// rows and totals outlive them.
//
// showReceiveFilesPage → loadReceiveList → (newest load only) parseReceiveListResponse → rows,
//   totals → (main queue) table reload → updateReceivePaginationUI
class AFReceivePage : public QObject, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    AFReceivePage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFReceivePage() override;

    // Builds the page in the drive area and asks for its first page.
    void showReceiveFilesPage();
    QVariantList receiveDataArray() const { return m_state.dataArray; }
    void createReceiveFileList(QWidget *container);
    QWidget *createReceiveCellForIdentifier(const QString &identifier, const QVariantMap &receiveData, qint64 row);
    void receiveCheckboxClicked(qint64 row, bool on);
    void deleteReceiveFile(qint64 row);
    // Open and copy of a received file: they read the row's file name (logged) and do nothing more;
    // no control offers them yet.
    void openReceiveFile(qint64 row);
    void copyReceiveFile(qint64 row);
    void loadReceiveList();
    void parseReceiveListResponse(const QByteArray &data);
    void showReceiveListMoreMenu(QWidget *moreButton);
    void refreshReceiveList();
    void clearReceiveList();
    void performClearReceiveListAPI();
    void parseClearReceiveListResponse(const QByteArray &data);
    void createReceivePaginationView(QWidget *container);
    void updateReceivePaginationUI();
    QList<qint64> calculateReceivePagesToShow() const;
    void receivePaginationButtonClicked(qint64 tag);
    void receiveJumpToPage(const QString &typedPage);
    void receiveGoToPage(qint64 page);
    // Receiving a share link (AFReceivePage_share.cpp).
    void receiveShareLink();
    void performReceiveShare(const QString &shareCode, const std::optional<QString> &receiveCode);
    void showReceiveCodeDialog(const QString &shareCode);

    // The rows, the paging figures and the page's views.
    const ReceiveState &state() const { return m_state; }

private:
    // The table's data source.
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *table, qint64 row) override;

    AFMainWindowContext &m_context;
    ReceiveState m_state;
};
