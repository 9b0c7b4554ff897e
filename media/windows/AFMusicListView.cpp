/*
 * Shows a list of files in a one-column table on a rounded dark panel and reports the row the user
 * picks. Row numbers equal indexes in m_musicFiles, and both setters end in reloadData, which
 * rebuilds the rows from that list. The blue mark and the table's selection are two separate
 * things: the mark compares records with m_selectedFileInfo, the selection is a row number.
 * m_isUpdatingSelection separates selection changes made by the code from those made by the user,
 * and only the latter reach the delegate.
 */
#include "media/windows/AFMusicListView.h"

#include "media/windows/AFAudioListRowDelegate.h"
#include "platform/ui/colors.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QTableWidget>

namespace {
constexpr int kInset = 10;
constexpr int kRowHeight = 40;
} // namespace

AFMusicListView::AFMusicListView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("musicListView"));
    setGeometry(frame);
    // Leaves the corners outside the rounded panel unpainted, so what lies behind shows there.
    setAttribute(Qt::WA_TranslucentBackground);

    m_tableView = new QTableWidget(0, 1, this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setGeometry(rect().adjusted(kInset, kInset, -kInset, -kInset));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setShowGrid(false);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setFocusPolicy(Qt::NoFocus);
    // Must follow setGeometry, as it takes the table's width at this moment.
    m_tableView->setColumnWidth(0, m_tableView->width());
    m_tableView->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; }"));
    m_tableView->viewport()->setAutoFillBackground(false);
    AFAudioListRowDelegate::Style style;
    style.textLeft = kInset;
    style.textRightInset = kInset;
    style.textTop = -1;
    style.elide = Qt::ElideRight;
    style.showsSelection = true;
    m_tableView->setItemDelegate(new AFAudioListRowDelegate(style, m_tableView));
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
}

AFMusicListView::~AFMusicListView() = default;


void AFMusicListView::resizeEvent(QResizeEvent *)
{
    // The table grows and shrinks with the list; its column keeps the width it was made with.
    m_tableView->setGeometry(rect().adjusted(kInset, kInset, -kInset, -kInset));
}

void AFMusicListView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(background, platform::ui::colorWithWhite(0.1, 0.9));
}

// The current file is kept, so its mark returns if the new list holds the same record.
void AFMusicListView::updateWithMusicFiles(const QList<AFFileInfoPtr> &files)
{
    m_musicFiles = files;
    reloadData();
}

// A null file removes the mark but leaves the table's selection as reloadData restores it.
void AFMusicListView::selectFileInfo(const AFFileInfoPtr &fileInfo)
{
    m_selectedFileInfo = fileInfo;
    const qsizetype row = fileInfo ? m_musicFiles.indexOf(fileInfo) : -1;
    reloadData();
    if (row >= 0) {
        // Raised again here because reloadData leaves the flag false; selectRow signals at once,
        // and without the flag the delegate would hear of a pick the user never made.
        m_isUpdatingSelection = true;
        m_tableView->selectRow(int(row));
        m_isUpdatingSelection = false;
        m_tableView->scrollTo(m_tableView->model()->index(int(row), 0));
    }
}

void AFMusicListView::reloadData()
{
    // Rebuilding the rows keeps the selected row, as a reload of the table does.
    const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
    // Read before setRowCount, which drops the selection along with the rows it removes.
    const int selectedRow = selected.isEmpty() ? -1 : selected.first().row();
    m_isUpdatingSelection = true;
    m_tableView->setRowCount(int(m_musicFiles.size()));
    for (int row = 0; row < m_musicFiles.size(); ++row) {
        const AFFileInfoPtr &file = m_musicFiles.at(row);
        const bool current = file && file == m_selectedFileInfo;
        // A null entry still gets a blank row, so that row numbers and list indexes stay equal.
        auto *item = new QTableWidgetItem(file ? file->name() : QString());
        item->setFont(current ? platform::ui::boldSystemFont(13) : platform::ui::systemFont(13));
        item->setForeground(current ? platform::ui::systemBlueColor() : QColor(Qt::white));
        m_tableView->setItem(row, 0, item);
    }
    // The selection is kept by position, not by file: with row 5 selected, a new list of 8 selects
    // its own row 5, and one of 3 clears the selection.
    if (selectedRow >= 0 && selectedRow < m_musicFiles.size())
        m_tableView->selectRow(selectedRow);
    else
        m_tableView->clearSelection();
    m_isUpdatingSelection = false;
}

void AFMusicListView::tableViewSelectionDidChange()
{
    if (m_isUpdatingSelection)
        return;
    // Reads the state after the change, so a cleared selection ends here unreported. Clicking a
    // row that is already selected changes nothing and does not get this far.
    const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    if (row < 0 || row >= m_musicFiles.size())
        return;
    // The locked pointer keeps the delegate alive for the length of the call.
    if (auto delegate = m_delegate.lock())
        delegate->musicListViewDidSelectFileInfo(this, m_musicFiles.at(row));
}
