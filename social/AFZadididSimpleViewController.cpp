// The community feed page (see AFZadididSimpleViewController.h).
#include "social/AFZadididSimpleViewController.h"

#include "app/AFDataCenter.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/progress_indicator.h"
#include "ui/AFToastView.h"

#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcZadididPage, "halvern.social.feed")

namespace {

const QString kFollowPath = QStringLiteral("/api/1.0/web/1.0/follow/follow_user");

constexpr int kInitialWidth = 720;
constexpr int kInitialHeight = 700;
constexpr int kLeftMinimum = 500;
constexpr int kRightMinimum = 200;
constexpr double kLeftShare = 0.7;
// Limits for dragging the divider: at least 600 for the left side, and 300 kept free on the right
// where the width allows it.
constexpr int kDividerMinimum = 600;
constexpr int kDividerRightRoom = 300;
constexpr int kTabBarHeight = 50;
constexpr int kTabLeading = 20;
// A tab of 120 plus a gap of 15, so the tabs start at x 20, 155, 290 and so on.
constexpr int kTabStride = 135;
constexpr int kTabWidth = 120;
constexpr int kTabHeight = 36;
constexpr int kPanelInset = 10;
constexpr int kScrollToTopDelayMs = 200;

// Keeps a pane's children placed: the left pane's tab bar, grid and indicator.
class ResizeWatcher : public QObject {
public:
    // The parent owns the watcher, so it lives as long as the page whose method it calls.
    ResizeWatcher(QObject *parent, std::function<void()> onResize) : QObject(parent), m_onResize(std::move(onResize)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_onResize();
        // The event is only observed, not consumed, so the pane still handles its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onResize;
};

} // namespace

// Builds the interface but requests nothing; the first load waits for showEvent(), when the
// splitter has its real width.
AFZadididSimpleViewController::AFZadididSimpleViewController(QWidget *parent) : QWidget(parent)
{
    resize(kInitialWidth, kInitialHeight);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor::fromRgbF(0.95f, 0.95f, 0.97f));
    setPalette(background);

    // Who is signed in, for the log: the name and whether a login cookie exists, never its value.
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    qCInfo(lcZadididPage).noquote() << QStringLiteral("[江湖Simple] 当前用户: %1 (%2), cookie: %3")
                                           .arg(user ? user->userName() : QStringLiteral("未登录"),
                                                user ? user->userIDString() : QString(),
                                                user && !user->cookie().isEmpty() ? QStringLiteral("有") : QStringLiteral("无"));
    setupUI();
}

AFZadididSimpleViewController::~AFZadididSimpleViewController()
{
    // The grid is a child widget, and QWidget deletes children only after this class's own members
    // are gone. Cutting the link here keeps the grid from asking a half-destroyed page for items.
    m_collectionView->setDataSource(nullptr);
}

void AFZadididSimpleViewController::setupUI()
{
    m_splitView = new QSplitter(Qt::Horizontal, this);
    m_splitView->setObjectName(QStringLiteral("splitView"));
    m_splitView->setHandleWidth(1);
    m_splitView->setChildrenCollapsible(false);

    m_leftContainerView = new QWidget;
    m_leftContainerView->setMinimumWidth(kLeftMinimum);
    auto *rightPane = new QWidget;
    rightPane->setMinimumWidth(kRightMinimum);
    m_splitView->addWidget(m_leftContainerView);
    m_splitView->addWidget(rightPane);
    m_splitView->setGeometry(rect()); // kept to the page's size by resizeEvent, however narrow
    // Corrects a drag that went past the limits. With a width of 1000 and a position of 850 the
    // allowed position is 700, and the right side gets 1000 - 700 - 1 = 299, the 1 being the
    // handle.
    connect(m_splitView, &QSplitter::splitterMoved, this, [this](int position) {
        const int allowed = constrainedDividerPosition(position, m_splitView->width());
        if (allowed != position)
            m_splitView->setSizes({allowed, m_splitView->width() - allowed - m_splitView->handleWidth()});
    });

    // Left: the tab bar over the grid, the indicator in the middle.
    setupTabBar(m_leftContainerView);
    m_collectionView = new AFZadididGridView(m_leftContainerView);
    m_collectionView->setObjectName(QStringLiteral("collectionView"));
    m_collectionView->viewport()->setAutoFillBackground(true);
    QPalette grid = m_collectionView->viewport()->palette();
    grid.setColor(QPalette::Window, platform::ui::colorWithWhite(0.95));
    grid.setColor(QPalette::Base, platform::ui::colorWithWhite(0.95));
    m_collectionView->viewport()->setPalette(grid);
    m_collectionView->setDataSource(this);
    m_loadingIndicator = new platform::ui::ProgressIndicator(m_leftContainerView);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    // Installed after the tab bar, grid and indicator exist, because layoutLeftPane() uses all
    // three without testing for null.
    m_leftContainerView->installEventFilter(new ResizeWatcher(this, [this] { layoutLeftPane(); }));

    // Right: the panel, 10 inside the pane.
    m_recommendView = new AFRecommendFollowView(rightPane);
    m_recommendView->setObjectName(QStringLiteral("recommendView"));
    m_recommendView->setDelegate(this);
    auto *rightLayout = new QVBoxLayout(rightPane);
    rightLayout->setContentsMargins(kPanelInset, kPanelInset, kPanelInset, kPanelInset);
    rightLayout->addWidget(m_recommendView);
}

void AFZadididSimpleViewController::setupTabBar(QWidget *leftPane)
{
    m_tabBarView = new QWidget(leftPane);
    m_tabBarView->setAutoFillBackground(true);
    QPalette white = m_tabBarView->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_tabBarView->setPalette(white);
    const QList<AFZadididFeedState::Tab> &tabs = AFZadididFeedState::tabs();
    for (qint64 i = 0; i < tabs.size(); ++i) {
        auto *button = new QPushButton(tabs.at(i).title, m_tabBarView);
        button->setObjectName(QStringLiteral("tabButton%1").arg(i));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setGeometry(kTabLeading + kTabStride * int(i), (kTabBarHeight - kTabHeight) / 2, kTabWidth, kTabHeight);
        // The position in AFZadididFeedState::tabs() is the tab's identity throughout: it names
        // the button, arrives in tabButtonClicked() and is compared with the selected index when
        // styling. Buttons must therefore be added in that order.
        connect(button, &QPushButton::clicked, this, [this, i] { tabButtonClicked(i); });
        m_tabButtons << button;
    }
    auto *separator = new QWidget(m_tabBarView);
    // layoutLeftPane() finds the line by this name, as no member points to it; renaming it here
    // alone would leave it without a place.
    separator->setObjectName(QStringLiteral("tabSeparator"));
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, platform::ui::separatorColor());
    separator->setPalette(line);
    // Needs the filled button list, so it follows the loop.
    styleTabButtons();
}

void AFZadididSimpleViewController::styleTabButtons()
{
    for (qint64 i = 0; i < m_tabButtons.size(); ++i) {
        // The selection is read from m_state and not kept in the buttons, so this has to run again
        // after each change of tab.
        const bool selected = i == m_state.selectedTabIndex();
        QPushButton *button = m_tabButtons.at(i);
        button->setFont(selected ? platform::ui::boldSystemFont(14) : platform::ui::systemFont(14));
        const QColor tint = selected ? platform::ui::controlAccentColor() : platform::ui::secondaryLabelColor();
        // tint.name() yields "#rrggbb" without alpha, so a partly transparent system colour is
        // drawn opaque here.
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }"
                                             "QPushButton:pressed { background: rgba(0, 0, 0, 0.05); border-radius: 8px; }")
                                  .arg(tint.name()));
    }
}

void AFZadididSimpleViewController::layoutLeftPane()
{
    const QSize size = m_leftContainerView->size();
    m_tabBarView->setGeometry(0, 0, size.width(), kTabBarHeight);
    if (auto *separator = m_tabBarView->findChild<QWidget *>(QStringLiteral("tabSeparator")))
        separator->setGeometry(0, kTabBarHeight - 1, size.width(), 1);
    m_collectionView->setGeometry(0, kTabBarHeight, size.width(), std::max(0, size.height() - kTabBarHeight));
    // An indicator without a valid size hint gets 32 × 32. It is centred in the whole pane, tab
    // bar included: in a pane of 500 × 700 it sits at 234, 334, while the grid takes y 50 to 700.
    const QSize indicator = m_loadingIndicator->sizeHint().isValid() ? m_loadingIndicator->sizeHint() : QSize(32, 32);
    m_loadingIndicator->setGeometry((size.width() - indicator.width()) / 2, (size.height() - indicator.height()) / 2,
                                    indicator.width(), indicator.height());
    // Keeps the indicator above the grid, which covers the same spot.
    m_loadingIndicator->raise();
}

int AFZadididSimpleViewController::constrainedDividerPosition(int position, int width)
{
    // std::clamp requires that the upper limit is not below the lower one, which the max ensures.
    // A width of 1000 allows 600 to 700; at 800 the raw limit would be 500, so both limits become
    // 600 and the divider has one allowed position.
    const int maximum = std::max(kDividerMinimum, width - kDividerRightRoom);
    return std::clamp(position, kDividerMinimum, maximum);
}

void AFZadididSimpleViewController::placeDivider()
{
    const int width = m_splitView->width();
    // Gives the left side 70 percent, rounded down: 700 of 1000, with 299 for the right after the
    // handle. It runs on each resize and show, so a position the user dragged to lasts until then.
    // The drag limits are not applied here, only the panes' minimum widths.
    const int left = int(std::floor(width * kLeftShare));
    m_splitView->setSizes({left, std::max(0, width - left - m_splitView->handleWidth())});
}

void AFZadididSimpleViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A splitter this narrow has not been laid out yet in any useful way. Returning before the
    // flag is set leaves the first load to a later show.
    if (m_splitView->width() <= 100)
        return;
    placeDivider();
    // Only the first usable show loads; showing the page again keeps the posts it has.
    if (!m_hasLoadedData) {
        m_hasLoadedData = true;
        loadDataForCurrentTab();
    }
}

void AFZadididSimpleViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The splitter is not in a layout, so its size has to follow the page here, before
    // placeDivider() reads its width.
    m_splitView->setGeometry(rect());
    placeDivider();
}

// ---- loading -------------------------------------------------------------------------------------

void AFZadididSimpleViewController::loadDataForCurrentTab()
{
    // The ticket ties the coming reply to this load, so that acceptReply() can tell whether it is
    // still wanted after a change of tab.
    const std::optional<AFZadididFeedState::Ticket> ticket = m_state.beginLoad();
    if (!ticket)
        return; // this tab's load is already on its way
    m_loadingIndicator->show();
    m_loadingIndicator->startAnimation();
    // The reply may arrive after the page was closed. A QPointer turns null then, and it is tested
    // again after each hop to the main thread.
    QPointer<AFZadididSimpleViewController> page(this);
    m_zadididAPI.fetchLegendsWithPage(1, m_state.selectedType(),
                                      [page, ticket = *ticket](const std::optional<AFZadididAPI::LegendList> &legends,
                                                               const platform::OptionalError &error) {
        platform::runOnMain([page, ticket, legends, error] {
            if (!page)
                return;
            // Each reply is reported to the state first, even one for a tab the user has left. The
            // indicator stops only when the state says that nothing is loading, so a late reply
            // does not hide it while another load is running.
            const bool wanted = page->m_state.acceptReply(ticket);
            if (!page->m_state.isLoading()) {
                page->m_loadingIndicator->stopAnimation();
                page->m_loadingIndicator->hide();
            }
            // Tested before the error, so a failed load of a tab already left shows no message.
            if (!wanted) {
                qCInfo(lcZadididPage).noquote() << QStringLiteral("[江湖Simple] 丢弃已切走标签的结果");
                return;
            }
            // On failure the posts shown so far stay in place.
            if (error) {
                AFToastView::showError(QStringLiteral("加载失败，请重试"), page);
                return;
            }
            // A reply without an error and without a list counts as an empty feed, which clears
            // the grid.
            const AFZadididAPI::LegendList received = legends.value_or(AFZadididAPI::LegendList());
            // Queues the update as a step of its own; the page could go away in between, hence the
            // second test.
            platform::runOnMain([page, received] {
                if (!page)
                    return;
                page->m_isUpdatingData = true;
                page->resetCollectionViewWithNewData(received);
            });
        });
    });
}

void AFZadididSimpleViewController::resetCollectionViewWithNewData(const AFZadididAPI::LegendList &legends)
{
    m_legends = legends;
    // Must be cleared before reloadData(): while it is set, numberOfItems() answers 0 and the grid
    // would be told that there are no posts.
    m_isUpdatingData = false;
    if (m_collectionView->dataSource() != this)
        m_collectionView->setDataSource(this);
    m_collectionView->reloadData();
    if (m_legends.isEmpty())
        return;
    QPointer<AFZadididSimpleViewController> page(this);
    // Waits until the grid has had time to place the new items. The list is tested again because
    // another reply may have emptied it during the 200 ms, and with the page as context the timer
    // does not fire once the page is destroyed.
    QTimer::singleShot(kScrollToTopDelayMs, this, [page] {
        if (page && !page->m_legends.isEmpty())
            page->m_collectionView->scrollToTop();
    });
}

void AFZadididSimpleViewController::performSafeReloadData()
{
    // The copy keeps the argument apart from m_legends, which the called method assigns to.
    const AFZadididAPI::LegendList copy = m_legends;
    resetCollectionViewWithNewData(copy);
}

void AFZadididSimpleViewController::tabButtonClicked(qint64 index)
{
    // When the state turns the index down, neither the styling nor the posts change. Otherwise the
    // old tab's posts stay visible until the new reply replaces them.
    if (!m_state.selectTab(index))
        return;
    qCInfo(lcZadididPage).noquote() << QStringLiteral("[江湖Simple] 切换到标签: %1").arg(AFZadididFeedState::tabs().at(index).title);
    styleTabButtons();
    loadDataForCurrentTab();
}

// ---- the grid ------------------------------------------------------------------------------------

qint64 AFZadididSimpleViewController::numberOfItems()
{
    return m_isUpdatingData ? 0 : m_legends.size();
}

QSizeF AFZadididSimpleViewController::sizeForItem(qint64 index)
{
    // Covers an update in progress, an index out of range and a null post, the same cases in which
    // configureItem() hides the item.
    if (m_isUpdatingData || index < 0 || index >= m_legends.size() || !m_legends.at(index))
        return {kFallbackItemWidth, kFallbackItemHeight};
    // The height depends on how the text wraps, so it has to be measured at the same width that is
    // returned.
    const double width = m_collectionView->itemWidth();
    return {width, AFZadididLegendCardCell::heightForLegend(*m_legends.at(index), width)};
}

void AFZadididSimpleViewController::configureItem(AFZadididCollectionViewItem *item, qint64 index)
{
    if (m_isUpdatingData || index < 0 || index >= m_legends.size() || !m_legends.at(index)) {
        item->view()->hide();
        return;
    }
    // An item can be used again after it was hidden for a missing post, so it has to be shown
    // explicitly.
    item->view()->show();
    item->setLegendModel(m_legends.at(index));
    item->cardCell()->setDelegate(this);
}

// ---- card clicks ---------------------------------------------------------------------------------

void AFZadididSimpleViewController::legendCardCellDidClickLike(AFZadididLegendCardCell *, const AFZadididLegendPtr &legend)
{
    if (!legend)
        return;
    // The wanted state is fixed at the click, but the post changes only when the answer arrives.
    const bool newState = !legend->isLiked();
    QPointer<AFZadididSimpleViewController> page(this);
    m_zadididAPI.toggleLikeLegend(legend->legendId(), newState, [page, legend, newState](bool success, const platform::OptionalError &) {
        platform::runOnMain([page, legend, newState, success] {
            // Runs before the page is tested: the post record is updated even when the page has
            // gone, and only the display steps need the page.
            const AFZadididFeedState::LikeOutcome outcome = AFZadididFeedState::applyLikeAnswer(*legend, newState, success);
            if (!page)
                return;
            if (!outcome.changed) {
                AFToastView::showError(outcome.toast, page);
                return;
            }
            // A reload or a change of tab may have replaced the list since the click, so the
            // position is looked up now. A result of -1 means the post is no longer shown, and
            // just the message appears.
            const qsizetype index = page->m_legends.indexOf(legend);
            if (index >= 0)
                page->m_collectionView->reloadItem(index);
            AFToastView::showSuccess(outcome.toast, page);
        });
    });
}

void AFZadididSimpleViewController::legendCardCellDidClickComment(AFZadididLegendCardCell *, const AFZadididLegendPtr &)
{
    AFToastView::showInfo(QStringLiteral("评论功能开发中"), this);
}

void AFZadididSimpleViewController::legendCardCellDidClickShare(AFZadididLegendCardCell *, const AFZadididLegendPtr &)
{
    AFToastView::showInfo(QStringLiteral("分享功能开发中"), this);
}

void AFZadididSimpleViewController::legendCardCellDidClickAvatar(AFZadididLegendCardCell *, const AFZadididLegendPtr &legend)
{
    AFToastView::showInfo(QStringLiteral("用户: %1").arg(legend ? legend->userName() : QString()), this);
}

void AFZadididSimpleViewController::legendCardCellDidClickImage(AFZadididLegendCardCell *, const QImage &, qint64)
{
    AFToastView::showInfo(QStringLiteral("图片查看功能开发中"), this);
}

// ---- recommended follows -------------------------------------------------------------------------

void AFZadididSimpleViewController::recommendFollowViewDidSelectUser(AFRecommendFollowView *, const AFRecommendUserPtr &user)
{
    // Selecting a user is only logged; the follow request belongs to the next method.
    qCInfo(lcZadididPage).noquote() << QStringLiteral("[江湖] 选择了推荐用户: %1").arg(user ? user->userName() : QString());
}

void AFZadididSimpleViewController::recommendFollowViewDidFollowUser(AFRecommendFollowView *, const AFRecommendUserPtr &user)
{
    if (!user)
        return;
    qCInfo(lcZadididPage).noquote() << QStringLiteral("[江湖] 关注了推荐用户: %1").arg(user->userName());
    // Compact JSON with a single field, for example {"user_id":"42"} for a user whose id is "42".
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("user_id"), user->userId()}}).toJson(QJsonDocument::Compact);
    QPointer<AFZadididSimpleViewController> page(this);
    const QString userId = user->userId();
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::Community, kFollowPath), QStringLiteral("POST"),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}, body,
        [page, userId](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // A reply that says the follow was refused is a failure too, not a success.
            const QJsonObject reply = QJsonDocument::fromJson(data.value_or(QByteArray())).object();
            // Missing or unreadable data parses to an empty object, which has no "state" and so
            // does not count as refused; in that case the network error alone decides. A "state"
            // that AFReplyValue reads as false makes the follow fail.
            const bool refused = reply.contains(QLatin1String("state"))
                                 && !AFReplyValue::boolValue(reply.value(QLatin1String("state")),
                                                             AFReplyValue::BoolRule::AfterSignAndZeros);
            // The reply is evaluated before the hop, so just the id and the outcome travel to the
            // main thread, where the page may be used.
            platform::runOnMain([page, userId, failed = error.has_value() || refused] {
                if (!page)
                    return;
                if (failed) {
                    AFToastView::showError(QStringLiteral("关注失败"), page);
                    return;
                }
                AFToastView::showSuccess(QStringLiteral("关注成功"), page);
                // Decided with the posts shown when the answer arrives, not those at the time of
                // the click.
                if (AFZadididFeedState::followRefreshesPanel(page->m_legends, userId))
                    page->m_recommendView->refreshRecommendations();
            });
        });
}
