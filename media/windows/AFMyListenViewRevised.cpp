/*
 * Draws a tabbed page of audio cards and fills it over the network, one list per tab. A tab press,
 * 刷新 and construction all lead to loadDataForCurrentTab, which either sends a request or leaves
 * the load owed. The reply comes back through handleReply, which has handleDataResponse store a
 * good list in the cache of the tab that was asked for. updateCurrentDataArray then copies the
 * current tab's cache into m_audioDataArray, which the grid's callbacks read by index. The guard,
 * the owed timer and m_currentTask together keep requests from overlapping.
 */
#include "media/windows/AFMyListenViewRevised.h"

#include "app/AFDataCenter.h"
#include "media/windows/AFListenAudioCardView.h"
#include "media/windows/AFListenGridView.h"
#include "media/windows/AFMediaTabBar.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "platform/url_session.h"

#include <QDateTime>
#include <QEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcListenPage, "halvern.media.listen.page")

constexpr int kHeaderHeight = 60;
constexpr int kIndicatorWidth = 60;
constexpr int kIndicatorHeight = 2;
constexpr int kIndicatorBottomGap = 5;
constexpr int kTabLeading = 20;
constexpr int kTabGap = 30;

// Seconds with the milliseconds kept as a fraction, so 1500 ms gives 1.5. The guard's waits are in
// the same unit and are multiplied by 1000 for the timer.
double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

AFMyListenViewRevised *AFMyListenViewRevised::revisedListenView(QWidget *parent)
{
    return new AFMyListenViewRevised(parent);
}

// The widgets must exist before the first load, because loading shows and hides them without
// testing the pointers. The delegate plays no part in loading, so setting it after construction
// misses nothing from this load.
AFMyListenViewRevised::AFMyListenViewRevised(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("myListenViewRevised"));
    buildView();
    loadInitialData();
}

// Stops a request still on its way. A reply delivered once the page is gone is dropped by the
// QPointer test in the request's callback.
AFMyListenViewRevised::~AFMyListenViewRevised()
{
    if (m_currentTask)
        m_currentTask->cancel();
}

// Creates the child widgets once; their places are set later by resizeEvent and layoutHeader. Each
// is parented to the page or its header, so Qt deletes them with the page.
void AFMyListenViewRevised::buildView()
{
    platform::ui::Layer::of(this)->setBackgroundColor(platform::ui::controlBackgroundColor());

    m_headerView = new QWidget(this);
    m_headerView->setObjectName(QStringLiteral("listenHeader"));
    platform::ui::Layer::of(m_headerView)->setBackgroundColor(platform::ui::controlBackgroundColor());
    // layoutHeader uses the tab buttons, the indicator and m_refreshButton, so the header must not
    // be shown or resized until the rest of this method has created them.
    m_headerView->installEventFilter(this);

    QStringList titles;
    // Titles are added in tab order, so the index a button reports when pressed is also the index
    // of its tab and cache.
    for (qint64 i = 0; i < AFListenTabs::kTabCount; ++i)
        titles << AFListenTabs::tab(i).title;
    m_tabButtons = AFMediaTabBar::makeButtons(m_headerView, titles, QStringLiteral("listenTab"), platform::ui::systemFont(16, QFont::Medium),
                                              [this](qint64 index) { tabButtonClicked(index); });
    tintTabs();

    m_tabIndicator = AFMediaTabBar::makeIndicator(m_headerView, QStringLiteral("listenTabIndicator"), QSize(kIndicatorWidth, kIndicatorHeight));

    m_refreshButton = new QPushButton(QStringLiteral("刷新"), m_headerView);
    m_refreshButton->setObjectName(QStringLiteral("listenRefreshButton"));
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { refreshButtonClicked(); });

    m_collectionView = new AFListenGridView(QSize(180, 240), 16, 20, 20, this);
    m_collectionView->setObjectName(QStringLiteral("listenGrid"));
    // The factory makes a blank card and the configurer below fills it for an index. Both capture
    // plain this, as the grid is a child of the page and goes with it; the click handler checks a
    // QPointer instead.
    m_collectionView->setCardFactory([this](QWidget *parent) -> QWidget * {
        auto *card = new AFListenAudioCardView(parent);
        card->setClickHandler([self = QPointer<AFMyListenViewRevised>(this)](const QVariantMap &item) {
            if (self)
                self->handleAudioCardClicked(item);
        });
        return card;
    });
    m_collectionView->setCardConfigurer([this](QWidget *card, qint64 index) {
        // The grid learns of a new count later than the array changes: refreshAllData empties the
        // array at once, while the reload is queued. A card asked for in between, say index 5 of
        // an array now empty, is left as it is instead of reading past the end.
        if (index < m_audioDataArray.size())
            static_cast<AFListenAudioCardView *>(card)->configureWithAudioData(m_audioDataArray.at(index).toMap());
    });

    m_emptyStateLabel = new QLabel(QStringLiteral("暂无音频内容"), this);
    m_emptyStateLabel->setObjectName(QStringLiteral("listenEmptyLabel"));
    m_emptyStateLabel->setFont(platform::ui::systemFont(16));
    m_emptyStateLabel->setAlignment(Qt::AlignCenter);
    QPalette palette = m_emptyStateLabel->palette();
    palette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
    m_emptyStateLabel->setPalette(palette);
    m_emptyStateLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_emptyStateLabel->hide();

    m_loadingIndicator = new platform::ui::ProgressIndicator(this);
    m_loadingIndicator->setObjectName(QStringLiteral("listenLoadingIndicator"));
    m_loadingIndicator->setControlSize(platform::ui::ProgressIndicator::ControlSize::Large);
    m_loadingIndicator->setDisplayedWhenStopped(false);
    m_loadingIndicator->hide();

    m_owedTimer = new QTimer(this);
    m_owedTimer->setSingleShot(true);
    connect(m_owedTimer, &QTimer::timeout, this, [this] { runOwedLoad(); });
}

void AFMyListenViewRevised::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_headerView->setGeometry(0, 0, width(), kHeaderHeight);
    // A page lower than the header would give a negative height; at 40 high, 40 - 60 = -20 becomes
    // 0.
    m_collectionView->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
    m_emptyStateLabel->adjustSize();
    // Centred on the whole page, not on the grid: a 100 × 20 label in an 800 × 600 page goes to
    // (350, 290).
    m_emptyStateLabel->move((width() - m_emptyStateLabel->width()) / 2, (height() - m_emptyStateLabel->height()) / 2);
    const QSize spinner = m_loadingIndicator->sizeHint();
    m_loadingIndicator->setGeometry((width() - spinner.width()) / 2, (height() - spinner.height()) / 2, spinner.width(),
                                    spinner.height());
}

// Watches the header without consuming the event: the base class result is returned, so the header
// still handles its own resize or show.
bool AFMyListenViewRevised::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_headerView && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutHeader();
    return QWidget::eventFilter(watched, event);
}

void AFMyListenViewRevised::layoutHeader()
{
    // The button is placed first because its x bounds the tabs. With a header 800 wide and a
    // button 80 wide, x is 800 - 20 - 80 = 700 and the tabs get 688 as their limit.
    const QSize refresh = m_refreshButton->sizeHint();
    m_refreshButton->setGeometry(m_headerView->width() - 20 - refresh.width(), (kHeaderHeight - refresh.height()) / 2,
                                 refresh.width(), refresh.height());
    // In a narrow window the tabs move closer together rather than run under 刷新.
    AFMediaTabBar::layout(m_tabButtons, kTabLeading, kTabGap, kHeaderHeight, m_refreshButton->x() - 12);
    // Layout passes keep the indicator under the selected tab (an animation in flight ends there).
    placeIndicator(false);
}

void AFMyListenViewRevised::placeIndicator(bool animated)
{
    // value() gives a null pointer rather than failing if the list has no button at that index.
    AFMediaTabBar::placeIndicator(m_tabIndicator, m_tabButtons.value(AFListenTabs::normalizedIndex(m_currentTabIndex)), kHeaderHeight,
                                  kIndicatorBottomGap, animated);
}

void AFMyListenViewRevised::tintTabs()
{
    AFMediaTabBar::tint(m_tabButtons, m_currentTabIndex);
}

void AFMyListenViewRevised::tabButtonClicked(qint64 tag)
{
    qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 点击标签按钮: %1").arg(tag);
    switchToTab(tag);
}

// The delegate is told even when the load itself was refused or put off, so the call means that 刷新
// was pressed, not that new data has arrived.
void AFMyListenViewRevised::refreshButtonClicked()
{
    qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 点击刷新按钮");
    refreshAllData();
    if (auto d = m_delegate.lock())
        d->myListenViewRevisedDidRequestRefresh(this);
}

void AFMyListenViewRevised::handleAudioCardClicked(const QVariantMap &item)
{
    qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 点击音频卡片: %1").arg(item.value(QStringLiteral("n")).toString());
    // lock() holds the delegate for the length of the call, and a delegate already gone is
    // skipped.
    if (auto d = m_delegate.lock())
        d->myListenViewRevisedDidSelectAudio(this, item);
}

// Returns a reference into m_caches, not a copy: a refresh or a later reply for that tab changes
// what the caller sees.
const QVariantList &AFMyListenViewRevised::getDataArrayForTab(qint64 index) const
{
    return m_caches[size_t(AFListenTabs::normalizedIndex(index))];
}

void AFMyListenViewRevised::loadInitialData()
{
    qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 加载初始数据");
    loadDataForCurrentTab();
}

// Empties the caches of all tabs but fetches just the current one; the others are fetched again
// when switched to. If a request is already in flight, its reply fills the emptied cache of its
// own tab.
void AFMyListenViewRevised::refreshAllData()
{
    qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 刷新所有数据");
    for (QVariantList &cache : m_caches)
        cache.clear();
    m_audioDataArray.clear();
    loadDataForCurrentTab();
}

void AFMyListenViewRevised::switchToTab(qint64 index)
{
    // Pressing the tab already shown does nothing, even if its last load failed; 刷新 is the way to
    // ask again.
    if (index == m_currentTabIndex)
        return;
    qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 从标签 %1 切换到标签 %2").arg(m_currentTabIndex).arg(index);
    // Set before the calls below, since tinting, the indicator, the array copy and the load all
    // read it.
    m_currentTabIndex = index;
    tintTabs();
    placeIndicator(true);
    updateCurrentDataArray();
    const QVariantList &cache = getDataArrayForTab(index);
    if (!cache.isEmpty()) {
        qCInfo(lcListenPage).noquote()
            << QStringLiteral("[AFMyListenViewRevised] 标签 %1 已有 %2 条数据，切换完成").arg(index).arg(cache.size());
    } else {
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 标签 %1 无数据，开始加载").arg(index);
        // A request in flight for the tab just left is not cancelled. This load then becomes owed
        // and runs after that reply.
        loadDataForCurrentTab();
    }
}

// Decides whether a request may go out now. The guard is asked twice with the same time, with the
// sign-in test in between, so a signed-out user gets the empty label at once instead of a timed
// retry.
void AFMyListenViewRevised::loadDataForCurrentTab()
{
    const double now = nowSeconds();
    if (m_guard.decide(now) == AFListenLoadGuard::Decision::InFlight) {
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 正在加载中，跳过重复请求");
        m_guard.setOwed(true); // runs when the reply has been handled
        return;
    }
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userIDString().isEmpty() || user->cookie().isEmpty()) {
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 用户未登录或Cookie无效，无法加载数据");
        hideLoadingState();
        showEmptyState();
        return;
    }
    qCInfo(lcListenPage).noquote()
        << QStringLiteral("[AFMyListenViewRevised] 用户已登录，UserID: %1, Cookie状态: %2").arg(user->userIDString(), QStringLiteral("存在"));
    if (m_guard.decide(now) == AFListenLoadGuard::Decision::TooSoon) {
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 请求过于频繁，跳过请求");
        m_guard.setOwed(true);
        // Rounded up, plus 1 ms, so that the timer does not fire while the guard would still
        // answer TooSoon. A wait of 0.3204 s is 320.4 ms, which becomes 321 and then 322.
        m_owedTimer->start(int(std::ceil(m_guard.waitBeforeNext(now) * 1000)) + 1);
        return;
    }
    if (m_currentTask) {
        m_currentTask->cancel();
        m_currentTask.reset();
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 取消前一个请求");
    }
    // Recorded before sending, so a further load asked for while this one is out is found in
    // flight. The timer is stopped because this request takes the place of the one it was waiting
    // to start.
    m_guard.requestSent(now);
    m_owedTimer->stop();
    showLoadingState();
    // Fixed here and captured by the callback, so the reply is stored under the tab it was asked
    // for. Ask for tab 1, switch to tab 3, and the reply fills cache 1 while the owed load goes on
    // to fetch tab 3.
    const qint64 tab = AFListenTabs::normalizedIndex(m_currentTabIndex);
    const QString address = getAPIURLForTab(tab);
    qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 加载标签 %1 数据: %2").arg(tab).arg(address);
    QPointer<AFMyListenViewRevised> self(this);
    m_currentTask = AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), {}, std::nullopt,
        [self, tab](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (self)
                self->handleReply(tab, data, error);
        });
}

// Ends a request whatever its outcome. Each path must reach the two calls at the bottom, or the
// guard would go on reporting a load in flight and refuse later ones.
void AFMyListenViewRevised::handleReply(qint64 tab, const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    m_currentTask.reset();
    if (error && error->code == platform::URLErrorCancelled) {
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 请求被取消");
    } else if (error) {
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 数据加载失败: %1").arg(error->localizedDescription);
        // The order matters here and in the branches below: hideLoadingState shows the grid again,
        // and showEmptyState then hides it behind the label.
        hideLoadingState();
        showEmptyState();
    } else if (!data || data->isEmpty()) {
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 返回数据为空");
        hideLoadingState();
        showEmptyState();
    } else {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] JSON解析错误: %1").arg(parseError.errorString());
            hideLoadingState();
            showEmptyState();
        } else {
            handleDataResponse(document, tab);
            hideLoadingState();
        }
    }
    // Must come before runOwedLoad, which returns at once while the guard still reports loading.
    m_guard.replyHandled();
    runOwedLoad();
}

void AFMyListenViewRevised::runOwedLoad()
{
    // A load refused while a request was in flight or too soon after one: still wanted only when
    // the tab now current has nothing to show.
    if (!m_guard.isOwed() || m_guard.isLoading())
        return;
    // The reply just handled may have filled this very tab, in which case the owed load is dropped
    // without a request.
    if (!getDataArrayForTab(m_currentTabIndex).isEmpty()) {
        m_guard.setOwed(false);
        return;
    }
    // Goes through the full set of checks again, so an owed load that is still too early sets the
    // timer rather than being sent.
    loadDataForCurrentTab();
}

// tab must already be normalized, because it indexes m_caches without a check. On a bad reply the
// cache keeps what it had.
void AFMyListenViewRevised::handleDataResponse(const QJsonDocument &document, qint64 tab)
{
    // Cut at 512 bytes, not characters, so the last character of the logged text may be broken.
    // The text is built just when debug output is on for this category.
    qCDebug(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 处理数据响应: %1")
                                           .arg(QString::fromUtf8(document.toJson(QJsonDocument::Compact).left(512)));
    const AFListenReply reply = AFListenReplies::read(document);
    switch (reply.outcome) {
    case AFListenReply::Outcome::NotObject:
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 响应数据格式错误");
        showEmptyState();
        return;
    case AFListenReply::Outcome::BadState:
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] API返回状态错误: %1").arg(reply.stateText);
        showEmptyState();
        return;
    case AFListenReply::Outcome::NoList:
        showEmptyState();
        qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 未获取到有效数据");
        return;
    case AFListenReply::Outcome::List:
        break;
    }
    // Replaces the tab's list whole; nothing is appended. An empty list looks the same as a tab
    // not yet loaded, so switching to that tab would fetch it again.
    m_caches[size_t(tab)] = reply.entries;
    // If the user has moved to another tab meanwhile, this copies that tab's cache again and the
    // new list waits in its own.
    updateCurrentDataArray();
    qCInfo(lcListenPage).noquote()
        << QStringLiteral("[AFMyListenViewRevised] 成功加载 %1 条音频数据到标签 %2").arg(reply.entries.size()).arg(tab);
}

// Copies the data at once but updates the widgets from the event loop. The queued step reads
// m_audioDataArray when it runs, so after several calls in a row each one shows the latest data.
// With this as its context object, Qt drops the step if the page is destroyed first.
void AFMyListenViewRevised::updateCurrentDataArray()
{
    m_audioDataArray = getDataArrayForTab(m_currentTabIndex);
    qCInfo(lcListenPage).noquote() << QStringLiteral("[AFMyListenViewRevised] 更新数据数组，当前标签：%1，数据量：%2")
                                          .arg(m_currentTabIndex)
                                          .arg(m_audioDataArray.size());
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_collectionView->reloadData(m_audioDataArray.size());
            // Also shows the grid, so it comes before the test that may hide it again for an empty
            // array.
            hideEmptyState();
            if (m_audioDataArray.isEmpty())
                showEmptyState();
            else
                qCInfo(lcListenPage).noquote()
                    << QStringLiteral("[AFMyListenViewRevised] UI更新完成，显示 %1 条数据").arg(m_audioDataArray.size());
        },
        Qt::QueuedConnection);
}

void AFMyListenViewRevised::showLoadingState()
{
    AFMediaTabBar::showSpinner(m_loadingIndicator, true);
    m_emptyStateLabel->hide();
    m_collectionView->hide();
}

// Shows the grid whether or not there is data, so a caller with nothing to show follows it with
// showEmptyState.
void AFMyListenViewRevised::hideLoadingState()
{
    AFMediaTabBar::showSpinner(m_loadingIndicator, false);
    m_collectionView->show();
}

void AFMyListenViewRevised::showEmptyState()
{
    m_emptyStateLabel->show();
    // Puts the label above its sibling widgets, which share the page with it.
    m_emptyStateLabel->raise();
    m_collectionView->hide();
}

void AFMyListenViewRevised::hideEmptyState()
{
    m_emptyStateLabel->hide();
    m_collectionView->show();
}
