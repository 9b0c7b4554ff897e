// The share links table: its columns, the model the table view reads, and the cells, which the
// page fills from the row records.
#include "share/windows/AFShareLinkViewController.h"

#include "share/windows/AFShareLinkCellView.h"
#include "share/windows/AFShareSettingsRules.h"

#include "platform/ui/colors.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace rules = AFShareLinkRules;

// What the table view reads: the page's rows, the column titles, and each cell's text and colour.
class AFShareLinkTableModel : public QAbstractTableModel {
public:
    // The parent is the table view, which deletes the model along with itself. The page is only
    // watched, and once it is gone the model reports no rows.
    AFShareLinkTableModel(AFShareLinkViewController *page, QObject *parent) : QAbstractTableModel(parent), m_page(page) {}

    int rowCount(const QModelIndex &parent) const override
    {
        // The table is flat: a valid parent means the view asks for the children of a cell, and
        // there are none.
        return parent.isValid() || !m_page ? 0 : int(m_page->numberOfRowsInTableView());
    }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(rules::columns().size()); }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= rules::columns().size())
            return {};
        if (role == Qt::DisplayRole)
            return rules::columns().at(section).title;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Other roles are turned away first, because views ask for many of them per cell and each
        // answer below fills a cell.
        if (!m_page || !index.isValid() || (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::ToolTipRole))
            return {};
        // The cell is shared by all rows of its column, so its text and colour must be read at
        // once, before the next call fills it for another row.
        AFShareLinkCellView *cell = m_page->tableViewForTableColumn(rules::columns().at(index.column()).identifier, index.row());
        if (!cell)
            return {};
        // Without a colour of its own the cell returns an empty variant, which leaves the choice
        // to the default.
        if (role == Qt::ForegroundRole)
            return cell->textColor().isValid() ? QVariant(cell->textColor()) : QVariant();
        return cell->text();
    }
    // The rows live in the page, so nothing changes between the two calls; they only make the view
    // read everything again. The page's list must already hold the new rows. The view's selection
    // is lost with the reset.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    QPointer<AFShareLinkViewController> m_page;
};

namespace {

// Draws each cell through the page's reusable cell for its column, and the line under the row. A
// selected row is drawn like any other.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(AFShareLinkViewController *page, QObject *parent) : QStyledItemDelegate(parent), m_page(page) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!m_page)
            return;
        // The separator below is drawn even when there is no cell for this index.
        if (AFShareLinkCellView *cell = m_page->tableViewForTableColumn(rules::columns().at(index.column()).identifier, index.row()))
            cell->paint(*painter, option.rect);
        painter->setPen(platform::ui::separatorColor());
        // Each cell draws its own piece, and the pieces join into one line across the row. QRect's
        // bottom is the last pixel inside: a cell from y 0 with height 60 gets its line at y 59,
        // within its own area.
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }

private:
    QPointer<AFShareLinkViewController> m_page;
};

// Calls `resized` after each resize of the watched widget.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(std::function<void()> resized, QObject *parent) : QObject(parent), m_resized(std::move(resized)) {}
    // Qt changes a widget's size before it sends the resize event, so the callback already reads
    // the new width. The event is passed on, not consumed.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_resized();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_resized;
};

} // namespace

void AFShareLinkViewController::buildTable(QWidget *container)
{
    m_tableView = new AFContextMenuTableView(container);
    m_tableView->setObjectName(QStringLiteral("shareLinkTable"));
    m_model = new AFShareLinkTableModel(this, m_tableView);
    // The model has to be set before the header is configured below: the sections come from its
    // column count, and without them there is nothing to resize.
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new CellDelegate(this, m_tableView));
    m_tableView->setDelegate(this);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setShowGrid(false); // the cells draw the horizontal lines only
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tableView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->setWordWrap(false);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(60);
    QPalette palette = m_tableView->palette();
    palette.setColor(QPalette::Base, platform::ui::textBackgroundColor());
    m_tableView->setPalette(palette);

    QHeaderView *header = m_tableView->horizontalHeader();
    // Otherwise the last column would take up the spare width that fitTitleColumn means to give to
    // the title.
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(40);
    const QList<rules::Column> &columns = rules::columns();
    for (int i = 0; i < columns.size(); ++i) {
        header->resizeSection(i, columns.at(i).width);
        // The title column follows the table's width; the user drags the others within their bounds.
        header->setSectionResizeMode(i, i == 0 ? QHeaderView::Fixed : QHeaderView::Interactive);
        // Cells are added in column order, but tableViewForTableColumn finds them by identifier.
        m_cells << std::make_shared<AFShareLinkCellView>(columns.at(i).identifier);
    }
    // Pushes a dragged width back into the column's bounds. With bounds of 80 and 200, a drag to
    // 260 calls resizeSection with 200; that emits the signal once more, but 200 is within bounds,
    // so it stops there. Each column needs minWidth no greater than maxWidth, as std::clamp
    // requires.
    connect(header, &QHeaderView::sectionResized, m_tableView, [header](int section, int, int size) {
        const rules::Column &column = rules::columns().value(section);
        const int bounded = std::clamp(size, column.minWidth, column.maxWidth);
        if (bounded != size)
            header->resizeSection(section, bounded);
    });
    // The viewport is watched, not the table, because its width is what remains for columns beside
    // the scroll bar.
    m_tableView->viewport()->installEventFilter(new ResizeWatcher([this] { fitTitleColumn(); }, m_tableView));
}

// Gives the title column what the others leave. With a viewport of 1000 and 620 for the others it
// gets 380, if its bounds allow. When too little is left, the minimum applies and the table
// scrolls sideways.
void AFShareLinkViewController::fitTitleColumn()
{
    if (!m_tableView)
        return;
    QHeaderView *header = m_tableView->horizontalHeader();
    int others = 0;
    for (int i = 1; i < header->count(); ++i)
        others += header->sectionSize(i);
    const rules::Column &title = rules::columns().first();
    const int width = std::clamp(m_tableView->viewport()->width() - others, title.minWidth, title.maxWidth);
    if (header->sectionSize(0) != width)
        header->resizeSection(0, width);
}

void AFShareLinkViewController::reloadTable()
{
    // The cache is keyed by row number, so after a new list its entries would describe other
    // shares. It must be emptied before the reset, which makes the view ask for cells again.
    m_rowContents.clear();
    if (m_model)
        m_model->reset();
}

// Returns the column's one reusable cell, filled for this row; the content holds only until the
// next call for the same column. The page keeps ownership.
AFShareLinkCellView *AFShareLinkViewController::tableViewForTableColumn(const QString &columnIdentifier, qint64 row)
{
    if (row < 0 || row >= m_shareListData.size())
        return nullptr;
    const auto found = std::find_if(m_cells.cbegin(), m_cells.cend(),
                                     [&columnIdentifier](const auto &cell) { return cell->identifier() == columnIdentifier; });
    AFShareLinkCellView *cell = nullptr;
    if (found != m_cells.cend()) {
        cell = found->get();
    } else {
        // An identifier without a cell gets one here, kept for later calls. Growing the list does
        // not move existing cells, as it holds shared pointers.
        m_cells << std::make_shared<AFShareLinkCellView>(columnIdentifier);
        cell = m_cells.last().get();
    }
    // A row's texts are worked out once, when it is first drawn: scrolling only paints.
    const QList<rules::Column> &columns = rules::columns();
    const auto column = std::find_if(columns.cbegin(), columns.cend(),
                                     [&columnIdentifier](const rules::Column &c) { return c.identifier == columnIdentifier; });
    // A column outside the table's set has no place in the cached row, so its content is worked
    // out on every call.
    if (column == columns.cend()) {
        cell->fill(rules::cellContent(columnIdentifier, m_shareListData.at(row), QDateTime::currentSecsSinceEpoch()));
        return cell;
    }
    QList<rules::CellContent> &contents = m_rowContents[row];
    if (contents.isEmpty()) {
        // One time for the whole row keeps its cells consistent with each other. Texts that depend
        // on it stay as they are until reloadTable clears the cache.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const rules::Column &c : columns)
            contents << rules::cellContent(c.identifier, m_shareListData.at(row), now);
    }
    // The contents were added in column order, so the column's position is also the index: the
    // third column reads entry 2.
    cell->fill(contents.at(column - columns.cbegin()));
    return cell;
}

// This and the two functions below only pass on to the rules; changes to a format or wording
// belong there.
QString AFShareLinkViewController::formatFileSize(qint64 bytes) { return AFShareSettingsRules::formatFileSize(bytes); }

QString AFShareLinkViewController::formatTimestamp(double secondsSince1970) { return rules::formatTimestamp(secondsSince1970); }

QString AFShareLinkViewController::getShareStatusText(qint64 state, qint64 haveVioFile)
{
    return rules::shareStatusText(state, haveVioFile);
}
