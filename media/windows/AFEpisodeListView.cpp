/*
 * Shows a list of file nodes as fixed-height rows of a QListWidget whose text and colour come from
 * the view, not from the widget's items. The row number ties the parts together: it indexes both
 * m_fileNodes and the table, and the row delegate hands it back to the view for the text and the
 * mark. Filling the list is silent, while a change of selection ends in the view's own delegate.
 * The mark follows m_selectedFileNode, which is separate from the table's selection.
 */
#include "media/windows/AFEpisodeListView.h"

#include "model/AFFileNode.h"

#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

const QColor kSystemBlue(0, 122, 255);

// Rows as the list wants them: the name inset by 10 on both sides, white or blue, no focus frame.
class EpisodeRowDelegate : public QStyledItemDelegate {
public:
    // The list is also the QObject parent, so it owns this delegate and m_list stays valid as long
    // as rows are painted.
    explicit EpisodeRowDelegate(AFEpisodeListView *list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The same painter draws the other rows too, so pen and font are put back by the restore
        // at the end.
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        painter->setPen(m_list->isMarked(index.row()) ? kSystemBlue : QColor(Qt::white));
        QFont font = painter->font();
        font.setPixelSize(13);
        painter->setFont(font);
        painter->drawText(option.rect.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, m_list->displayedText(index.row()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), AFEpisodeListView::kRowHeight);
    }

private:
    AFEpisodeListView *m_list;
};

} // namespace

AFEpisodeListView::AFEpisodeListView(const QRect &frame, QWidget *parent)
    : QWidget(parent), m_table(new QListWidget(this)), m_columnWidth(frame.width())
{
    setObjectName(QStringLiteral("episodeListView"));
    setGeometry(frame);
    // A child widget paints its palette's window colour only with auto fill on; the transparent
    // table lets that dark shade show behind the rows.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    m_table->setObjectName(QStringLiteral("episodeTable"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setSpacing(0);
    m_table->setStyleSheet(QStringLiteral("QListWidget { background: transparent; } QListWidget::item { margin-bottom: 1px; }"));
    m_table->setItemDelegate(new EpisodeRowDelegate(this));
    connect(m_table, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
}

void AFEpisodeListView::updateWithFileNodes(const QList<std::shared_ptr<AFFileNode>> &fileNodes)
{
    m_fileNodes = fileNodes;
    // Clearing a table with a selected row would otherwise emit itemSelectionChanged and run
    // selectionChanged halfway through the refill.
    const QSignalBlocker blocker(m_table);
    m_table->clear();
    for (const auto &node : m_fileNodes) {
        auto *item = new QListWidgetItem(node ? node->fileName() : QString());
        item->setSizeHint(QSize(m_columnWidth, kRowHeight));
        m_table->addItem(item);
    }
}

void AFEpisodeListView::selectFileNode(const std::shared_ptr<AFFileNode> &fileNode)
{
    // Stored before the lookup, so a node that is not listed yet shows as marked once
    // updateWithFileNodes brings it in.
    m_selectedFileNode = fileNode;
    const int row = int(m_fileNodes.indexOf(fileNode));
    // The null test matters because indexOf would find a null entry of the list.
    if (!fileNode || row < 0)
        return;
    m_table->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    m_table->scrollToItem(m_table->item(row));
}

QString AFEpisodeListView::displayedText(int row) const
{
    if (row < 0 || row >= m_fileNodes.size() || !m_fileNodes.at(row))
        return QString();
    QFont font = this->font();
    font.setPixelSize(13);
    // The 20 is the delegate's inset of 10 on each side: a 300-pixel frame leaves 280 for text.
    // The 13-pixel font must match the one in paint, or the cut misses the edge.
    return QFontMetrics(font).elidedText(m_fileNodes.at(row)->fileName(), Qt::ElideRight, m_columnWidth - 20);
}

bool AFEpisodeListView::isMarked(int row) const
{
    return row >= 0 && row < m_fileNodes.size() && m_selectedFileNode && m_fileNodes.at(row) == m_selectedFileNode;
}

void AFEpisodeListView::selectionChanged()
{
    const int row = m_table->currentRow();
    const QList<QListWidgetItem *> selected = m_table->selectedItems();
    // The signal also comes when a selection is emptied, which is not a pick.
    if (selected.isEmpty() || row < 0 || row >= m_fileNodes.size())
        return;
    if (const auto delegate = m_delegate.lock())
        delegate->episodeListViewDidSelectFileNode(this, m_fileNodes.at(row));
}
