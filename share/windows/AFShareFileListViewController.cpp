/*
 * Shows the files of one family share as a table under a toolbar with back, title and refresh.
 * Refreshing or opening a subfolder starts a listing, and a successful result replaces
 * m_fileNodes, the title and the rows together. The table, the double click and the row menu look
 * nodes up in m_fileNodes by row number, so the table has to be reloaded whenever that list
 * changes. A request counter lets only the latest listing's result in. Files are handed to an
 * installed opener or else to the shared open manager.
 */
#include "share/windows/AFShareFileListViewController.h"

#include "share/AFFamilyShareNotifications.h"
#include "share/AFShareFileListRules.h"

#include "net/AFLogRedaction.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/translations.h"
#include "ui/AFIconManager.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcShareFileList, "halvern.share.family.list")

namespace listRules = AFShareFileListRules;

namespace {

// Handed to the folder listing as its page size; the listing passes an offset and a limit back to
// the address function.
constexpr qint64 kPageSize = 100;
constexpr int kToolbarHeight = 50;
constexpr int kTitleWidth = 300;

// Text for one cell. The label takes no part in mouse handling, so a click, double click or menu
// request on the text goes to what lies beneath it and can reach the table row.
QLabel *makeTextField(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("cellText"));
    label->setFont(platform::ui::systemFont(13));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QString errorText(const platform::OptionalError &error)
{
    return error ? error->localizedDescription : QString();
}

} // namespace

// Starts from nodes the caller has already loaded and sends no request. The share may be null: the
// title is then made from an empty name, and refreshing or opening a subfolder does nothing.
AFShareFileListViewController::AFShareFileListViewController(const AFFamilyShareItemPtr &shareItem,
                                                             const QList<AFFileNodePtr> &fileNodes)
    : AFPageViewController(QStringLiteral("shareFileListView")), m_shareItem(shareItem), m_fileNodes(fileNodes)
{
    setObjectName(QStringLiteral("shareFileListViewController"));
    m_title = listRules::title(m_shareItem ? m_shareItem->fileName() : QString());
    qCInfo(lcShareFileList).noquote() << QStringLiteral("AFShareFileListViewController init - 文件数: %1").arg(m_fileNodes.size());
}

AFShareFileListViewController::~AFShareFileListViewController()
{
    // Stops a listing that is still under way; its callback also checks a weak pointer, so a late
    // result does not touch the destroyed controller.
    if (m_listing)
        m_listing->cancel();
    // The menu is created without a parent widget, so it has to be deleted here. If the view was
    // never loaded the pointer is null and the delete does nothing.
    delete m_menu.data();
}

QString AFShareFileListViewController::title() const { return m_title; }

// ---- views -------------------------------------------------------------------------------------

void AFShareFileListViewController::loadView(QWidget *view)
{
    view->resize(800, 600);
    platform::ui::Layer::of(view)->setBackgroundColor(Qt::white);
    setupViews(view);
    // Shows the nodes given to the constructor. It has to follow setupViews, which creates the
    // table: without a table reloadTable does nothing.
    reloadTable();
}

void AFShareFileListViewController::setupViews(QWidget *view)
{
    m_containerView = view;
    // The layout must exist before the next two setup calls, because both add their widget through
    // view->layout(). Their order puts the toolbar above the table.
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setupToolbar(view);
    setupTableView(view);
}

void AFShareFileListViewController::setupToolbar(QWidget *view)
{
    // The bar has no layout of its own. Its three children get their positions in
    // placeToolbarViews, which the event filter installed below calls when the bar is resized or
    // shown.
    m_toolbarView = new QWidget(view);
    m_toolbarView->setObjectName(QStringLiteral("shareFileListToolbar"));
    m_toolbarView->setFixedHeight(kToolbarHeight);
    platform::ui::Layer::of(m_toolbarView)->setBackgroundColor(platform::ui::windowBackgroundColor());

    m_backButton = new QPushButton(QStringLiteral("返回"), m_toolbarView);
    m_backButton->setObjectName(QStringLiteral("shareFileListBackButton"));
    m_backButton->setAutoDefault(false);
    connect(m_backButton, &QPushButton::clicked, this, [this] { goBack(); });

    m_titleLabel = new QLabel(m_title, m_toolbarView);
    m_titleLabel->setObjectName(QStringLiteral("shareFileListTitle"));
    m_titleLabel->setFont(platform::ui::systemFont(14, QFont::Medium));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_titleLabel->setFixedWidth(kTitleWidth);

    m_refreshButton = new QPushButton(QStringLiteral("刷新"), m_toolbarView);
    m_refreshButton->setObjectName(QStringLiteral("shareFileListRefreshButton"));
    m_refreshButton->setAutoDefault(false);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { refreshData(); });

    m_toolbarView->installEventFilter(this);
    view->layout()->addWidget(m_toolbarView);
}

void AFShareFileListViewController::setupTableView(QWidget *view)
{
    m_tableView = new platform::ui::TableView(view);
    m_tableView->setObjectName(QStringLiteral("shareFileListTable"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Kept visible, so the width left for the columns does not depend on the number of rows.
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setHorizontalGridColor(platform::ui::separatorColor());
    // Qt takes the two alternating row colours from Base and AlternateBase, so both are set to
    // keep the stripes the same whatever the system palette.
    QPalette palette = m_tableView->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(244, 245, 245));
    m_tableView->setPalette(palette);
    setupTableColumns();
    m_tableView->setDataSource(this);
    connect(m_tableView, &platform::ui::TableView::doubleAction, this, [this](qint64 row) { tableViewDoubleClick(row); });

    // One menu serves all rows: menuNeedsUpdate clears and refills it for each request. It is a
    // member because popup() returns at once, so the menu must outlive the handler below.
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("shareFileListMenu"));
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (!m_tableView)
            return;
        // For a scroll area the position comes in viewport coordinates, which is why the viewport
        // also does the mapping to the screen. A row out of range gives an empty menu, and an
        // empty menu is not shown.
        const qint64 row = m_tableView->rowAt(pos.y());
        if (QMenu *menu = menuNeedsUpdate(row); menu && !menu->isEmpty())
            menu->popup(m_tableView->viewport()->mapToGlobal(pos));
    });
    view->layout()->addWidget(m_tableView);
}

void AFShareFileListViewController::setupTableColumns()
{
    // The identifiers are the ones viewForTableColumn compares with; a column added here without a
    // branch there shows cells without text. The widths add up to 750 of the view's initial 800.
    m_tableView->setColumns({{QStringLiteral("name"), QStringLiteral("文件名"), 400, true},
                             {QStringLiteral("size"), QStringLiteral("大小"), 100, false},
                             {QStringLiteral("type"), QStringLiteral("类型"), 100, false},
                             {QStringLiteral("date"), QStringLiteral("修改时间"), 150, false}});
}

bool AFShareFileListViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Show is handled besides Resize so that the buttons are in place when the bar first appears.
    // The event is not consumed: it still goes on to the base class.
    if (watched == m_toolbarView && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeToolbarViews();
    return AFPageViewController::eventFilter(watched, event);
}

// "返回" 10 from the bar's leading edge, the title centred 300 wide, "刷新" 10 from its trailing
// edge, all centred vertically.
void AFShareFileListViewController::placeToolbarViews()
{
    if (!m_toolbarView)
        return;
    const int width = m_toolbarView->width();
    const int height = m_toolbarView->height();
    // Uses the height the view has at that moment, so each view is resized before it is moved. In
    // a bar 50 high, a button 24 high lands at (50 - 24) / 2 = 13.
    const auto centreY = [height](QWidget *view) { return (height - view->height()) / 2; };
    if (m_backButton) {
        m_backButton->resize(m_backButton->sizeHint());
        m_backButton->move(10, centreY(m_backButton));
    }
    if (m_titleLabel) {
        m_titleLabel->resize(kTitleWidth, m_titleLabel->sizeHint().height());
        // The label keeps its fixed width, so it stays centred for any title: in a bar 800 wide it
        // starts at (800 - 300) / 2 = 250.
        m_titleLabel->move((width - kTitleWidth) / 2, centreY(m_titleLabel));
    }
    if (m_refreshButton) {
        m_refreshButton->resize(m_refreshButton->sizeHint());
        // Needs the width set on the line before: with a bar of 800 and a button of 60 the left
        // edge is 800 - 10 - 60 = 730.
        m_refreshButton->move(width - 10 - m_refreshButton->width(), centreY(m_refreshButton));
    }
}

void AFShareFileListViewController::setTitle(const QString &title)
{
    // Stored even when there is no label yet; setupToolbar creates the label with the stored
    // title.
    m_title = title;
    if (m_titleLabel)
        m_titleLabel->setText(title);
}

void AFShareFileListViewController::reloadTable()
{
    if (m_tableView)
        m_tableView->reloadData();
}

// ---- actions -----------------------------------------------------------------------------------

void AFShareFileListViewController::goBack()
{
    qCInfo(lcShareFileList).noquote() << QStringLiteral("返回家庭共享列表");
    // The page does not hide itself and does not cancel a running listing here; it just announces
    // the wish to go back, and an observer has to switch the page.
    platform::NotificationCenter::defaultCenter().post(BackToFamilyShareListNotification);
}

void AFShareFileListViewController::refreshData()
{
    // A refresh asks for the top level of the share, also while a subfolder is shown, so it leads
    // back to the top. Without a share there is no address to ask.
    if (!m_shareItem)
        return;
    startListing(Listing::Refresh, nullptr);
}

void AFShareFileListViewController::openSubFolder(const AFFileNodePtr &folder)
{
    // startListing dereferences the share and handleListing reads the folder's name, so both must
    // be present. The current rows stay on screen until the new listing has succeeded.
    if (!folder || !m_shareItem)
        return;
    qCInfo(lcShareFileList).noquote() << QStringLiteral("打开子文件夹: %1").arg(folder->fileName());
    startListing(Listing::SubFolder, folder);
}

void AFShareFileListViewController::startListing(Listing kind, const AFFileNodePtr &folder)
{
    // A listing under way belongs to an earlier request: it asks for nothing more and is dropped.
    if (m_listing)
        m_listing->cancel();
    // The number marks this listing as the latest. Should an earlier one still report after being
    // cancelled, its number no longer matches: with request 3 running, the result of request 2 is
    // dropped.
    const quint64 request = ++m_latestRequest;
    // A copy, because the address function captures it and can then be called without relying on
    // this controller or its share pointer. Both callers have checked that m_shareItem is not
    // null.
    const AFFamilyShareItem share = *m_shareItem;
    const QString folderID = folder ? folder->fileID() : QString();
    AFShareFolderListing::Options options;
    options.pageSize = kPageSize;
    options.entries = &listRules::listOf;
    options.address = [kind, share, folderID](qint64 offset, qint64 limit) {
        return kind == Listing::Refresh ? listRules::topLevelAddress(share, offset, limit)
                                        : listRules::subFolderAddress(share, folderID, offset, limit);
    };
    QPointer<AFShareFileListViewController> weak(this);
    m_listing = AFShareFolderListing::start(options, [weak, request, kind, folder](const AFShareFolderListing::Result &result) {
        // The weak pointer is tested first, since m_latestRequest can be read only while the
        // controller exists.
        if (!weak || request != weak->m_latestRequest)
            return;
        // Released before the result is handled, so that m_listing is set only while a listing is
        // under way and a later request does not cancel a finished one.
        weak->m_listing.reset();
        weak->handleListing(kind, folder, result);
    });
}

void AFShareFileListViewController::handleListing(Listing kind, const AFFileNodePtr &folder, const AFShareFolderListing::Result &result)
{
    using Kind = AFShareFolderListing::Result::Kind;
    const bool refresh = kind == Listing::Refresh;
    // The three failures are logged and end here, so the rows, the title and m_fileNodes stay as
    // they were. Only Listed goes on below.
    switch (result.kind) {
    case Kind::TransportError:
        qCWarning(lcShareFileList).noquote()
            << (refresh ? QStringLiteral("刷新失败: %1") : QStringLiteral("打开子文件夹失败: %1")).arg(errorText(result.error));
        return;
    case Kind::Refused:
        qCWarning(lcShareFileList).noquote()
            << (refresh ? QStringLiteral("刷新失败: %1") : QStringLiteral("打开子文件夹失败: %1"))
                   .arg(result.refusal.value(QLatin1String("error")).toVariant().toString());
        return;
    case Kind::NotJSON:
        qCWarning(lcShareFileList).noquote()
            << (refresh ? QStringLiteral("JSON解析失败: %1").arg(result.body) : QStringLiteral("解析响应失败"));
        return;
    case Kind::Listed:
        break;
    }
    // A first page without a list (no "data", or one of another shape) leaves the rows as they are.
    if (!listRules::listOf(result.firstReply)) {
        if (!refresh)
            qCWarning(lcShareFileList).noquote() << QStringLiteral("解析响应失败");
        return;
    }
    // parseFileListFromResponse expects the shape of a service reply, so the collected entries are
    // wrapped under "data" again.
    parseFileListFromResponse(QJsonObject{{QStringLiteral("data"), result.entries}});
    // The folder is null for a refresh and is read only in the other case, where openSubFolder has
    // already checked it.
    setTitle(refresh ? listRules::title(m_shareItem->fileName()) : listRules::title(m_shareItem->fileName(), folder->fileName()));
    reloadTable();
}

bool AFShareFileListViewController::parseFileListFromResponse(const QJsonObject &reply)
{
    // No value means the reply could not be read as a list: the old nodes are kept. An empty list
    // is a valid result and clears the rows.
    std::optional<QList<AFFileNodePtr>> nodes = listRules::parseFileList(reply, *m_shareItem);
    if (!nodes)
        return false;
    m_fileNodes = std::move(*nodes);
    qCInfo(lcShareFileList).noquote() << QStringLiteral("解析完成，共 %1 个文件").arg(m_fileNodes.size());
    return true;
}

void AFShareFileListViewController::tableViewDoubleClick(qint64 row)
{
    // Guards the lookup below against a double click that hits no row or a row that is no longer
    // in the list.
    if (row < 0 || row >= m_fileNodes.size())
        return;
    const AFFileNodePtr node = m_fileNodes.at(row);
    qCInfo(lcShareFileList).noquote() << QStringLiteral("双击文件: %1, 是否为目录: %2, 文件类型: %3")
                                             .arg(node->fileName(), node->isDirectory() ? QStringLiteral("是") : QStringLiteral("否"))
                                             .arg(node->fileType());
    if (node->isDirectory())
        openSubFolder(node);
    else
        openFile(node);
}

void AFShareFileListViewController::openFile(const AFFileNodePtr &file)
{
    if (!file)
        return;
    qCInfo(lcShareFileList).noquote() << QStringLiteral("打开文件: %1, 类型: %2").arg(file->fileName()).arg(file->fileType());
    // Types 2, 3 and 4 go to the image, video and audio methods. Type 5 is a document and is
    // previewed only if the node says it can be; other numbers are downloaded and opened.
    switch (file->fileType()) {
    case 2: previewImageFile(file); return;
    case 3: playVideoFile(file); return;
    case 4: playAudioFile(file); return;
    case 5:
        if (file->isSupportedPreview())
            previewDocumentFile(file);
        else
            downloadAndOpenFile(file);
        return;
    default: downloadAndOpenFile(file); return;
    }
}

// These five methods differ only in the log line. What really happens to the file is decided by
// the opener, which receives the node and not the method that was chosen.
void AFShareFileListViewController::previewImageFile(const AFFileNodePtr &file) { openWithOpener(file, "预览图片: %1"); }
void AFShareFileListViewController::playVideoFile(const AFFileNodePtr &file) { openWithOpener(file, "播放视频: %1"); }
void AFShareFileListViewController::playAudioFile(const AFFileNodePtr &file) { openWithOpener(file, "播放音频: %1"); }
void AFShareFileListViewController::previewDocumentFile(const AFFileNodePtr &file) { openWithOpener(file, "预览文档: %1"); }
void AFShareFileListViewController::downloadAndOpenFile(const AFFileNodePtr &file) { openWithOpener(file, "下载并打开文件: %1"); }

void AFShareFileListViewController::openWithOpener(const AFFileNodePtr &file, const char *logLine)
{
    if (!file)
        return;
    qCInfo(lcShareFileList).noquote() << QString::fromUtf8(logLine).arg(file->fileName());
    // Another member's file is fetched through the share: the opener needs the share's identifier.
    if (m_shareItem && m_shareItem->isOthersShare()) {
        // Written into the node itself, before it is handed over, so the opener finds the share on
        // it. The node is shared with m_fileNodes and keeps both values afterwards.
        file->setShareID(m_shareItem->shareID());
        file->setIsOthersShare(true);
    }
    // An installed opener replaces the shared manager completely; the file is not passed to both.
    if (m_fileOpener)
        m_fileOpener(file);
    else
        AFSimpleFileOpenManager::sharedManager()->openFile(file);
}

// ---- the row menu ------------------------------------------------------------------------------

QMenu *AFShareFileListViewController::tableMenu() const { return m_menu; }

QMenu *AFShareFileListViewController::menuNeedsUpdate(qint64 clickedRow)
{
    // Lets the menu be built before the view is loaded, when setupTableView has not created it
    // yet.
    if (!m_menu)
        m_menu = new QMenu;
    // Clearing also deletes the actions the menu owns, and their connections with them, so entries
    // of the previous row cannot fire again.
    m_menu->clear();
    if (clickedRow < 0 || clickedRow >= m_fileNodes.size())
        return m_menu;
    // The actions below capture this pointer and not the row number. If a listing replaces
    // m_fileNodes while the menu is open, the entry still acts on the node that was clicked.
    const AFFileNodePtr node = m_fileNodes.at(clickedRow);
    using A = listRules::MenuItem::Action;
    for (const listRules::MenuItem &item : listRules::menuForNode(*node)) {
        if (item.action == A::Separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(item.title);
        std::function<void()> run;
        switch (item.action) {
        case A::OpenFolder: run = [this, node] { openSubFolder(node); }; action->setObjectName(QStringLiteral("menuOpenFolder")); break;
        case A::ViewImage: run = [this, node] { previewImageFile(node); }; action->setObjectName(QStringLiteral("menuViewImage")); break;
        case A::PlayVideo: run = [this, node] { playVideoFile(node); }; action->setObjectName(QStringLiteral("menuPlayVideo")); break;
        case A::PlayAudio: run = [this, node] { playAudioFile(node); }; action->setObjectName(QStringLiteral("menuPlayAudio")); break;
        case A::PreviewDocument:
            run = [this, node] { previewDocumentFile(node); };
            action->setObjectName(QStringLiteral("menuPreviewDocument"));
            break;
        case A::OpenDocument:
            run = [this, node] { downloadAndOpenFile(node); };
            action->setObjectName(QStringLiteral("menuOpenDocument"));
            break;
        case A::OpenFile: run = [this, node] { downloadAndOpenFile(node); }; action->setObjectName(QStringLiteral("menuOpenFile")); break;
        // Downloading and the share link are not offered for shared folders yet: they only log.
        case A::DownloadFolder:
            run = [node] { qCInfo(lcShareFileList).noquote() << QStringLiteral("下载文件夹: %1").arg(node->fileName()); };
            action->setObjectName(QStringLiteral("menuDownloadFolder"));
            break;
        case A::DownloadFile:
            run = [node] { qCInfo(lcShareFileList).noquote() << QStringLiteral("下载文件: %1").arg(node->fileName()); };
            action->setObjectName(QStringLiteral("menuDownloadFile"));
            break;
        case A::CopyShareLink:
            run = [node] { qCInfo(lcShareFileList).noquote() << QStringLiteral("复制分享链接: %1").arg(node->fileName()); };
            action->setObjectName(QStringLiteral("menuCopyShareLink"));
            break;
        // Not reached, as separators are dealt with before the switch; the case keeps the switch
        // complete for the enum.
        case A::Separator: break;
        }
        // With the controller as context the connection ends when it is destroyed, so the captured
        // this is not used after that.
        connect(action, &QAction::triggered, this, run);
    }
    return m_menu;
}

// ---- the table ---------------------------------------------------------------------------------

qint64 AFShareFileListViewController::numberOfRowsInTableView(platform::ui::TableView *) { return m_fileNodes.size(); }

QWidget *AFShareFileListViewController::viewForTableColumn(platform::ui::TableView *, const QString &columnIdentifier, qint64 row)
{
    // The table may ask for a row the list does not have; it then gets no view.
    if (row < 0 || row >= m_fileNodes.size())
        return nullptr;
    const AFFileNode &node = *m_fileNodes.at(row);
    auto *cell = new QWidget;
    cell->setObjectName(columnIdentifier);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    QLabel *text = makeTextField(cell);
    if (columnIdentifier == QLatin1String("name")) {
        auto *icon = new QLabel(cell);
        icon->setObjectName(QStringLiteral("cellIcon"));
        icon->setFixedSize(24, 24);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A folder's icon is chosen by its name, a file's by the node itself. The name is also
        // kept as a property, since the finished pixmap no longer tells which icon it is.
        const QString iconName = node.isDirectory() ? listRules::folderIconName(node.fileName()) : node.iconName();
        icon->setProperty("iconName", iconName);
        platform::ui::Image image = iconForNode(node, iconName);
        // Without an image the label stays empty but keeps its 24 × 24, so the names line up: 8
        // margin + 24 icon + 8 spacing puts the text at 40.
        if (!image.isNull()) {
            image.setSize(QSizeF(24, 24));
            icon->setPixmap(image.pixmap());
        }
        layout->addWidget(icon, 0, Qt::AlignVCenter);
        text->setText(node.fileName());
    } else if (columnIdentifier == QLatin1String("size")) {
        text->setText(node.isDirectory() ? QStringLiteral("--") : node.formattedFileSize());
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else if (columnIdentifier == QLatin1String("type")) {
        text->setText(listRules::typeText(node));
    } else if (columnIdentifier == QLatin1String("date")) {
        const QDateTime time = node.modifyTime();
        // The time is converted to local time for display; a node without a valid time shows "--",
        // as a folder does for its size.
        text->setText(time.isValid() ? platform::ui::interfaceLocale().toString(time.toLocalTime(), QLocale::ShortFormat) : QStringLiteral("--"));
    }
    // The stretch gives the text all the remaining width, so the right-aligned size ends at the
    // cell's right margin.
    layout->addWidget(text, 1, Qt::AlignVCenter);
    return cell;
}

// Looks for an SVG icon under the given name first and falls back to a system symbol. The
// directory test comes before the type tests, so a folder's type number does not matter. A file of
// type 3 without an SVG gets "video", one of type 5 keeps "doc".
platform::ui::Image AFShareFileListViewController::iconForNode(const AFFileNode &node, const QString &name) const
{
    platform::ui::Image image = AFIconManager::sharedManager().loadSVGIconForFileType(name);
    if (!image.isNull())
        return image;
    QString symbol = QStringLiteral("doc");
    if (node.isDirectory())
        symbol = QStringLiteral("folder");
    else if (node.fileType() == 2)
        symbol = QStringLiteral("photo");
    else if (node.fileType() == 3)
        symbol = QStringLiteral("video");
    else if (node.fileType() == 4)
        symbol = QStringLiteral("music.note");
    return platform::ui::systemSymbolImage(symbol);
}
