// The cloud-download page: the header with the add button and the three tabs, the task table, the
// service's task list a page at a time, the tab filter, the 30-second refresh and the page-number
// bar.
#include "transferpages/AFCloudDownloadPage.h"

#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "offline/windows/AFAddCloudDownloadWindowController.h"
#include "platform/dispatch.h"
#include "platform/percent_encoding.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "platform/ui/timer.h"
#include "transferpages/AFCloudDownloadRecords.h"
#include "transferpages/AFServicePageBar.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScrollBar>

#include <algorithm>
#include <atomic>

Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

namespace {

using namespace platform::ui;
using namespace std::chrono_literals;

constexpr double kLinkTaskRowHeight = 60; // every table of the window has 60-point rows
constexpr double kRefreshSeconds = 30;
// Indexed by the tab's tag, so it needs an entry for each tag below kTabCount, in the order of the
// filter's tabs.
const char *const kTabTitles[] = {"正在下载", "下载失败", "完成记录"};

void activate(std::initializer_list<LayoutConstraintPtr> constraints)
{
    LayoutConstraint::activateConstraints(std::vector<LayoutConstraintPtr>(constraints));
}

// The colour goes into the palette for drawing and into a property, where it can be read back
// directly.
void tint(QPushButton *tab, const QColor &color)
{
    QPalette palette = tab->palette();
    palette.setColor(QPalette::ButtonText, color);
    tab->setPalette(palette);
    tab->setProperty("tint", color);
}

// The page the list shows. The first load after the window opens asks for page 0, which the
// service answers with its first page: the bar marks "1" for it, and "1" is no move from there.
qint64 shownLinkTaskPage(const AFCloudDownloadState &state)
{
    // Both 0 and 1 give 1, while 3 stays 3. The request itself still sends the raw number.
    return std::max<qint64>(1, state.currentLinkTaskPage);
}

// Built anew from the page state at each use, so drawing the bar, its buttons and the jump field
// go by the same numbers.
AFServicePageBar::State barState(const AFCloudDownloadState &state)
{
    return {shownLinkTaskPage(state), state.totalLinkTaskPages, state.totalLinkTaskCount};
}

// Hands the add window's success to the page.
class AddWindowListener : public AFAddCloudDownloadWindowControllerDelegate {
public:
    explicit AddWindowListener(AFCloudDownloadPage *page) : m_page(page) {}
    void addCloudDownloadWindowControllerDidAddTasksSuccessfully(AFAddCloudDownloadWindowController &,
                                                                  const AFOfflineTaskList &) override
    {
        if (m_page)
            m_page->addCloudDownloadWindowControllerDidAddTasksSuccessfully();
    }

private:
    // The listener is shared with the shell and may outlive the page; the pointer then reads null
    // and the call is dropped.
    QPointer<AFCloudDownloadPage> m_page;
};

// The first task of the first task list of the process is logged once, to see what the service sends.
void logFirstTaskOnce(const QVariantMap &task)
{
    static std::atomic<bool> logged{false};
    // The empty check comes first, so an empty list does not use up the single log. The atomic
    // exchange lets just one caller through.
    if (task.isEmpty() || logged.exchange(true))
        return;
    qCInfo(lcTransferPages).noquote() << QStringLiteral("========== 云下载任务API返回数据 ==========");
    qCInfo(lcTransferPages).noquote() << QStringLiteral("任务字段: %1").arg(task.keys().join(QStringLiteral(", ")));
    qCInfo(lcTransferPages).noquote()
        << QStringLiteral("任务内容: %1").arg(QString::fromUtf8(QJsonDocument::fromVariant(task).toJson(QJsonDocument::Compact)));
    // A key the task does not have is logged with an empty value.
    for (const char *key : {"name", "file_id", "info_hash", "wp_path_id", "file_category", "pc", "pickcode", "pick_code",
                            "sha1", "sha", "size", "file_size"})
        qCInfo(lcTransferPages).noquote() << QStringLiteral("%1: %2").arg(QLatin1String(key), task.value(QLatin1String(key)).toString());
    qCInfo(lcTransferPages).noquote() << QStringLiteral("========================================");
}

} // namespace

// The listener gets this during construction, which works because the QObject base is already
// built and the listener only stores the pointer.
AFCloudDownloadPage::AFCloudDownloadPage(AFMainWindowContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_addWindowDelegate(std::make_shared<AddWindowListener>(this))
{
    setObjectName(QStringLiteral("cloudDownloadPage"));
}

AFCloudDownloadPage::~AFCloudDownloadPage()
{
    // Cancels the pending tick. A tick that still ran would find its weak pointer null and do
    // nothing.
    stopCloudDownloadRefreshTimer();
}

void AFCloudDownloadPage::setTimerSource(TimerSource *timers)
{
    // Borrowed, so the source must outlive its use here. Null goes back to the main run loop, and
    // a change takes effect from the next tick that is scheduled.
    m_timers = timers;
}

qint64 AFCloudDownloadPage::numberOfRowsInTableView(TableView *)
{
    // Counts the rows left by the tab filter, not all the tasks received.
    return m_state.linkTaskDataArray.size();
}

QWidget *AFCloudDownloadPage::viewForTableColumn(TableView *, const QString &column, qint64 row)
{
    // The list is replaced by replies and tab changes, so a row outside it gets no view instead of
    // a bad access.
    if (row < 0 || row >= m_state.linkTaskDataArray.size())
        return nullptr;
    return createLinkTaskCellForIdentifier(column, m_state.linkTaskDataArray.at(row).record(), row);
}

double AFCloudDownloadPage::heightOfRow(TableView *, qint64)
{
    return kLinkTaskRowHeight;
}

// ---- the page -------------------------------------------------------------------------------------

void AFCloudDownloadPage::showCloudDownloadPage()
{
    // Each call builds new widgets. The tab and scroll positions start over, but the rows, totals
    // and currentLinkTaskPage in m_state are kept, so the list opens on the page last asked for.
    AFCloudDownloadState &state = m_state;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("cloudDownloadPageView"));
    Layer::of(page)->setBackgroundColor(textBackgroundColor());
    // The shell takes every other page out first, which also stops a running refresh.
    m_context.openFileAreaPage(page);

    auto *header = new QWidget(page);
    header->setObjectName(QStringLiteral("cloudDownloadHeader"));
    Layer::of(header)->setBackgroundColor(controlBackgroundColor());
    auto *add = new QPushButton(QStringLiteral("添加云下载"), header);
    add->setObjectName(QStringLiteral("addCloudDownloadButton"));
    add->setFont(systemFont(13));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this] { m_context.addCloudDownload(m_addWindowDelegate); });

    auto *tabBar = new QWidget(header);
    tabBar->setObjectName(QStringLiteral("cloudDownloadTabBar"));
    // Drops the buttons of an earlier page, so that a button's index in the list equals its tag
    // again.
    state.cloudDownloadTabs.clear();
    QPushButton *previous = nullptr;
    std::vector<LayoutConstraintPtr> placement;
    for (qint64 tag = 0; tag < AFCloudDownloadRecords::kTabCount; ++tag) {
        auto *tab = new QPushButton(QString::fromUtf8(kTabTitles[tag]), tabBar);
        tab->setObjectName(QStringLiteral("cloudDownloadTab_%1").arg(tag));
        // Read back in cloudDownloadTabClicked to find the button to colour blue.
        tab->setProperty("tag", tag);
        tab->setFlat(true);
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setFont(systemFont(13));
        tint(tab, tag == 0 ? systemBlueColor() : labelColor());
        connect(tab, &QPushButton::clicked, this, [this, tag] { cloudDownloadTabClicked(tag); });
        placement.push_back(widthAnchor(tab).constraintEqualToConstant(80));
        placement.push_back(heightAnchor(tab).constraintEqualToConstant(30));
        placement.push_back(centerYAnchor(tab).constraintEqualTo(centerYAnchor(tabBar)));
        // Each tab starts 10 after the previous one and the first at the bar's edge, so they begin
        // at 0, 90 and 180.
        placement.push_back(previous ? leadingAnchor(tab).constraintEqualTo(trailingAnchor(previous), 10)
                                     : leadingAnchor(tab).constraintEqualTo(leadingAnchor(tabBar)));
        state.cloudDownloadTabs << tab;
        previous = tab;
    }
    // The last tab also ends at the bar's edge, so the bar's fixed width below has to equal tabs
    // plus gaps: 3 × 80 + 2 × 10 = 260. Another width would contradict the tabs' own constraints.
    placement.push_back(trailingAnchor(previous).constraintEqualTo(trailingAnchor(tabBar)));
    LayoutConstraint::activateConstraints(placement);

    auto *underline = new QWidget(tabBar);
    underline->setObjectName(QStringLiteral("cloudDownloadTabUnderline"));
    Layer::of(underline)->setBackgroundColor(systemBlueColor());
    state.cloudDownloadTabUnderline = underline;
    QPushButton *first = state.cloudDownloadTabs.first();
    // Only the two horizontal constraints are kept in the state, because
    // animateCloudDownloadUnderlineToTab has to take them off again. The underline's top and
    // height are set once below and stay.
    state.cloudDownloadTabUnderlineConstraints = {leadingAnchor(underline).constraintEqualTo(leadingAnchor(first)),
                                                  trailingAnchor(underline).constraintEqualTo(trailingAnchor(first))};
    LayoutConstraint::activateConstraints(state.cloudDownloadTabUnderlineConstraints);

    activate({topAnchor(header).constraintEqualTo(topAnchor(page)), leadingAnchor(header).constraintEqualTo(leadingAnchor(page)),
              trailingAnchor(header).constraintEqualTo(trailingAnchor(page)), heightAnchor(header).constraintEqualToConstant(40),
              leadingAnchor(add).constraintEqualTo(leadingAnchor(header), 16), centerYAnchor(add).constraintEqualTo(centerYAnchor(header)),
              widthAnchor(add).constraintEqualToConstant(100), heightAnchor(add).constraintEqualToConstant(40),
              leadingAnchor(tabBar).constraintEqualTo(trailingAnchor(add), 20),
              centerYAnchor(tabBar).constraintEqualTo(centerYAnchor(header)), heightAnchor(tabBar).constraintEqualToConstant(40),
              widthAnchor(tabBar).constraintEqualToConstant(80 * AFCloudDownloadRecords::kTabCount + 10 * (AFCloudDownloadRecords::kTabCount - 1)),
              topAnchor(underline).constraintEqualTo(bottomAnchor(first), 2), heightAnchor(underline).constraintEqualToConstant(2)});

    state.currentCloudDownloadTab = 0;
    // Set after openFileAreaPage, since taking a page out can run leaveCloudDownloadPage, which
    // clears the flag. Without it every refresh tick would return early.
    state.isShowingCloudDownload = true;
    state.cloudDownloadScrollPositions.clear();
    state.cloudDownloadPageNumbers = {{0, 1}, {1, 1}, {2, 1}};
    // Comes after the tab was set to 0, because building the table already filters by the current
    // tab and sends the first request.
    createCloudDownloadTable(page);
    // The page was placed before its views were made: they are shown here, except what the
    // table and the page-number bar show or hide themselves.
    for (QWidget *child : page->findChildren<QWidget *>()) {
        QWidget *bar = state.linkTaskPaginationView;
        TableView *table = state.linkTaskTableView;
        // Skips the bar, everything inside it and the table's inner widgets. The table itself
        // passes the test and is shown.
        if (child == bar || (bar && bar->isAncestorOf(child)) || (table && child != table && table->isAncestorOf(child)))
            continue;
        child->show();
    }
    // Works out the positions now, so that the widgets have their real places before the first tab
    // click animates the underline.
    layoutSubtreeIfNeeded(page);
}

void AFCloudDownloadPage::createCloudDownloadTable(QWidget *page)
{
    AFCloudDownloadState &state = m_state;
    auto *table = new TableView(page);
    table->setObjectName(QStringLiteral("linkTaskTableView"));
    setupLinkTaskTableColumns(table);
    // Narrower than its columns at their least, the table scrolls sideways.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setFrameShape(QFrame::NoFrame);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setHorizontalGridColor(separatorColor());
    Layer::of(table->viewport())->setBackgroundColor(textBackgroundColor());
    // Set before the first filter below, whose reload asks this page for rows and cells.
    table->setDataSource(this);
    connect(table, &TableView::action, this, [this](qint64, int) { linkTaskTableViewSingleClick(); });
    connect(table, &TableView::doubleAction, this, [this](qint64) { linkTaskTableViewDoubleClick(); });
    // Stored before the filter and the replies, which reach the table only through the state.
    state.linkTaskTableView = table;

    // Made before the table's constraints, since the table's bottom is pinned 8 above the bar.
    // Without a bar the table ends 16 above the page's bottom.
    createLinkTaskPaginationView(page);
    QWidget *header = page->findChild<QWidget *>(QStringLiteral("cloudDownloadHeader"), Qt::FindDirectChildrenOnly);
    activate({topAnchor(table).constraintEqualTo(header ? bottomAnchor(header) : topAnchor(page), 8),
              leadingAnchor(table).constraintEqualTo(leadingAnchor(page), 16),
              trailingAnchor(table).constraintEqualTo(trailingAnchor(page), -16),
              state.linkTaskPaginationView ? bottomAnchor(table).constraintEqualTo(topAnchor(state.linkTaskPaginationView), -8)
                                           : bottomAnchor(table).constraintEqualTo(bottomAnchor(page), -16)});
    // Until the new reply arrives the table shows the rows kept from the last visit.
    filterCloudDownloadTasksByTab();
    // Draws the bar from the totals of the last visit until the reply brings new ones.
    updateLinkTaskPaginationUI();
    loadLinkTaskList();
    // The first load has just been sent, so the first refresh follows 30 seconds later.
    startCloudDownloadRefreshTimer();
}

// The identifiers come back through viewForTableColumn and choose the cell, so
// createLinkTaskCellForIdentifier must know the same names. The other four columns take 120 + 100
// + 120 + 200 = 540, so with the name at its least of 300 the columns need 840.
void AFCloudDownloadPage::setupLinkTaskTableColumns(TableView *table)
{
    // Only the name follows the table's width, and never below 300.
    table->setColumns({{QStringLiteral("fileName"), QStringLiteral("文件名"), 400, true, 300},
                       {QStringLiteral("addTime"), QStringLiteral("添加时间"), 120},
                       {QStringLiteral("size"), QStringLiteral("大小"), 100},
                       {QStringLiteral("progress"), QStringLiteral("进度"), 120},
                       {QStringLiteral("actions"), QStringLiteral("操作"), 200}});
}

// ---- the list -------------------------------------------------------------------------------------

void AFCloudDownloadPage::loadLinkTaskList()
{
    // Without a signed-in user nothing is sent and the ticket stays as it is, so the rows shown
    // remain.
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userIDString().isEmpty())
        return;
    // Numbers the loads. If load 5 is followed by load 6 before its reply comes, that reply finds
    // loadTicket at 6 and is dropped.
    const quint64 ticket = ++m_state.loadTicket;
    const QString query = QStringLiteral("ct=lixian&ac=task_lists&uid=%1&page=%2")
                              .arg(QString::fromLatin1(platform::percentEncode(user->userIDString())))
                              .arg(m_state.currentLinkTaskPage);
    // Both places are filled in one pass, so percent signs in the encoded query are not mistaken
    // for places to fill.
    const QString address = QStringLiteral("%1?%2").arg(AFServiceHosts::address(AFServiceHosts::Role::Offline, QStringLiteral("/lixian/")), query);
    // The reply may come after the page is gone; the weak pointer is then null.
    QPointer<AFCloudDownloadPage> weakSelf(this);
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), {}, std::nullopt,
        [weakSelf, ticket](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // The page's state and widgets are used on the main thread only, so the reply is
            // carried there before anything is checked.
            platform::runOnMain([weakSelf, ticket, data, error] {
                // Only the newest load's reply is shown: a slower earlier one never replaces it.
                if (!weakSelf || weakSelf->m_state.loadTicket != ticket)
                    return;
                // Marked before the error check, so a failed load counts as answered too. The
                // failure itself leaves the rows and totals as they were.
                weakSelf->m_state.answeredTicket = ticket;
                if (error || !data)
                    return;
                weakSelf->parseLinkTaskListResponse(*data);
            });
        });
}

void AFCloudDownloadPage::parseLinkTaskListResponse(const QByteArray &data)
{
    const std::optional<AFCloudDownloadRecords::Reply> reply = AFCloudDownloadRecords::parseReply(data);
    // A reply that cannot be parsed changes nothing on the page.
    if (!reply)
        return;
    AFCloudDownloadState &state = m_state;
    // Without a count both old totals stay, even if the reply has a number of pages. A count
    // without pages means a single page.
    if (reply->totalCount) {
        state.totalLinkTaskCount = *reply->totalCount;
        state.totalLinkTaskPages = reply->totalPages.value_or(1);
    }
    // A reply without a list empties the table, and the bar is still redrawn because the totals
    // may have changed above.
    if (!reply->rows) {
        state.linkTaskDataArray.clear();
        if (state.linkTaskTableView)
            state.linkTaskTableView->reloadData();
        updateLinkTaskPaginationUI();
        return;
    }
    logFirstTaskOnce(reply->firstTask);
    // All rows of the reply are kept, whatever their tab, so a tab change can filter them again
    // without a request. They must be stored before the filter runs.
    state.allCloudDownloadTaskArray = *reply->rows;
    filterCloudDownloadTasksByTab();
    updateLinkTaskPaginationUI();
}

void AFCloudDownloadPage::filterCloudDownloadTasksByTab()
{
    AFCloudDownloadState &state = m_state;
    // Before the first reply there is no list and the table is empty. Only the page last received
    // is filtered, so a tab can show nothing while another page of the service holds matching
    // tasks.
    state.linkTaskDataArray = state.allCloudDownloadTaskArray
                                  ? AFCloudDownloadRecords::filterByTab(*state.allCloudDownloadTaskArray, state.currentCloudDownloadTab)
                                  : AFCloudDownloadRecords::TaskRows();
    if (state.linkTaskTableView)
        state.linkTaskTableView->reloadData();
}

// Makes no sample rows: it empties the shown list and does not reload the table.
void AFCloudDownloadPage::createMockLinkTaskData()
{
    m_state.linkTaskDataArray.clear();
}

void AFCloudDownloadPage::rememberScrollPosition()
{
    // Stored under the current tab, so it has to run before currentCloudDownloadTab changes.
    // Without a table nothing is stored.
    if (TableView *table = m_state.linkTaskTableView)
        m_state.cloudDownloadScrollPositions.insert(
            m_state.currentCloudDownloadTab, QPoint(table->horizontalScrollBar()->value(), table->verticalScrollBar()->value()));
}

void AFCloudDownloadPage::cloudDownloadTabClicked(qint64 tag)
{
    AFCloudDownloadState &state = m_state;
    if (tag == state.currentCloudDownloadTab)
        return;
    // Saves the position of the tab being left; one line later it would be stored under the new
    // tab.
    rememberScrollPosition();
    state.currentCloudDownloadTab = tag;
    for (QPushButton *tab : std::as_const(state.cloudDownloadTabs))
        if (tab)
            tint(tab, tab->property("tag").toLongLong() == tag ? systemBlueColor() : labelColor());
    animateCloudDownloadUnderlineToTab(tag);
    filterCloudDownloadTasksByTab();
    QPointer<AFCloudDownloadPage> weakSelf(this);
    // The reload has just changed the rows, and a scroll bar cuts off values beyond its range. The
    // delay gives the table time to set the range for the new rows before the position is
    // restored.
    platform::DispatchQueue::main()->after(100ms, [weakSelf, tag] {
        if (!weakSelf)
            return;
        const auto stored = weakSelf->m_state.cloudDownloadScrollPositions.constFind(tag);
        TableView *table = weakSelf->m_state.linkTaskTableView;
        // A tab not visited since the page opened has no stored position, and the table is left
        // where it is.
        if (stored == weakSelf->m_state.cloudDownloadScrollPositions.cend() || !table)
            return;
        table->horizontalScrollBar()->setValue(stored->x());
        table->verticalScrollBar()->setValue(stored->y());
    });
}

void AFCloudDownloadPage::animateCloudDownloadUnderlineToTab(qint64 index)
{
    AFCloudDownloadState &state = m_state;
    // Covers an index outside the tabs and widgets that are not there; the underline then stays
    // put.
    if (index < 0 || index >= state.cloudDownloadTabs.size() || !state.cloudDownloadTabUnderline || !state.cloudDownloadTabs.at(index))
        return;
    QWidget *underline = state.cloudDownloadTabUnderline;
    QPushButton *tab = state.cloudDownloadTabs.at(index);
    // The old pair goes first: active together, the two pairs would tie the underline to two tabs
    // at once.
    LayoutConstraint::deactivateConstraints(state.cloudDownloadTabUnderlineConstraints);
    state.cloudDownloadTabUnderlineConstraints = {leadingAnchor(underline).constraintEqualTo(leadingAnchor(tab)),
                                                  trailingAnchor(underline).constraintEqualTo(trailingAnchor(tab))};
    LayoutConstraint::activateConstraints(state.cloudDownloadTabUnderlineConstraints);
    QWidget *bar = underline->parentWidget();
    // Changing constraints moves nothing by itself. The layout pass inside the group applies the
    // new position, so the move takes the group's 0.25 seconds.
    AnimationContext::runAnimationGroup([bar](AnimationContext &context) {
        context.setDuration(0.25);
        if (bar)
            layoutSubtreeIfNeeded(bar);
    });
}

// ---- the refresh timer ----------------------------------------------------------------------------

void AFCloudDownloadPage::startCloudDownloadRefreshTimer()
{
    // Ends a timer that may still run, so opening the page again does not leave two chains of
    // ticks.
    stopCloudDownloadRefreshTimer();
    scheduleRefreshTick();
}

void AFCloudDownloadPage::scheduleRefreshTick()
{
    TimerSource &timers = m_timers ? *m_timers : TimerSource::mainRunLoop();
    QPointer<AFCloudDownloadPage> weakSelf(this);
    // A repeating timer: each tick schedules the next one unless the timer was stopped meanwhile.
    m_state.cloudDownloadRefreshTimer = timers.scheduleOnce(kRefreshSeconds, [weakSelf] {
        if (!weakSelf)
            return;
        // The next tick is stored before the refresh runs, so a stop during the refresh cancels
        // that tick as well.
        weakSelf->scheduleRefreshTick();
        weakSelf->refreshCloudDownloadList();
    });
}

void AFCloudDownloadPage::stopCloudDownloadRefreshTimer()
{
    // Does nothing without a timer, so starting, leaving and the destructor can all call it at any
    // time.
    if (m_state.cloudDownloadRefreshTimer)
        m_state.cloudDownloadRefreshTimer->invalidate();
    m_state.cloudDownloadRefreshTimer.reset();
}

void AFCloudDownloadPage::refreshCloudDownloadList()
{
    // A refresh asked for after the page was left sends no request.
    if (!m_state.isShowingCloudDownload)
        return;
    rememberScrollPosition();
    loadLinkTaskList();
}

void AFCloudDownloadPage::leaveCloudDownloadPage()
{
    // Rows, totals and the page number are kept, for the next visit to show until its reply
    // arrives.
    stopCloudDownloadRefreshTimer();
    m_state.isShowingCloudDownload = false;
}

void AFCloudDownloadPage::addCloudDownloadWindowControllerDidAddTasksSuccessfully()
{
    // Reloads the page number already chosen, with the tab unchanged. The refresh timer goes on at
    // its own pace.
    loadLinkTaskList();
}

// ---- the page-number bar --------------------------------------------------------------------------

void AFCloudDownloadPage::createLinkTaskPaginationView(QWidget *container)
{
    m_state.linkTaskPaginationView
        = AFServicePageBar::create(container, QStringLiteral("linkTaskPaginationView"), AFServicePageBar::Look::CloudDownload);
}

void AFCloudDownloadPage::updateLinkTaskPaginationUI()
{
    if (!m_state.linkTaskPaginationView)
        return;
    AFServicePageBar::Options options;
    options.look = AFServicePageBar::Look::CloudDownload;
    options.totalFormat = QStringLiteral("共 %1 个任务");
    // The bar keeps these callbacks, so they hold the page weakly and do nothing once it is gone.
    QPointer<AFCloudDownloadPage> weakSelf(this);
    options.buttonClicked = [weakSelf](qint64 tag) {
        if (weakSelf)
            weakSelf->linkTaskPaginationButtonClicked(tag);
    };
    options.jumpClicked = [weakSelf](const QString &typed) {
        if (weakSelf)
            weakSelf->linkTaskJumpToPage(typed);
    };
    // The bar is rebuilt whole from the current state, so this must be called after each change of
    // the totals or the marked page.
    AFServicePageBar::rebuild(m_state.linkTaskPaginationView, barState(m_state), options);
}

QList<qint64> AFCloudDownloadPage::calculateLinkTaskPagesToShow() const
{
    return AFServicePageBar::pagesToShow(barState(m_state));
}

void AFCloudDownloadPage::linkTaskPaginationButtonClicked(qint64 tag)
{
    // A result of 0 means the button leads to no page, and the click is ignored.
    if (const qint64 page = AFServicePageBar::pageForTag(tag, barState(m_state)))
        linkTaskGoToPage(page);
}

void AFCloudDownloadPage::linkTaskJumpToPage(const QString &typedPage)
{
    const qint64 page = AFServicePageBar::pageForJump(typedPage, barState(m_state));
    // Here 0 stands for a typed text that gives no valid page. The alert names the range, and the
    // list stays where it is.
    if (page == 0) {
        Alert alert;
        alert.setAlertStyle(AlertStyle::Warning);
        alert.setMessageText(QStringLiteral("页码无效"));
        alert.setInformativeText(QStringLiteral("请输入1到%1之间的页码").arg(m_state.totalLinkTaskPages));
        alert.addButtonWithTitle(QStringLiteral("确定"));
        alert.runModal();
        return;
    }
    linkTaskGoToPage(page);
}

void AFCloudDownloadPage::linkTaskGoToPage(qint64 page)
{
    // Compares with the marked page, not the raw number: right after opening, currentLinkTaskPage
    // may be 0, and a click on "1" then sends no second request.
    if (page == shownLinkTaskPage(m_state))
        return;
    // Set before the load, which reads it for the query. Nothing redraws the bar here, so the new
    // page is marked once the reply has been parsed.
    m_state.currentLinkTaskPage = page;
    loadLinkTaskList();
}
