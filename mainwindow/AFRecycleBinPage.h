#pragma once

#include "mainwindow/AFRecycleBinState.h"
#include "platform/ui/table_view.h"

#include <QObject>

class AFMainWindowContext;
class QPushButton;

// The recycle-bin page of the drive area: the bin's list a page at a time, its paging bar, and
// restoring, deleting for good and emptying what is ticked. The page's views are made anew on
// every showing; the page object itself lives as long as the window.
//
// showRecycleBinPage → loadRecycleBinData → (main queue, newest request only) parseRecycleBinData
//   → rows, totals → table reload → updateRecycleBinPaginationView → ticks emptied
class AFRecycleBinPage : public QObject, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    AFRecycleBinPage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFRecycleBinPage() override;

    // Builds the page in the drive area and asks for its first page.
    void showRecycleBinPage();
    QWidget *createRecycleBinPaginationView(QWidget *container);
    QWidget *createRecycleBinTable(QWidget *container);
    void setupRecycleBinTableColumns(platform::ui::TableView *table);
    void loadRecycleBinData();
    void parseRecycleBinData(const QByteArray &body);
    void updateRecycleBinPaginationView();
    QList<qint64> calculateRecycleBinPagesToShow() const;
    QPushButton *createRecycleBinPaginationButton(const QString &title, qint64 tag);
    void recycleBinPaginationButtonClicked(qint64 tag);
    // The jump button: goes to the page typed in the page field and empties the field.
    void jumpToRecycleBinPage();
    void recycleBinItemCheckboxClicked(qint64 row, bool checked);
    // Opens the item's former folder in the drive page.
    void recycleBinPositionClicked(qint64 row);
    void clearRecycleBin();
    void performClearRecycleBin();
    // Restore and delete act on the identifiers ticked when the user chose the action.
    void restoreRecycleFiles();
    void performRestoreRecycleFiles(const QStringList &ids);
    void deleteRecycleFiles();
    void performDeleteRecycleFiles(const QStringList &ids);
    static QString formatDateTime(const QVariant &value);
    QWidget *recycleBinCellForColumn(const QString &columnIdentifier, qint64 row);
    void recycleBinTableSelectionDidChange();

    // The rows of the page shown, the ticked identifiers and the paging figures.
    const AFRecycleBinState &state() const { return m_state; }

private:
    // The table's data source.
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *table, qint64 row) override;

    // Reloads the table without reading the reload as the user's selection.
    void reloadRecycleBinTable(bool clearSelection);
    QStringList recycleBinTickedIdentifiers() const;

    AFMainWindowContext &m_context;
    AFRecycleBinState m_state;
};
