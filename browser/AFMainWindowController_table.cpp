// The window as data source and delegate of its tables: counts, the drive list's cells, row
// height, header sorting with its arrow, row checkboxes and selection changes.
#include "mainwindow/AFMainWindowController.h"

#include "browser/AFDriveRowRecord.h"
#include "browser/AFSortRules.h"
#include "browser/BrowserState.h"
#include "app/AFDataCenter.h"
#include "ui/AFIconManager.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QThread>

// Supplies rows and cells to the window's tables and reacts to header clicks, checkboxes and
// selection changes. Row and cell requests are offered to the page tables and the transfer list
// first; the rest are answered from m_browser.fileDataArray. The table's selection is the one
// truth for the checkboxes: clicking a box changes the selection, and a selection change is
// written back to the boxes on screen. A header click stores the new sort, moves the arrow and
// reloads the directory, so no rows are reordered here.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

namespace {

constexpr double kRowHeight = 60;
constexpr int kIconSide = 30;

// Returns a half-transparent copy and leaves the source untouched, which matters because the
// source may also sit in the icon cache.
QPixmap faded(const QPixmap &image)
{
    QPixmap out(image.size());
    // Must be set before painting starts, so that the painter's logical units match the source: a
    // 60 pixel image at ratio 2 is drawn 30 units wide and fills the copy exactly.
    out.setDevicePixelRatio(image.devicePixelRatio());
    // A new QPixmap has undefined content, so it is cleared before anything is blended onto it.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setOpacity(0.5);
    painter.drawPixmap(0, 0, image);
    return out;
}

// Secondary text borrows the palette's placeholder colour rather than a fixed one, so it follows
// the active palette.
QLabel *cellText(const QString &text, bool secondary)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

} // namespace

qint64 AFMainWindowController::numberOfRowsInTableView(platform::ui::TableView *table) const
{
    // The row data belongs to the window's thread; a call from any other thread gets 0 instead of
    // touching it.
    if (QThread::currentThread() != thread())
        return 0;
    // An empty optional means the table is not of that kind, so a real count of 0 still ends the
    // search here.
    if (const auto count = pageTableRowCount(table))
        return *count;
    if (const auto count = transferListRowCount(table))
        return *count;
    if (!m_browse || table != m_browse->fileTableView)
        return 0;
    return m_browser.fileDataArray ? m_browser.fileDataArray->size() : 0;
}

double AFMainWindowController::tableViewHeightOfRow(platform::ui::TableView *, qint64) const
{
    return kRowHeight;
}

QWidget *AFMainWindowController::tableViewForTableColumn(platform::ui::TableView *table, const QString &column, qint64 row)
{
    if (isPageTable(table))
        return pageTableCell(table, column, row);
    if (isTransferListTable(table))
        return transferListCellView(table, column, row);
    // Rows outside the current data get no cell, for instance when the table asks for a row that a
    // shorter listing no longer has.
    if (!m_browser.fileDataArray || row < 0 || row >= m_browser.fileDataArray->size())
        return nullptr;
    const QVariant &entry = m_browser.fileDataArray->at(row);
    const QVariantMap record = entry.toMap();
    const AFFileNodePtr node = AFDriveRowRecord::fileNode(entry);

    auto *container = new QWidget;
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);

    if (column == QLatin1String("checkbox")) {
        auto *box = new QCheckBox;
        box->setObjectName(QStringLiteral("rowCheckbox"));
        // The box starts from the table's selection, so a cell built after a selection change is
        // right without waiting for tableViewSelectionDidChange.
        box->setChecked(table && table->selectedRows().contains(row));
        // clicked fires for user clicks but not for setChecked, so writing the selection back to
        // the boxes does not loop into fileCheckboxClicked.
        connect(box, &QCheckBox::clicked, this, [this, row](bool checked) { fileCheckboxClicked(row, checked); });
        layout->addWidget(box);
        return container;
    }
    if (column == QLatin1String("name")) {
        auto *icon = new QLabel;
        icon->setObjectName(QStringLiteral("rowIcon"));
        icon->setFixedSize(kIconSide, kIconSide);
        QPixmap picture;
        const QVariant iconValue = record.value(QStringLiteral("icon"));
        // The record's icon is either a finished pixmap, used as it is, or an icon name that is
        // looked up through the cache.
        if (iconValue.metaType() == QMetaType::fromType<QPixmap>()) {
            picture = iconValue.value<QPixmap>();
        } else {
            const QString iconName = iconValue.toString();
            QHash<QString, QPixmap> &cache = browserState().rowIconCache;
            if (auto it = cache.constFind(iconName); it != cache.constEnd()) {
                picture = *it;
            } else {
                const auto image = AFIconManager::sharedManager().loadSVGIconForFileType(iconName);
                if (!image.isNull())
                    picture = image.pixmap(QSizeF(kIconSide, kIconSide));
                // A failed load is cached as a null pixmap too, so a missing icon is not loaded
                // again for each row that names it.
                cache.insert(iconName, picture);
            }
            // Fading happens after the cache step, so the cache keeps the full-strength icon and
            // hidden and ordinary files of one type can share it.
            if (!picture.isNull() && node && node->isHidden() && AFDataCenter::sharedDataCenter()->isHiddenModeEnabled())
                picture = faded(picture);
        }
        icon->setPixmap(picture);
        icon->setProperty("faded", node && node->isHidden() && AFDataCenter::sharedDataCenter()->isHiddenModeEnabled());
        layout->addWidget(icon);
        auto *name = cellText(record.value(QStringLiteral("name")).toString(), false);
        name->setObjectName(QStringLiteral("rowName"));
        layout->addWidget(name);
        if (record.value(QStringLiteral("starred")).toBool()) {
            auto *star = new QLabel(QStringLiteral("★"));
            star->setObjectName(QStringLiteral("rowStar"));
            star->setFixedSize(16, 16);
            QPalette palette = star->palette();
            palette.setColor(QPalette::WindowText, QColor(0xFF, 0xCC, 0x00));
            star->setPalette(palette);
            layout->addWidget(star);
        }
        layout->addStretch(1);
        return container;
    }
    // Other columns use their identifier directly as the record key. "date" is the exception: it
    // reads "modifiedTime" and shows "--" only when that key is absent, so a present but empty
    // value stays blank.
    QString text;
    if (column == QLatin1String("date"))
        text = record.contains(QStringLiteral("modifiedTime")) ? record.value(QStringLiteral("modifiedTime")).toString()
                                                               : QStringLiteral("--");
    else
        text = record.value(column).toString();
    auto *label = cellText(text, true);
    label->setObjectName(QStringLiteral("cell_") + column);
    layout->addWidget(label);
    return container;
}

void AFMainWindowController::tableViewDidClickTableColumn(platform::ui::TableView *table, const QString &column)
{
    BrowserState &b = browserState();
    if (table != b.fileTableView || column == QLatin1String("checkbox"))
        return;
    // No result means the click on this column does not change the sort, and so nothing is
    // reloaded.
    const auto next = AFSortRules::sortAfterClick({m_browser.currentSortField, m_browser.currentSortAscending}, column);
    if (!next)
        return;
    // Both values are stored before the next call, since updateSortIndicators reads them from
    // m_browser.
    m_browser.currentSortField = next->field;
    m_browser.currentSortAscending = next->ascending;
    updateSortIndicators();
    // With no current directory ID, "0" is passed in its place.
    loadCloudDirectoryWithoutHistory(m_browser.currentCloudDirectoryID.isEmpty() ? QStringLiteral("0") : m_browser.currentCloudDirectoryID);
}

void AFMainWindowController::updateSortIndicators()
{
    BrowserState &b = browserState();
    qCInfo(lcBrowser).noquote() << QStringLiteral("[排序指示器] 更新排序指示器 - field: %1, ascending: %2")
                                       .arg(m_browser.currentSortField, m_browser.currentSortAscending ? QStringLiteral("YES") : QStringLiteral("NO"));
    if (!b.fileTableView)
        return;
    // The reset comes ahead of the lookups, so a sort field without a matching column leaves
    // through the early returns below with no arrow set for it.
    b.fileTableView->setSortIndicator(QString(), true);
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

void AFMainWindowController::fileCheckboxClicked(qint64 row, bool checked)
{
    BrowserState &b = browserState();
    if (!b.fileTableView)
        return;
    QList<qint64> selected = b.fileTableView->selectedRows();
    // Removing the row first covers both cases and prevents duplicates: with rows 2 and 5
    // selected, checking 5 gives 2, 5 again and unchecking it gives 2.
    selected.removeAll(row);
    if (checked)
        selected << row;
    b.fileTableView->selectRows(selected, false);
}

void AFMainWindowController::tableViewSelectionDidChange(platform::ui::TableView *table)
{
    if (isPageTable(table)) {
        pageTableSelectionDidChange(table);
        return;
    }
    BrowserState &b = browserState();
    if (table != b.fileTableView)
        return;
    // The checkboxes follow the selection.
    const QList<qint64> selected = table->selectedRows();
    const auto [first, last] = table->visibleRowRange();
    // Only rows on screen are updated; others read the selection when their cell is built. A
    // negative first row skips the loop altogether.
    for (qint64 row = first; row >= 0 && row <= last; ++row) {
        if (QWidget *cell = table->cellView(row, QStringLiteral("checkbox"))) {
            if (auto *box = cell->findChild<QCheckBox *>())
                box->setChecked(selected.contains(row));
        }
    }
}
