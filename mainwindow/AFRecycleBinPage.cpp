// The recycle-bin page: its views, the list request of the page shown and the paging bar under
// the list. Restoring, deleting and emptying live in _actions, the table's cells in _cells.
#include "mainwindow/AFRecycleBinPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "app/AFDataCenter.h"
#include "browser/AFPagingCalculator.h"
#include "mainwindow/AFMainWindowViews_p.h"
#include "fileactions/AFRecycleBinRecords.h"
#include "mainwindow/AFRecycleBinPage_p.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/percent_encoding.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

// The restore, delete and empty actions in _actions log to this category as well.
Q_LOGGING_CATEGORY(lcRecycleBin, "halvern.mainwindow.recyclebin")

QString AFVexoGetRecycleListURL() { return AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/rb")); }
QString AFVexoRestoreRecycleURL() { return AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/rb/revert")); }
// Deleting the ticked items and emptying the bin both post to this address; the list of
// identifiers in the body is all that tells them apart.
QString AFVexoDeleteRecycleURL() { return AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/rb/secret_del")); }

namespace recyclebin_detail {

// Writes a colour for a Qt style sheet. The alpha goes out as QColor's integer from 0 to 255, so
// opaque white becomes rgba(255,255,255,255), unlike web CSS, where alpha runs from 0 to 1.
QString css(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QPushButton *makeButton(const QString &title, const QSize &size, qreal points, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFont(platform::ui::systemFont(points));
    button->setFixedSize(size);
    // A click leaves the keyboard focus where it was, for instance in the page field when the jump
    // button is pressed.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Works on a copy of the view's palette and sets it back, so the colour roles not named here keep
// their values.
void setTextColor(QWidget *view, const QColor &color)
{
    // A label inside a table draws with the text role, elsewhere with the window-text role.
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    view->setPalette(palette);
}

QLabel *makeSecondaryLabel(const QString &text, qreal points, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(platform::ui::systemFont(points));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    setTextColor(label, platform::ui::secondaryLabelColor());
    return label;
}

// Builds the frame of a page: a container with a column layout whose first entry is the header.
// The container has no parent yet, so the caller must place it in a window or delete it; the
// header and both layouts belong to it. The header's row is returned empty for the caller to fill.
PageFrame makePageFrame(const QString &name, int headerHeight)
{
    PageFrame frame;
    frame.container = new QWidget;
    frame.container->setObjectName(name + QStringLiteral("Container"));
    platform::ui::Layer::of(frame.container)->setBackgroundColor(mainwindow_detail::textBackgroundColor());
    frame.column = new QVBoxLayout(frame.container);
    frame.column->setContentsMargins(0, 0, 0, 0);
    frame.column->setSpacing(0);
    frame.header = new QWidget(frame.container);
    frame.header->setObjectName(name + QStringLiteral("Header"));
    frame.header->setFixedHeight(headerHeight);
    platform::ui::Layer::of(frame.header)->setBackgroundColor(platform::ui::controlBackgroundColor());
    frame.headerRow = new QHBoxLayout(frame.header);
    frame.column->addWidget(frame.header);
    return frame;
}

namespace {

// Shares the table's width out among its columns in proportion to their set widths, each at
// least its minimum, as the table is resized; a column without a minimum keeps its width.
class ColumnFitter : public QObject {
public:
    // The set widths are read once, here, so the columns must already be on the table. Later fits
    // start from these figures and not from the current widths, so rounding and clamping do not
    // build up over many resizes. As a child of the table, the fitter is deleted with it.
    ColumnFitter(platform::ui::TableView *table, QList<int> minimums) : QObject(table), m_table(table), m_minimums(std::move(minimums))
    {
        for (const auto &column : table->columns())
            m_widths << column.width;
        // The viewport is watched rather than the table because its width leaves out a visible
        // vertical scroll bar, and it is resized too when that bar comes or goes.
        table->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            fit();
        // Returning false lets the resize go on to its usual handling; returning true would
        // swallow it.
        return false;
    }

private:
    // With the recycle bin's widths 40, 300, 200, 100, 100, 150, the first is fixed and the
    // flexible ones sum to 850. A viewport of 1315 gives the factor 1275 / 850 = 1.5 and widths
    // 450, 300, 150, 150, 225. A viewport of 465 gives 0.5, and the minimums take over: 200, 100,
    // 80, 80, 120, which with the fixed 40 come to 620, wider than the viewport.
    void fit()
    {
        int fixed = 0;
        int flexible = 0;
        // value(i) yields 0 past the end of the minimums, so a column without an entry there
        // counts as fixed.
        for (int i = 0; i < m_widths.size(); ++i)
            (m_minimums.value(i) > 0 ? flexible : fixed) += m_widths.at(i);
        // Without a flexible column there is nothing to share out, and the division below would be
        // by zero.
        if (flexible <= 0)
            return;
        // The cast keeps the fraction; integer division would turn 1.5 into 1. A viewport narrower
        // than the fixed columns makes the factor negative, which the minimums below absorb.
        const double factor = double(m_table->viewport()->width() - fixed) / flexible;
        for (int i = 0; i < m_widths.size(); ++i) {
            // The product is cut down to whole pixels, so the columns may end a few pixels short
            // of the viewport's edge.
            if (m_minimums.value(i) > 0)
                m_table->setColumnWidth(i, std::max(m_minimums.at(i), int(m_widths.at(i) * factor)));
        }
    }

    platform::ui::TableView *m_table;
    QList<int> m_widths;
    QList<int> m_minimums;
};

} // namespace

} // namespace recyclebin_detail

using namespace recyclebin_detail;

namespace {
constexpr double kRecycleBinRowHeight = 60;
} // namespace

AFRecycleBinPage::AFRecycleBinPage(AFMainWindowContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    setObjectName(QStringLiteral("recycleBinPage"));
}

AFRecycleBinPage::~AFRecycleBinPage() = default;

// Builds the views first and requests the data last, since the reply fills the table and the
// paging bar made here. The other pages are hidden even if there is no main area to build in.
void AFRecycleBinPage::showRecycleBinPage()
{
    m_context.hideAllContentPages();
    QWidget *main = m_context.fileMainArea();
    if (!main)
        return;
    const PageFrame frame = makePageFrame(QStringLiteral("recycleBinPage"), 50);
    QWidget *container = frame.container;
    QWidget *header = frame.header;
    QVBoxLayout *column = frame.column;
    QHBoxLayout *row = frame.headerRow;
    row->setContentsMargins(16, 0, 0, 0);
    row->setSpacing(8);
    // One entry for each header button, laid out from left to right in this order. The actions
    // take no argument, so Qt drops the checked flag that clicked carries.
    const struct {
        const char *name;
        QString title;
        int width;
        void (AFRecycleBinPage::*action)();
    } buttons[] = {
        {"recycleBinClearButton", QStringLiteral("清空回收站"), 100, &AFRecycleBinPage::clearRecycleBin},
        {"recycleBinRestoreButton", QStringLiteral("还原"), 60, &AFRecycleBinPage::restoreRecycleFiles},
        {"recycleBinDeleteButton", QStringLiteral("删除"), 60, &AFRecycleBinPage::deleteRecycleFiles},
    };
    for (const auto &b : buttons) {
        QPushButton *button = makeButton(b.title, QSize(b.width, 28), 13, header);
        button->setObjectName(QString::fromLatin1(b.name));
        connect(button, &QPushButton::clicked, this, b.action);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);

    // The stretch of 1 gives the table the height left over by the header and the paging bar, both
    // of fixed height.
    column->addWidget(createRecycleBinTable(container), 1);
    column->addWidget(createRecycleBinPaginationView(container));

    mainwindow_detail::pinToEdges(container, main);
    container->show();
    // Both figures must be set before the request: the offset comes from the current page, and the
    // reply's page count from the page size. The request itself uses kPageSize, so the stored size
    // has to stay equal to it.
    m_state.recycleBinCurrentPage = 1;
    m_state.recycleBinPageSize = AFRecycleBinRecords::kPageSize;
    loadRecycleBinData();
}

// Makes the bar empty and hidden; updateRecycleBinPaginationView fills and shows it once a reply
// has told how many pages there are.
QWidget *AFRecycleBinPage::createRecycleBinPaginationView(QWidget *container)
{
    auto *bar = new QWidget(container);
    bar->setObjectName(QStringLiteral("recycleBinPaginationView"));
    bar->setFixedHeight(44);
    platform::ui::Layer::of(bar)->setBackgroundColor(platform::ui::controlBackgroundColor());
    // Hidden, the bar keeps its place: the list always ends above it.
    QSizePolicy policy = bar->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    bar->setSizePolicy(policy);
    bar->hide();
    m_state.recycleBinPaginationView = bar;
    return bar;
}

QWidget *AFRecycleBinPage::createRecycleBinTable(QWidget *container)
{
    auto *table = new platform::ui::TableView(container);
    table->setObjectName(QStringLiteral("recycleBinTableView"));
    table->setFrameShape(QFrame::NoFrame);
    // Narrower than its columns at their least, the table scrolls sideways.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setAlternatingRowColors(false);
    const QColor background = mainwindow_detail::textBackgroundColor();
    table->setStyleSheet(QStringLiteral("QTableView { background: %1; border: none; }"
                                        "QTableView::item { border-bottom: 1px solid %2; }")
                             .arg(css(background), css(platform::ui::separatorColor())));
    // The data source interface is a private base, so this conversion works only inside the class.
    // From here on the table takes its row count, cells and row heights from this object.
    table->setDataSource(this);
    setupRecycleBinTableColumns(table);
    // Ticks follow the table's selection through this connection; the handler rebuilds the ticked
    // set whenever the selection changes.
    connect(table, &platform::ui::TableView::selectionDidChange, this, &AFRecycleBinPage::recycleBinTableSelectionDidChange);
    m_state.recycleBinTableView = table;
    return table;
}

// The identifiers given here come back through viewForTableColumn and choose the cell to build, so
// renaming one means changing the cell code with it.
void AFRecycleBinPage::setupRecycleBinTableColumns(platform::ui::TableView *table)
{
    table->setColumns({{QStringLiteral("recycleBinCheckbox"), QString(), 40},
                       {QStringLiteral("recycleBinFileName"), QStringLiteral("文件名"), 300},
                       {QStringLiteral("recycleBinPosition"), QStringLiteral("原位置"), 200},
                       {QStringLiteral("recycleBinSize"), QStringLiteral("大小"), 100},
                       {QStringLiteral("recycleBinType"), QStringLiteral("种类"), 100},
                       {QStringLiteral("recycleBinModifyTime"), QStringLiteral("修改时间"), 150}});
    // The checkbox column keeps its 40 points; the others share the table's width.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    // A stretched last section would be sized by the header, working against the width that
    // ColumnFitter gives the time column.
    table->horizontalHeader()->setStretchLastSection(false);
    // A section cannot be narrower than the header's minimum, so a value above 40 would widen the
    // checkbox column.
    table->horizontalHeader()->setMinimumSectionSize(40);
    // The minimums match the columns above by position, so adding or moving a column means
    // changing both lists. The 0 marks the checkbox column as fixed. This must follow setColumns,
    // whose widths the fitter reads; the table owns it, so no pointer is kept.
    new ColumnFitter(table, {0, 200, 100, 80, 80, 120});
}

// Asks for the page held in recycleBinCurrentPage, so callers set that first. Without a signed-in
// user nothing is sent and the rows stay as they are. The reply is handled later, in the callback.
void AFRecycleBinPage::loadRecycleBinData()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userIDString().isEmpty()) {
        qCInfo(lcRecycleBin).noquote() << QStringLiteral("用户未登录");
        return;
    }
    // Pages count from 1 and offsets from 0: were the page size 30, page 1 would start at 0 and
    // page 3 at 60.
    const qint64 offset = (m_state.recycleBinCurrentPage - 1) * AFRecycleBinRecords::kPageSize;
    const QString url = QStringLiteral("%1?user_id=%2&offset=%3&limit=%4")
                            .arg(AFVexoGetRecycleListURL(), QString::fromLatin1(platform::percentEncode(user->userIDString())))
                            .arg(offset)
                            .arg(AFRecycleBinRecords::kPageSize);
    // Requests may overlap; only the newest one's reply is shown.
    const quint64 generation = ++m_state.listGeneration;
    // The request can outlive the page, so the callback holds a guarded pointer and tests it
    // before touching any member.
    QPointer<AFRecycleBinPage> weakSelf(this);
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("GET"), {}, std::nullopt,
        [weakSelf, generation](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!weakSelf)
                return;
            // If page 2 and then page 3 are asked for as generations 5 and 6, the reply to 5 is
            // dropped whichever arrives first. The test precedes the error check, so the failure
            // of an outdated request is not reported either.
            if (weakSelf->m_state.listGeneration != generation) {
                qCInfo(lcRecycleBin).noquote() << QStringLiteral("回收站列表回复已过时，忽略");
                return;
            }
            // An empty body counts as a failure even without an error. The rows and totals already
            // held are left alone.
            if (error || !data || data->isEmpty()) {
                qCWarning(lcRecycleBin).noquote()
                    << QStringLiteral("加载回收站数据失败: %1").arg(error ? error->localizedDescription : QStringLiteral("(null)"));
                return;
            }
            weakSelf->parseRecycleBinData(*data);
        });
}

// Unreadable bodies and service errors return before any member is changed, so the former list
// survives them. Lesser faults are logged and the usable rows are still taken over.
void AFRecycleBinPage::parseRecycleBinData(const QByteArray &body)
{
    using AFRecycleBinRecords::ListReply;
    const ListReply reply = AFRecycleBinRecords::parseListReply(body);
    if (reply.outcome == ListReply::Outcome::NotJSON) {
        qCWarning(lcRecycleBin).noquote() << QStringLiteral("解析回收站数据失败: %1").arg(reply.message);
        return;
    }
    if (reply.outcome == ListReply::Outcome::ServiceError) {
        qCWarning(lcRecycleBin).noquote() << QStringLiteral("API返回错误: %1").arg(reply.message);
        return;
    }
    if (reply.dataNotArray)
        qCWarning(lcRecycleBin).noquote() << QStringLiteral("回收站数据格式错误: data 不是数组，按空页处理");
    if (reply.skippedEntries > 0)
        qCWarning(lcRecycleBin).noquote() << QStringLiteral("回收站数据格式错误: 跳过 %1 个不是对象的条目").arg(reply.skippedEntries);
    m_state.recycleBinTotalCount = reply.totalCount;
    m_state.recycleBinRbPass = reply.rbPass;
    // Needs the page size set by showRecycleBinPage, and must come before the paging bar is
    // rebuilt, which reads the page count.
    m_state.recycleBinTotalPages = AFRecycleBinRecords::totalPages(reply.totalCount, m_state.recycleBinPageSize);
    for (qsizetype i = 0; i < reply.loggedEntries.size(); ++i)
        qCInfo(lcRecycleBin).noquote() << QStringLiteral("回收站API返回条目[%1]: %2").arg(i).arg(reply.loggedEntries.at(i));
    // The rows go in before the reload, because the table asks this object for their number and
    // cells while reloading.
    m_state.recycleBinItems = reply.rows;
    reloadRecycleBinTable(true);
    updateRecycleBinPaginationView();
    // The reload drops the table's selection with the selection handler silenced, so the ticked
    // set has to be emptied by hand.
    m_state.recycleBinSelectedItems.clear();
}

QList<qint64> AFRecycleBinPage::calculateRecycleBinPagesToShow() const
{
    return AFRecycleBinRecords::pagesToShow(m_state.recycleBinCurrentPage, m_state.recycleBinTotalPages);
}

// Rebuilds the bar from the current page and the totals instead of adjusting it. The old buttons
// are deleted at once, so this must not run inside the click handler of one of them; the click
// handlers here only start a request, and the bar follows with the reply.
void AFRecycleBinPage::updateRecycleBinPaginationView()
{
    QWidget *bar = m_state.recycleBinPaginationView;
    if (!bar)
        return;
    // Only direct children are listed, since each deletes its own descendants; a recursive list
    // would delete the nested buttons twice.
    qDeleteAll(bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // A widget holds one layout at a time, so the old one must go before a new one can be
    // installed. On the first call there is none, and deleting null does nothing.
    delete bar->layout();
    const qint64 current = m_state.recycleBinCurrentPage;
    const qint64 total = m_state.recycleBinTotalPages;
    qCInfo(lcRecycleBin).noquote() << QStringLiteral("回收站分页更新: 当前页=%1, 总页数=%2, 总记录=%3")
                                          .arg(current)
                                          .arg(total)
                                          .arg(m_state.recycleBinTotalCount);
    // With one page or none there is nowhere to go, so the bar is left empty and hidden.
    if (total <= 1) {
        bar->hide();
        return;
    }
    bar->show();
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(0);

    auto *row = new QWidget(bar);
    row->setObjectName(QStringLiteral("recycleBinPaginationRow"));
    row->setFixedHeight(30);
    auto *items = new QHBoxLayout(row);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(4);
    // Page buttons carry their page number as tag, while the two arrows carry constants that
    // pageForButtonTag resolves against the current page.
    QPushButton *previous = createRecycleBinPaginationButton(QStringLiteral("<"), AFPagingCalculator::kPreviousTag);
    previous->setEnabled(current >= 2);
    items->addWidget(previous, 0, Qt::AlignVCenter);
    // Holds the page number placed last, starting from 0, the place before page 1. For the pages
    // 1, 4, 5 the pairs tested for a gap are (0, 1), (1, 4) and (4, 5).
    qint64 shown = 0;
    for (qint64 page : calculateRecycleBinPagesToShow()) {
        if (AFRecycleBinRecords::gapBetween(shown, page)) {
            QLabel *dots = makeSecondaryLabel(QStringLiteral("..."), 13, row);
            dots->setObjectName(QStringLiteral("recycleBinEllipsis"));
            items->addWidget(dots, 0, Qt::AlignVCenter);
        }
        QPushButton *button = createRecycleBinPaginationButton(QString::number(page), page);
        if (page == current) {
            button->setProperty("current", true);
            // This replaces the button's whole style sheet, including the colour for the disabled
            // state, which the current page's button does not need as it stays enabled.
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %1; border-radius: 4px; color: white; }")
                                      .arg(css(platform::ui::systemBlueColor())));
        }
        items->addWidget(button, 0, Qt::AlignVCenter);
        shown = page;
    }
    QPushButton *next = createRecycleBinPaginationButton(QStringLiteral(">"), AFPagingCalculator::kNextTag);
    next->setEnabled(current < total);
    items->addWidget(next, 0, Qt::AlignVCenter);
    items->addSpacing(20);
    QLabel *count = makeSecondaryLabel(QStringLiteral("共 %1 条记录").arg(m_state.recycleBinTotalCount), 13, row);
    count->setObjectName(QStringLiteral("recycleBinTotalLabel"));
    items->addWidget(count, 0, Qt::AlignVCenter);
    layout->addWidget(row, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    auto *field = new QLineEdit(bar);
    field->setObjectName(QStringLiteral("recycleBinJumpField"));
    field->setPlaceholderText(QStringLiteral("页码"));
    field->setFont(platform::ui::systemFont(12));
    field->setFixedWidth(60);
    layout->addWidget(field, 0, Qt::AlignVCenter);
    layout->addSpacing(8);
    QPushButton *jump = makeButton(QStringLiteral("跳转"), QSize(50, 28), 12, bar);
    jump->setObjectName(QStringLiteral("recycleBinJumpButton"));
    jump->setProperty("jumpField", QVariant::fromValue<QObject *>(field));
    connect(jump, &QPushButton::clicked, this, [this] { jumpToRecycleBinPage(); });
    layout->addWidget(jump, 0, Qt::AlignVCenter);
    // Kept for jumpToRecycleBinPage; each rebuild of the bar makes a new field and has to store it
    // again.
    m_state.jumpField = field;
}

QPushButton *AFRecycleBinPage::createRecycleBinPaginationButton(const QString &title, qint64 tag)
{
    // Made without a parent; the caller's addWidget hands it to the row, which then owns it.
    QPushButton *button = makeButton(title, QSize(28, 28), 13, nullptr);
    button->setObjectName(QStringLiteral("recycleBinPageButton_%1").arg(tag));
    button->setProperty("tag", tag);
    button->setFlat(true);
    // The second colour serves twice, for the border and for the text of a disabled arrow.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 4px; color: %3; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(css(platform::ui::controlBackgroundColor()), css(platform::ui::tertiaryLabelColor()),
                                   css(platform::ui::labelColor())));
    // The tag is captured by value, so the click does not depend on the button's property. With
    // the page as context object, the connection ends when the page is destroyed.
    connect(button, &QPushButton::clicked, this, [this, tag] { recycleBinPaginationButtonClicked(tag); });
    return button;
}

void AFRecycleBinPage::recycleBinPaginationButtonClicked(qint64 tag)
{
    // No value means that the tag leads to no page to load, and then neither the state nor the
    // list changes.
    const auto page = AFPagingCalculator::pageForButtonTag(tag, m_state.recycleBinCurrentPage, m_state.recycleBinTotalPages);
    if (!page)
        return;
    // Set before the load, which computes its offset from it.
    m_state.recycleBinCurrentPage = *page;
    loadRecycleBinData();
}

// Reads the text before clearing the field, and clears it even when the target is the page already
// shown. Without a field the typed text counts as empty.
void AFRecycleBinPage::jumpToRecycleBinPage()
{
    QLineEdit *field = m_state.jumpField;
    const QString typed = field ? field->text() : QString();
    const qint64 current = m_state.recycleBinCurrentPage;
    qCInfo(lcRecycleBin).noquote() << QStringLiteral("回收站页码跳转: 从第%1页跳转到第%2页")
                                          .arg(current)
                                          .arg(AFReplyValue::integerValue(QVariant(typed)));
    // The target comes from jumpTarget, which is also given the page count; the number logged
    // above is a separate reading of the same text.
    const qint64 page = AFRecycleBinRecords::jumpTarget(typed, m_state.recycleBinTotalPages);
    if (field)
        field->clear();
    // Staying on the same page sends no request, so the jump field cannot be used to refresh the
    // list.
    if (page == current)
        return;
    m_state.recycleBinCurrentPage = page;
    loadRecycleBinData();
}

// The count and the cells both come from recycleBinItems, so any change to that list must be
// followed by a reload.
qint64 AFRecycleBinPage::numberOfRowsInTableView(platform::ui::TableView *)
{
    return m_state.recycleBinItems.size();
}

QWidget *AFRecycleBinPage::viewForTableColumn(platform::ui::TableView *, const QString &column, qint64 row)
{
    return recycleBinCellForColumn(column, row);
}

double AFRecycleBinPage::heightOfRow(platform::ui::TableView *, qint64)
{
    return kRecycleBinRowHeight;
}
