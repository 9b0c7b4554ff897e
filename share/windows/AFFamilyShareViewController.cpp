/*
 * Builds the family share page and loads its list. The first view load or a tab click calls
 * loadData(), which requests entries at the current offset; handleListReply() applies the answer
 * to m_list, copies the rows to m_currentItems and reloads the table, which reads its cells from
 * that copy. m_isLoading keeps a second request from starting, and m_latestListRequest tells which
 * reply still counts. showLoading() and showEmptyView() both switch the table's visibility, so the
 * order in which they are called matters.
 */
#include "share/windows/AFFamilyShareViewController.h"

#include "share/windows/AFFamilyShareTabButton.h"

#include "share/AFShareFolderListing.h"
#include "share/AFShareFolderRecords.h"

#include "app/AFDataCenter.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFIconManager.h"
#include "ui/AFResourceLookup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcFamilySharePage, "halvern.share.family.page")

namespace rules = AFFamilyShareRules;
using platform::ui::Image;

namespace {

// The label lets mouse events through to the widget beneath it, so a click on the text can count
// as a click on the row.
QLabel *makeTextField(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("cellText"));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

AFFamilyShareViewController::AFFamilyShareViewController() : AFPageViewController(QStringLiteral("familyShareView")) {}

AFFamilyShareViewController::~AFFamilyShareViewController()
{
    // The listing is held by a shared pointer, so letting go of it alone need not stop one that is
    // still running.
    if (m_folderListing)
        m_folderListing->cancel();
    delete m_tableMenu;
}

AFFamilyShareViewController *AFFamilyShareViewController::familyShareViewController()
{
    // Nothing here keeps the new page, so its lifetime is the caller's to manage.
    return new AFFamilyShareViewController;
}

// ---- views -------------------------------------------------------------------------------------

void AFFamilyShareViewController::loadView(QWidget *view)
{
    view->resize(900, 600);
    platform::ui::Layer::of(view)->setBackgroundColor(Qt::white);
    // The widgets have to exist before loadData(), which shows the spinner at once and may go
    // straight to the empty label.
    setupUI(view);
    loadData();
}

void AFFamilyShareViewController::setupUI(QWidget *view)
{
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    m_tabContainer = new QWidget(view);
    m_tabContainer->setObjectName(QStringLiteral("familyShareTabs"));
    m_tabContainer->setFixedHeight(40);
    auto *row = new QHBoxLayout(m_tabContainer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(15);
    const QList<rules::Tab> &tabs = rules::tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        auto *button = new AFFamilyShareTabButton(tabs.at(i).title, m_tabContainer);
        button->setObjectName(QStringLiteral("familyShareTab_%1").arg(i));
        // The index is also the tab type put into the list address: the third button has tag 2,
        // and a click on it makes m_currentTabType 2.
        button->setTag(i);
        button->setFixedSize(75, 40);
        connect(button, &QPushButton::clicked, this, [this, i] { tabButtonClicked(i); });
        row->addWidget(button);
        m_tabButtons << button;
    }
    row->addStretch(1);
    // Matches m_currentTabType, which starts at 0; first() needs rules::tabs() to hold at least
    // one tab.
    m_tabButtons.first()->setIsSelected(true);
    column->addWidget(m_tabContainer);

    m_tableView = new platform::ui::TableView(view);
    m_tableView->setObjectName(QStringLiteral("familyShareTable"));
    m_tableView->setFrameShape(QFrame::StyledPanel);
    // Narrower than its columns at their least, the table scrolls sideways.
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setHorizontalGridColor(platform::ui::separatorColor());
    QPalette palette = m_tableView->palette();
    palette.setColor(QPalette::Base, Qt::white);
    m_tableView->setPalette(palette);
    setupTableColumns();
    m_tableView->setDataSource(this);
    connect(m_tableView, &platform::ui::TableView::doubleAction, this, [this](qint64 row) { tableViewDoubleClick(row); });
    setupMenu();
    // The table keeps its place while hidden, so the tabs stay at the top.
    QSizePolicy policy = m_tableView->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_tableView->setSizePolicy(policy);
    column->addWidget(m_tableView, 1);

    // The spinner and the empty label belong to the view but to no layout, so placeOverlays() has
    // to position them by hand.
    m_loadingIndicator = new platform::ui::ProgressIndicator(view);
    m_loadingIndicator->setObjectName(QStringLiteral("familyShareSpinner"));
    m_loadingIndicator->setFixedSize(32, 32);
    m_loadingIndicator->setHidden(true);

    m_emptyLabel = new QLabel(QStringLiteral("暂无共享内容"), view);
    m_emptyLabel->setObjectName(QStringLiteral("familyShareEmptyLabel"));
    m_emptyLabel->setFont(platform::ui::systemFont(14));
    QPalette labelColors = m_emptyLabel->palette();
    labelColors.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
    m_emptyLabel->setPalette(labelColors);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_emptyLabel->setHidden(true);

    view->installEventFilter(this);
    placeOverlays();
}

void AFFamilyShareViewController::setupTableColumns()
{
    // viewForTableColumn() picks a cell's content by these identifiers; one it doesn't know would
    // get a cell with no text.
    m_tableView->setColumns({{QStringLiteral("name"), QStringLiteral("文件名"), 300, true, 200},
                             {QStringLiteral("creator"), QStringLiteral("创建人"), 150, false, 100},
                             {QStringLiteral("count"), QStringLiteral("文件数"), 100, false, 80},
                             {QStringLiteral("size"), QStringLiteral("大小"), 100, false, 80},
                             {QStringLiteral("time"), QStringLiteral("加入时间"), 150, false, 120}});
}

bool AFFamilyShareViewController::eventFilter(QObject *watched, QEvent *event)
{
    // isViewLoaded() is tested before view(), because asking for the view is what loads it.
    if (event->type() == QEvent::Resize && isViewLoaded() && watched == view())
        placeOverlays();
    return AFPageViewController::eventFilter(watched, event);
}

// The spinner and the empty label sit centred over the page.
void AFFamilyShareViewController::placeOverlays()
{
    // Before the view is loaded there is nothing to centre on, and calling view() here could start
    // the load; such early calls place nothing.
    QWidget *root = isViewLoaded() ? view() : nullptr;
    if (!root)
        return;
    // On a page of 900 by 600 the 32-pixel spinner lands at 434, 284.
    if (m_loadingIndicator)
        m_loadingIndicator->move((root->width() - 32) / 2, (root->height() - 32) / 2);
    if (m_emptyLabel) {
        // The text may have changed since the last call, so the label takes its new size before
        // that size is used to centre it.
        m_emptyLabel->adjustSize();
        m_emptyLabel->move((root->width() - m_emptyLabel->width()) / 2, (root->height() - m_emptyLabel->height()) / 2);
        m_emptyLabel->raise();
    }
    // Raised last, so the spinner ends up above the empty label.
    if (m_loadingIndicator)
        m_loadingIndicator->raise();
}

// ---- tabs and loading --------------------------------------------------------------------------

void AFFamilyShareViewController::tabButtonClicked(int tag)
{
    for (const QPointer<AFFamilyShareTabButton> &button : m_tabButtons) {
        if (button)
            button->setIsSelected(button->tag() == tag);
    }
    // No test for the tab already chosen: clicking it again takes the same path and reloads it
    // from the start.
    m_currentTabType = tag;
    // Back to the state a new page starts with, so the old tab's rows, offset and more-state don't
    // carry over.
    m_list = rules::ListState();
    m_currentItems.clear();
    reloadTable();
    if (m_isLoading) {
        // The earlier tab's reply is of no use any more: it is dropped when it comes.
        ++m_latestListRequest;
        // With the flag still set, loadData() below would return at once and the new tab would get
        // no request.
        m_isLoading = false;
    }
    loadData();
}

void AFFamilyShareViewController::loadData()
{
    // A call while a request is running, or once the list has no more entries, does nothing.
    if (m_isLoading || !m_list.hasMore)
        return;
    m_isLoading = true;
    showLoading(true);
    // tabButtonClicked() takes any number as the tab, so the range is checked before at(), which
    // must not be given an index outside the list.
    if (m_currentTabType >= 0 && m_currentTabType < rules::tabs().size())
        qCInfo(lcFamilySharePage).noquote() << rules::tabs().at(m_currentTabType).logLine;
    const QString url = rules::listAddress(m_list.offset, rules::kPageSize, m_currentTabType);
    if (const auto refusal = rules::refusalBeforeLoading(AFDataCenter::sharedDataCenter()->currentUser())) {
        // showLoading(false) makes the table visible again, so it has to come before
        // showEmptyView(), which hides it in favour of the message. m_isLoading is cleared as
        // well, so that a later call can try again.
        showLoading(false);
        m_isLoading = false;
        showEmptyView(true, *refusal);
        return;
    }
    // The callback carries this number for handleListReply() to compare. Say request 1 is out when
    // another tab is clicked: the click moves the counter to 2, this line to 3, and reply 1 no
    // longer matches when it comes.
    const quint64 request = ++m_latestListRequest;
    QPointer<AFFamilyShareViewController> weak(this);
    AFNetworkManager::sharedManager()->sendRequest(url, QStringLiteral("GET"), {}, std::nullopt,
                                                   [weak, request](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       if (weak)
                                                           weak->handleListReply(request, data, error);
                                                   });
}

void AFFamilyShareViewController::handleListReply(quint64 request, const std::optional<QByteArray> &data,
                                                  const platform::OptionalError &error)
{
    // An outdated reply leaves before it touches the spinner or m_isLoading, which by now belong
    // to the newer request.
    if (request != m_latestListRequest) {
        qCInfo(lcFamilySharePage).noquote() << QStringLiteral("忽略已切换标签的共享列表响应");
        return;
    }
    showLoading(false);
    m_isLoading = false;
    const qsizetype before = m_list.allItems.size();
    const rules::ListOutcome outcome = rules::applyListReply(m_list, data, error);
    if (!outcome.log.isEmpty())
        qCWarning(lcFamilySharePage).noquote() << outcome.log;
    // After a failure m_currentItems stays as it was and the message takes the table's place; a
    // missing label becomes an empty string, for which showEmptyView() has a default text.
    if (!outcome.loaded) {
        showEmptyView(true, outcome.label.value_or(QString()));
        return;
    }
    // The count taken before the reply is the first index logged: if 20 entries have grown to 35,
    // entries 20 to 34 are written.
    for (qsizetype i = before; i < m_list.allItems.size(); ++i) {
        const AFFamilyShareItem &item = *m_list.allItems.at(i);
        qCDebug(lcFamilySharePage).noquote() << QStringLiteral("=== 解析后数据 ===");
        qCDebug(lcFamilySharePage).noquote() << QStringLiteral("  fileName: %1").arg(item.fileName());
        qCDebug(lcFamilySharePage).noquote() << QStringLiteral("  shareID: %1").arg(item.shareID());
        qCDebug(lcFamilySharePage).noquote() << QStringLiteral("  shareFID: %1").arg(item.shareFID());
        qCDebug(lcFamilySharePage).noquote() << QStringLiteral("  shareUID: %1").arg(item.shareUID());
        qCDebug(lcFamilySharePage).noquote() << QStringLiteral("  fileType: %1").arg(item.fileType());
        qCDebug(lcFamilySharePage).noquote() << QStringLiteral("  fileCount: %1").arg(item.fileCount());
        qCDebug(lcFamilySharePage).noquote() << QStringLiteral("  isFolder: %1").arg(int(item.isFolder()));
        qCDebug(lcFamilySharePage).noquote() << QStringLiteral("  isOthersShare: %1").arg(int(item.isOthersShare()));
    }
    // The copy comes before the reload, because the table asks for its row count and cells from
    // m_currentItems.
    updateCurrentItems();
    reloadTable();
    // A reply can load and still bring a label, which is then shown instead of the table.
    if (outcome.label)
        showEmptyView(true, *outcome.label);
    else
        showEmptyView(false);
}

// The list holds pointers, so both lists refer to the same item objects.
void AFFamilyShareViewController::updateCurrentItems() { m_currentItems = m_list.allItems; }

void AFFamilyShareViewController::showLoading(bool show)
{
    if (m_loadingIndicator) {
        m_loadingIndicator->setHidden(!show);
        if (show)
            m_loadingIndicator->startAnimation();
        else
            m_loadingIndicator->stopAnimation();
    }
    // The table is hidden while the spinner shows and comes back afterwards, whatever it holds; a
    // following showEmptyView() has the last word.
    if (m_tableView)
        m_tableView->setHidden(show);
    placeOverlays();
}

void AFFamilyShareViewController::showEmptyView(bool show, const QString &message)
{
    if (!m_emptyLabel)
        return;
    if (show) {
        m_emptyLabel->setText(message.isEmpty() ? QStringLiteral("暂无数据") : message);
        m_emptyLabel->setHidden(false);
        if (m_tableView)
            m_tableView->setHidden(true);
    } else {
        m_emptyLabel->setHidden(true);
        if (m_tableView)
            m_tableView->setHidden(false);
    }
    // A new message has a new width, so the label is centred again.
    placeOverlays();
}

// ---- the table ---------------------------------------------------------------------------------

void AFFamilyShareViewController::reloadTable()
{
    if (m_tableView)
        m_tableView->reloadData();
}

// Counts the same list that viewForTableColumn() indexes, so rows and cells agree between reloads.
qint64 AFFamilyShareViewController::numberOfRowsInTableView(platform::ui::TableView *) { return m_currentItems.size(); }

QWidget *AFFamilyShareViewController::viewForTableColumn(platform::ui::TableView *, const QString &columnIdentifier, qint64 row)
{
    // A row outside the current list gets no cell, which covers a request made after the list has
    // shrunk.
    if (row < 0 || row >= m_currentItems.size())
        return nullptr;
    const AFFamilyShareItem &item = *m_currentItems.at(row);
    auto *cell = new QWidget;
    cell->setObjectName(columnIdentifier);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setSpacing(10);
    QLabel *text = makeTextField(cell);
    if (columnIdentifier == QLatin1String("name")) {
        auto *icon = new QLabel(cell);
        icon->setObjectName(QStringLiteral("cellIcon"));
        icon->setFixedSize(32, 32);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        Image image = iconForItem(item);
        // Without a picture the icon label stays empty but keeps its 32 pixels, so the names still
        // line up.
        if (!image.isNull()) {
            image.setSize(QSizeF(32, 32));
            icon->setPixmap(image.pixmap());
            icon->setProperty("iconName", image.name());
        }
        layout->addWidget(icon, 0, Qt::AlignVCenter);
        text->setText(item.fileName());
    } else if (columnIdentifier == QLatin1String("creator")) {
        text->setText(item.shareUserName());
    } else if (columnIdentifier == QLatin1String("count")) {
        // A file has no count of its own to show and gets a dash.
        text->setText(item.isFolder() ? QString::number(item.fileCount()) : QStringLiteral("--"));
    } else if (columnIdentifier == QLatin1String("size")) {
        text->setText(item.formattedSize());
    } else if (columnIdentifier == QLatin1String("time")) {
        text->setText(item.formattedJoinTime());
    }
    layout->addWidget(text, 1, Qt::AlignVCenter);
    return cell;
}

platform::ui::Image AFFamilyShareViewController::iconForItem(const AFFamilyShareItem &item) const
{
    const AFIconManager &icons = AFIconManager::sharedManager();
    // With PNG forced the SVG is not tried at all; otherwise the PNG stands in for a missing SVG.
    // The result can still be null.
    const auto iconNamed = [&](const QString &name) {
        if (icons.isForceUsePNG())
            return loadPNGIcon(name);
        Image image = icons.loadSVGIconForFileType(name);
        return image.isNull() ? loadPNGIcon(name) : image;
    };
    Image image;
    if (item.isFolder()) {
        image = iconNamed(QStringLiteral("folder"));
    } else {
        // For "clip.mp4" the name looked up is "mp4". A name such as ".hidden" or "a." has no
        // extension and goes straight to the general icons below.
        const QString extension = AFShareFolderRecords::pathExtension(item.fileName());
        if (!extension.isEmpty())
            image = iconNamed(extension);
    }
    // The general icon is asked for as SVG even when PNG is forced, and the system's document
    // symbol is the last resort.
    if (image.isNull())
        image = icons.loadSVGIconForFileType(QStringLiteral("unknow"));
    if (image.isNull())
        image = platform::ui::systemSymbolImage(QStringLiteral("doc"));
    return image;
}

// The bundle keeps the file-type pictures in images/png/file_types.
platform::ui::Image AFFamilyShareViewController::loadPNGIcon(const QString &name) const
{
    if (name.isEmpty())
        return {};
    QString resource = name;
    // Icon names may come with the suffix: "folder.svg" becomes "folder", and a bare ".svg"
    // becomes empty and is turned away below.
    resource.remove(QStringLiteral(".svg"));
    // The name can be the extension of a shared file, and it becomes part of a resource path; a
    // slash or ".." could point outside the icon folders, so such a name gets no picture.
    if (resource.isEmpty() || resource.contains(QLatin1Char('/')) || resource.contains(QStringLiteral("..")))
        return {};
    for (const QString &folder : {QStringLiteral("Resources/images/png/file_types"), QStringLiteral("images/png/file_types"),
                                  QStringLiteral("Resources/Resources/images/png/file_types")}) {
        // An empty path means this folder lacks the picture and the next is tried. The first path
        // found settles the search: if its file can't be read, the loop stops and the lookup by
        // name below takes over.
        const QString path = AFResourceLookup::resourcePath(resource, QStringLiteral("png"), folder);
        if (path.isEmpty())
            continue;
        Image image = Image::fromFile(path);
        if (!image.isNull())
            return image;
        break;
    }
    // May give a null image too; iconForItem() tests for that and moves on to its general icons.
    return Image::named(resource);
}
