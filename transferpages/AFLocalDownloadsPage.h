#pragma once

#include "platform/ui/table_view.h"
#include "transferpages/AFLocalDownloadsState.h"

#include <QObject>

class AFMainWindowContext;
namespace AFLocalDownloadFolder {
struct Listing;
}

// The local-downloads page ("已下本地") of the drive area: what lies directly in the download
// folder, newest first, with "刷新", "打开下载文件夹" and a double click that opens an entry with
// the desktop. The page's views are made anew on every showing; the page object lives as long
// as the window.
class AFLocalDownloadsPage : public QObject, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    AFLocalDownloadsPage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFLocalDownloadsPage() override;

    // Builds the page in the drive area and reads the folder.
    void showLocalDownloadsPage();
    // Reads the folder on a worker; the rows show when read (state().loading until then).
    void loadLocalDownloadFiles();
    void refreshLocalDownloads();
    void openDownloadFolder();
    // Opens the entry selected last with the desktop.
    void openSelectedLocalFile(QObject *sender);
    QWidget *createLocalDownloadCellForIdentifier(const QString &identifier, const QVariantMap &localFile);

    // The folder's entries and the page's table.
    const AFLocalDownloadsState &state() const { return m_state; }

private:
    // A read of the folder has ended: its rows replace those on show, unless the page was left.
    void showLoadedFiles(platform::ui::TableView *table, const QString &path, const AFLocalDownloadFolder::Listing &listing,
                         QVariantList rows);
    // The table's data source.
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *table, qint64 row) override;

    AFMainWindowContext &m_context;
    AFLocalDownloadsState m_state;
};
