#pragma once

#include "platform/ui/table_view.h"
#include "transferpages/AFUploadListState.h"

#include <QObject>

class AFMainWindowContext;
class QPushButton;

// The recent-uploads page ("最近上传") of the drive area: the service's record of the user's
// uploads a page at a time, with its toolbar ("上传" and the page menu), its table and its page
// bar; each row offers "查看" and "删除". The page's views are made anew on every showing; the
// page object and the rows it loaded live as long as the window.
//
// showUploadListPage → loadUploadListPage(1) → (main queue, newest request only) rows, totals
//   → table reload → updateUploadListPaginationView
class AFUploadListPage : public QObject, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    AFUploadListPage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFUploadListPage() override;

    // Builds the page in the drive area and asks for its first page.
    void showUploadListPage();
    void createUploadListPaginationView(QWidget *container);
    void createUploadListTable(QWidget *container);
    void setupUploadListTableColumns(platform::ui::TableView *table);
    void loadUploadListData();
    void loadUploadListPage(qint64 page);
    void showUploadListError(const QString &message);
    void updateUploadListPaginationView();
    QList<qint64> calculateUploadListPagesToShow() const;
    QPushButton *createUploadListPaginationButton(const QString &title, qint64 tag);
    void uploadListPaginationButtonClicked(QObject *sender);
    void jumpToUploadListPage(QObject *sender);
    QWidget *createUploadListCellForIdentifier(const QString &identifier, const QVariantMap &uploadData, qint64 row);
    // A row's "查看": the drive page on the record's folder (a file's own folder, with the file
    // selected). `sender` carries the row as its "tag" property, as does "删除"'s.
    void viewUploadedFile(QObject *sender);
    void deleteUploadedFile(QObject *sender);
    void deleteUploadRecordWithID(const QString &recordID, const QString &fileName, qint64 row);
    void uploadFilesFromUploadList(QObject *sender);
    void showUploadListMoreMenu(QObject *sender);
    void refreshUploadList(QObject *sender);
    void clearAllUploadRecords(QObject *sender);
    void clearAllUploadRecordsFromServer();

    // The rows of the page shown, the paging figures and the page's views.
    const AFUploadListState &state() const { return m_state; }

private:
    // The table's data source.
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *table, qint64 row) override;

    AFMainWindowContext &m_context;
    AFUploadListState m_state;
};
