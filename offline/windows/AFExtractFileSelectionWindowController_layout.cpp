// The contents window's views: the frame, header and footer bands, and one row per entry.
#include "offline/windows/AFExtractFileSelectionWindowController.h"

#include "offline/windows/AFExtractSelectionRules.h"
#include "platform/ui/colors.h"
#include "ui/AFFlippedView.h"

#include <QCheckBox>
#include <QFileIconProvider>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

Q_DECLARE_LOGGING_CATEGORY(lcExtractSelection)

using namespace AFExtractSelectionRules;

namespace {

// A white band with a 1-point grey line along one edge (the header's bottom, the footer's top).
class Band : public QWidget {
public:
    Band(QWidget *parent, bool lineAtBottom) : QWidget(parent), m_lineAtBottom(lineAtBottom) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // The line is one point high, so the bottom one starts at height() - 1: a band 40 high has
        // it at y 39.
        painter.fillRect(0, m_lineAtBottom ? height() - 1 : 0, width(), 1, platform::ui::colorWithWhite(0.9));
    }

private:
    bool m_lineAtBottom;
};

// One entry's row: white, a faint hairline along the lower edge inset 20 points at both ends.
class EntryRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // Without antialiasing the half-point line could not be drawn at its fractional position.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(platform::ui::colorWithWhite(0.9, 0.5), 0.5));
        // A pen 0.5 wide centred 0.25 above the edge fills exactly the lowest half point: in a row
        // 40 high it covers 39.5 to 40.
        const qreal y = height() - 0.25;
        painter.drawLine(QPointF(20, y), QPointF(width() - 20, y));
    }
};

// The header box: a click on a mixed or empty box selects all, on a full box clears all.
class HeaderCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // A tristate box would otherwise step from empty to mixed on a click. With this override the
    // mixed state comes only from updateSelectionCount.
    void nextCheckState() override { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }
};

QIcon iconForEntry(const AFExtractFileInfo &entry)
{
    // Built on the first call and shared by later ones, so a long listing does not create a
    // provider per row.
    static const QFileIconProvider provider;
    if (entry.fileCategory == 0)
        return QIcon::fromTheme(QStringLiteral("folder"), provider.icon(QAbstractFileIconProvider::Folder));
    const QMimeDatabase database;
    // Types are matched by name alone, since the entry is inside an archive and has no local file
    // to inspect. A name without a dot gets no types and falls through to the generic icon.
    const QList<QMimeType> types = entry.fileName.contains(QLatin1Char('.'))
        ? database.mimeTypesForFileName(entry.fileName)
        : QList<QMimeType>();
    for (const QMimeType &type : types) {
        // The type's own icon is tried before its broader generic one; a theme that lacks a name
        // returns a null icon and the search goes on.
        for (const QString &name : {type.iconName(), type.genericIconName()}) {
            const QIcon icon = QIcon::fromTheme(name);
            if (!icon.isNull())
                return icon;
        }
    }
    // The provider's icon steps in when the theme has no generic text icon either.
    return QIcon::fromTheme(QStringLiteral("text-x-generic"), provider.icon(QAbstractFileIconProvider::File));
}

QString linkStyle()
{
    return QStringLiteral(
        "QPushButton { color: rgb(64,128,255); border: none; background: transparent; text-decoration: none; }");
}

} // namespace

// Builds the fixed parts once, with no rows; those come with the listing. Positions are left to
// layoutBands, which therefore has to run last.
void AFExtractFileSelectionWindowController::setupUI()
{
    // CustomizeWindowHint switches off the default title bar buttons, leaving the title and the
    // close button asked for here.
    m_window
        = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    m_window->setObjectName(QStringLiteral("extractFileSelectionWindow"));
    m_window->setWindowTitle(m_fileName);
    // This height holds until a listing arrives and adjustWindowSizeForContent replaces it.
    m_window->setFixedSize(kWidth, 200);
    m_window->setAutoFillBackground(true);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_window->setPalette(palette);
    // The filter is how the controller learns of the Close event; without it neither m_closed nor
    // deleteOnClose would take effect.
    m_window->installEventFilter(this);

    auto *header = new Band(m_window, true);
    // layoutBands finds both bands by object name, as no member points to them, so a renamed band
    // must be renamed there too.
    header->setObjectName(QStringLiteral("headerBand"));
    m_selectAllBox = new HeaderCheckBox(header);
    m_selectAllBox->setObjectName(QStringLiteral("selectAllBox"));
    m_selectAllBox->setProperty("tag", 998);
    m_selectAllBox->setTristate(true);
    m_selectAllBox->setCheckState(Qt::Unchecked);
    m_selectAllBox->setFocusPolicy(Qt::NoFocus);
    // clicked comes from clicks and not from setCheckState, so updateSelectionCount can set the
    // header without starting selectAllAction.
    connect(m_selectAllBox, &QCheckBox::clicked, this, [this] { selectAllAction(); });
    m_titleLabel = new QLabel(QStringLiteral("文件"), header);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFont(platform::ui::systemFont(13));
    m_titleLabel->setStyleSheet(QStringLiteral("color: rgb(128,128,128);"));

    m_scrollView = new QScrollArea(m_window);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area leaves the content's size alone, so the code must set it whenever the rows
    // change.
    m_scrollView->setWidgetResizable(false);
    m_contentView = new AFFlippedView;
    m_contentView->setObjectName(QStringLiteral("contentView"));
    m_contentView->setAutoFillBackground(true);
    m_contentView->setPalette(palette);
    m_contentView->resize(kWidth, 0);
    // The scroll area takes ownership of the content view here, which was created without a
    // parent.
    m_scrollView->setWidget(m_contentView);
    m_scrollView->viewport()->setAutoFillBackground(true);
    m_scrollView->viewport()->setPalette(palette);

    auto *footer = new Band(m_window, false);
    footer->setObjectName(QStringLiteral("footerBand"));
    m_extractAllButton = new QPushButton(QStringLiteral("全部解压"), footer);
    m_extractAllButton->setObjectName(QStringLiteral("extractAllButton"));
    m_extractAllButton->setFont(platform::ui::systemFont(14));
    m_extractAllButton->setFocusPolicy(Qt::NoFocus);
    m_extractAllButton->setAutoDefault(false);
    m_extractAllButton->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(0,122,255); color: white; border: none; border-radius: 4px; }"));
    connect(m_extractAllButton, &QPushButton::clicked, this, [this] { extractAllAction(); });
    m_closeButton = new QPushButton(QStringLiteral("关闭"), footer);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setFont(platform::ui::systemFont(14));
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setAutoDefault(false);
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton { background: white; color: rgb(77,77,77);"
                                                " border: 1px solid rgb(217,217,217); border-radius: 4px; }"));
    connect(m_closeButton, &QPushButton::clicked, this, [this] { closeAction(); });
    layoutBands();
}

// Places everything from the window's current height, so it must run again after each resize.
// Neither band lookup is checked for null: both must already exist.
void AFExtractFileSelectionWindowController::layoutBands()
{
    const int height = m_window->height();
    auto *header = m_window->findChild<QWidget *>(QStringLiteral("headerBand"));
    auto *footer = m_window->findChild<QWidget *>(QStringLiteral("footerBand"));
    header->setGeometry(0, 0, kWidth, kHeaderHeight);
    m_selectAllBox->setGeometry(16, (kHeaderHeight - 16) / 2, 16, 16);
    m_titleLabel->setGeometry(16 + 16 + 10, (kHeaderHeight - 20) / 2, 200, 20);
    // The list gets what header and footer leave over, and never a negative height.
    m_scrollView->setGeometry(0, kHeaderHeight, kWidth, std::max(0, height - kHeaderHeight - kFooterHeight));
    footer->setGeometry(0, height - kFooterHeight, kWidth, kFooterHeight);
    const int centre = kWidth / 2;
    // The buttons keep 16 points between them, 8 on each side of the centre. With a width of 500
    // the first spans 142 to 242 and the second 258 to 338.
    m_extractAllButton->setGeometry(centre - 8 - 100, (kFooterHeight - 32) / 2, 100, 32);
    m_closeButton->setGeometry(centre + 8, (kFooterHeight - 32) / 2, 80, 32);
}

void AFExtractFileSelectionWindowController::adjustWindowSizeForContent()
{
    const qsizetype n = m_mutableFileList.size();
    const Height height = heightFor(n);
    const QPoint origin = m_window->pos();
    // Read before setFixedSize overwrites it, since the move needs the difference: growing from
    // 200 to 400 shifts the window up by 100, and shrinking shifts it down.
    const int oldHeight = m_window->height();
    m_window->setFixedSize(kWidth, height.windowHeight);
    // Keeps the left edge and the vertical centre.
    m_window->move(origin.x(), origin.y() - (height.windowHeight - oldHeight) / 2);
    // The bands still have the old geometry, and updateFileListDisplay later reads the scroll
    // area's size from this layout.
    layoutBands();
    m_contentView->setGeometry(0, 0, kWidth, height.documentHeight);
    qCInfo(lcExtractSelection).noquote() << QStringLiteral(
                                                "调整窗口高度: 文件数=%1, 显示行数=%2, 内容高度=%3, 窗口高度=%4")
                                                .arg(n)
                                                .arg(height.visibleRows)
                                                .arg(height.rowsHeight)
                                                .arg(height.windowHeight);
}

void AFExtractFileSelectionWindowController::updateFileListDisplay()
{
    // Only direct children are taken, because each row deletes its own box, labels and buttons.
    // Detaching a row at once keeps old object names from being found beside the new ones, while
    // deleteLater spares a row that may still be handling an event.
    for (QWidget *child : m_contentView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    // Emptied before the loop, because makeRow appends one box per row and the positions must
    // match the row indexes.
    m_checkboxes.clear();
    const qsizetype n = m_mutableFileList.size();
    int width = m_scrollView->width() > 0 ? m_scrollView->width() : kWidth;
    // Rows below the fold bring the scroller in; the rows leave room for it.
    if (qint64(n) * kRowHeight > m_scrollView->height())
        width -= m_scrollView->verticalScrollBar()->sizeHint().width();
    // Children added to a parent that is already visible stay hidden until shown, hence the show
    // for each row.
    for (qsizetype i = 0; i < n; ++i)
        makeRow(i, width)->show();
    // The content now ends with the last row, replacing the height set during resizing; below a
    // short list the white viewport shows.
    m_contentView->setGeometry(0, 0, width, int(kRowHeight * n));
    updateSelectionCount();
}

// Builds one row and appends its check box to m_checkboxes, so it must be called in ascending
// index order after that list was cleared. The index must be valid, and the caller shows the row.
QWidget *AFExtractFileSelectionWindowController::makeRow(qsizetype index, int width)
{
    const AFExtractFileInfoPtr entry = m_mutableFileList.at(index);
    const int tag = int(index);
    auto *row = new EntryRow(m_contentView);
    row->setObjectName(QStringLiteral("row_%1").arg(index));
    row->setGeometry(0, rowTop(index), width, kRowHeight);

    auto *box = new QCheckBox(row);
    box->setObjectName(QStringLiteral("checkbox_%1").arg(index));
    box->setProperty("tag", tag);
    // The mark comes from the entry, so it survives a rebuild of the rows.
    box->setChecked(entry->selected);
    box->setFocusPolicy(Qt::NoFocus);
    box->setGeometry(16, (kRowHeight - 16) / 2, 16, 16);
    // The tag is captured by value and stays right because showEntries rebuilds the rows whenever
    // it changes the list.
    connect(box, &QCheckBox::clicked, this, [this, tag] { checkboxAction(tag); });
    m_checkboxes.append(box);

    auto *icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("icon_%1").arg(index));
    icon->setGeometry(44, (kRowHeight - 20) / 2, 20, 20);
    // Rendered for the window's pixel ratio so it stays sharp on dense screens; scaled contents
    // then fit an icon of another size to the label.
    icon->setPixmap(iconForEntry(*entry).pixmap(QSize(20, 20), m_window->devicePixelRatioF()));
    icon->setScaledContents(true);

    auto *name = new QLabel(row);
    name->setObjectName(QStringLiteral("nameLabel_%1").arg(index));
    name->setFont(platform::ui::systemFont(13));
    name->setStyleSheet(QStringLiteral("color: rgb(51,51,51);"));
    // The name stops short of the right-hand column, elided in the middle when long.
    const int nameWidth = std::min(300, width - 160 - 72 - 8);
    // At a width of 500 the name gets 500 - 160 - 72 - 8 = 260 points; the 300 cap starts to
    // matter above 540. A very narrow row gives 0 instead of a negative width.
    name->setGeometry(72, (kRowHeight - 20) / 2, std::max(0, nameWidth), 20);
    // Measured with the label's own font, so the font has to be set before this.
    name->setText(name->fontMetrics().elidedText(entry->fileName, Qt::ElideMiddle, std::max(0, nameWidth)));
    if (entry->fileCategory == 0) {
        name->setProperty("tag", 1000 + tag);
        name->setToolTip(QStringLiteral("双击打开文件夹"));
        // A label has no double-click signal, so eventFilter catches the event and reads the tag
        // from it.
        name->installEventFilter(this);
    } else if (name->text() != entry->fileName) {
        // The full name is offered only where eliding changed the visible text.
        name->setToolTip(entry->fileName);
    }

    // Only category 1 gets a download button. Any other value gets the folder label, though only
    // category 0 reacts to a double click.
    if (entry->fileCategory == 1) {
        auto *download = new QPushButton(QStringLiteral("下载"), row);
        download->setObjectName(QStringLiteral("downloadButton_%1").arg(index));
        download->setProperty("tag", tag);
        download->setFont(platform::ui::systemFont(13));
        download->setFlat(true);
        download->setFocusPolicy(Qt::NoFocus);
        download->setCursor(Qt::PointingHandCursor);
        download->setStyleSheet(linkStyle());
        download->setGeometry(width - 160, (kRowHeight - 28) / 2, 50, 28);
        connect(download, &QPushButton::clicked, this, [this, tag] { downloadFileAction(tag); });
    } else {
        auto *folder = new QLabel(QStringLiteral("文件夹"), row);
        folder->setObjectName(QStringLiteral("folderLabel_%1").arg(index));
        folder->setFont(platform::ui::systemFont(11));
        folder->setStyleSheet(QStringLiteral("color: rgb(153,153,153);"));
        folder->setAlignment(Qt::AlignCenter);
        folder->setGeometry(width - 160, (kRowHeight - 28) / 2, 50, 28);
    }

    auto *extract = new QPushButton(QStringLiteral("解压到"), row);
    extract->setObjectName(QStringLiteral("extractButton_%1").arg(index));
    extract->setProperty("tag", tag);
    extract->setFont(platform::ui::systemFont(13));
    extract->setFlat(true);
    extract->setFocusPolicy(Qt::NoFocus);
    extract->setCursor(Qt::PointingHandCursor);
    extract->setStyleSheet(linkStyle());
    // The right-hand column is measured from the right edge: the download button ends at width -
    // 110, leaving 10 points before this one, which ends at width - 40.
    extract->setGeometry(width - 100, (kRowHeight - 28) / 2, 60, 28);
    connect(extract, &QPushButton::clicked, this, [this, tag] { extractFileAction(tag); });
    return row;
}
