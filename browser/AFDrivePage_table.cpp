// The window as data source and delegate of its tables: counts, the drive list's cells, row
// height, header sorting with its arrow, row checkboxes and selection changes.
#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFBrowserFormatters.h"
#include "browser/AFDriveListCells.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFFileTypeTables.h"
#include "browser/AFSortRules.h"
#include "browser/BrowserState.h"
#include "app/AFDataCenter.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/translations.h"
#include "ui/AFIconManager.h"

#include <QCheckBox>
#include <QLocale>
#include <QLoggingCategory>
#include <QThread>

// Supplies the drive table with row counts and drawn cells, and reacts to its header clicks and
// selection changes. Rows come from the shared file array, whose entries are either display
// records or plain file nodes, and cells are built from whichever form is found. The table's
// selection is the one source for checkbox state: a click on a row's box edits the selection, and
// the header box follows from it. A header click stores the new sort, moves the arrow and reloads
// the filter results or the folder.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

namespace {

constexpr double kRowHeight = 60;
constexpr int kIconSide = 30;

// The artwork of an icon name at row size, drawn once per name (reading and drawing an SVG per
// cell would be slow); the "doc" symbol when the name gives nothing.
QPixmap rowIconForName(QHash<QString, QPixmap> &cache, const QString &iconName)
{
    // A hit needs no drawing. The cache belongs to the browser state and so outlives the single
    // cell.
    if (auto it = cache.constFind(iconName); it != cache.constEnd())
        return *it;
    QPixmap picture;
    if (!iconName.isEmpty()) {
        const auto image = AFIconManager::sharedManager().loadSVGIconForFileType(iconName);
        if (!image.isNull())
            picture = image.pixmap(QSizeF(kIconSide, kIconSide));
    }
    if (picture.isNull())
        picture = platform::ui::systemSymbolImage(QStringLiteral("doc")).pixmap(QSizeF(kIconSide, kIconSide));
    // The "doc" fallback is stored under the requested name too, so a name without artwork is
    // looked up only once.
    cache.insert(iconName, picture);
    return picture;
}

} // namespace

qint64 AFDrivePage::numberOfRowsInTableView(platform::ui::TableView *table) const
{
    // Off the window's own thread the table is told 0 rows, so that the array is not read while
    // the main thread may be changing it.
    if (QThread::currentThread() != thread())
        return 0;
    // A table other than the drive list gets 0 rows from here, as does any table before the
    // browser state exists.
    if (!m_browse || table != m_browse->fileTableView)
        return 0;
    return m_browser.fileDataArray ? m_browser.fileDataArray->size() : 0;
}

double AFDrivePage::tableViewHeightOfRow(platform::ui::TableView *, qint64) const
{
    return kRowHeight;
}

std::unique_ptr<platform::ui::TableCell> AFDrivePage::tableCellForTableColumn(platform::ui::TableView *table,
                                                                                       const QString &column, qint64 row)
{
    // The table may ask for a row that has just gone. With 5 entries, rows 0 to 4 are valid and
    // row 5 gets no cell.
    if (!m_browser.fileDataArray || row < 0 || row >= m_browser.fileDataArray->size())
        return nullptr;
    if (column == QLatin1String("checkbox")) {
        auto box = std::make_unique<AFRowCheckBoxCell>();
        QPointer<AFDrivePage> weakSelf(this);
        QPointer<platform::ui::TableView> weakTable(table);
        // The new state is worked out at click time from the selection then in force, not from the
        // one at drawing time. Weak pointers cover a cell that outlives its page or table.
        box->toggle = [weakSelf, weakTable, row] {
            if (weakSelf && weakTable)
                weakSelf->fileCheckboxClicked(row, !weakTable->selectedRows().contains(row));
        };
        return box;
    }
    // Refers into the array without copying, so the array must not change while the cell is being
    // built.
    const QVariant &entry = m_browser.fileDataArray->at(row);
    const bool isRecord = entry.metaType() == QMetaType::fromType<QVariantMap>();
    const AFFileNodePtr node = AFDriveRowRecord::fileNode(entry);
    const QVariantMap record = isRecord ? entry.toMap() : QVariantMap();

    if (column == QLatin1String("name")) {
        auto cell = std::make_unique<AFDriveNameCell>();
        bool starred = false;
        QVariant iconValue;
        // When the entry is a record, name, star and icon come from it even if it also leads to a
        // node. The node still supplies labels, the pin, the remark and the hidden state.
        if (isRecord) {
            cell->name = record.value(QStringLiteral("name")).toString();
            starred = record.value(QStringLiteral("starred")).toBool();
            iconValue = record.value(QStringLiteral("icon"));
        } else if (node) {
            cell->name = node->fileName();
            starred = node->isStarred();
            iconValue = node->isDirectory() ? QStringLiteral("folder") : AFFileTypeTables::iconNameForExtension(node->fileExtension());
        }
        cell->hiddenRow = node && node->isHidden() && AFDataCenter::sharedDataCenter()->isHiddenModeEnabled();
        // The icon field holds either a finished picture or the name of one; the stored type
        // decides.
        if (iconValue.metaType() == QMetaType::fromType<QPixmap>()) {
            cell->icon = iconValue.value<QPixmap>(); // a finished picture, faded when it was made
        } else {
            cell->icon = rowIconForName(browserState().rowIconCache, iconValue.toString());
            // The cached picture is shared by hidden and ordinary rows, so it stays unfaded and
            // the cell does the fading.
            cell->iconFaded = cell->hiddenRow;
        }
        if (node) {
            if (const std::optional<QVariantList> labels = node->labelNames())
                cell->labels = AFMiniLabel::rowChips(*labels);
            if (node->fileInfo() && node->fileInfo()->isTop())
                cell->badges << AFDriveNameCell::Badge::Pin;
        }
        // Badges are added in a fixed order: pin, star, remark.
        if (starred)
            cell->badges << AFDriveNameCell::Badge::Star;
        if (node && node->hasRemarks())
            cell->badges << AFDriveNameCell::Badge::Remark;
        return cell;
    }
    QString text;
    if (isRecord) {
        // A record without a time shows "--". Other columns are read under their own identifier,
        // and a missing value gives an empty text.
        if (column == QLatin1String("date"))
            text = record.contains(QStringLiteral("modifiedTime")) ? record.value(QStringLiteral("modifiedTime")).toString()
                                                                   : QStringLiteral("--");
        else
            text = record.value(column).toString();
    } else if (node) {
        if (column == QLatin1String("date"))
            text = node->modifyTime().isValid() ? platform::ui::interfaceLocale().toString(node->modifyTime(), QLocale::ShortFormat) : QStringLiteral("--");
        else if (column == QLatin1String("size"))
            text = node->isDirectory() ? QStringLiteral("--") : AFBrowserFormatters::formatFileSize(node->fileSize());
    }
    // An entry that is neither record nor node, or an unknown column of a node, still gets a cell,
    // with empty text.
    return std::make_unique<AFDriveTextCell>(text);
}

QWidget *AFDrivePage::tableViewForTableColumn(platform::ui::TableView *table, const QString &column, qint64 row)
{
    // Every cell of the drive list is drawn (tableCellForTableColumn), its checkbox included.
    return nullptr;
}

void AFDrivePage::tableViewDidClickTableColumn(platform::ui::TableView *table, const QString &column)
{
    BrowserState &b = browserState();
    if (table != b.fileTableView || column == QLatin1String("checkbox"))
        return;
    // The rule gets the present field and direction along with the clicked column. No result means
    // the click changes nothing.
    const auto next = AFSortRules::sortAfterClick({m_browser.currentSortField, m_browser.currentSortAscending}, column);
    if (!next)
        return;
    m_browser.currentSortField = next->field;
    m_browser.currentSortAscending = next->ascending;
    updateSortIndicators();
    // Filter results are sorted anew from their first page; search results give way to the folder.
    if (b.isFilterMode) {
        m_browser.currentPage = 1;
        loadFilterResultsPage(1);
        return;
    }
    // Leaving search restores the folder's old rows first; the load below then brings them in the
    // new order.
    if (b.isSearchMode)
        exitSearchMode();
    loadCloudDirectoryWithoutHistory(m_browser.currentCloudDirectoryID.isEmpty() ? QStringLiteral("0") : m_browser.currentCloudDirectoryID);
}

void AFDrivePage::updateSortIndicators()
{
    BrowserState &b = browserState();
    qCInfo(lcBrowser).noquote() << QStringLiteral("[排序指示器] 更新排序指示器 - field: %1, ascending: %2")
                                       .arg(m_browser.currentSortField, m_browser.currentSortAscending ? QStringLiteral("YES") : QStringLiteral("NO"));
    if (!b.fileTableView)
        return;
    // The old arrow is removed before the lookups, so that the early returns below leave no arrow
    // on a column that is no longer sorted.
    b.fileTableView->setSortIndicator(QString(), true);
    // The sort is stored under the service's field name, while the table knows its columns by
    // identifier, so the name has to be translated.
    const auto column = AFSortRules::columnForField(m_browser.currentSortField);
    if (!column) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("[排序指示器] 未找到对应的列标识符: %1").arg(m_browser.currentSortField);
        return;
    }
    if (b.fileTableView->columnIndex(*column) < 0) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("[排序指示器] 未找到表格列: %1").arg(*column);
        return;
    }
    b.fileTableView->setSortIndicator(*column, m_browser.currentSortAscending);
    qCInfo(lcBrowser).noquote() << QStringLiteral("[排序指示器] 设置系统默认%1箭头到列: %2")
                                       .arg(m_browser.currentSortAscending ? QStringLiteral("升序") : QStringLiteral("降序"), *column);
}

void AFDrivePage::fileCheckboxClicked(qint64 row, bool checked)
{
    BrowserState &b = browserState();
    if (!b.fileTableView)
        return;
    QList<qint64> selected = b.fileTableView->selectedRows();
    // Removing the row first keeps it from being listed twice. With rows 1 and 3 selected,
    // unchecking 3 leaves 1, and checking 5 gives 1, 3 and 5.
    selected.removeAll(row);
    if (checked)
        selected << row;
    b.fileTableView->selectRows(selected, false);
}

void AFDrivePage::tableViewSelectionDidChange(platform::ui::TableView *table)
{
    BrowserState &b = browserState();
    if (table != b.fileTableView)
        return;
    // The row checkboxes are drawn from the selection, so they follow it with the repaint; the
    // header's select-all box says whether every row is selected (Ctrl+A, a reload, one row).
    if (QCheckBox *all = drivePageState().headerCheckbox) {
        const qint64 rows = m_browser.fileDataArray ? m_browser.fileDataArray->size() : 0;
        // The test for rows > 0 keeps the box clear on an empty list, where 0 selected of 0 rows
        // would otherwise count as all.
        all->setChecked(rows > 0 && b.fileTableView->selectedRows().size() == rows);
    }
    // A collapsed panel is not refreshed on each selection change.
    if (b.isDetailPanelExpanded)
        actions().updateDetailPanelContent();
}

void AFDrivePage::headerCheckboxClicked(QCheckBox *sender)
{
    BrowserState &b = browserState();
    if (!sender || !b.fileTableView)
        return;
    const bool on = sender->isChecked();
    if (on) {
        // Selects by index over the whole array, not just the rows in view.
        QList<qint64> all;
        const qint64 count = m_browser.fileDataArray ? m_browser.fileDataArray->size() : 0;
        for (qint64 i = 0; i < count; ++i)
            all << i;
        b.fileTableView->selectRows(all, false);
    } else {
        b.fileTableView->deselectAll();
    }
    // The drive list's row checkboxes are drawn from the selection; a view-made one follows here.
    const auto [first, last] = b.fileTableView->visibleRowRange();
    const QString column = b.fileTableView->columns().isEmpty() ? QString() : b.fileTableView->columns().first().identifier;
    // The loop ends at once when the range starts below 0. Cells without a button view are
    // skipped, as are the drawn ones of the drive list.
    for (qint64 row = first; row >= 0 && row <= last; ++row)
        if (auto *button = qobject_cast<QAbstractButton *>(b.fileTableView->cellView(row, column)))
            button->setChecked(on);
    updateTagsContainerVisibility();
}
