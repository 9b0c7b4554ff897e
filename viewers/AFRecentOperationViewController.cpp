/*
 * Runs the recent-operations page: it builds the filter bar, the table and two centred overlays,
 * loads the history page by page and serves its rows to the table. A refresh or a filter change
 * resets m_history and calls loadData(), whose reply returns through handleReply() to the history
 * and then to the table or an overlay. Scrolling near the end requests the next page by the same
 * path. Selecting a row informs the delegate, and a click on a folder link goes to the navigator.
 * The table keeps its own row offsets, so it is reloaded whenever the history's rows change.
 */
#include "viewers/AFRecentOperationViewController.h"

#include "net/AFNetworkManager.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/progress_indicator.h"
#include "viewers/AFRecentOperationCells_p.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kToolbarHeight = 50;
// The next page is asked for once the visible part comes this close to the end of the list.
constexpr int kLoadMoreDistance = 100;

// The position in this array is the button's id and the segment number handed to filterChanged(),
// so the order matters. The loop in makeFilterControl() counts to 5 and has to change along with
// the list.
const char16_t *const kFilterTitles[] = {u"全部", u"图片", u"视频", u"音频", u"文档"};

// Builds the buttons edge to edge so they look like one segmented control. `group` makes them
// exclusive and reports clicks by id; the caller keeps the group, while the widgets belong to
// `parent`.
QWidget *makeFilterControl(QButtonGroup *group, QWidget *parent)
{
    auto *control = new QWidget(parent);
    control->setObjectName(QStringLiteral("filterControl"));
    auto *layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString accent = platform::ui::controlAccentColor().name();
    // HexArgb keeps the colour's transparency, which the plain name() would drop.
    const QString border = platform::ui::separatorColor().name(QColor::HexArgb);
    for (int i = 0; i < 5; ++i) {
        auto *segment = new QPushButton(QString::fromUtf16(kFilterTitles[i]), control);
        segment->setObjectName(QStringLiteral("filterSegment%1").arg(i));
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::NoFocus);
        segment->setFont(platform::ui::systemFont(13));
        segment->setFixedSize(56, 24);
        // Only the outer ends are rounded: segment 0 on the left, segment 4 on the right, and the
        // ones between have square corners.
        const QString corners = i == 0   ? QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;")
                                : i == 4 ? QStringLiteral("border-top-right-radius: 5px; border-bottom-right-radius: 5px;")
                                         : QString();
        segment->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; %3 }"
                                              "QPushButton:checked { background: %4; color: white; border-color: %4; }")
                                   .arg(platform::ui::labelColor().name(), border, corners, accent));
        group->addButton(segment, i);
        layout->addWidget(segment);
    }
    group->setExclusive(true);
    // Checking a button from code does not emit idClicked, so the initial choice starts no load.
    group->button(0)->setChecked(true);
    return control;
}

} // namespace

AFRecentOperationViewController::AFRecentOperationViewController(QObject *parent)
    : AFPageViewController(QStringLiteral("recentOperationView"), parent)
{
}

AFRecentOperationViewController::~AFRecentOperationViewController()
{
    // The table belongs to the view and holds a plain pointer to this object, so it must be
    // detached in case it lives longer. If the table was destroyed first, the QPointer is already
    // null.
    if (m_tableView)
        m_tableView->setDataSource(nullptr);
}

void AFRecentOperationViewController::setDirectoryNavigator(QWidget *window, DirectoryNavigator navigator)
{
    // Held in a QPointer, so it turns null when the window is destroyed and the links then lead
    // nowhere.
    m_navigatorWindow = window;
    m_navigator = std::move(navigator);
}

void AFRecentOperationViewController::loadView(QWidget *view)
{
    view->resize(800, 600);
    setupUI(view);
    // Comes after setupUI(), because the first load shows its progress in widgets created there.
    refreshData();
}

void AFRecentOperationViewController::setupUI(QWidget *view)
{
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);

    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbarView = new QWidget(view);
    m_toolbarView->setObjectName(QStringLiteral("toolbarView"));
    m_toolbarView->setFixedHeight(kToolbarHeight);
    auto *toolbar = new QHBoxLayout(m_toolbarView);
    toolbar->setContentsMargins(20, 0, 0, 0);
    m_filterControl = new QButtonGroup(this);
    toolbar->addWidget(makeFilterControl(m_filterControl, m_toolbarView), 0, Qt::AlignVCenter);
    toolbar->addStretch();
    // idClicked is sent for clicks but not for setChecked(), so filterChanged() can check a button
    // without being called again.
    connect(m_filterControl, &QButtonGroup::idClicked, this, &AFRecentOperationViewController::filterChanged);
    layout->addWidget(m_toolbarView);

    m_tableView = new AFRecentOperationTable(view);
    m_tableView->setObjectName(QStringLiteral("recentOperationTable"));
    m_tableView->setDataSource(this);
    // The table and its viewport are made transparent so that the page's white background shows
    // through.
    QPalette tablePalette = m_tableView->viewport()->palette();
    tablePalette.setColor(QPalette::Base, Qt::transparent);
    m_tableView->viewport()->setPalette(tablePalette);
    m_tableView->setStyleSheet(QStringLiteral("AFRecentOperationTable { background: transparent; }"));
    connect(m_tableView, &AFRecentOperationTable::boundsDidChange, this,
            &AFRecentOperationViewController::scrollViewDidScroll);
    connect(m_tableView, &AFRecentOperationTable::selectionDidChange, this,
            &AFRecentOperationViewController::tableViewSelectionDidChange);
    layout->addWidget(m_tableView, 1);

    // The label and the indicator are not added to the layout: they float over the table and are
    // positioned by layoutOverlays().
    m_emptyStateLabel = new QLabel(QStringLiteral("暂无最近操作记录"), view);
    m_emptyStateLabel->setObjectName(QStringLiteral("emptyStateLabel"));
    m_emptyStateLabel->setFont(platform::ui::systemFont(16));
    m_emptyStateLabel->setAlignment(Qt::AlignCenter);
    m_emptyStateLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette labelPalette = m_emptyStateLabel->palette();
    labelPalette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
    m_emptyStateLabel->setPalette(labelPalette);
    m_emptyStateLabel->hide();

    m_loadingIndicator = new platform::ui::ProgressIndicator(view);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    m_loadingIndicator->setDisplayedWhenStopped(false);
    m_loadingIndicator->resize(m_loadingIndicator->sizeHint());
    m_loadingIndicator->hide();

    // The view is a separate widget, so its resizes reach this object only through an event
    // filter. Without it the overlays would stay where they were first centred.
    view->installEventFilter(this);
    layoutOverlays();
}

bool AFRecentOperationViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize)
        layoutOverlays();
    // The resize is only observed here; the view still has to receive it to lay out the toolbar
    // and the table.
    return AFPageViewController::eventFilter(watched, event);
}

void AFRecentOperationViewController::layoutOverlays()
{
    const QRect area = view()->rect();
    if (m_emptyStateLabel) {
        // The label is sized to its text first, since centring uses the current size.
        m_emptyStateLabel->adjustSize();
        QRect rect = m_emptyStateLabel->rect();
        rect.moveCenter(area.center());
        m_emptyStateLabel->setGeometry(rect);
    }
    if (m_loadingIndicator) {
        QRect rect = m_loadingIndicator->rect();
        rect.moveCenter(area.center());
        m_loadingIndicator->setGeometry(rect);
    }
}

void AFRecentOperationViewController::setLoadingIndicatorShown(bool shown)
{
    if (!m_loadingIndicator)
        return;
    m_loadingIndicator->setVisible(shown);
    if (shown) {
        // Siblings overlap in stacking order, so the indicator is lifted above the table.
        m_loadingIndicator->raise();
        m_loadingIndicator->startAnimation();
    } else {
        m_loadingIndicator->stopAnimation();
    }
}

void AFRecentOperationViewController::refreshData()
{
    // The order matters: the history starts over, the table then takes up the new row count so it
    // asks for no row that is gone, and only then does the next request go out.
    m_history.refreshData();
    if (m_tableView)
        m_tableView->reloadData();
    loadData();
}

void AFRecentOperationViewController::loadMoreData()
{
    if (m_history.canLoadMore())
        loadData();
}

// Sends the request the history hands out, if it has one. The token travels with the request and
// comes back through handleReply(), where finishLoad() matches the reply to it.
void AFRecentOperationViewController::loadData()
{
    const std::optional<AFRecentOperationHistory::Request> request = m_history.beginLoad();
    if (!request)
        return;
    // Further pages load without the indicator, since rows are already on show.
    if (request->firstPage)
        setLoadingIndicatorShown(true);
    // The reply may arrive after the page is destroyed, so the callback holds a guarded pointer
    // instead of `this`.
    QPointer<AFRecentOperationViewController> self(this);
    const quint64 token = request->token;
    AFNetworkManager::sharedManager()->sendRequest(
        request->address, QStringLiteral("GET"), {}, std::nullopt,
        [self, token](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!self)
                return; // the page has gone: its reply is dropped, never shown
            std::optional<QString> errorText;
            if (error)
                errorText = error->localizedDescription;
            // Handled in a later turn of the main loop, after the client has finished the task.
            QTimer::singleShot(0, self.data(), [self, token, data, errorText] {
                // No second null check is needed: the page is the timer's context object, and Qt
                // drops the call if that object is destroyed first.
                self->handleReply(token, data, errorText);
            });
        });
}

void AFRecentOperationViewController::handleReply(quint64 token, const std::optional<QByteArray> &body,
                                                  const std::optional<QString> &errorText)
{
    using Kind = AFRecentOperationHistory::Outcome::Kind;
    const AFRecentOperationHistory::Outcome outcome =
        m_history.finishLoad(token, body, errorText, QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    // Returns before the indicator is touched, because a newer request may still be waiting and
    // showing it.
    if (outcome.kind == Kind::Stale)
        return;
    setLoadingIndicatorShown(false);
    switch (outcome.kind) {
    case Kind::Failed:
    case Kind::Unreadable:
    case Kind::Refused:
        showError(outcome.alertText);
        break;
    case Kind::EmptyPage:
        // An empty first page means there is nothing to list; an empty later page leaves the
        // loaded rows as they are.
        if (outcome.firstPage)
            showEmptyState();
        break;
    case Kind::Page:
        // Depends on the grouped rows and not on the reply alone, so the label goes away only when
        // there is something to show in its place.
        if (m_emptyStateLabel && m_history.rows().count() > 0)
            m_emptyStateLabel->hide();
        if (m_tableView)
            m_tableView->reloadData();
        break;
    // Already dealt with by the early return above.
    case Kind::Stale:
        break;
    }
}

void AFRecentOperationViewController::filterChanged(int segment)
{
    // After a click the button is checked already; this matters when the method is called from
    // code. For an id without a button, button() returns nullptr and the bar stays as it is.
    if (m_filterControl && m_filterControl->button(segment))
        m_filterControl->button(segment)->setChecked(true);
    m_history.setFilterSegment(segment);
    refreshData();
}

void AFRecentOperationViewController::scrollViewDidScroll()
{
    if (!m_tableView)
        return;
    // With content 2000 high and a viewport of 550, the limit is 2000 - 100 = 1900, reached at
    // scroll position 1350. A list shorter than the viewport passes at each signal, and
    // loadMoreData() then decides whether a request is due.
    const int visibleEnd = m_tableView->viewport()->height() + m_tableView->verticalScrollBar()->value();
    if (visibleEnd >= m_tableView->contentHeight() - kLoadMoreDistance)
        loadMoreData();
}

void AFRecentOperationViewController::tableViewSelectionDidChange()
{
    const AFOperationRecord *record = m_tableView ? m_history.recordAtRow(m_tableView->selectedRow()) : nullptr;
    // A cleared selection or a row without a record is not reported.
    if (!record)
        return;
    // The delegate is held weakly; lock() keeps it alive for the length of the call and skips it
    // if it has gone.
    if (const auto delegate = m_delegate.lock())
        delegate->recentOperationViewController(this, record->fileId);
}

void AFRecentOperationViewController::parentDirectoryClicked(qint64 row)
{
    const AFOperationRecord *record = m_history.recordAtRow(row);
    // The row must still have a record, and an empty parent id or "0" is not followed.
    if (!record || record->parentId.isEmpty() || record->parentId == QLatin1String("0"))
        return;
    // Checked at the moment of the click, since the view may have been moved to another window
    // after the navigator was set.
    if (!m_navigator || !m_navigatorWindow || !isViewLoaded() || view()->window() != m_navigatorWindow)
        return;
    // Copies: following the link may take the page down.
    const QString folderID = record->parentId;
    const QString fileID = record->fileId;
    // The function object is copied as well, because destroying m_navigator during its own call
    // would pull the running code's captures away.
    const DirectoryNavigator navigator = m_navigator;
    navigator(folderID, fileID);
}

void AFRecentOperationViewController::showError(const QString &text)
{
    // Only a page on screen tells the user; a page the window has moved away from keeps quiet
    // (the failure is in the log). A sheet keeps the window waiting for the answer without
    // running a nested event loop inside a reply's handling.
    if (!isViewLoaded() || !view()->isVisible())
        return;
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->setAlertStyle(platform::ui::AlertStyle::Warning);
    alert->setMessageText(QStringLiteral("加载失败"));
    alert->setInformativeText(text);
    alert->addButtonWithTitle(QStringLiteral("确定"));
    // The empty callback captures the shared pointer, so the alert lives as long as the callback
    // is kept and does not end with this method.
    alert->beginSheetModalForWindow(view()->window(), [alert](int) {});
}

void AFRecentOperationViewController::showEmptyState()
{
    if (!m_emptyStateLabel)
        return;
    // Centred before it is shown, then raised, because the table covers the same area.
    layoutOverlays();
    m_emptyStateLabel->show();
    m_emptyStateLabel->raise();
}

qint64 AFRecentOperationViewController::numberOfRowsInTableView(AFRecentOperationTable *)
{
    return m_history.rows().count();
}

double AFRecentOperationViewController::heightOfRow(AFRecentOperationTable *, qint64 row)
{
    // The row is not range-checked here. The table asks only for rows below the count it took at
    // its last reload, which is why a change of the history must be followed by reloadData().
    return AFRecentOperationRows::heightOf(m_history.rows().rowAt(row).kind);
}

bool AFRecentOperationViewController::shouldSelectRow(AFRecentOperationTable *, qint64 row)
{
    return AFRecentOperationRows::isSelectable(m_history.rows().rowAt(row).kind);
}

std::unique_ptr<platform::ui::TableCell> AFRecentOperationViewController::cellForRow(AFRecentOperationTable *,
                                                                                    qint64 row)
{
    // The link captures the row number and looks the record up when clicked. That stays correct
    // because a reload discards the cells along with their old numbers. The guarded pointer covers
    // a cell that outlives the page.
    return recent_operations::cellForRow(m_history, row, [self = QPointer<AFRecentOperationViewController>(this), row] {
        if (self)
            self->parentDirectoryClicked(row);
    });
}
