// The recycle-bin window: its views, the list of the page shown and the paging bar. Restoring,
// deleting and emptying live in _actions, the table's cells in _cells.
#include "fileactions/AFRecycleBinWindowController.h"
#include "fileactions/AFRecycleBinWindow_p.h"

#include "app/AFDataCenter.h"
#include "fileactions/AFRecycleBinRecords.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/percent_encoding.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"

#include <QCheckBox>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRecycleBinWindow, "halvern.fileactions.recyclebin")

namespace recyclebinwindow_detail {

QString address(const QString &path) { return AFServiceHosts::address(AFServiceHosts::Role::ProAPI, path); }

QPushButton *makeButton(const QString &title, qreal points, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFont(platform::ui::systemFont(points));
    // Without focus a click on the button leaves the keyboard focus where it was, for example in
    // the table.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel *makeLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(platform::ui::systemFont(13));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

} // namespace recyclebinwindow_detail

using namespace recyclebinwindow_detail;

namespace {

// A bordered square button on `background`; greyed out when disabled.
QString buttonStyle(const QColor &background)
{
    // The border colour %2 doubles as the text colour of a disabled button. HexArgb keeps the
    // alpha of the system colours, which a plain hex name would drop.
    return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 3px; color: %3; }"
                          "QPushButton:disabled { color: %2; }")
        .arg(background.name(QColor::HexArgb), platform::ui::tertiaryLabelColor().name(QColor::HexArgb),
             platform::ui::labelColor().name(QColor::HexArgb));
}

} // namespace

// Only the views are built here, and the window stays hidden. Nothing is requested until
// showRecycleBinWindow runs.
AFRecycleBinWindowController::AFRecycleBinWindowController()
{
    buildWindow();
}

// m_window owns the widget tree, so destroying it also destroys the table, paging bar and checkbox
// that the other members merely point to.
AFRecycleBinWindowController::~AFRecycleBinWindowController() = default;

void AFRecycleBinWindowController::buildWindow()
{
    // The window has no parent widget and isn't set to delete itself on close. Closing it
    // therefore only hides it, and showRecycleBinWindow can show the same one again.
    m_window = std::make_unique<QWidget>();
    QWidget *window = m_window.get();
    window->setObjectName(QStringLiteral("recycleBinWindow"));
    window->setWindowTitle(QStringLiteral("回收站"));
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowMaximizeButtonHint);
    window->resize(1000, 700);
    window->setMinimumSize(800, 500);
    platform::ui::Layer::of(window)->setBackgroundColor(platform::ui::windowBackgroundColor());

    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *main = new QWidget(window);
    main->setObjectName(QStringLiteral("recycleBinMainContentView"));
    platform::ui::Layer::of(main)->setBackgroundColor(platform::ui::textBackgroundColor());
    outer->addWidget(main);
    // This has to be set before buildControlsArea is called, which uses it as the parent of the
    // controls.
    m_mainContentView = main;

    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildControlsArea());

    auto *table = new platform::ui::TableView(main);
    table->setObjectName(QStringLiteral("recycleBinTableView"));
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setAlternatingRowColors(false);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setShowGrid(false);
    table->setStyleSheet(QStringLiteral("QTableView { background: %1; border: none; }"
                                        "QTableView::item { border-bottom: 1px solid %2; }")
                             .arg(platform::ui::textBackgroundColor().name(QColor::HexArgb),
                                  platform::ui::separatorColor().name(QColor::HexArgb)));
    // The columns come before the header settings below, since the resize mode is given to section
    // 0, which has to exist by then.
    table->setColumns({{QStringLiteral("checkbox"), QString(), 40},
                       {QStringLiteral("fileName"), QStringLiteral("文件名"), 300},
                       {QStringLiteral("position"), QStringLiteral("原位置"), 200},
                       {QStringLiteral("size"), QStringLiteral("大小"), 100},
                       {QStringLiteral("type"), QStringLiteral("种类"), 100},
                       {QStringLiteral("modifyTime"), QStringLiteral("修改时间"), 150}});
    QHeaderView *header = table->horizontalHeader();
    // The last column takes what the others leave, so the columns always fill the table.
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(40);
    // The tick column can't be resized by the user; its 40 pixels are also the smallest width
    // allowed to the others.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    table->setDataSource(this);
    // The stretch of 1 gives the table all the height that the controls and the paging bar don't
    // take.
    column->addWidget(table, 1);
    m_recycleBinTableView = table;

    auto *bar = new QWidget(main);
    bar->setObjectName(QStringLiteral("recycleBinPaginationView"));
    bar->setFixedHeight(44);
    platform::ui::Layer::of(bar)->setBackgroundColor(platform::ui::controlBackgroundColor());
    // The bar stays hidden until a reply shows that there is more than one page;
    // updatePaginationView then brings it up.
    bar->hide();
    column->addWidget(bar);
    m_paginationView = bar;
}

// Builds the strip above the table: the select-all box, then the three action buttons with the
// rest of the width left empty. It also sets m_selectAllCheckbox and m_controlsArea, and
// updateSelectAllState relies on the first of these.
QWidget *AFRecycleBinWindowController::buildControlsArea()
{
    auto *area = new QWidget(m_mainContentView);
    area->setObjectName(QStringLiteral("recycleBinControlsArea"));
    area->setFixedHeight(50);
    platform::ui::Layer::of(area)->setBackgroundColor(platform::ui::controlBackgroundColor());
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(16, 0, 0, 0);
    row->setSpacing(0);

    auto *selectAll = new QCheckBox(area);
    selectAll->setObjectName(QStringLiteral("recycleBinSelectAll"));
    selectAll->setFocusPolicy(Qt::NoFocus);
    // A click never leaves the box mixed: mixed goes to on, like any other click.
    connect(selectAll, &QCheckBox::clicked, this, [this, selectAll](bool) {
        if (selectAll->checkState() == Qt::PartiallyChecked)
            selectAll->setCheckState(Qt::Checked);
        // With the third state off, the next click just switches between on and off. The box must
        // have its final state before selectAllAction is called, because that method reads it to
        // decide between ticking and clearing. setCheckState doesn't emit clicked, so this handler
        // isn't entered again.
        selectAll->setTristate(false);
        selectAllAction();
    });
    row->addWidget(selectAll, 0, Qt::AlignVCenter);
    m_selectAllCheckbox = selectAll;

    const struct {
        const char *name;
        QString title;
        int width;
        // The space left before the button, not after it.
        int gap;
        // The handlers take no argument, so the checked flag that clicked carries is dropped by
        // the connection.
        void (AFRecycleBinWindowController::*action)();
    } buttons[] = {
        {"recycleBinClearButton", QStringLiteral("清空回收站"), 100, 16, &AFRecycleBinWindowController::clearRecycleBin},
        {"recycleBinRestoreButton", QStringLiteral("还原"), 60, 8, &AFRecycleBinWindowController::restoreFiles},
        {"recycleBinDeleteButton", QStringLiteral("删除"), 60, 8, &AFRecycleBinWindowController::deleteFiles},
    };
    for (const auto &b : buttons) {
        QPushButton *button = makeButton(b.title, 13, area);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setFixedSize(b.width, 28);
        connect(button, &QPushButton::clicked, this, b.action);
        row->addSpacing(b.gap);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    m_controlsArea = area;
    return area;
}

// Each call centres the window again and asks for the page in m_currentPage, so reopening returns
// to the page used last. Rows from an earlier load stay visible until the reply arrives.
void AFRecycleBinWindowController::showRecycleBinWindow()
{
    platform::ui::centerWindow(m_window.get());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    loadRecycleBinData();
}

// ---- the list ---------------------------------------------------------------------------------

void AFRecycleBinWindowController::loadRecycleBinData()
{
    // Without a user id there is nothing to ask for: the method returns before raising
    // m_listGeneration, and the list stays as it is.
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userIDString().isEmpty()) {
        qCInfo(lcRecycleBinWindow).noquote() << QStringLiteral("用户未登录");
        return;
    }
    const QString url = QStringLiteral("%1?user_id=%2&offset=%3&limit=%4")
                            .arg(address(QStringLiteral("/os_mac/rb")), QString::fromLatin1(platform::percentEncode(user->userIDString())))
                            .arg((m_currentPage - 1) * m_pageSize)
                            .arg(m_pageSize);
    // Page clicks may overlap; only the newest request's reply is shown.
    const quint64 generation = ++m_listGeneration;
    QPointer<AFRecycleBinWindowController> weakSelf(this);
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("GET"), {}, std::nullopt,
        [weakSelf, generation](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // The pointer is tested first, because the generation can be read only while the
            // controller still exists.
            if (!weakSelf || weakSelf->m_listGeneration != generation)
                return;
            // An empty body counts as a failure even without an error. Rows, ticks and paging bar
            // are left untouched.
            if (error || !data || data->isEmpty()) {
                qCWarning(lcRecycleBinWindow).noquote()
                    << QStringLiteral("加载回收站数据失败: %1").arg(error ? error->localizedDescription : QStringLiteral("(null)"));
                return;
            }
            weakSelf->parseRecycleBinData(*data);
        });
}

void AFRecycleBinWindowController::parseRecycleBinData(const QByteArray &body)
{
    using AFRecycleBinRecords::ListReply;
    const ListReply reply = AFRecycleBinRecords::parseListReply(body, QString(QLatin1String("")));
    // Both failure outcomes return before any member changes, so a bad reply leaves the page shown
    // earlier in place.
    if (reply.outcome == ListReply::Outcome::NotJSON) {
        qCWarning(lcRecycleBinWindow).noquote() << QStringLiteral("解析回收站数据失败: %1").arg(reply.message);
        return;
    }
    if (reply.outcome == ListReply::Outcome::ServiceError) {
        qCWarning(lcRecycleBinWindow).noquote() << QStringLiteral("API返回错误: %1").arg(reply.message);
        return;
    }
    // All members are set before the views are refreshed. The table takes its data from this
    // controller, and the paging bar is built from m_totalPages.
    m_recycleBinItems = reply.rows;
    m_totalCount = reply.totalCount;
    m_rbPass = reply.rbPass;
    m_totalPages = AFRecycleBinRecords::totalPages(m_totalCount, m_pageSize);
    // Ticks belong to one loaded page: a page change or a reload drops them, which also keeps
    // identifiers of rows no longer listed out of the set.
    m_selectedItems.clear();
    m_recycleBinTableView->reloadData();
    updatePaginationView();
    updateSelectAllState();
}

QList<qint64> AFRecycleBinWindowController::calculatePagesToShow() const
{
    return AFRecycleBinRecords::pagesToShow(m_currentPage, m_totalPages);
}

// Rebuilds the whole bar from m_currentPage and m_totalPages instead of changing single buttons,
// so both must be up to date before the call.
void AFRecycleBinWindowController::updatePaginationView()
{
    QWidget *bar = m_paginationView;
    // Only direct children are collected. Deleting the container takes its buttons with it, so a
    // full search would list those buttons as well and delete them twice.
    qDeleteAll(bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // A widget takes no second layout while it has one, so the old layout has to go before the new
    // one is made for the bar.
    delete bar->layout();
    // A single page or an empty bin needs no paging, and the bar gives its height back to the
    // table.
    if (m_totalPages <= 1) {
        bar->hide();
        return;
    }
    bar->show();
    auto *centre = new QHBoxLayout(bar);
    centre->setContentsMargins(0, 0, 0, 0);
    // The buttons sit in their own container so that the group as a whole can be centred in the
    // bar.
    auto *container = new QWidget(bar);
    container->setObjectName(QStringLiteral("recycleBinPaginationItems"));
    auto *items = new QHBoxLayout(container);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(5);

    QPushButton *previous = createPaginationButton(QStringLiteral("<"), -1);
    previous->setEnabled(m_currentPage > 1);
    items->addWidget(previous, 0, Qt::AlignVCenter);
    // Zero means no page number has been placed yet, so gapBetween puts no dots before page 1. On
    // page 6 of 10 the bar reads 1 ... 4 5 6 7 8 ... 10.
    qint64 shown = 0;
    for (qint64 page : calculatePagesToShow()) {
        if (AFRecycleBinRecords::gapBetween(shown, page)) {
            QLabel *dots = makeLabel(QStringLiteral("..."), container);
            dots->setObjectName(QStringLiteral("recycleBinEllipsis"));
            dots->setFixedWidth(30);
            dots->setAlignment(Qt::AlignCenter);
            items->addWidget(dots, 0, Qt::AlignVCenter);
        }
        QPushButton *button = createPaginationButton(QString::number(page), page);
        if (page == m_currentPage) {
            // The property marks the current page for code that looks the buttons up; the look
            // itself comes from the style sheet set next, which replaces the one from
            // createPaginationButton.
            button->setProperty("current", true);
            button->setStyleSheet(buttonStyle(platform::ui::selectedControlColor()));
        }
        items->addWidget(button, 0, Qt::AlignVCenter);
        shown = page;
    }
    QPushButton *next = createPaginationButton(QStringLiteral(">"), -2);
    next->setEnabled(m_currentPage < m_totalPages);
    items->addWidget(next, 0, Qt::AlignVCenter);
    centre->addWidget(container, 0, Qt::AlignCenter);
}

// The tag says what a click does: a positive value is the page to open, -1 goes back and -2 goes
// forward. The button starts without a parent and passes to the container when it is added to that
// layout.
QPushButton *AFRecycleBinWindowController::createPaginationButton(const QString &title, qint64 tag)
{
    QPushButton *button = makeButton(title, 12, nullptr);
    button->setObjectName(QStringLiteral("recycleBinPageButton"));
    button->setProperty("tag", tag);
    // As wide as the title needs, at least 30 by 24.
    button->setFixedSize(std::max(30, button->fontMetrics().horizontalAdvance(title) + 16), 24);
    button->setStyleSheet(buttonStyle(platform::ui::controlBackgroundColor()));
    connect(button, &QPushButton::clicked, this, [this, tag] { paginationButtonClicked(tag); });
    return button;
}

void AFRecycleBinWindowController::paginationButtonClicked(qint64 tag)
{
    // The limits are checked again here, so a step past either end falls through to the last
    // branch and returns without a request, as does a tag of 0. Clicking the current page's number
    // loads it again.
    if (tag == -2 && m_currentPage < m_totalPages)
        ++m_currentPage;
    else if (tag == -1 && m_currentPage > 1)
        --m_currentPage;
    else if (tag >= 1)
        m_currentPage = tag;
    else
        return;
    // m_currentPage is changed first because the request's offset is worked out from it. The bar
    // is redrawn only once the reply has been read.
    loadRecycleBinData();
}

// ---- ticks ------------------------------------------------------------------------------------

void AFRecycleBinWindowController::itemCheckboxClicked(qint64 row, bool checked)
{
    // A row outside the loaded page is ignored, so a stale row number can't read past the list.
    if (row < 0 || row >= m_recycleBinItems.size())
        return;
    // Ticks are kept by identifier rather than by row, which is the form tickedIdentifiers needs.
    const QString id = m_recycleBinItems.at(row).toMap().value(QStringLiteral("id")).toString();
    if (checked)
        m_selectedItems.insert(id);
    else
        m_selectedItems.remove(id);
    updateSelectAllState();
}

void AFRecycleBinWindowController::updateSelectAllState()
{
    using AFRecycleBinRecords::SelectAllState;
    QCheckBox *box = m_selectAllCheckbox;
    // The comparison is with the rows of the loaded page, not with m_totalCount. With 40 rows, 3
    // ticks give Mixed and 40 give On, even if the bin has more pages.
    switch (AFRecycleBinRecords::selectAllState(m_selectedItems.size(), m_recycleBinItems.size())) {
    case SelectAllState::Off:
        // The third state is switched on only for Mixed, so from Off or On a click moves straight
        // to the other. Setting the state here emits no clicked signal and so doesn't run
        // selectAllAction.
        box->setTristate(false);
        box->setCheckState(Qt::Unchecked);
        break;
    case SelectAllState::On:
        box->setTristate(false);
        box->setCheckState(Qt::Checked);
        break;
    case SelectAllState::Mixed:
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        break;
    }
}

void AFRecycleBinWindowController::selectAllAction()
{
    if (m_selectAllCheckbox->checkState() == Qt::Checked) {
        // Only the rows of the loaded page are ticked; items on other pages aren't touched. Rows
        // ticked before do no harm, since inserting an identifier twice keeps it once.
        for (const QVariant &item : std::as_const(m_recycleBinItems))
            m_selectedItems.insert(item.toMap().value(QStringLiteral("id")).toString());
    } else {
        m_selectedItems.clear();
    }
    // The set was changed behind the table's back, so the rows are reloaded to show their new
    // ticks.
    m_recycleBinTableView->reloadData();
}

QStringList AFRecycleBinWindowController::tickedIdentifiers() const
{
    // In the page's order, so the requests are the same for the same ticks.
    QStringList ids;
    // Walking the rows and testing each against the set gives that order, and an identifier that
    // isn't on the page would be left out. With no ticks the result is an empty list.
    for (const QVariant &item : m_recycleBinItems) {
        const QString id = item.toMap().value(QStringLiteral("id")).toString();
        if (m_selectedItems.contains(id))
            ids << id;
    }
    return ids;
}
