/*
 * Shows the user's share links as a table between a strip of sort controls and a paging bar. Every
 * load goes through loadShareListForPage, whether it starts from the first display, a refresh, a
 * new sort, a paging button or a typed jump. It sends a numbered request, and handleListReply
 * accepts only the reply to the newest one. An accepted list replaces the rows and counters, then
 * the table and the paging bar are redrawn from them. The decisions about queries, replies and
 * page numbers come from AFShareLinkRules, so the code here mostly holds state and widgets.
 */
#include "share/windows/AFShareLinkViewController.h"

#include "share/windows/AFShareConfirmDialog.h"
#include "share/windows/AFShareDetailWindow.h"
#include "share/windows/AFShareLinkCellView.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcShareLinks, "halvern.share.links")

namespace rules = AFShareLinkRules;
using platform::ui::Layer;

namespace {

void setLayerBackground(QWidget *view, const QColor &color) { Layer::of(view)->setBackgroundColor(color); }

} // namespace

AFShareLinkViewController::AFShareLinkViewController() : AFPageViewController(QStringLiteral("shareLinkView")) {}

// The menu is deleted by hand, so m_contextMenu must be null or point to a live menu that nothing
// else will delete.
AFShareLinkViewController::~AFShareLinkViewController() { delete m_contextMenu; }

// Each call makes a new page, not a shared instance, and gives it no parent, so its lifetime is up
// to the caller.
AFShareLinkViewController *AFShareLinkViewController::shareLinkViewController() { return new AFShareLinkViewController; }

// ---- layout --------------------------------------------------------------------------------

void AFShareLinkViewController::loadView(QWidget *view)
{
    view->resize(800, 600);
    setLayerBackground(view, platform::ui::textBackgroundColor());
    auto *rootLayout = new QVBoxLayout(view);
    rootLayout->setContentsMargins(0, 0, 0, 0);

    m_containerView = new QWidget;
    m_containerView->setObjectName(QStringLiteral("shareLinkContainer"));
    setLayerBackground(m_containerView, platform::ui::textBackgroundColor());
    rootLayout->addWidget(m_containerView);
    auto *column = new QVBoxLayout(m_containerView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildControls(m_containerView);
    column->addWidget(m_controlsArea);
    buildTable(m_containerView);
    // The stretch of 1 gives the table all spare height, since the controls and the paging slot
    // are fixed. At the starting height of 600 that leaves 600 - 50 - 44 = 506 for the table.
    column->addWidget(m_tableView, 1);

    // The bar's place stays when the bar is hidden, as a hidden view keeps its frame.
    auto *pagingSlot = new QWidget;
    pagingSlot->setObjectName(QStringLiteral("paginationSlot"));
    pagingSlot->setFixedHeight(44);
    auto *slotLayout = new QVBoxLayout(pagingSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_paginationView = new QWidget;
    m_paginationView->setObjectName(QStringLiteral("paginationView"));
    setLayerBackground(m_paginationView, platform::ui::controlBackgroundColor());
    // Stays hidden until a loaded reply makes updatePaginationView find elements to show.
    m_paginationView->setHidden(true);
    slotLayout->addWidget(m_paginationView);
    column->addWidget(pagingSlot);

    // Comes last because the reply handler works on the table and the bar built above.
    loadShareListForPage(1);
}

void AFShareLinkViewController::buildControls(QWidget *container)
{
    m_controlsArea = new QWidget(container);
    m_controlsArea->setObjectName(QStringLiteral("controlsArea"));
    m_controlsArea->setFixedHeight(50);
    setLayerBackground(m_controlsArea, platform::ui::controlBackgroundColor());
    auto *row = new QHBoxLayout(m_controlsArea);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);

    auto *refresh = new QPushButton(QStringLiteral("刷新"));
    refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(refresh, &QPushButton::clicked, this, [this] { refreshButtonClicked(); });
    row->addWidget(refresh, 0, Qt::AlignVCenter);
    row->addSpacing(16);

    m_sortPopUp = new QComboBox;
    m_sortPopUp->setObjectName(QStringLiteral("sortPopUp"));
    // The order of the entries matters: sortChanged reads index 0 as creation time and any other
    // index as update time.
    m_sortPopUp->addItems({QStringLiteral("按创建时间"), QStringLiteral("按更新时间")});
    m_sortPopUp->setFixedWidth(120);
    // The activated signal fires only for a choice made by the user, even when the same entry is
    // picked again. Setting the index from code therefore starts no request.
    connect(m_sortPopUp, &QComboBox::activated, this, [this] { sortChanged(); });
    row->addWidget(m_sortPopUp, 0, Qt::AlignVCenter);
    row->addSpacing(8);

    // The arrow has to agree with the starting value of m_isAscending, because orderButtonClicked
    // rewrites it only after flipping the flag. Down stands for descending.
    m_orderButton = new QPushButton(QStringLiteral("↓"));
    m_orderButton->setObjectName(QStringLiteral("orderButton"));
    m_orderButton->setProperty("tag", 100);
    m_orderButton->setFixedWidth(30);
    connect(m_orderButton, &QPushButton::clicked, this, [this] { orderButtonClicked(); });
    row->addWidget(m_orderButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

// ---- loading ---------------------------------------------------------------------------------

void AFShareLinkViewController::loadShareListForPage(qint64 page)
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    // Without a user ID nothing is sent, and the current page and request number stay untouched,
    // so a reply still pending remains valid.
    if (!user || user->userIDString().isEmpty())
        return;
    const QByteArray query = rules::listQuery(page, m_sortOrder, m_isAscending);
    // Set when the request goes out, not when the reply arrives, so a refresh in between asks for
    // the same new page. handleListReply also compares this value with the page count it receives.
    m_currentPage = page;
    // Numbers the requests so that late replies can be told apart. If request 4 is still pending
    // when request 5 goes out, the reply to 4 no longer matches and is dropped, whichever arrives
    // first.
    const quint64 request = ++m_latestListRequest;
    const QString url = AFServiceHosts::address(AFServiceHosts::Role::WebAPI, QStringLiteral("/share/slist?") + QString::fromLatin1(query));
    qCInfo(lcShareLinks).noquote() << QStringLiteral("[分享列表] 请求第%1页: %2").arg(page).arg(url);
    // The page may be destroyed before the reply comes. The weak pointer then turns null and the
    // callback does nothing.
    QPointer<AFShareLinkViewController> weak(this);
    AFNetworkManager::sharedManager()->sendRequest(url, QStringLiteral("GET"), {}, std::nullopt,
                                                   [weak, request](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       if (weak)
                                                           weak->handleListReply(request, data, error);
                                                   });
}

void AFShareLinkViewController::handleListReply(quint64 request, const std::optional<QByteArray> &body,
                                                const platform::OptionalError &error)
{
    // Must run before any state changes, otherwise a slow reply for an earlier page or sort order
    // could overwrite the newer list.
    if (request != m_latestListRequest) {
        qCInfo(lcShareLinks).noquote() << QStringLiteral("[分享列表] 忽略过时的回复");
        return;
    }
    const rules::ListReply reply = rules::listReply(body, error);
    switch (reply.kind) {
    case rules::ListReply::Kind::ClientError:
        // The error is read without a check, so listReply may return ClientError only when an
        // error is set.
        qCWarning(lcShareLinks).noquote() << QStringLiteral("[分享列表] 请求失败: %1").arg(error->localizedDescription);
        // Only the rows go. The counters and the paging bar stay as they were, so the user can
        // still page or refresh from here.
        m_shareListData.clear();
        reloadTable();
        return;
    case rules::ListReply::Kind::Ignored:
        qCWarning(lcShareLinks).noquote() << QStringLiteral("[分享列表] 回复无效，保留当前列表");
        return;
    case rules::ListReply::Kind::Loaded:
        break;
    }
    // For example, 41 links fill three pages. Cancelling the only link on page 3 leaves 40 links
    // and two pages, so the reload of page 3 leads to a request for page 2. The old rows and bar
    // remain on screen until that second reply.
    if (const auto last = rules::pageToLoadInstead(m_currentPage, reply.totalPages)) {
        // The page asked for no longer exists (its last link was cancelled): show the last one.
        m_totalCount = reply.totalCount;
        m_totalPages = reply.totalPages;
        loadShareListForPage(*last);
        return;
    }
    // Rows and counters are stored before the redraw, since updatePaginationView takes the page
    // count from the members, not from the reply.
    m_shareListData = reply.rows;
    m_totalCount = reply.totalCount;
    m_totalPages = reply.totalPages;
    reloadTable();
    updatePaginationView();
}

void AFShareLinkViewController::refreshButtonClicked() { loadShareListForPage(m_currentPage); }

void AFShareLinkViewController::sortChanged()
{
    m_sortOrder = m_sortPopUp && m_sortPopUp->currentIndex() == 0 ? QStringLiteral("create_time") : QStringLiteral("update_time");
    // A new order spreads the links differently over the pages, so the old page number means
    // nothing and the list starts again at page 1.
    loadShareListForPage(1);
}

void AFShareLinkViewController::orderButtonClicked()
{
    m_isAscending = !m_isAscending;
    if (m_orderButton)
        m_orderButton->setText(m_isAscending ? QStringLiteral("↑") : QStringLiteral("↓"));
    loadShareListForPage(1);
}

// ---- paging ----------------------------------------------------------------------------------

QList<qint64> AFShareLinkViewController::calculatePagesToShow() const { return rules::pagesToShow(m_currentPage, m_totalPages); }

void AFShareLinkViewController::paginationButtonClicked(int tag)
{
    // The tag is -1 for previous, -2 for next, or a page number. On page 3 of 5, -1 loads page 2,
    // -2 loads page 4 and 5 loads page 5. A tag that leads nowhere sends no request.
    if (const auto page = rules::pageForButtonTag(tag, m_currentPage, m_totalPages))
        loadShareListForPage(*page);
}

void AFShareLinkViewController::jumpToPage()
{
    const QString typed = m_jumpField ? m_jumpField->text() : QString();
    // With 5 pages, typing 99 is clamped to page 5, and text without digits counts as 0 and
    // becomes page 1. If the result is the current page, nothing is loaded, but the field is
    // cleared all the same.
    if (const auto page = rules::jumpTarget(typed, m_currentPage, m_totalPages))
        loadShareListForPage(*page);
    if (m_jumpField)
        m_jumpField->clear();
}

// Rebuilds the whole bar from the current page and page count instead of updating single buttons.
// With three pages the buttons carry the tags -1, 1, 2, 3 and -2 from left to right.
void AFShareLinkViewController::updatePaginationView()
{
    QWidget *bar = m_paginationView;
    if (!bar)
        return;
    // Only direct children are listed, because deleting one also deletes everything inside it; a
    // recursive list would hold pointers to widgets already gone. The deletion is immediate, so
    // this must not run while one of these buttons is still handling its click.
    for (QWidget *child : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    // A widget keeps its first layout and refuses a second, so the old one has to go before the
    // new row is created. On the first run there is none, and deleting null does nothing.
    delete bar->layout();
    const QList<rules::PagingElement> elements = rules::pagingBar(m_currentPage, m_totalPages);
    if (elements.isEmpty()) {
        bar->setHidden(true);
        return;
    }
    bar->setHidden(false);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);

    auto *inner = new QWidget(bar);
    inner->setObjectName(QStringLiteral("paginationButtons"));
    inner->setFixedHeight(30);
    auto *buttons = new QHBoxLayout(inner);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    const QFont font = platform::ui::systemFont(12);
    for (const rules::PagingElement &element : elements) {
        // A gap is a plain label without tag or action, so it cannot be clicked.
        if (element.kind == rules::PagingElement::Kind::Gap) {
            auto *gap = new QLabel(element.title, inner);
            gap->setObjectName(QStringLiteral("paginationGap"));
            gap->setFont(font);
            gap->setFixedWidth(20);
            gap->setAlignment(Qt::AlignCenter);
            gap->setTextInteractionFlags(Qt::NoTextInteraction);
            buttons->addWidget(gap, 0, Qt::AlignVCenter);
            continue;
        }
        auto *button = new platform::ui::Button(inner);
        button->setObjectName(QStringLiteral("paginationButton_%1").arg(element.tag));
        button->setTag(element.tag);
        button->setFont(font);
        platform::ui::TextAttributes attributes;
        // Selected is tested before enabled, so the current page keeps its white text on blue
        // whatever its enabled state.
        attributes.foregroundColor = element.selected  ? QColor(Qt::white)
                                     : element.enabled ? platform::ui::labelColor()
                                                       : platform::ui::tertiaryLabelColor();
        attributes.font = font;
        button->setAttributedTitle(platform::ui::AttributedString(element.title, attributes));
        button->setFixedSize(30, 24);
        button->setEnabled(element.enabled);
        button->setProperty("selected", element.selected);
        Layer *layer = Layer::of(button);
        layer->setCornerRadius(element.kind == rules::PagingElement::Kind::Page ? 4 : 2);
        layer->setBackgroundColor(element.selected ? platform::ui::systemBlueColor() : platform::ui::controlBackgroundColor());
        layer->setBorderWidth(element.selected ? 0 : 1);
        layer->setBorderColor(platform::ui::separatorColor());
        // Copied by value for the lambda, because element refers into a local list that no longer
        // exists when the button is clicked.
        const int tag = element.tag;
        button->setAction(this, "paginationButtonClicked:", [this, tag](platform::ui::Button *) { paginationButtonClicked(tag); });
        buttons->addWidget(button, 0, Qt::AlignVCenter);
        if (element.kind == rules::PagingElement::Kind::Previous)
            m_prevButton = button;
        else if (element.kind == rules::PagingElement::Kind::Next)
            m_nextButton = button;
    }
    row->addWidget(inner, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_jumpField = new QLineEdit(bar);
    m_jumpField->setObjectName(QStringLiteral("jumpField"));
    m_jumpField->setPlaceholderText(QStringLiteral("页码"));
    m_jumpField->setFont(font);
    m_jumpField->setFixedWidth(60);
    row->addWidget(m_jumpField, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    m_jumpButton = new QPushButton(QStringLiteral("跳转"), bar);
    m_jumpButton->setObjectName(QStringLiteral("jumpButton"));
    m_jumpButton->setFont(font);
    m_jumpButton->setFixedWidth(50);
    connect(m_jumpButton, &QPushButton::clicked, this, [this] { jumpToPage(); });
    row->addWidget(m_jumpButton, 0, Qt::AlignVCenter);
    // Shown at once, not on the layout's next turn, so the bar never paints half built.
    for (QWidget *child : bar->findChildren<QWidget *>())
        child->show();
    // Has to follow the show calls, since a layout gives no room to hidden widgets.
    row->activate();
}
