/*
 * Shows one grid whose content is switched by a row of tabs, with a stored list per tab and one
 * request at a time for the whole page. A tab with stored entries is shown from memory; an empty
 * one goes through the login check in loadDataForCurrentTab to loadTab, and handleReply stores the
 * answer under the tab that asked. The grid reads m_currentDataArray, a copy that
 * updateCurrentDataArray refreshes. An empty tab chosen while a request is running is remembered
 * in m_owedTab and looked at again when the answer arrives.
 */
#include "media/windows/AFMyWatchViewRevised.h"

#include "app/AFDataCenter.h"
#include "media/windows/AFListenGridView.h"
#include "media/windows/AFMediaTabBar.h"
#include "media/windows/AFWatchFileOpener.h"
#include "media/windows/AFWatchVideoCardView.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/timer.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>

namespace {
Q_LOGGING_CATEGORY(lcWatchPage, "halvern.media.watch.page")

constexpr int kTabBarHeight = 50;
constexpr int kWatchIndicatorWidth = 60;
constexpr int kWatchIndicatorHeight = 2;
constexpr int kWatchIndicatorBottomGap = 5;
constexpr int kWatchTabLeading = 20;
constexpr int kWatchTabGap = 30;
constexpr double kInitialLoadDelay = 0.5;

} // namespace

AFMyWatchViewRevised *AFMyWatchViewRevised::revisedWatchView(QWidget *parent)
{
    return new AFMyWatchViewRevised(parent);
}

AFMyWatchViewRevised::AFMyWatchViewRevised(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("myWatchViewRevised"));
    platform::ui::Layer::of(this)->setBackgroundColor(platform::ui::controlBackgroundColor());
    setupTabBar();
    setupCollectionView();
    setupLoadingAndEmptyViews();
}

AFMyWatchViewRevised::~AFMyWatchViewRevised()
{
    // Stops a first load that is still waiting; the callback's QPointer covers the same case from
    // the other side.
    if (m_initialLoadTimer)
        m_initialLoadTimer->invalidate();
}

void AFMyWatchViewRevised::setTimerSource(platform::ui::TimerSource *source)
{
    // Read when loadInitialData schedules its timer, so it has to be set before that call. Null
    // selects the main run loop.
    m_timerSource = source;
}

// ---- interface ----------------------------------------------------------------------------------

void AFMyWatchViewRevised::setupTabBar()
{
    m_tabBarView = new QWidget(this);
    m_tabBarView->setObjectName(QStringLiteral("watchTabBar"));
    platform::ui::Layer::of(m_tabBarView)->setBackgroundColor(platform::ui::controlBackgroundColor());
    QStringList titles;
    for (qint64 i = 0; i < AFWatchTabs::kTabCount; ++i)
        titles << AFWatchTabs::tab(i).title;
    m_tabButtons = AFMediaTabBar::makeButtons(m_tabBarView, titles, QStringLiteral("watchTab"), platform::ui::systemFont(14, QFont::Medium),
                                              [this](qint64 index) { tabButtonClicked(index); });
    AFMediaTabBar::tint(m_tabButtons, m_currentTab);
    m_tabIndicator = AFMediaTabBar::makeIndicator(m_tabBarView, QStringLiteral("watchTabIndicator"), QSize(kWatchIndicatorWidth, kWatchIndicatorHeight));
}

void AFMyWatchViewRevised::setupCollectionView()
{
    m_collectionView = new AFListenGridView(QSize(200, 200), 16, 16, 20, this);
    m_collectionView->setObjectName(QStringLiteral("watchGrid"));
    m_collectionView->setCardFactory([this](QWidget *parent) -> QWidget * {
        auto *card = new AFWatchVideoCardView(parent);
        // The handler passes on the entry itself, not an index, so a click does not depend on what
        // m_currentDataArray holds by then.
        card->setClickHandler([self = QPointer<AFMyWatchViewRevised>(this)](const QVariantMap &entry) {
            if (self)
                self->handleVideoCardClick(entry);
        });
        return card;
    });
    m_collectionView->setCardConfigurer([this](QWidget *card, qint64 index) {
        // The grid's count can lag behind the array, because reloadData is queued. If the grid
        // still counts 30 and the new tab has 12 entries, index 20 is skipped here instead of
        // being read past the end.
        if (index < m_currentDataArray.size())
            static_cast<AFWatchVideoCardView *>(card)->setVideoData(m_currentDataArray.at(index).toMap());
    });
}

void AFMyWatchViewRevised::setupLoadingAndEmptyViews()
{
    m_loadingIndicator = new platform::ui::ProgressIndicator(this);
    m_loadingIndicator->setObjectName(QStringLiteral("watchLoadingIndicator"));
    m_loadingIndicator->setDisplayedWhenStopped(false);
    m_loadingIndicator->hide();

    m_emptyLabel = new QLabel(QStringLiteral("暂无数据"), this);
    m_emptyLabel->setObjectName(QStringLiteral("watchEmptyLabel"));
    m_emptyLabel->setFont(platform::ui::systemFont(16));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = m_emptyLabel->palette();
    palette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
    m_emptyLabel->setPalette(palette);
    m_emptyLabel->hide();
}

void AFMyWatchViewRevised::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_tabBarView->setGeometry(0, 0, width(), kTabBarHeight);
    layoutTabBar();
    // Stays at 0 while the page is lower than the tab bar, so the grid gets no negative height.
    const int gridHeight = std::max(0, height() - kTabBarHeight);
    m_collectionView->setGeometry(0, kTabBarHeight, width(), gridHeight);
    // The middle of the grid, not of the page: at a height of 650 it is 50 + 600 / 2 = 350.
    const int middle = kTabBarHeight + gridHeight / 2;
    m_emptyLabel->adjustSize();
    m_emptyLabel->move((width() - m_emptyLabel->width()) / 2, middle - m_emptyLabel->height() / 2);
    const QSize spinner = m_loadingIndicator->sizeHint();
    m_loadingIndicator->setGeometry((width() - spinner.width()) / 2, middle - spinner.height() / 2, spinner.width(), spinner.height());
}

void AFMyWatchViewRevised::layoutTabBar()
{
    AFMediaTabBar::layout(m_tabButtons, kWatchTabLeading, kWatchTabGap, kTabBarHeight);
    // value() yields a null button for an index outside the list, where at() would be out of
    // range.
    AFMediaTabBar::placeIndicator(m_tabIndicator, m_tabButtons.value(m_currentTab), kTabBarHeight, kWatchIndicatorBottomGap, false);
}

// ---- tabs and loading ---------------------------------------------------------------------------

QVariantList &AFMyWatchViewRevised::listForTab(qint64 index)
{
    // A number that is no tab falls back to the first list, as in getDataArrayForTab, so reading
    // and writing agree on the place.
    return m_lists[size_t(AFWatchTabs::isTab(index) ? index : 0)];
}

const QVariantList &AFMyWatchViewRevised::getDataArrayForTab(qint64 index) const
{
    return m_lists[size_t(AFWatchTabs::isTab(index) ? index : 0)];
}

void AFMyWatchViewRevised::tabButtonClicked(qint64 tag)
{
    qCInfo(lcWatchPage).noquote() << QStringLiteral("[AFMyWatchViewRevised] 点击标签: %1").arg(tag);
    switchToTab(tag);
}

void AFMyWatchViewRevised::switchToTab(qint64 index)
{
    // Clicking the tab already shown does nothing; it is not a way to refresh.
    if (index == m_currentTab || !AFWatchTabs::isTab(index))
        return;
    qCInfo(lcWatchPage).noquote() << QStringLiteral("[AFMyWatchViewRevised] 切换到标签 %1").arg(index);
    m_currentTab = index;
    AFMediaTabBar::tint(m_tabButtons, m_currentTab);
    AFMediaTabBar::placeIndicator(m_tabIndicator, m_tabButtons.value(m_currentTab), kTabBarHeight, kWatchIndicatorBottomGap, true);
    // Emptiness is the sole sign of "not loaded", so a tab whose answer held no entries is
    // requested again each time it is chosen.
    if (!getDataArrayForTab(index).isEmpty()) {
        updateCurrentDataArray();
        return;
    }
    // Shown before the load is tried, because loadTab may just note the tab as owed and return;
    // the spinner then stays until the running request is answered. If the login check fails,
    // loadDataForCurrentTab hides it again.
    showLoading(true);
    loadDataForCurrentTab();
}

void AFMyWatchViewRevised::loadInitialData()
{
    qCInfo(lcWatchPage).noquote() << QStringLiteral("[AFMyWatchViewRevised] 加载初始数据");
    if (!getDataArrayForTab(m_currentTab).isEmpty()) {
        updateCurrentDataArray();
        return;
    }
    // A repeated call replaces the waiting timer, so several calls in a row end in one delayed
    // load.
    if (m_initialLoadTimer)
        m_initialLoadTimer->invalidate();
    platform::ui::TimerSource &source = m_timerSource ? *m_timerSource : platform::ui::TimerSource::mainRunLoop();
    // The tab is read when the timer fires, not now: a tab chosen during the delay is the one that
    // gets loaded.
    m_initialLoadTimer = source.scheduleOnce(kInitialLoadDelay, [self = QPointer<AFMyWatchViewRevised>(this)] {
        if (self)
            self->loadDataForCurrentTab();
    });
}

void AFMyWatchViewRevised::refreshAllData()
{
    qCInfo(lcWatchPage).noquote() << QStringLiteral("[AFMyWatchViewRevised] 刷新所有数据");
    // Empties the stored lists but not m_currentDataArray, so the cards on screen keep their
    // entries. The other tabs are requested again when they are next chosen.
    for (QVariantList &list : m_lists)
        list.clear();
    loadDataForCurrentTab();
}

bool AFMyWatchViewRevised::checkUserLoginStatus() const
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    // Both the user ID and the cookie have to be non-empty; a known user without a cookie counts
    // as logged out.
    return user && !user->userIDString().isEmpty() && !user->cookie().isEmpty();
}

void AFMyWatchViewRevised::loadDataForCurrentTab()
{
    if (!checkUserLoginStatus()) {
        qCInfo(lcWatchPage).noquote() << QStringLiteral("[AFMyWatchViewRevised] 用户未登录或Cookie无效，无法加载数据");
        // Nothing is sent, so no reply would come to hide the spinner that switchToTab has shown.
        showLoading(false);
        return;
    }
    if (AFWatchTabs::isTab(m_currentTab))
        loadTab(m_currentTab);
}

void AFMyWatchViewRevised::loadTab(qint64 tab)
{
    // The busy flag covers the whole page, and one owed tab is kept, the latest. With tab 0 in
    // flight, choosing the empty tabs 1 and then 2 leaves 2 owed, and 1 is requested when it is
    // chosen again.
    if (m_isLoading) {
        if (tab == 3)
            qCInfo(lcWatchPage).noquote() << QStringLiteral("⚠️ [AFMyWatchViewRevised] 正在加载中，跳过请求");
        // Loaded once the request in flight has been answered, if the tab is still shown then.
        m_owedTab = tab;
        return;
    }
    // Set before sending, so that the reset in handleReply comes last even if the answer were
    // delivered during the send.
    m_isLoading = true;
    showLoading(true);
    const QString address = AFWatchTabs::addressForTab(tab);
    if (tab == 3) {
        // Whether a cookie is present, never its value.
        const auto cookie = AFNetworkManager::sharedManager()->currentCookie();
        qCInfo(lcWatchPage).noquote() << QStringLiteral("[AFMyWatchViewRevised] 还未看过请求URL: %1").arg(address);
        qCInfo(lcWatchPage).noquote() << QStringLiteral("[AFMyWatchViewRevised] 网络管理器: AFNetworkManager, 当前Cookie: %1")
                                             .arg(cookie && !cookie->isEmpty() ? QStringLiteral("有") : QStringLiteral("无"));
    } else if (tab == AFWatchTabs::kCollectionTab) {
        qCInfo(lcWatchPage).noquote() << QStringLiteral("[AFMyWatchViewRevised] 自建合集请求URL: %1").arg(address);
    }
    QPointer<AFMyWatchViewRevised> self(this);
    AFNetworkManager::sharedManager()->sendRequest(address, QStringLiteral("GET"), {}, std::nullopt,
                                                   [self, tab](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       if (self)
                                                           self->handleReply(tab, data, error);
                                                   });
}

void AFMyWatchViewRevised::handleReply(qint64 tab, const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    // Has to come first: the owed load at the end goes through loadTab, which would merely note
    // the tab as owed again while the flag is set.
    m_isLoading = false;
    showLoading(false);
    // With an error the body is ignored, even if one was delivered.
    const AFWatchListReply reply = AFWatchReplies::read(tab, error ? std::nullopt : data);
    switch (reply.outcome) {
    case AFWatchListReply::Outcome::Failed:
        if (tab == 3 || tab == AFWatchTabs::kCollectionTab)
            qCInfo(lcWatchPage).noquote() << QStringLiteral("❌ [AFMyWatchViewRevised] 标签 %1 加载失败: %2")
                                                 .arg(tab)
                                                 .arg(error ? error->localizedDescription : QStringLiteral("响应无效"));
        showEmptyState(true);
        break;
    case AFWatchListReply::Outcome::Empty:
        qCInfo(lcWatchPage).noquote() << QStringLiteral("⚠️ [AFMyWatchViewRevised] 自建合集数据为空或格式错误");
        showEmptyState(true);
        break;
    case AFWatchListReply::Outcome::List:
        // Stored under the tab that asked. If another tab is shown by now, updateCurrentDataArray
        // still copies the shown tab's list, and this one waits for its turn.
        listForTab(tab) = reply.entries;
        qCInfo(lcWatchPage).noquote() << QStringLiteral("[AFMyWatchViewRevised] 标签 %1 加载了 %2 条数据").arg(tab).arg(reply.entries.size());
        updateCurrentDataArray();
        break;
    }
    // Taken and cleared in one step, so a load started below can record a new owed tab of its own.
    const std::optional<qint64> owed = std::exchange(m_owedTab, std::nullopt);
    // The owed tab is dropped if the user has moved on, or if this very answer filled it, as when
    // the user left tab 0 and came back while it was loading.
    if (owed && *owed == m_currentTab && getDataArrayForTab(m_currentTab).isEmpty())
        loadDataForCurrentTab();
}

void AFMyWatchViewRevised::updateCurrentDataArray()
{
    if (!AFWatchTabs::isTab(m_currentTab))
        return;
    // The grid counts its own copy: emptying a tab's list later does not pull entries from under it.
    m_currentDataArray = getDataArrayForTab(m_currentTab);
    // Queued, so the grid is not rebuilt inside the click or reply handler that led here, and the
    // call is dropped if the page is destroyed first. The lambda reads the array when it runs:
    // after two quick updates both runs show the latest list. It also sees m_isLoading as set by
    // an owed load that handleReply starts after this call, which keeps the empty label hidden.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_collectionView->reloadData(m_currentDataArray.size());
            // While the shown tab is being loaded its empty label waits for the answer.
            showEmptyState(m_currentDataArray.isEmpty() && !m_isLoading);
        },
        Qt::QueuedConnection);
}

void AFMyWatchViewRevised::handleVideoCardClick(const QVariantMap &entry)
{
    qCInfo(lcWatchPage).noquote() << QStringLiteral("[AFMyWatchViewRevised] 点击视频: %1").arg(AFWatchCardRules::titleText(entry));
    const AFFileNodePtr video = AFWatchCardRules::videoNode(entry);
    // Without a node there is nothing to play, so the entry goes to the delegate as a collection
    // and the opener is not called.
    if (!video) {
        if (auto d = m_delegate.lock())
            d->myWatchViewRevisedDidSelectCollection(this, entry);
        return;
    }
    // The delegate hears of the video before it is opened, the reverse of the order in
    // AFMyWatchView::selectItem. The video opens even if the delegate is gone.
    if (auto d = m_delegate.lock())
        d->myWatchViewRevisedDidSelectVideo(this, entry);
    AFWatchFileOpener::openFile(video);
}

void AFMyWatchViewRevised::showLoading(bool shown)
{
    AFMediaTabBar::showSpinner(m_loadingIndicator, shown);
}

void AFMyWatchViewRevised::showEmptyState(bool shown)
{
    m_emptyLabel->setVisible(shown);
    // The label and the grid are siblings that overlap, so the label is brought to the front to
    // stay readable.
    if (shown)
        m_emptyLabel->raise();
}
