#pragma once

#include "mainwindow/AFRecycleBinState.h"
#include "platform/ui/table_view.h"

#include <QObject>

class AFMainWindowContext;

// The shared-files page of the drive area: a header with the "分享" and "共享" tabs and the
// traffic line over a share table that no source fills yet; also the cell builders of share and
// starred-file rows. Its views are made anew on every showing.
class AFSharedFilesPage : public QObject, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    AFSharedFilesPage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFSharedFilesPage() override;

    void showSharedFilesPage();
    QWidget *createShareRecordTable(QWidget *container);
    void setupShareTableColumns(platform::ui::TableView *table);
    void shareTabClicked(qint64 tag);
    void createMockShareData();
    void createMockPublicShareData();
    void flowDetailsClicked();
    void buyFlowClicked();
    void shareItemCheckboxClicked(qint64 row, bool checked);
    QWidget *createShareCellForIdentifier(const QString &columnIdentifier, const QVariantMap &shareData, qint64 row);
    QWidget *createStarredFileCellForIdentifier(const QString &columnIdentifier, const QVariantMap &starredData, qint64 row);
    void starredFileCheckboxClicked(qint64 tag);

    // The rows of the share table; a caller that sets them reloads the table.
    QVariantList shareDataArray() const { return m_state.shareDataArray; }
    void setShareDataArray(const QVariantList &rows) { m_state.shareDataArray = rows; }

private:
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *table, qint64 row) override;

    AFMainWindowContext &m_context;
    AFSharedFilesState m_state;
};
