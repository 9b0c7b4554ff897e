// The local-downloads page ("已下本地"): what lies directly in the download folder, newest first,
// with "刷新", "打开下载文件夹" and a double click that opens an entry with the desktop; the page is
// its table's data source.
#include "transferpages/AFLocalDownloadsPage.h"

#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "browser/AFBrowserFormatters.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"
#include "platform/ui/translations.h"
#include "transferpages/AFLocalDownloadFolder.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLocalDownloads, "halvern.mainwindow.transfer.localdownloads")

namespace {

constexpr int kHeaderHeight = 44;
constexpr double kRowHeight = 60; // every table of the window has 60-point rows

QPushButton *headerButton(const QString &title, int width, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFixedWidth(width);
    return button;
}

} // namespace

AFLocalDownloadsPage::AFLocalDownloadsPage(AFMainWindowContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    setObjectName(QStringLiteral("localDownloadsPage"));
}

AFLocalDownloadsPage::~AFLocalDownloadsPage() = default;

// Builds a fresh set of views on each call, while the rows in m_state carry over from the showing
// before. The order at the end matters: the table is stored first, the container is then opened in
// the window, and the read starts last, because showLoadedFiles drops a result whose table is not
// the stored one or does not sit in the main window.
void AFLocalDownloadsPage::showLocalDownloadsPage()
{
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("localDownloadsPage"));
    platform::ui::Layer::of(container)->setBackgroundColor(container->palette().color(QPalette::Base));
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(container);
    header->setObjectName(QStringLiteral("localDownloadsHeader"));
    header->setFixedHeight(kHeaderHeight);
    platform::ui::Layer::of(header)->setBackgroundColor(platform::ui::controlBackgroundColor());
    auto *bar = new QHBoxLayout(header);
    bar->setContentsMargins(16, 0, 16, 0);
    bar->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("已下本地"), header);
    title->setObjectName(QStringLiteral("localDownloadsTitle"));
    title->setFont(platform::ui::systemFont(16, QFont::DemiBold));
    title->setTextInteractionFlags(Qt::NoTextInteraction);
    bar->addWidget(title, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    QPushButton *openFolder = headerButton(QStringLiteral("打开下载文件夹"), 120, QStringLiteral("openDownloadFolderButton"), header);
    connect(openFolder, &QPushButton::clicked, this, [this] { openDownloadFolder(); });
    bar->addWidget(openFolder, 0, Qt::AlignVCenter);
    QPushButton *refresh = headerButton(QStringLiteral("刷新"), 60, QStringLiteral("refreshLocalDownloadsButton"), header);
    connect(refresh, &QPushButton::clicked, this, [this] { refreshLocalDownloads(); });
    bar->addWidget(refresh, 0, Qt::AlignVCenter);
    layout->addWidget(header);

    auto *table = new platform::ui::TableView(container);
    table->setObjectName(QStringLiteral("localDownloadsTableView"));
    // The page answers the table's questions from m_state.localDownloadFiles, so a change to that
    // list has to be followed by reloadData().
    table->setDataSource(this);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    // Narrower than its columns at their least, the table scrolls sideways.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // HexArgb writes the colour as #AARRGGBB, which keeps the separator's transparency in the
    // style sheet.
    table->setStyleSheet(QStringLiteral("QTableView::item { border-bottom: 1px solid %1; }")
                             .arg(platform::ui::separatorColor().name(QColor::HexArgb)));
    // The name column takes what the others leave, never less than 200.
    table->setColumns({{QStringLiteral("name"), QStringLiteral("文件名"), 300, true, 200},
                       {QStringLiteral("size"), QStringLiteral("大小"), 100, false, 80},
                       {QStringLiteral("date"), QStringLiteral("修改时间"), 150, false, 120}});
    table->horizontalHeader()->hide();
    // The table passed here serves as the sender argument alone; openSelectedLocalFile ignores it
    // and works on the table in m_state.
    connect(table, &platform::ui::TableView::doubleAction, this, [this, table] { openSelectedLocalFile(table); });
    layout->addWidget(table, 1);

    // Replaces the table of an earlier showing, so a read still running for that one no longer
    // matches when it lands.
    m_state.localDownloadsTableView = table;
    m_context.openFileAreaPage(container);
    loadLocalDownloadFiles();
}

// Starts a read and returns at once. The row list is created on first use and keeps its old
// content until showLoadedFiles replaces it, so a caller cannot expect new rows when this returns.
void AFLocalDownloadsPage::loadLocalDownloadFiles()
{
    AFLocalDownloadsState &lists = m_state;
    if (!lists.localDownloadFiles)
        lists.localDownloadFiles = std::make_shared<QVariantList>();
    // A large folder takes long to read: the read and the rows are made on a worker, and the rows
    // shown on the main thread; the rows on show stay until then. Only the newest read of the
    // table on show lands.
    const quint64 ticket = ++lists.loadTicket;
    lists.loading = true;
    // The path is taken here, before the worker starts, so the worker works on its own copy and
    // does not touch the data center.
    const QString path = AFDataCenter::sharedDataCenter()->downloadPath();
    // The worker merely carries these guarded pointers along; they are tested on the main thread,
    // where the page and its widgets live. Either may have become null by then.
    QPointer<AFLocalDownloadsPage> weakSelf(this);
    QPointer<platform::ui::TableView> table = lists.localDownloadsTableView;
    platform::DispatchQueue::global()->async([weakSelf, table, ticket, path] {
        // The listing and the rows sit behind shared pointers, so handing them to the main thread
        // copies no entries, however large the folder is.
        auto listing = std::make_shared<AFLocalDownloadFolder::Listing>(AFLocalDownloadFolder::read(path));
        auto rows = std::make_shared<QVariantList>();
        rows->reserve(listing->entries.size());
        for (const AFLocalDownloadFolder::Entry &entry : std::as_const(listing->entries))
            rows->append(AFLocalDownloadFolder::rowRecord(entry));
        platform::runOnMain([weakSelf, table, ticket, path, listing, rows] {
            // With two quick refreshes holding tickets 1 and 2, result 1 is dropped whichever
            // finishes first, since loadTicket is already 2. The `loading` flag stays set in that
            // case, because read 2 is the one that clears it.
            if (!weakSelf || weakSelf->m_state.loadTicket != ticket)
                return; // a newer read is on its way
            weakSelf->showLoadedFiles(table, path, *listing, std::move(*rows));
        });
    });
}

// Runs on the main thread for the newest read. `table` is the table that was on show when the read
// began, or null when it has since been destroyed.
void AFLocalDownloadsPage::showLoadedFiles(platform::ui::TableView *table, const QString &path,
                                           const AFLocalDownloadFolder::Listing &listing, QVariantList rows)
{
    AFLocalDownloadsState &lists = m_state;
    // Cleared before the checks below, so that a dropped result does not leave the page marked as
    // loading.
    lists.loading = false;
    // The page was left or built anew since the read began: its result is dropped.
    if (!table || table != lists.localDownloadsTableView || table->window() != m_context.window())
        return;
    // The cases differ in their log line alone. A failed read has no entries, so the code after
    // the switch empties the table instead of leaving rows of a folder that can no longer be read.
    switch (listing.status) {
    case AFLocalDownloadFolder::Status::EmptyPath:
        qCInfo(lcLocalDownloads).noquote() << QStringLiteral("下载目录路径为空");
        break;
    case AFLocalDownloadFolder::Status::NotAFolder:
        qCInfo(lcLocalDownloads).noquote() << QStringLiteral("下载目录不存在或不是目录: %1").arg(path);
        break;
    case AFLocalDownloadFolder::Status::Unreadable:
        qCInfo(lcLocalDownloads).noquote() << QStringLiteral("读取下载目录失败: %1").arg(listing.errorDescription);
        break;
    case AFLocalDownloadFolder::Status::Loaded:
        qCInfo(lcLocalDownloads).noquote() << QStringLiteral("已加载 %1 个本地下载文件").arg(listing.entries.size());
        break;
    }
    *lists.localDownloadFiles = std::move(rows);
    // Must come after the list is replaced, since the table fetches its row count and cells from
    // that list.
    table->reloadData();
}

void AFLocalDownloadsPage::refreshLocalDownloads()
{
    qCInfo(lcLocalDownloads).noquote() << QStringLiteral("刷新本地下载文件列表");
    loadLocalDownloadFiles();
}

// Reads the path anew on each click, so a changed download folder takes effect without rebuilding
// the page. With no path set, a modal warning is shown and nothing is opened.
void AFLocalDownloadsPage::openDownloadFolder()
{
    const QString path = AFDataCenter::sharedDataCenter()->downloadPath();
    if (path.isEmpty()) {
        qCInfo(lcLocalDownloads).noquote() << QStringLiteral("下载文件夹路径为空");
        platform::ui::Alert alert;
        alert.setAlertStyle(platform::ui::AlertStyle::Warning);
        alert.setMessageText(QStringLiteral("无法打开下载文件夹"));
        alert.setInformativeText(QStringLiteral("下载文件夹路径未设置"));
        alert.addButtonWithTitle(QStringLiteral("确定"));
        alert.runModal();
        return;
    }
    m_context.openURL(QUrl::fromLocalFile(path));
    qCInfo(lcLocalDownloads).noquote() << QStringLiteral("打开下载文件夹: %1").arg(path);
}

// Works from the stored table and list, whatever the sender. Does nothing before the first
// showing, after the table is destroyed, or with no row selected.
void AFLocalDownloadsPage::openSelectedLocalFile(QObject *)
{
    const AFLocalDownloadsState &lists = m_state;
    if (!lists.localDownloadsTableView || !lists.localDownloadFiles)
        return;
    // The row selected last, as the table reports its selected row.
    const QList<qint64> selected = lists.localDownloadsTableView->selectedRows();
    const qint64 clicked = lists.localDownloadsTableView->clickedRow();
    // The clicked row wins while it is part of the selection; otherwise the last selected row is
    // taken. With rows 2, 5 and 7 selected, a click on 5 gives 5, while a clicked row of 3 gives
    // 7. An empty selection gives -1, which the next test rejects.
    const qint64 row = selected.contains(clicked) ? clicked : (selected.isEmpty() ? -1 : selected.last());
    // The upper bound keeps a row number from the table from reaching past the end of the list.
    if (row < 0 || row >= lists.localDownloadFiles->size())
        return;
    const QString path = lists.localDownloadFiles->at(row).toMap().value(QStringLiteral("path")).toString();
    if (path.isEmpty())
        return;
    m_context.openURL(QUrl::fromLocalFile(path));
    qCInfo(lcLocalDownloads).noquote() << QStringLiteral("打开本地文件: %1").arg(path);
}

// Makes the cell for one column of a record built by rowRecord(), whose keys must match those read
// here. An unknown column gives a cell with empty text, not null.
QWidget *AFLocalDownloadsPage::createLocalDownloadCellForIdentifier(const QString &column, const QVariantMap &localFile)
{
    const bool isDirectory = localFile.value(QStringLiteral("isDirectory")).toBool();
    QString text;
    if (column == QLatin1String("name")) {
        const QString name = localFile.value(QStringLiteral("name")).toString();
        text = isDirectory ? QStringLiteral("📁 %1").arg(name) : name;
    } else if (column == QLatin1String("size")) {
        // A folder's recorded size is that of the directory entry itself, not of what it contains,
        // so "--" is shown in its place.
        text = isDirectory ? QStringLiteral("--") : AFBrowserFormatters::formatFileSize(localFile.value(QStringLiteral("size")).toLongLong());
    } else if (column == QLatin1String("date")) {
        const QDateTime date = localFile.value(QStringLiteral("date")).toDateTime();
        text = platform::ui::interfaceLocale().toString(date, QLocale::ShortFormat);
    }
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(8, 0, 8, 0);
    auto *label = new QLabel(text, cell);
    // The column is part of the name, as in "localDownloadCell_size"; cells of different rows in
    // the same column therefore share a name.
    label->setObjectName(QStringLiteral("localDownloadCell_") + column);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    layout->addWidget(label);
    return cell;
}

// Gives 0 until the first load has created the list. The count and the cells come from the same
// list, so they agree.
qint64 AFLocalDownloadsPage::numberOfRowsInTableView(platform::ui::TableView *)
{
    return m_state.localDownloadFiles ? m_state.localDownloadFiles->size() : 0;
}

QWidget *AFLocalDownloadsPage::viewForTableColumn(platform::ui::TableView *, const QString &column, qint64 row)
{
    const QVariantList *rows = m_state.localDownloadFiles.get();
    // A row outside the list gets no view; at() must not be called with such an index.
    if (!rows || row < 0 || row >= rows->size())
        return nullptr;
    return createLocalDownloadCellForIdentifier(column, rows->at(row).toMap());
}

double AFLocalDownloadsPage::heightOfRow(platform::ui::TableView *, qint64)
{
    return kRowHeight;
}
