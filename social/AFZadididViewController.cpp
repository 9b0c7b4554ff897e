/*
 * Runs a feed page made of a header with a filter and a refresh button, a composer and a table of
 * posts. Requests go out through m_zadididAPI, and each reply is moved to the main thread before
 * it touches the page. Page loads also carry a ticket from m_paging, which decides whether their
 * reply still counts. m_legends is what the table draws from: handlers change it or its posts
 * first and call reloadData afterwards, and the table then asks this class for counts, heights and
 * cells.
 */
#include "social/AFZadididViewController.h"

#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/progress_indicator.h"
#include "social/AFZadididSimpleCell.h"
#include "ui/AFToastView.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcZadididVC, "halvern.social.zadidid.vc")

constexpr int kHeaderHeight = 50;
constexpr int kComposerHeight = 120;
constexpr int kTableGap = 10;
constexpr int kHeaderInset = 20;
// Shared by the page and the table's viewport, so the gap above the table does not stand out.
const QColor kBackground = QColor::fromRgbF(0.95, 0.95, 0.97);

// A null post yields an empty string rather than being left out, so the result has one entry for
// each post.
QStringList idsOf(const AFZadididAPI::LegendList &legends)
{
    QStringList ids;
    for (const AFZadididLegendPtr &legend : legends)
        ids << (legend ? legend->legendId() : QString());
    return ids;
}
} // namespace

AFZadididViewController::AFZadididViewController(QWidget *parent) : QWidget(parent)
{
    // Qt holds back the resize event of a hidden widget until it is shown, so layoutSubviews does
    // not run here before setupUI has created the children it places.
    resize(1120, 750);
    setupUI();
}

AFZadididViewController::~AFZadididViewController() = default;

void AFZadididViewController::setupUI()
{
    m_headerView = new QWidget(this);
    m_headerView->setObjectName(QStringLiteral("headerView"));
    m_headerView->setAutoFillBackground(true);
    QPalette header = m_headerView->palette();
    header.setColor(QPalette::Window, Qt::white);
    m_headerView->setPalette(header);

    m_filterSegment = new QTabBar(m_headerView);
    m_filterSegment->setObjectName(QStringLiteral("filterSegment"));
    m_filterSegment->setDrawBase(false);
    m_filterSegment->setExpanding(false);
    // The tabs are added before currentChanged is connected, because QTabBar emits it when the
    // first tab becomes current. Connected earlier, it would start a load while the indicator and
    // the table do not exist yet.
    for (const QString &title : {QStringLiteral("推荐"), QStringLiteral("最新"), QStringLiteral("关注")})
        m_filterSegment->addTab(title);
    m_filterSegment->setCurrentIndex(0);
    // The filter does not change what is asked for: every choice reloads the newest posts.
    connect(m_filterSegment, &QTabBar::currentChanged, this, [this] { refreshData(); });

    m_refreshButton = new QPushButton(QStringLiteral("刷新"), m_headerView);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    connect(m_refreshButton, &QPushButton::clicked, this, &AFZadididViewController::refreshData);

    m_publishView = new AFZadididPublishView(this);
    m_publishView->setObjectName(QStringLiteral("publishView"));
    m_publishView->setDelegate(this);

    m_loadingIndicator = new platform::ui::ProgressIndicator(this);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    m_loadingIndicator->hide();

    m_tableView = new AFZadididTableView(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    QPalette table = m_tableView->viewport()->palette();
    table.setColor(QPalette::Window, kBackground);
    m_tableView->viewport()->setPalette(table);
    m_tableView->viewport()->setAutoFillBackground(true);
    m_tableView->setDataSource(this);
    // Siblings stack in order of creation, so the table made after the indicator would otherwise
    // cover it.
    m_loadingIndicator->raise();
    layoutSubviews();
}

// Places everything from the page's current size. At 1120 by 750 the table starts at 50 + 120 + 10
// = 180 and is 570 high, while the indicator is centred on the whole page, not on the table.
void AFZadididViewController::layoutSubviews()
{
    const int w = width();
    m_headerView->setGeometry(0, 0, w, kHeaderHeight);
    const QSize filter = m_filterSegment->sizeHint();
    m_filterSegment->setGeometry(kHeaderInset, (kHeaderHeight - filter.height()) / 2, filter.width(), filter.height());
    const QSize refresh = m_refreshButton->sizeHint();
    m_refreshButton->setGeometry(w - kHeaderInset - refresh.width(), (kHeaderHeight - refresh.height()) / 2, refresh.width(), refresh.height());
    m_publishView->setGeometry(0, kHeaderHeight, w, kComposerHeight);
    // The table always lies below the header and the composer, however small the page is.
    const int tableTop = kHeaderHeight + kComposerHeight + kTableGap;
    m_tableView->setGeometry(0, tableTop, w, std::max(0, height() - tableTop));
    const int side = platform::ui::ProgressIndicator::sideForControlSize(m_loadingIndicator->controlSize());
    m_loadingIndicator->setGeometry((w - side) / 2, (height() - side) / 2, side, side);
}

void AFZadididViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void AFZadididViewController::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), kBackground);
}

void AFZadididViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutSubviews();
    if (m_hasLoadedInitialData) {
        qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] 已加载过数据，跳过");
        return;
    }
    // Set when the load is scheduled, not when it succeeds, so hiding and showing the page during
    // the delay does not schedule a second one. After a failed first load, showing the page again
    // does not retry; the refresh button or a filter change does.
    m_hasLoadedInitialData = true;
    qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] 首次显示，开始加载数据");
    QPointer<AFZadididViewController> page(this);
    QTimer::singleShot(kInitialLoadDelayMs, this, [page] {
        if (page)
            page->loadInitialData();
    });
}

// ---- loading -------------------------------------------------------------------------------------

void AFZadididViewController::loadInitialData()
{
    // There is no ticket when a load is already under way, for example because the user pressed
    // refresh during the initial delay.
    const std::optional<AFZadididPagingState::Ticket> ticket = m_paging.beginFirstPage(false);
    if (!ticket) {
        qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] 正在加载中，跳过重复请求");
        return;
    }
    startFirstPage(*ticket);
}

void AFZadididViewController::refreshData()
{
    // A reply still in flight (first or further page) is dropped: the first page loads now.
    startFirstPage(*m_paging.refresh());
}

// Shared by the first load and every refresh. The posts on screen stay until an accepted reply
// replaces them, so a failed refresh leaves the old list in place.
void AFZadididViewController::startFirstPage(const AFZadididPagingState::Ticket &ticket)
{
    m_loadingIndicator->show();
    m_loadingIndicator->startAnimation();
    QPointer<AFZadididViewController> page(this);
    m_zadididAPI.fetchLegendsWithTid(QString(), 1, [page, ticket](const std::optional<AFZadididAPI::LegendList> &legends,
                                                                  const platform::OptionalError &error) {
        // Widgets may only be touched on the main thread. The page is checked inside this closure,
        // not before it, because it can be destroyed while the closure waits to run.
        platform::runOnMain([page, ticket, legends, error] {
            if (!page)
                return;
            // Checked before the indicator is stopped: a reply that a refresh has overtaken must
            // leave it spinning for the newer request.
            if (!page->m_paging.accept(ticket)) {
                qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] 丢弃已被刷新取代的结果");
                return;
            }
            page->m_loadingIndicator->stopAnimation();
            page->m_loadingIndicator->hide();
            if (error) {
                qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] ❌ 加载失败: %1").arg(error->localizedDescription);
                AFToastView::showError(QStringLiteral("加载失败，请重试"), page);
                return;
            }
            // A reply with neither an error nor a list counts as an empty page and clears the
            // table.
            const AFZadididAPI::LegendList received = legends.value_or(AFZadididAPI::LegendList());
            // The posts and the paging state are both updated before the reload, because
            // reloadData calls back into numberOfRows, which reads m_legends, and viewForRow,
            // which consults m_paging.
            page->m_legends = received;
            page->m_paging.firstPageArrived(idsOf(received));
            if (received.isEmpty())
                qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] ⚠️ 返回数据为空");
            else
                qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] ✅ 成功加载 %1 条数据").arg(received.size());
            page->m_tableView->reloadData();
            // reloadData keeps the scroll position as far as the new range allows, so a refresh
            // made further down has to be brought back to the first post.
            if (!page->m_legends.isEmpty())
                page->m_tableView->scrollRowToVisible(0);
        });
    });
}

// Fetches the page after the last one received. It is called while rows are being laid out,
// possibly many times in a row, so it returns quietly when m_paging gives no ticket.
void AFZadididViewController::loadMoreData()
{
    const std::optional<AFZadididPagingState::Ticket> ticket = m_paging.beginMorePage();
    if (!ticket)
        return;
    const QString cursor = m_paging.maxTid();
    qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] 上拉加载更多，tid=%1").arg(cursor);
    QPointer<AFZadididViewController> page(this);
    m_zadididAPI.fetchLegendsWithTid(cursor, 0, [page, ticket = *ticket](const std::optional<AFZadididAPI::LegendList> &legends,
                                                                         const platform::OptionalError &error) {
        platform::runOnMain([page, ticket, legends, error] {
            // A page requested before a refresh belongs to the old list, and appending it would
            // mix the two. Nothing else needs undoing, since this path does not show the
            // indicator.
            if (!page || !page->m_paging.accept(ticket))
                return;
            // A failure is treated as an empty page, so m_paging hears about every accepted reply;
            // the two cases differ only in the log line.
            const AFZadididAPI::LegendList received = error ? AFZadididAPI::LegendList() : legends.value_or(AFZadididAPI::LegendList());
            page->m_paging.morePageArrived(idsOf(received));
            if (received.isEmpty()) {
                if (error)
                    qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] ❌ 加载更多数据失败: %1").arg(error->localizedDescription);
                else
                    qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] 没有更多数据了");
                return;
            }
            // Appending leaves the existing row numbers and tops as they were, so the reload does
            // not shift what the user is reading.
            page->m_legends.append(received);
            page->m_tableView->reloadData();
            qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] ✅ 加载更多数据成功，当前共 %1 条").arg(page->m_legends.size());
        });
    });
}

void AFZadididViewController::publishNewLegend()
{
    // Only moves the focus to the composer. The request is sent from zadididPublishView, once the
    // composer reports its content.
    m_publishView->focusOnInput();
}

// ---- the table -----------------------------------------------------------------------------------

qint64 AFZadididViewController::numberOfRows(AFZadididTableView *)
{
    return m_legends.size();
}

double AFZadididViewController::heightOfRow(AFZadididTableView *table, qint64 row)
{
    // A null post still takes up a row of the fallback height, although viewForRow gives it no
    // cell. Row numbers therefore stay equal to indexes in m_legends.
    if (row < 0 || row >= m_legends.size() || !m_legends.at(row))
        return kFallbackRowHeight;
    return AFZadididSimpleCell::heightForLegend(*m_legends.at(row), table->rowWidth());
}

QWidget *AFZadididViewController::viewForRow(AFZadididTableView *table, qint64 row)
{
    if (row < 0 || row >= m_legends.size() || !m_legends.at(row)) {
        qCInfo(lcZadididVC).noquote() << QStringLiteral("[江湖VC] ⚠️ 行索引超出范围: row=%1, count=%2").arg(row).arg(m_legends.size());
        return nullptr;
    }
    // The cast holds because this method is the table's only source of views and it makes no other
    // type.
    auto *cell = static_cast<AFZadididSimpleCell *>(table->makeReusableView(AFZadididSimpleCell::identifier()));
    // Created without a parent; the table makes it a child of its viewport after this method
    // returns.
    if (!cell)
        cell = new AFZadididSimpleCell(QRect(0, 0, int(table->rowWidth()), int(heightOfRow(table, row))));
    // Done for pooled cells as well as new ones, since a pooled cell still carries its previous
    // post.
    cell->configureWithLegend(*m_legends.at(row));
    // Making a cell is what triggers paging; no scroll position is watched. Every row coming into
    // sight is checked, including those built by a reload.
    if (m_paging.shouldLoadMore(m_legends.size(), row))
        loadMoreData();
    return cell;
}

// ---- composer and post actions -------------------------------------------------------------------

void AFZadididViewController::zadididPublishView(AFZadididPublishView *, const QString &content, const QStringList &tags)
{
    QPointer<AFZadididViewController> page(this);
    m_zadididAPI.publishLegendWithContent(content, tags, [page](const AFZadididLegendPtr &legend, const platform::OptionalError &error) {
        platform::runOnMain([page, legend, error] {
            if (!page)
                return;
            // The composer is not cleared on failure, so the user can send the same text again.
            if (error) {
                AFToastView::showError(QStringLiteral("发布失败，请重试"), page);
                return;
            }
            AFToastView::showSuccess(QStringLiteral("发布成功"), page);
            if (legend) {
                // The new post becomes row 0 and every other row moves down by one, which is why
                // the whole table is reloaded. When the reply carries no post, the list stays as
                // it is and the composer is still cleared.
                page->m_legends.prepend(legend);
                page->m_tableView->reloadData();
            }
            page->m_publishView->clearContent();
        });
    });
}

void AFZadididViewController::legendCellDidClickLike(AFZadididLegendCell *, const AFZadididLegendPtr &legend)
{
    if (!legend)
        return;
    // The wanted state is fixed at the click and travels with the request, so the reply applies
    // what was asked for: an unliked post sends true. The record itself is not changed here before
    // the reply.
    const bool requested = !legend->isLiked();
    QPointer<AFZadididViewController> page(this);
    m_zadididAPI.toggleLikeLegend(legend->legendId(), requested, [page, legend, requested](bool success, const platform::OptionalError &) {
        platform::runOnMain([page, legend, requested, success] {
            // applyLike stands before the page check on purpose: the captured post is updated even
            // if the page is gone, and only the reload needs the page.
            if (AFZadididPostActions::applyLike(*legend, requested, success) && page)
                page->m_tableView->reloadData();
        });
    });
}

void AFZadididViewController::legendCellDidClickStar(AFZadididLegendCell *, const AFZadididLegendPtr &legend)
{
    if (!legend)
        return;
    // Follows the same course as a like: the target state is captured now, applied to the post on
    // reply, and the table is redrawn only if applyStar returns true.
    const bool requested = !legend->isStarred();
    QPointer<AFZadididViewController> page(this);
    m_zadididAPI.toggleStarLegend(legend->legendId(), requested, [page, legend, requested](bool success, const platform::OptionalError &) {
        platform::runOnMain([page, legend, requested, success] {
            if (AFZadididPostActions::applyStar(*legend, requested, success) && page)
                page->m_tableView->reloadData();
        });
    });
}

void AFZadididViewController::legendCellDidClickComment(AFZadididLegendCell *, const AFZadididLegendPtr &legend)
{
    qCInfo(lcZadididVC).noquote() << QStringLiteral("点击评论: %1").arg(legend ? legend->content() : QString());
}

void AFZadididViewController::legendCellDidClickShare(AFZadididLegendCell *, const AFZadididLegendPtr &legend)
{
    qCInfo(lcZadididVC).noquote() << QStringLiteral("分享传说: %1").arg(legend ? legend->content() : QString());
}

void AFZadididViewController::legendCellDidClickUser(AFZadididLegendCell *, const QString &user)
{
    qCInfo(lcZadididVC).noquote() << QStringLiteral("查看用户: %1").arg(user);
}
