// The transfer page's frame: the container and its content view, the tab bar with its underline,
// help and settings buttons, the tip banner, each tab's controls area with its bulk buttons, and
// the table of the tab shown. Geometry, in points below the content view's top edge, 16 in from
// either side (the tab bar is full width):
//
//   tab bar 0 (44 high) | tip banner 56 (60) | upload controls 128, 56 once the banner was closed |
//   download controls 60 (60) | upload table 172, 100 once the banner was closed | download table
//   100; the tables end 16 above the bottom.
#include "transferpages/AFTransferPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "platform/coalesced_call.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/table_header.h"
#include "transferpages/AFPlacedView.h"
#include "transferpages/TransferPageState.h"
#include "ui/AFCheckboxHeaderCell.h"

#include <QCursor>
#include <QHBoxLayout>
#include <array>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

using namespace std::chrono_literals;
using platform::ui::Layer;

namespace {

constexpr int kSide = 16;
constexpr int kTabBarHeight = 44;
constexpr int kBannerTop = 56;
// Shared by the tip banner and both controls areas, so changing it resizes all three.
constexpr int kAreaHeight = 60;
constexpr int kDownloadControlsTop = 60;
// The download table always starts here, having no banner above it; the upload table does so once
// the banner was closed.
constexpr int kClosedTop = 100;
constexpr auto kSecondRefreshDelay = 100ms;
constexpr auto kWholeListRefreshInterval = 250ms;
constexpr double kBannerFadeSeconds = 0.3;

void tint(QPushButton *button, const QColor &color)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
}

// The colour goes into the icon's pixmap when the button is made, so a later palette change does
// not recolour it. With no image for the symbol the button stays blank but clickable, and its
// accessible name still tells what it does.
QPushButton *symbolButton(const QString &symbol, const QString &description, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(20, 23);
    button->setAccessibleName(description);
    const platform::ui::Image image = platform::ui::systemSymbolImage(symbol);
    if (!image.isNull())
        button->setIcon(QIcon(image.pixmapTinted(color, QSizeF(16, 16))));
    button->setIconSize(QSize(16, 16));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

// The page's content view (the container's one subview) when the container exists and is shown.
QWidget *tabParent(QWidget *container, QWidget *contentView, QWidget *fileMainArea)
{
    // Hidden means hidden on purpose: a container still being built has not been shown yet.
    const bool hidden = container && container->isHidden() && container->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // All the conditions have to hold, so a tab switched while the page is hidden gets its table
    // in the file area instead. That is also why the tables are laid out by their own parent's
    // size and not by the content view's.
    if (container && !hidden && contentView && contentView->parentWidget() == container)
        return contentView;
    return fileMainArea;
}

} // namespace

AFTransferPage::AFTransferPage(AFMainWindowContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_uploadDataArray(std::make_shared<QVariantList>()),
      m_downloadDataArray(std::make_shared<QVariantList>()),
      m_downloadTableRefresh(std::make_unique<platform::CoalescedCall>(kWholeListRefreshInterval, [this] { reloadDownloadRows(); })),
      m_uploadListRefresh(std::make_unique<platform::CoalescedCall>(kWholeListRefreshInterval, [this] { reloadUploadRows(); }))
{
    setObjectName(QStringLiteral("transferPage"));
}

AFTransferPage::~AFTransferPage()
{
    // The centre is reached through the context, which is held by reference, so the context has to
    // outlive the page.
    center().removeObserversForOwner(this);
}

platform::NotificationCenter &AFTransferPage::center() const
{
    return m_context.notificationCenter();
}

QWidget *AFTransferPage::window() const
{
    return m_context.window();
}

void AFTransferPage::createTransmissionPage()
{
    // The pointer is guarded: should the container be destroyed, it reads null and a later call
    // builds the views again.
    if (m_container)
        return;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("transmissionPageContainer"));
    Layer::of(page)->setBackgroundColor(platform::ui::textBackgroundColor());
    auto *fill = new QVBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    auto *content = new AFPlacedView(page);
    content->setObjectName(QStringLiteral("transferContentView"));
    Layer::of(content)->setBackgroundColor(platform::ui::textBackgroundColor());
    fill->addWidget(content);
    // The container and the content view are both recorded before anything is built below. Without
    // them adjustTransferPageGeometry would return at once, and tabParent would put the first
    // table into the file area.
    m_container = page;
    TransferPageState &state = transferPageState();
    state.contentView = content;
    QPointer<AFTransferPage> weakSelf(this);
    // The content view belongs to the widget tree, not to the page object, and may outlive it,
    // hence the guarded pointer.
    content->place = [weakSelf](const QSize &) {
        if (weakSelf)
            weakSelf->adjustTransferPageGeometry();
    };
    // The tabs come before the controls areas, because creating the latter ends in
    // switchTransferTabContent(0), which highlights the first tab and moves the underline to it.
    createTransferTabNavigation(content);
    createAllTabControlsAreas(content);
    // Hiding comes last. An explicitly hidden container is passed over by tabParent, so hiding it
    // any earlier would send the first upload table to the file area.
    page->hide();
}

// Works at any stage of building, since each view is skipped while its pointer is null. Other
// methods change only the stored tops or the underlined tab and then call this to move the views,
// so positions set elsewhere would be overwritten on the next resize.
void AFTransferPage::adjustTransferPageGeometry()
{
    TransferPageState &state = transferPageState();
    QWidget *content = state.contentView;
    if (!content)
        return;
    const int w = content->width();
    const int h = content->height();
    if (QWidget *bar = state.transferTabBar) {
        bar->setGeometry(0, 0, w, kTabBarHeight);
        int x = kSide;
        for (const QPointer<QPushButton> &tab : std::as_const(state.transferTabs)) {
            if (!tab)
                continue;
            tab->setGeometry(x, 8, tab->sizeHint().width(), 28);
            // QRect::right() is the last pixel inside, so 1 is added to reach the edge before the
            // gap of 24. A first tab 50 wide at x 16 has right() 65, and the next tab starts at
            // 90.
            x = tab->geometry().right() + 1 + 24;
        }
        if (auto *settings = bar->findChild<QPushButton *>(QStringLiteral("transferSettingsButton"))) {
            // Placed from the right edge inwards, the help button being measured from the settings
            // button. In a bar 800 wide the settings button, 20 wide, lands at 764 and the help
            // button at 732.
            settings->move(w - kSide - settings->width(), (kTabBarHeight - settings->height()) / 2);
            if (auto *help = bar->findChild<QPushButton *>(QStringLiteral("transferHelpButton")))
                help->move(settings->x() - 12 - help->width(), (kTabBarHeight - help->height()) / 2);
        }
        if (state.transferTabUnderline && state.underlineTab) {
            const QRect tab = state.underlineTab->geometry();
            // As with right(), bottom() is one short of the edge. A tab from 8 with height 28 has
            // bottom() 35, so the underline covers 38 and 39, inside the bar's 44.
            state.transferTabUnderline->setGeometry(tab.x(), tab.bottom() + 1 + 2, tab.width(), 2);
        }
    }
    // Clamped so that a view narrower than both margins together gives a width of 0, not a
    // negative one: 20 - 32 becomes 0.
    const int inner = std::max(0, w - 2 * kSide);
    if (state.transferTipBanner)
        state.transferTipBanner->setGeometry(kSide, kBannerTop, inner, kAreaHeight);
    if (state.uploadControlsArea)
        state.uploadControlsArea->setGeometry(kSide, state.uploadControlsTop, inner, kAreaHeight);
    if (state.downloadControlsArea)
        state.downloadControlsArea->setGeometry(kSide, kDownloadControlsTop, inner, kAreaHeight);
    // The parent's size is read here because the table may sit in the file area instead of the
    // content view. In a parent 600 high with the top at 172, the table is 600 - 16 - 172 = 412
    // high and ends 16 above the bottom.
    if (state.uploadTableView && state.uploadTableView->parentWidget()) {
        const int ph = state.uploadTableView->parentWidget()->height();
        const int pw = state.uploadTableView->parentWidget()->width();
        state.uploadTableView->setGeometry(kSide, state.uploadTableTop, std::max(0, pw - 2 * kSide),
                                           std::max(0, ph - kSide - state.uploadTableTop));
    }
    if (state.downloadTableView && state.downloadTableView->parentWidget()) {
        const int ph = state.downloadTableView->parentWidget()->height();
        const int pw = state.downloadTableView->parentWidget()->width();
        state.downloadTableView->setGeometry(kSide, kClosedTop, std::max(0, pw - 2 * kSide), std::max(0, ph - kSide - kClosedTop));
    }
    // The controls areas reach 20 points into their table's top (60 + 60 over 100, 128 + 60 over
    // 172): their buttons stay above the table, the tab bar above the page, the banner on top.
    // Only the buttons take the pointer there, so the table's header stays clickable.
    for (QWidget *area : {state.uploadControlsArea.data(), state.downloadControlsArea.data()}) {
        if (!area)
            continue;
        // The mask is a snapshot of where the children are now, so a pending layout has to be
        // applied first. Otherwise the buttons would be cut off at their former places.
        if (area->layout())
            area->layout()->activate();
        area->setMask(area->childrenRegion());
        // Each raise puts its widget above all its siblings, so the order matters: the areas go
        // above the tables here, and the tab bar and then the banner go above the areas in the
        // loop below.
        area->raise();
    }
    for (QWidget *view : {state.transferTabBar.data(), state.transferTipBanner.data()})
        if (view)
            view->raise();
    Q_UNUSED(h);
}

void AFTransferPage::createTransferTabNavigation(QWidget *parent)
{
    TransferPageState &state = transferPageState();
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("transferTabBar"));
    Layer::of(bar)->setBackgroundColor(platform::ui::textBackgroundColor());
    state.transferTabBar = bar;
    // A tab's position in this list is its index, so leftovers from an earlier bar would shift the
    // new tabs.
    state.transferTabs.clear();
    const QStringList titles = {QStringLiteral("上传"), QStringLiteral("下载")};
    for (int i = 0; i < titles.size(); ++i) {
        auto *tab = new QPushButton(titles.at(i), bar);
        tab->setObjectName(i == 0 ? QStringLiteral("transferUploadTab") : QStringLiteral("transferDownloadTab"));
        // The tag is what transferTabClicked reads back as the index. It has to stay 0 for uploads
        // and 1 for downloads, since switchTransferTabContent chooses the table by these numbers.
        tab->setProperty("tag", i);
        tab->setFlat(true);
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setFont(platform::ui::systemFont(14));
        tint(tab, platform::ui::labelColor());
        connect(tab, &QPushButton::clicked, this, [this, tab] { transferTabClicked(tab); });
        state.transferTabs << tab;
    }
    // The first tab is marked directly instead of through switchTransferTabContent, which would
    // also create a table and start a refresh before the controls areas exist.
    state.currentTransferTabIndex = 0;
    tint(state.transferTabs.first(), platform::ui::systemBlueColor());
    auto *underline = new QWidget(bar);
    underline->setObjectName(QStringLiteral("transferTabUnderline"));
    Layer::of(underline)->setBackgroundColor(platform::ui::systemBlueColor());
    state.transferTabUnderline = underline;
    state.underlineTab = state.transferTabs.first();

    QPushButton *settings = symbolButton(QStringLiteral("gearshape"), QStringLiteral("设置"), platform::ui::labelColor(), bar);
    // adjustTransferPageGeometry finds this button and the help button by their object names.
    // Renaming one here alone would leave it unplaced, and without the settings button the help
    // button is not placed either.
    settings->setObjectName(QStringLiteral("transferSettingsButton"));
    connect(settings, &QPushButton::clicked, this, [this, settings] { transferSettingsClicked(settings); });
    QPushButton *help = symbolButton(QStringLiteral("questionmark.circle"), QStringLiteral("帮助"), platform::ui::labelColor(), bar);
    help->setObjectName(QStringLiteral("transferHelpButton"));
    connect(help, &QPushButton::clicked, this, [this] { transferHelpClicked(); });
    adjustTransferPageGeometry();
}

// All three parts have to exist before the switch, which hides them and then shows those of the
// upload tab. Their order of creation does not decide what lies on top, as the layout pass raises
// them itself.
void AFTransferPage::createAllTabControlsAreas(QWidget *parent)
{
    createUploadControlsArea(parent);
    createDownloadControlsArea(parent);
    createTipBanner(parent);
    switchTransferTabContent(0);
}

namespace {

// The three bulk buttons of a tab's controls area, each next one 16 after the previous one.
QWidget *makeControlsArea(AFTransferPage *window, QWidget *parent, bool download, std::array<QPushButton *, 3> &made)
{
    const QString kind = download ? QStringLiteral("download") : QStringLiteral("upload");
    const QString things = download ? QStringLiteral("Downloads") : QStringLiteral("Uploads");
    // The order is a contract with the two callers, which take made[0] as pause, made[1] as start
    // and made[2] as delete. The loop runs over the slots of made, so this table needs at least as
    // many entries.
    const struct {
        const char *title, *symbol, *description, *verb, *name;
    } specs[] = {{"全部暂停", "pause.fill", "暂停", "pauseAll", "PauseAllButton"},
                 {"全部开始", "play.fill", "开始", "startAll", "StartAllButton"},
                 {"全部删除", "trash.fill", "删除", "deleteAll", "DeleteAllButton"}};
    auto *area = new QWidget(parent);
    area->setObjectName(kind + QStringLiteral("ControlsArea"));
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    for (size_t i = 0; i < made.size(); ++i) {
        const auto &spec = specs[i];
        auto *button = new QPushButton(QString::fromUtf8(spec.title), area);
        button->setObjectName(kind + QString::fromLatin1(spec.name));
        button->setFont(platform::ui::systemFont(12));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleDescription(QString::fromUtf8(spec.description));
        const platform::ui::Image image = platform::ui::systemSymbolImage(QString::fromLatin1(spec.symbol));
        if (!image.isNull()) {
            button->setIcon(QIcon(image.pixmapTinted(platform::ui::labelColor(), QSizeF(14, 14))));
            button->setIconSize(QSize(14, 14));
        }
        // The action is put together from two parts and has to match the names listed at
        // transferBulkActionRequested: "pauseAll" and "Downloads" give "pauseAllDownloads".
        const QString action = QString::fromLatin1(spec.verb) + things;
        // The page is the connection's context object, so the connection ends with the page even
        // if the button lives on.
        QObject::connect(button, &QPushButton::clicked, window, [window, action] { emit window->transferBulkActionRequested(action); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        made[i] = button;
    }
    // The stretch packs the buttons to the left. The space it leaves holds no child, so the area's
    // mask excludes it and clicks there reach the table below.
    row->addStretch(1);
    return area;
}

} // namespace

void AFTransferPage::createUploadControlsArea(QWidget *parent)
{
    TransferPageState &state = transferPageState();
    std::array<QPushButton *, 3> made{};
    state.uploadControlsArea = makeControlsArea(this, parent, false, made);
    state.uploadPauseAllButton = made[0];
    state.uploadStartAllButton = made[1];
    state.uploadDeleteAllButton = made[2];
}

void AFTransferPage::createDownloadControlsArea(QWidget *parent)
{
    TransferPageState &state = transferPageState();
    std::array<QPushButton *, 3> made{};
    state.downloadControlsArea = makeControlsArea(this, parent, true, made);
    state.downloadPauseAllButton = made[0];
    state.downloadStartAllButton = made[1];
    state.downloadDeleteAllButton = made[2];
}

void AFTransferPage::createTipBanner(QWidget *parent)
{
    TransferPageState &state = transferPageState();
    auto *banner = new AFPlacedView(parent);
    banner->setObjectName(QStringLiteral("transferTipBanner"));
    Layer::of(banner)->setBackgroundColor(platform::ui::systemOrangeColor());
    Layer::of(banner)->setCornerRadius(4);
    auto *text = new QLabel(QStringLiteral("请遵循服务协议！严禁制作、发布、播放、复制、转播、存储包括反动、暴力、色情、违法及侵权等违法违规信息！"),
                            banner);
    text->setObjectName(QStringLiteral("transferTipLabel"));
    text->setFont(platform::ui::systemFont(12));
    text->setWordWrap(true);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    text->setPalette(palette);
    QPushButton *close = symbolButton(QStringLiteral("xmark"), QStringLiteral("关闭"), Qt::white, banner);
    close->setObjectName(QStringLiteral("transferTipCloseButton"));
    connect(close, &QPushButton::clicked, this, [this] { closeTipBanner(); });
    // The plain pointers are sound here because the label and the button are children of the
    // banner, which also holds this function.
    banner->place = [banner, text, close](const QSize &) {
        close->move(banner->width() - 8 - close->width(), (banner->height() - close->height()) / 2);
        // 8 is kept free before the close button and 12 at the left edge. In a banner 768 wide the
        // button sits at 740 and the text gets 740 - 8 - 12 = 720.
        const int width = std::max(0, close->x() - 8 - 12);
        // At most two lines, centred vertically.
        const int lineHeight = text->fontMetrics().lineSpacing();
        // Text needing more than two lines is cut, not allowed to grow out of the banner. At a
        // line height of 16, three lines would need 48, so 32 is used and the label starts at (60
        // - 32) / 2 = 14.
        const int height = std::min(text->heightForWidth(width), 2 * lineHeight);
        text->setGeometry(12, (banner->height() - height) / 2, width, height);
    };
    state.transferTipBanner = banner;
}

// A switch rebuilds the tab instead of revealing it: both tables are deleted and the chosen one is
// made anew, even when its tab is already shown. Whatever must survive a switch therefore belongs
// in the row arrays or the state, not in a table. An index outside the tabs leaves the highlight
// and the current index alone, but still hides the areas and removes the tables.
void AFTransferPage::switchTransferTabContent(qint64 index)
{
    TransferPageState &state = transferPageState();
    if (!state.transferTabs.isEmpty() && index >= 0 && index < state.transferTabs.size()) {
        for (const QPointer<QPushButton> &tab : std::as_const(state.transferTabs))
            if (tab)
                tint(tab, platform::ui::labelColor());
        tint(state.transferTabs.at(index), platform::ui::systemBlueColor());
        animateUnderlineToTab(state.transferTabs.at(index));
        state.currentTransferTabIndex = index;
    }
    for (QWidget *view : {state.uploadControlsArea.data(), state.downloadControlsArea.data(), state.transferTipBanner.data()})
        if (view)
            view->hide();
    for (QPointer<platform::ui::TableView> *table : {&state.uploadTableView, &state.downloadTableView}) {
        delete table->data(); // a tab button's click, never a click inside the table
        *table = nullptr;
    }
    // Asked anew on each switch, since the answer depends on whether the container is hidden at
    // this moment. With neither view available the method ends with no table at all.
    QWidget *parent = tabParent(m_container, state.contentView, m_context.fileMainArea());
    if (!parent)
        return;
    for (QObject *child : parent->children()) {
        if (auto *w = qobject_cast<QWidget *>(child); w && w->objectName() == QLatin1String("transferPlaceholder")) {
            w->deleteLater();
            break;
        }
    }
    // The tab's rows again 0.1 s later, then the header checkbox and the bulk titles from them.
    QPointer<AFTransferPage> weakSelf(this);
    // Each closure checks the page again, as it may be gone by the time that closure runs. A
    // further switch does not cancel a pending refresh, so going to the other tab within 0.1 s
    // lets both run, and a refresh has to cope with its table having been deleted.
    const auto refreshLater = [weakSelf](void (AFTransferPage::*refresh)()) {
        platform::DispatchQueue::main()->after(kSecondRefreshDelay, [weakSelf, refresh] {
            if (!weakSelf)
                return;
            (weakSelf->*refresh)();
            platform::runOnMain([weakSelf] {
                if (!weakSelf)
                    return;
                weakSelf->syncAllHeaderCheckboxStates();
                weakSelf->syncAllDeleteButtonTitles();
                weakSelf->syncAllStartPauseButtonTitles();
            });
        });
    };
    if (index == 1) {
        if (state.downloadControlsArea)
            state.downloadControlsArea->show();
        createDownloadTableView(parent);
        createMockDownloadData();
        refreshLater(&AFTransferPage::refreshDownloadList);
    } else if (index == 0) {
        if (state.uploadControlsArea)
            state.uploadControlsArea->show();
        createUploadTableView(parent);
        // The faded layer opacity is the record that the user closed the banner: closeTipBanner
        // leaves it at 0, so the banner stays away on later visits to this tab. Restoring the
        // opacity would bring it back.
        if (state.transferTipBanner && Layer::of(state.transferTipBanner)->opacity() > 0.9)
            state.transferTipBanner->show();
        createMockUploadData();
        refreshLater(&AFTransferPage::syncUploadTasksFromManager);
    }
    // Run once more after the areas and the banner were shown, because the areas' masks count only
    // children that are not hidden and the new table has to end up below them.
    adjustTransferPageGeometry();
}

namespace {

platform::ui::TableView *makeTransferTable(AFTransferPage *window, QWidget *parent, const QString &name,
                                           platform::ui::TableViewDataSource *dataSource, AFCheckboxHeaderCell *&header)
{
    auto *table = new platform::ui::TableView(parent);
    table->setObjectName(name);
    table->setDataSource(dataSource);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setHorizontalGridColor(platform::ui::separatorColor());
    // Narrower than its columns at their least, the table scrolls sideways.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setFrameShape(QFrame::NoFrame);
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, platform::ui::textBackgroundColor());
    table->setPalette(palette);
    // The identifiers are what the data source receives to choose a cell, while the titles are
    // only displayed. The checkbox column has to stay first, since its header cell is set at index
    // 0 below.
    table->setColumns({{QStringLiteral("checkbox"), QString(), 40},
                       {QStringLiteral("fileName"), QStringLiteral("文件名"), 300, true, 200},
                       {QStringLiteral("size"), QStringLiteral("大小"), 150},
                       {QStringLiteral("status"), QStringLiteral("状态"), 200},
                       {QStringLiteral("action"), QStringLiteral("操作"), 120}});
    // Matches the checkbox column's width; a larger minimum from the style would widen that
    // column.
    table->horizontalHeader()->setMinimumSectionSize(40);
    Layer::of(table->horizontalHeader())->setBackgroundColor(platform::ui::controlBackgroundColor());
    header = new AFCheckboxHeaderCell(table);
    header->setObjectName(name + QStringLiteral("HeaderCell"));
    // The header cell is made whether or not there is a header view to hold it, so the callers can
    // use it without a null check.
    if (auto *headerView = table->tableHeaderView())
        headerView->setHeaderCell(0, header);
    QObject::connect(table, &platform::ui::TableView::selectionDidChange, window,
                     [window, table] { window->tableViewSelectionDidChange(table); });
    // Qt does not show a child added to a parent that is already visible, so a table made by a tab
    // switch has to be shown explicitly.
    table->show();
    return table;
}

} // namespace

void AFTransferPage::createUploadTableView(QWidget *parent)
{
    TransferPageState &state = transferPageState();
    AFCheckboxHeaderCell *header = nullptr;
    state.uploadTableView = makeTransferTable(this, parent, QStringLiteral("uploadTableView"),
                                              this, header);
    state.uploadHeaderCell = header;
    header->setCheckboxChangedBlock([this](bool checked) { selectAllUploadItems(checked); });
    createUploadContextMenu();
    // The table starts below the banner until the banner was closed.
    const bool bannerClosed = state.transferTipBanner && Layer::of(state.transferTipBanner)->opacity() <= 0.9;
    // The same opacity limit as in switchTransferTabContent, so that the banner's visibility and
    // the table's top agree. With the banner, it takes 56 to 116, the controls start at 128 and
    // the table at 172. A missing banner counts as not closed.
    state.uploadTableTop = bannerClosed ? kClosedTop : 172;
    state.uploadTableView->reloadData();
    adjustTransferPageGeometry();
}

void AFTransferPage::createDownloadTableView(QWidget *parent)
{
    TransferPageState &state = transferPageState();
    AFCheckboxHeaderCell *header = nullptr;
    state.downloadTableView = makeTransferTable(this, parent, QStringLiteral("downloadTableView"),
                                                this, header);
    state.downloadHeaderCell = header;
    header->setCheckboxChangedBlock([this](bool checked) { selectAllDownloadItems(checked); });
    createDownloadContextMenu();
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[createDownloadTableView] 下载表格已创建并设置引用: %1")
                                             .arg(state.downloadTableView->objectName());
    // Shows the rows the page already holds, so the table need not stay blank until
    // refreshDownloadTable and the delayed refreshDownloadList have run.
    state.downloadTableView->reloadData();
    adjustTransferPageGeometry();
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[createDownloadTableView] 表格创建完成，立即刷新下载数据");
    QPointer<AFTransferPage> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->refreshDownloadTable();
    });
}

void AFTransferPage::transferTabClicked(QPushButton *tab)
{
    if (!tab)
        return;
    // A button without the tag would read as 0 and open the upload tab. Clicking the current tab
    // is not filtered out and rebuilds it.
    switchTransferTabContent(tab->property("tag").toLongLong());
}

void AFTransferPage::transferHelpClicked() {}

void AFTransferPage::transferSettingsClicked(QWidget *button)
{
    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("transferSettingsMenu"));
    // popup() returns at once, so the menu has to live beyond this method. It is freed when it
    // closes; otherwise each click would leave one more menu under the button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("检查更新...")), &QAction::triggered, this, [this] { m_context.checkForUpdate(nullptr); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("偏好设置...")), &QAction::triggered, this, [this] { m_context.showPreferences(); });
    // Opens at the button's lower left corner, or at the pointer when there is no button.
    menu->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
}

void AFTransferPage::closeTipBanner()
{
    TransferPageState &state = transferPageState();
    QPointer<QWidget> banner = state.transferTipBanner;
    if (!banner)
        return;
    QPointer<AFTransferPage> weakSelf(this);
    // The first function describes the fade and the second runs when it is over. By then this
    // method has returned, so the second holds guarded copies and checks both, as the page or the
    // banner may have been destroyed meanwhile.
    platform::ui::AnimationContext::runAnimationGroup(
        [&](platform::ui::AnimationContext &context) {
            context.setDuration(kBannerFadeSeconds);
            context.animate(Layer::of(banner), "opacity", 0.0);
        },
        [weakSelf, banner] {
            // Fading alone would leave the banner on top of its siblings, where the upload
            // controls move next. Hidden, it cannot take the clicks meant for their buttons.
            if (banner)
                banner->hide();
            if (weakSelf)
                weakSelf->adjustLayoutAfterTipClosed();
        });
}

void AFTransferPage::animateUnderlineToTab(QPushButton *tab)
{
    TransferPageState &state = transferPageState();
    if (!state.transferTabUnderline || !tab)
        return;
    // Only the target is stored, and the layout pass derives the underline's place from that tab's
    // geometry, which moves it at once and keeps it under the tab on later resizes.
    state.underlineTab = tab;
    adjustTransferPageGeometry();
}

void AFTransferPage::adjustLayoutAfterTipClosed()
{
    TransferPageState &state = transferPageState();
    if (state.currentTransferTabIndex != 0)
        return;
    // The controls take over the banner's top. They go from 128 to 56 and the table from 172 to
    // 100, both up by 72, so their positions relative to each other stay the same. Changing one of
    // these tops means changing the other.
    if (state.uploadControlsArea && state.uploadControlsArea->parentWidget())
        state.uploadControlsTop = 56;
    if (state.uploadTableView && state.uploadTableView->parentWidget())
        state.uploadTableTop = kClosedTop;
    adjustTransferPageGeometry();
}
