// The shared data source's answers for the drive area's two transfer lists: the recent uploads
// (cells made by that page's builder) and the local downloads (cells made here).
#include "mainwindow/AFMainWindowController.h"

#include "transferpages/TransferListsState.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

namespace {

// Finds the row list behind a table view and turns one of its rows into a cell widget. The row
// count and the cell request both go through this lookup, so a view that is neither transfer list
// gets no count and no cell. A row is read as a variant map: upload rows are handed on together
// with their row index, local download rows become a single text label here.
const QVariantList *rowsOf(const TransferListsState *lists, platform::ui::TableView *table)
{
    // A null table is refused before the comparisons, because it would equal a list's table
    // pointer that is still unset.
    if (!lists || !table)
        return nullptr;
    if (table == lists->uploadListTableView)
        return lists->uploadListData.get();
    if (table == lists->localDownloadsTableView)
        return lists->localDownloadFiles.get();
    return nullptr;
}

} // namespace

bool AFMainWindowController::isTransferListTable(platform::ui::TableView *table) const
{
    return table && m_transferLists
           && (table == m_transferLists->uploadListTableView || table == m_transferLists->localDownloadsTableView);
}

// Nothing means the table is neither transfer list; 0 means it is one of them, with its rows empty
// or not set yet.
std::optional<qint64> AFMainWindowController::transferListRowCount(platform::ui::TableView *table) const
{
    if (!isTransferListTable(table))
        return std::nullopt;
    const QVariantList *rows = rowsOf(m_transferLists.get(), table);
    return rows ? rows->size() : 0;
}

QWidget *AFMainWindowController::transferListCellView(platform::ui::TableView *table, const QString &column, qint64 row)
{
    const QVariantList *rows = rowsOf(m_transferLists.get(), table);
    // With 3 rows, row 3 is already out of range and gives null. Past this check m_transferLists
    // is known to be set, since rowsOf returns rows only then.
    if (!rows || row < 0 || row >= rows->size())
        return nullptr;
    const QVariantMap record = rows->at(row).toMap();
    if (table == m_transferLists->uploadListTableView)
        return createUploadListCellForIdentifier(column, record, row);
    return createLocalDownloadCellForIdentifier(column, record);
}

// An unknown column identifier still yields a cell, with empty text. The returned cell has no
// parent yet; it owns its layout and label, so deleting it frees both.
QWidget *AFMainWindowController::createLocalDownloadCellForIdentifier(const QString &column, const QVariantMap &localFile)
{
    const bool isDirectory = localFile.value(QStringLiteral("isDirectory")).toBool();
    QString text;
    if (column == QLatin1String("name")) {
        const QString name = localFile.value(QStringLiteral("name")).toString();
        text = isDirectory ? QStringLiteral("📁 %1").arg(name) : name;
    } else if (column == QLatin1String("size")) {
        text = isDirectory ? QStringLiteral("--") : formatFileSize(localFile.value(QStringLiteral("size")).toLongLong());
    } else if (column == QLatin1String("date")) {
        const QDateTime date = localFile.value(QStringLiteral("date")).toDateTime();
        // A missing or unreadable date is an invalid QDateTime, which comes out as empty text.
        text = QLocale().toString(date, QLocale::ShortFormat);
    }
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(8, 0, 8, 0);
    auto *label = new QLabel(text, cell);
    label->setObjectName(QStringLiteral("localDownloadCell_") + column);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    layout->addWidget(label);
    return cell;
}
