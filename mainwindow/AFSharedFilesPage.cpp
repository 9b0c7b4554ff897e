// The shared-files page (its header with the "分享" and "共享" tabs and the traffic line, and a
// share table that no source fills yet) and the cell builders of share and starred-file rows.
#include "mainwindow/AFSharedFilesPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "mainwindow/AFMainWindowViews_p.h"
#include "mainwindow/AFRecycleBinPage_p.h"
#include "mainwindow/AFSharedFilesCells.h"
#include "model/AFReplyValue.h"
#include "platform/ui/colors.h"
#include "platform/ui/truncating_label.h"
#include "platform/ui/image_object.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/table_view.h"
#include "transferpages/AFTransferListIcons.h"
#include "ui/AFIconManager.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using recyclebin_detail::css;
using recyclebin_detail::makeButton;

namespace {

// Restyles one tab from scratch for its new state, with a null tab skipped. The colours are
// written into the style sheet as they are at the time of the call, so a later colour change shows
// only after the next call.
void styleTab(QPushButton *tab, bool selected)
{
    if (!tab)
        return;
    const QColor background = selected ? platform::ui::systemBlueColor() : platform::ui::controlBackgroundColor();
    const QColor content = selected ? QColor(Qt::white) : platform::ui::labelColor();
    tab->setProperty("selected", selected);
    tab->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; }")
                           .arg(css(background), css(content), css(platform::ui::separatorColor())));
}


// Makes a one-line label for the header and the cells. Callers give the horizontal alignment
// alone; the vertical centring is added here. Text interaction is off, so the text cannot be
// selected with the mouse.
QLabel *plainText(const QString &text, qreal points, const QColor &color, Qt::Alignment alignment)
{
    auto *label = new platform::ui::TailTruncatingLabel(text);
    label->setFont(platform::ui::systemFont(points));
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    recyclebin_detail::setTextColor(label, color);
    return label;
}

// Makes a label of fixed size with the image fitted inside it. A null image still gives a label of
// that size, so the text beside it stays in line with the other rows.
QLabel *imageLabel(const platform::ui::Image &image, const QSize &size, const QColor &tint = {})
{
    auto *label = new QLabel;
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
    if (!image.isNull()) {
        // An image without a natural size is drawn at the full box. Otherwise it is scaled with
        // its proportions kept: 40 x 23 in a 20 x 23 box becomes 20 x 11.5, because the width is
        // the tighter limit.
        const QSizeF natural = image.naturalSize().isEmpty() ? QSizeF(size) : image.naturalSize();
        const QSizeF fitted = natural.scaled(QSizeF(size), Qt::KeepAspectRatio);
        // The default `tint` is an invalid colour, which means the image keeps its own colours.
        label->setPixmap(tint.isValid() ? image.pixmapTinted(tint, fitted) : image.pixmap(fitted));
    }
    return label;
}

// Makes a row's checkbox with its state already set. The callers listen to `clicked`, which Qt
// emits for user clicks and not for setChecked(), so filling in a state never reports a change.
QCheckBox *rowCheckbox(qint64 row, bool on)
{
    auto *box = new QCheckBox;
    box->setProperty("tag", row);
    box->setChecked(on);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

} // namespace

namespace {
// The same height for each row, whatever its content.
constexpr double kShareRowHeight = 60;
} // namespace

// The context is kept by reference, so it has to outlive this page.
AFSharedFilesPage::AFSharedFilesPage(AFMainWindowContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    setObjectName(QStringLiteral("sharedFilesPage"));
}

AFSharedFilesPage::~AFSharedFilesPage() = default;

// Builds the whole page anew, opens it in the file area and then empties and reloads the table.
// The tabs and the table are stored in `m_state`, where shareTabClicked() finds those of the
// latest showing.
void AFSharedFilesPage::showSharedFilesPage()
{
    // Without a file area there is nowhere to put the page; the other pages are hidden and
    // `m_state` is left as it was.
    if (!m_context.fileMainArea()) {
        m_context.hideAllContentPages();
        return;
    }
    const recyclebin_detail::PageFrame frame = recyclebin_detail::makePageFrame(QStringLiteral("sharedFilesPage"), 44);
    QWidget *container = frame.container;
    QWidget *header = frame.header;
    QVBoxLayout *column = frame.column;
    QHBoxLayout *row = frame.headerRow;
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    QPushButton *shareTab = makeButton(QStringLiteral("分享"), QSize(60, 28), 13, header);
    shareTab->setObjectName(QStringLiteral("shareTab"));
    shareTab->setProperty("tag", 0);
    QPushButton *publicTab = makeButton(QStringLiteral("共享"), QSize(60, 28), 13, header);
    publicTab->setObjectName(QStringLiteral("publicShareTab"));
    publicTab->setProperty("tag", 1);
    // A new page starts on the first tab, whatever was selected on the previous showing.
    styleTab(shareTab, true);
    styleTab(publicTab, false);
    // The tag is passed as a constant that matches the button's own `tag` property: 0 for the
    // first tab, 1 for the second.
    connect(shareTab, &QPushButton::clicked, this, [this] { shareTabClicked(0); });
    connect(publicTab, &QPushButton::clicked, this, [this] { shareTabClicked(1); });
    row->addWidget(shareTab, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(publicTab, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the tabs at the left and the traffic line
    // with its buttons at the right.
    row->addStretch(1);
    QLabel *traffic = plainText(QStringLiteral("免登录下载流量：剩0.00B/总0.00B"), 12, platform::ui::secondaryLabelColor(), Qt::AlignRight);
    traffic->setObjectName(QStringLiteral("trafficLabel"));
    row->addWidget(traffic, 0, Qt::AlignVCenter);
    row->addSpacing(16);
    QPushButton *details = makeButton(QStringLiteral("流量消耗明细"), QSize(100, 28), 12, header);
    details->setObjectName(QStringLiteral("flowDetailsButton"));
    connect(details, &QPushButton::clicked, this, [this] { flowDetailsClicked(); });
    row->addWidget(details, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    QPushButton *buy = makeButton(QStringLiteral("购买流量"), QSize(80, 28), 12, header);
    buy->setObjectName(QStringLiteral("buyFlowButton"));
    connect(buy, &QPushButton::clicked, this, [this] { buyFlowClicked(); });
    row->addWidget(buy, 0, Qt::AlignVCenter);
    // Stored so that shareTabClicked() can restyle both buttons after a click.
    m_state.shareTab = shareTab;
    m_state.publicShareTab = publicTab;

    // This call also sets `m_state.shareTableView`, on which the reload below depends. The stretch
    // factor of 1 gives the table the height left under the header.
    column->addWidget(createShareRecordTable(container), 1);
    m_context.openFileAreaPage(container);
    // Rows set before the showing are dropped here, so a caller that wants rows has to set them
    // after this method and reload the table.
    m_state.shareDataArray = QVariantList();
    if (m_state.shareTableView)
        m_state.shareTableView->reloadData();
}

// Creates the table as a child of `container`, makes this object its data source, sets up the
// columns and empties the rows. It does not reload the table; the caller does that once the page
// is open.
QWidget *AFSharedFilesPage::createShareRecordTable(QWidget *container)
{
    auto *table = new platform::ui::TableView(container);
    table->setObjectName(QStringLiteral("shareTableView"));
    table->setFrameShape(QFrame::NoFrame);
    table->setShowGrid(true);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: %1; }").arg(css(platform::ui::controlBackgroundColor())));
    // From here on the table takes its row count, cell widgets and row heights from the three data
    // source methods at the end of this file.
    table->setDataSource(this);
    // Replaces the pointer to the table of an earlier showing, so later reloads reach the new one.
    m_state.shareTableView = table;
    setupShareTableColumns(table);
    createMockShareData();
    return table;
}

// Turns the shared column list into table columns and sets how each one resizes. The columns must
// be in the table first, since a header's resize mode can be set by index only for a section that
// exists.
void AFSharedFilesPage::setupShareTableColumns(platform::ui::TableView *table)
{
    QList<platform::ui::TableColumn> columns;
    for (const AFSharedFilesCells::Column &c : AFSharedFilesCells::shareColumns())
        columns.append({c.identifier, c.title, c.width});
    table->setColumns(columns);
    QHeaderView *header = table->horizontalHeader();
    // Otherwise the last column would take up spare width that is meant for the first one.
    header->setStretchLastSection(false);
    // Applies to the whole header; 80 is also the smallest width in the column list, so no fixed
    // column is widened by it.
    header->setMinimumSectionSize(80);
    // The first column takes what the table gains or loses; the others keep their width.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Starts at 1 because section 0 has just been set to stretch.
    for (int i = 1; i < columns.size(); ++i)
        header->setSectionResizeMode(i, QHeaderView::Fixed);
}

// Switches to the tab with this tag: 0 is the first tab and any other value counts as the second.
// The rows are replaced before the reload, because the table reads them back through the data
// source while it reloads.
void AFSharedFilesPage::shareTabClicked(qint64 tag)
{
    styleTab(m_state.shareTab, tag == 0);
    styleTab(m_state.publicShareTab, tag != 0);
    if (tag == 0)
        createMockShareData();
    else
        createMockPublicShareData();
    if (m_state.shareTableView)
        m_state.shareTableView->reloadData();
}

// Neither tab has a source of records yet: both list nothing.
void AFSharedFilesPage::createMockShareData() { m_state.shareDataArray = QVariantList(); }
void AFSharedFilesPage::createMockPublicShareData() { m_state.shareDataArray = QVariantList(); }
void AFSharedFilesPage::flowDetailsClicked() {}
void AFSharedFilesPage::buyFlowClicked() {}

// Stores a checkbox's new state in the `selected` entry of its record, so that a cell built again
// later shows the same state. No reload is needed, since the clicked box already shows it.
void AFSharedFilesPage::shareItemCheckboxClicked(qint64 row, bool checked)
{
    // A box keeps the row number it was built with, and the rows may have been replaced since: a
    // click for row 3 when two rows are left is ignored.
    if (row < 0 || row >= m_state.shareDataArray.size())
        return;
    // toMap() returns a copy, so the changed record has to be written back into the list.
    QVariantMap record = m_state.shareDataArray.at(row).toMap();
    record.insert(QStringLiteral("selected"), checked);
    m_state.shareDataArray[row] = record;
}

// Builds the widget of one share cell. Columns other than `fileName` get a single centred text and
// return early; the name column gets a checkbox, an icon and the name. `row` goes into the object
// names and the checkbox handler, so a cell is valid only for the row it was built for.
QWidget *AFSharedFilesPage::createShareCellForIdentifier(const QString &column, const QVariantMap &share, qint64 row)
{
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    if (column != QLatin1String("fileName")) {
        // Column `size` in row 3 gives "SharesizeCell_3".
        cell->setObjectName(QStringLiteral("Share%1Cell_%2").arg(column).arg(row));
        // The column identifier is the record key; a record without it gives an empty cell.
        const QString text = share.value(column).toString();
        QLabel *label = plainText(text, 12, AFSharedFilesCells::textColor(column, text), Qt::AlignHCenter);
        label->setObjectName(QStringLiteral("shareCellText"));
        layout->addWidget(label, 1);
        return cell;
    }
    cell->setObjectName(QStringLiteral("ShareFileNameCell_%1").arg(row));
    // Takes the state that shareItemCheckboxClicked() stored; a record without `selected` is
    // passed on as an invalid value.
    QCheckBox *box = rowCheckbox(row, AFReplyValue::boolValue(share.value(QStringLiteral("selected")), AFReplyValue::BoolRule::AfterSignAndZeros));
    box->setObjectName(QStringLiteral("shareCheckbox"));
    box->setFixedSize(20, 23);
    connect(box, &QCheckBox::clicked, this, [this, row](bool checked) { shareItemCheckboxClicked(row, checked); });
    layout->addWidget(box, 0, Qt::AlignVCenter);

    AFIconManager &icons = AFIconManager::sharedManager();
    // Loaded before the choice is made, because iconChoice() may answer MultipleFiles only when
    // this icon exists.
    const platform::ui::Image multiple = icons.loadSVGIconForFileType(QStringLiteral("multiple_files"));
    const QString name = share.value(QStringLiteral("fileName")).toString();
    const QString extension = share.value(QStringLiteral("fileExtension")).toString();
    platform::ui::Image image;
    switch (AFSharedFilesCells::iconChoice(share, !multiple.isNull())) {
    case AFSharedFilesCells::IconChoice::MultipleFiles:
        image = multiple;
        break;
    case AFSharedFilesCells::IconChoice::Folder:
        image = icons.loadSVGIconForFileType(icons.iconNameForFolder(name));
        // A folder icon that cannot be loaded is replaced by the system's folder symbol.
        if (image.isNull())
            image = platform::ui::systemSymbolImage(QStringLiteral("folder.fill"));
        break;
    case AFSharedFilesCells::IconChoice::Extension:
        // There is no fallback here: a null image leaves an empty 20 x 23 space before the name.
        image = icons.loadSVGIconForFileType(icons.iconNameForExtension(extension));
        break;
    case AFSharedFilesCells::IconChoice::Generic:
        // `extension` is empty in this case, since iconChoice() answers Extension for a non-empty
        // one.
        image = AFTransferListFileIcon(extension);
        break;
    }
    QLabel *icon = imageLabel(image, QSize(20, 23));
    icon->setObjectName(QStringLiteral("shareIcon"));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    QLabel *label = plainText(name, 13, platform::ui::labelColor(), Qt::AlignLeft);
    label->setObjectName(QStringLiteral("shareFileName"));
    // The stretch gives the name all the width left by the box and the icon; a longer name is cut
    // at its tail.
    layout->addWidget(label, 1);
    return cell;
}

// Builds one starred-file cell in one of three forms: the bare checkbox for `checkbox`, a
// left-aligned text for other columns, and folder, name and star for `fileName`. It reads nothing
// from `m_state`; the record comes from the caller.
QWidget *AFSharedFilesPage::createStarredFileCellForIdentifier(const QString &column, const QVariantMap &starred, qint64 row)
{
    const bool selected = AFReplyValue::boolValue(starred.value(QStringLiteral("selected")), AFReplyValue::BoolRule::AfterSignAndZeros);
    // Returned without a surrounding cell widget, so a caller must not expect a layout or a cell
    // object name in this column.
    if (column == QLatin1String("checkbox")) {
        QCheckBox *box = rowCheckbox(row, selected);
        box->setObjectName(QStringLiteral("starredCheckbox"));
        connect(box, &QCheckBox::clicked, this, [this, row] { starredFileCheckboxClicked(row); });
        return box;
    }
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    const QString text = starred.value(column).toString();
    if (column != QLatin1String("fileName")) {
        cell->setObjectName(QStringLiteral("Starred%1Cell_%2").arg(column).arg(row));
        QLabel *label = plainText(text, 13, platform::ui::labelColor(), Qt::AlignLeft);
        label->setObjectName(QStringLiteral("starredCellText"));
        layout->addWidget(label, 1);
        return cell;
    }
    cell->setObjectName(QStringLiteral("StarredFileNameCell_%1").arg(row));
    // The record supplies only the name: the folder symbol, in the label colour, and the yellow
    // star are the same for each record.
    platform::ui::Image folder = platform::ui::systemSymbolImage(QStringLiteral("folder.fill"));
    folder.setName(QStringLiteral("文件夹"));
    QLabel *folderView = imageLabel(folder, QSize(22, 22), platform::ui::labelColor());
    folderView->setObjectName(QStringLiteral("starredFolderIcon"));
    layout->addWidget(folderView, 0, Qt::AlignVCenter);
    QLabel *name = plainText(text, 13, platform::ui::labelColor(), Qt::AlignLeft);
    name->setObjectName(QStringLiteral("starredFileName"));
    layout->addWidget(name, 1);
    platform::ui::Image star = platform::ui::systemSymbolImage(QStringLiteral("star.fill"));
    star.setName(QStringLiteral("星标"));
    QLabel *starView = imageLabel(star, QSize(16, 16), platform::ui::systemYellowColor());
    starView->setObjectName(QStringLiteral("starredStar"));
    layout->addWidget(starView, 0, Qt::AlignVCenter);
    return cell;
}

void AFSharedFilesPage::starredFileCheckboxClicked(qint64 tag)
{
    qCInfo(lcRecycleBin).noquote() << QStringLiteral("[AFMainWindowController] 星标文件checkbox被点击，tag: %1").arg(tag);
}

// Counts the same list that viewForTableColumn() reads, so the two agree as long as a reload
// follows each change of the rows.
qint64 AFSharedFilesPage::numberOfRowsInTableView(platform::ui::TableView *)
{
    return m_state.shareDataArray.size();
}

QWidget *AFSharedFilesPage::viewForTableColumn(platform::ui::TableView *, const QString &column, qint64 row)
{
    // The table may still ask for a row of a list that has since become shorter; it then gets no
    // view.
    if (row < 0 || row >= m_state.shareDataArray.size())
        return nullptr;
    return createShareCellForIdentifier(column, m_state.shareDataArray.at(row).toMap(), row);
}

double AFSharedFilesPage::heightOfRow(platform::ui::TableView *, qint64)
{
    return kShareRowHeight;
}
