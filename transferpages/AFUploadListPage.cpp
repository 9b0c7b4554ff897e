// The recent-uploads page ("最近上传"): the service's record of the user's uploads, one page at a
// time, with its toolbar, table and page bar.
//
// A page load: user check → request (type 4, offset, limit) with the request's number → reply on
// the main queue → dropped unless it answers the request sent last → failure: logged only |
// success: rows, totals and the page shown, table reload, page bar.
#include "transferpages/AFUploadListPage.h"

#include "mainwindow/AFMainWindowContext.h"

#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/table_view.h"
#include "transferpages/AFTransferListIcons.h"
#include "transferpages/AFUploadHistoryRequests.h"
#include "transferpages/AFUploadListPaging.h"
#include "ui/AFIconManager.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the page's views afresh on each showing and fills them from m_state, which the reply
// callback writes and which the table's data source methods and the page bar read. The table and
// the bar are created before page 1 is asked for, because the callback reaches both through
// m_state. Page buttons, arrows and the jump field all end in loadUploadListPage, and the page
// counted as shown changes only when a successful reply comes in. The bar is then rebuilt whole
// from the new figures instead of being adjusted in place.
Q_LOGGING_CATEGORY(lcUploadList, "halvern.mainwindow.transfer.uploadlist")

namespace {

constexpr int kToolbarHeight = 50;
constexpr int kPaginationHeight = 44;
constexpr int kIconSide = 16;
constexpr double kRowHeight = 60; // every table of the window has 60-point rows

// Writes the colour as #AARRGGBB, a form Qt style sheets accept, so a translucent colour keeps its
// alpha: white at alpha 128 becomes #80ffffff. Plain name() would drop the alpha.
QString colorText(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

QPushButton *makeUploadButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("uploadListUploadButton"));
    button->setFixedSize(80, 28);
    button->setFlat(true);
    button->setFont(platform::ui::systemFont(13));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; }")
                              .arg(colorText(platform::ui::systemBlueColor())));
    platform::ui::Image icon = AFTransferListStorageIcon({"upload_cloud", "upload"});
    if (icon.isNull()) {
        button->setText(QStringLiteral("上传"));
    } else {
        // The icon painted white, two spaces, then the title.
        icon.setTemplate(true);
        button->setIcon(QIcon(icon.pixmapTinted(Qt::white, QSizeF(kIconSide, kIconSide))));
        button->setIconSize(QSize(kIconSide, kIconSide));
        button->setText(QStringLiteral("  上传"));
    }
    return button;
}

QPushButton *makeMoreButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("uploadListMoreButton"));
    button->setFixedSize(40, 28);
    platform::ui::Image icon = AFTransferListStorageIcon({"three_dots", "more"});
    // The picture is looked for in two places, the storage icons and then the system symbols;
    // three bullets as text stand in when both come back null, so the button still shows a mark.
    if (icon.isNull()) {
        icon = platform::ui::systemSymbolImage(QStringLiteral("ellipsis"));
        icon.setSize(QSizeF(kIconSide, kIconSide));
    }
    if (icon.isNull()) {
        button->setText(QStringLiteral("•••"));
    } else {
        button->setIcon(QIcon(icon.pixmapTinted(platform::ui::labelColor(), QSizeF(kIconSide, kIconSide))));
        button->setIconSize(QSize(kIconSide, kIconSide));
    }
    return button;
}

QLabel *barLabel(const QString &text, QWidget *parent, const QString &name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(platform::ui::systemFont(13));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
    label->setPalette(palette);
    return label;
}

// There is only one button, so the answer carries no choice and runModal's result is dropped.
void warn(const QString &message, const QString &text)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Warning);
    alert.setMessageText(message);
    alert.setInformativeText(text);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

} // namespace

AFUploadListPage::AFUploadListPage(AFMainWindowContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    setObjectName(QStringLiteral("uploadListPage"));
}

AFUploadListPage::~AFUploadListPage() = default;

void AFUploadListPage::showUploadListPage()
{
    // Lets go of the previous showing's bar before anything is built;
    // createUploadListPaginationView stores the new one further down.
    m_state.uploadListPaginationView = nullptr;
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("uploadListPage"));
    platform::ui::Layer::of(container)->setBackgroundColor(container->palette().color(QPalette::Base));
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *toolbar = new QWidget(container);
    toolbar->setObjectName(QStringLiteral("uploadListToolbar"));
    toolbar->setFixedHeight(kToolbarHeight);
    platform::ui::Layer::of(toolbar)->setBackgroundColor(platform::ui::controlBackgroundColor());
    auto *tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(16, 0, 16, 0);
    tools->setSpacing(8);
    QPushButton *upload = makeUploadButton(toolbar);
    connect(upload, &QPushButton::clicked, this, [this, upload] { uploadFilesFromUploadList(upload); });
    tools->addWidget(upload, 0, Qt::AlignVCenter);
    QPushButton *more = makeMoreButton(toolbar);
    connect(more, &QPushButton::clicked, this, [this, more] { showUploadListMoreMenu(more); });
    tools->addWidget(more, 0, Qt::AlignVCenter);
    tools->addStretch(1);
    layout->addWidget(toolbar);

    // The order of these two calls is the order on screen: both append to the container's vertical
    // layout, which puts the table under the toolbar and the bar under the table.
    createUploadListTable(container);
    createUploadListPaginationView(container);
    // Rows loaded by an earlier showing are still in m_state at this point, so the data source can
    // answer the new table with them until the reply for page 1 replaces them.
    m_context.openFileAreaPage(container);
    loadUploadListData();
}

void AFUploadListPage::createUploadListPaginationView(QWidget *container)
{
    auto *bar = new QWidget(container);
    bar->setObjectName(QStringLiteral("uploadListPaginationView"));
    bar->setFixedHeight(kPaginationHeight);
    platform::ui::Layer::of(bar)->setBackgroundColor(platform::ui::controlBackgroundColor());
    // Stays hidden until a reply reports more than one page; updateUploadListPaginationView
    // decides that and fills the bar, which is empty here.
    bar->hide();
    if (container->layout())
        container->layout()->addWidget(bar);
    m_state.uploadListPaginationView = bar;
}

void AFUploadListPage::createUploadListTable(QWidget *container)
{
    auto *table = new platform::ui::TableView(container);
    table->setObjectName(QStringLiteral("uploadListTableView"));
    table->setDataSource(this);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setShowGrid(false);
    // Narrower than its columns at their least, the table scrolls sideways.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setFrameShape(QFrame::NoFrame);
    table->setStyleSheet(QStringLiteral("QTableView::item { border-bottom: 1px solid %1; }")
                             .arg(colorText(platform::ui::separatorColor())));
    // The name column follows the area's width; when the area is narrower than the columns, the
    // others give way first, then the name, down to 200.
    setupUploadListTableColumns(table);
    // The stretch of 1 hands the table all the height that the fixed toolbar and bar leave. In an
    // area 400 high that is 400 - 50 - 44 = 306, or 350 while the bar is hidden, since a hidden
    // widget takes no room in a layout.
    if (auto *layout = qobject_cast<QVBoxLayout *>(container->layout()))
        layout->addWidget(table, 1);
    // A header click sorts nothing here, and a selection has no effect.
    m_state.uploadListTableView = table;
}

void AFUploadListPage::setupUploadListTableColumns(platform::ui::TableView *table)
{
    // The identifiers are the strings createUploadListCellForIdentifier branches on, so renaming
    // one here without changing it there leaves that column without cells. The starting widths add
    // up to 900, of which the name column takes 400.
    table->setColumns({{QStringLiteral("name"), QStringLiteral("文件名"), 400, true, 200},
                       {QStringLiteral("time"), QStringLiteral("添加时间"), 150, false, 100},
                       {QStringLiteral("size"), QStringLiteral("大小"), 100, false, 80},
                       {QStringLiteral("speed"), QStringLiteral("进度"), 100, false, 80},
                       {QStringLiteral("action"), QStringLiteral("操作"), 150}});
}

// Starts over at the first page, so a refresh made while page 5 is shown ends on page 1.
void AFUploadListPage::loadUploadListData()
{
    loadUploadListPage(1);
}

void AFUploadListPage::loadUploadListPage(qint64 page)
{
    const auto cookies = AFUploadHistoryRequests::signedInUserCookies();
    // No value means no usable signed-in user, and nothing is sent. An empty map is a different
    // case: the user is signed in but has no cookies, and the request still goes out after a
    // warning in the log. Returning before the serial is raised leaves a request already under way
    // valid.
    if (!cookies) {
        qCInfo(lcUploadList).noquote() << QStringLiteral("用户未登录，无法获取上传列表");
        return;
    }
    // Only the page asked for is noted here. uploadListCurrentPage waits for a successful reply,
    // so a failed load leaves the bar marking the page whose rows are still in the table.
    m_state.uploadListRequestedPage = page;
    // Numbers the requests so that only the newest may change the page. If page 2 is asked for
    // with serial 1 and page 3 with serial 2, a late reply for page 2 finds 1 != 2 and is dropped,
    // whichever order the two arrive in.
    const quint64 serial = ++m_state.uploadListRequestSerial;
    if (cookies->isEmpty())
        qCInfo(lcUploadList).noquote() << QStringLiteral("警告：没有找到登录cookies");
    const AFUploadHistoryRequests::Request request =
        AFUploadHistoryRequests::listPage(page, AFUploadListPaging::kPageSize, *cookies);
    qCInfo(lcUploadList).noquote() << QStringLiteral("获取上传列表: %1").arg(request.logDescription());
    // The reply may come after the page object has been destroyed; the guarded pointer is then
    // null and the callback ends before touching m_state.
    QPointer<AFUploadListPage> weakSelf(this);
    AFUploadHistoryRequests::send(request, [weakSelf, serial, page](const AFUploadHistoryRequests::Reply &reply) {
        if (!weakSelf)
            return;
        AFUploadListState &state = weakSelf->m_state;
        // Tested before the outcome, so an outdated failure is dropped just like an outdated
        // success and reports no error for a page nobody waits for any more.
        if (serial != state.uploadListRequestSerial) {
            qCInfo(lcUploadList).noquote() << QStringLiteral("丢弃过期的上传列表回复: 第 %1 页").arg(page);
            return;
        }
        switch (reply.outcome) {
        case AFUploadHistoryRequests::Outcome::TransportFailed:
            weakSelf->showUploadListError(QStringLiteral("获取上传列表失败"));
            return;
        case AFUploadHistoryRequests::Outcome::NotJSON:
            weakSelf->showUploadListError(QStringLiteral("数据解析失败"));
            return;
        case AFUploadHistoryRequests::Outcome::Refused:
            qCInfo(lcUploadList).noquote()
                << QStringLiteral("API返回错误 - 错误码: %1, 错误信息: %2").arg(reply.errcode, reply.error);
            // The service's own text is preferred; the general message fills in when it sent none.
            weakSelf->showUploadListError(reply.error.isEmpty() ? QStringLiteral("获取上传列表失败") : reply.error);
            return;
        case AFUploadHistoryRequests::Outcome::Succeeded:
            break;
        }
        // Rows, page number and totals are replaced together, before the table and the bar are
        // refreshed, because both refreshes read them back from m_state.
        state.uploadListData = std::make_shared<QVariantList>(reply.records);
        state.uploadListCurrentPage = page;
        state.uploadListTotalCount = reply.total;
        state.uploadListTotalPages = AFUploadListPaging::totalPages(reply.total);
        if (state.uploadListTableView)
            state.uploadListTableView->reloadData();
        weakSelf->updateUploadListPaginationView();
    });
}

// Writes the message to the log, and does so only while a table exists.
void AFUploadListPage::showUploadListError(const QString &message)
{
    // Nothing is shown: the table, the totals and the bar keep the page they show.
    if (m_state.uploadListTableView)
        qCInfo(lcUploadList).noquote() << QStringLiteral("上传列表错误: %1").arg(message);
}

QList<qint64> AFUploadListPage::calculateUploadListPagesToShow() const
{
    return AFUploadListPaging::pagesToShow(m_state.uploadListCurrentPage, m_state.uploadListTotalPages);
}

// Makes a button for a page number or for one of the two arrows, told apart by the tag. It has no
// parent yet: the bar's layout adopts it when it is added. The look depends on
// uploadListCurrentPage, so the buttons must be made after the reply's figures are stored.
QPushButton *AFUploadListPage::createUploadListPaginationButton(const QString &title, qint64 tag)
{
    auto *button = new QPushButton(title);
    button->setObjectName(QStringLiteral("uploadListPageButton_%1").arg(tag));
    // uploadListPaginationButtonClicked reads this property back to learn where the click leads.
    button->setProperty("tag", tag);
    button->setFixedSize(28, 28);
    button->setFlat(true);
    button->setFont(platform::ui::systemFont(13));
    // Only tags above 0 can be marked. With page 3 shown, the button tagged 3 turns blue, while 2
    // and 4 keep the bordered look.
    const bool current = tag > 0 && tag == m_state.uploadListCurrentPage;
    button->setProperty("current", current);
    const QString look = current
        ? QStringLiteral("QPushButton { background: %1; border: 1px solid %1; border-radius: 4px; color: white; }")
              .arg(colorText(platform::ui::systemBlueColor()))
        : QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 4px; }"
                         "QPushButton:disabled { color: %3; }")
              .arg(colorText(platform::ui::controlBackgroundColor()), colorText(platform::ui::tertiaryLabelColor()),
                   colorText(platform::ui::tertiaryLabelColor()));
    button->setStyleSheet(look);
    // A click only starts a request. The rebuild that deletes this button belongs to the handling
    // of the reply.
    connect(button, &QPushButton::clicked, this, [this, button] { uploadListPaginationButtonClicked(button); });
    return button;
}

void AFUploadListPage::updateUploadListPaginationView()
{
    const AFUploadListState &lists = m_state;
    QWidget *bar = lists.uploadListPaginationView;
    if (!bar)
        return;
    // Direct children only: deleting a widget deletes its own children too, so a list that also
    // held grandchildren would delete those twice.
    qDeleteAll(bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // A widget accepts no second layout while it has one, so the old one must go before the new
    // QHBoxLayout is made. On the first call there is none, and deleting null does nothing.
    delete bar->layout();
    // With no page or a single one there is nothing to turn to. The old buttons are already gone
    // by now, so a bar shown again later starts empty.
    if (lists.uploadListTotalPages <= 1) {
        bar->hide();
        return;
    }
    bar->show();
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(4);
    QPushButton *previous = createUploadListPaginationButton(QStringLiteral("<"), AFUploadListPaging::kPreviousTag);
    previous->setEnabled(lists.uploadListCurrentPage > 1);
    layout->addWidget(previous);
    qint64 last = 0;
    for (qint64 page : calculateUploadListPagesToShow()) {
        // Dots go wherever the numbers skip. For the pages 1, 4, 5, 6, 10 the differences 3 and 4
        // give "1 ... 4 5 6 ... 10". Starting last at 0 keeps dots from appearing before the first
        // number.
        if (last > 0 && page - last > 1)
            layout->addWidget(barLabel(QStringLiteral("..."), bar, QStringLiteral("uploadListPageGap")));
        layout->addWidget(createUploadListPaginationButton(QString::number(page), page));
        last = page;
    }
    QPushButton *next = createUploadListPaginationButton(QStringLiteral(">"), AFUploadListPaging::kNextTag);
    next->setEnabled(lists.uploadListCurrentPage < lists.uploadListTotalPages);
    layout->addWidget(next);
    // The layout already puts 4 between neighbouring widgets, so adding 20 - 4 = 16 makes a gap of
    // 20 before the total. The same sum further down, 8 - 4 = 4, makes a gap of 8.
    layout->addSpacing(20 - layout->spacing());
    layout->addWidget(barLabel(QStringLiteral("共 %1 条记录").arg(lists.uploadListTotalCount), bar,
                               QStringLiteral("uploadListTotalLabel")));
    // Takes up the spare width, which pushes the jump field and its button to the right edge.
    layout->addStretch(1);
    auto *field = new QLineEdit(bar);
    field->setObjectName(QStringLiteral("uploadListJumpField"));
    field->setPlaceholderText(QStringLiteral("页码"));
    field->setFont(platform::ui::systemFont(12));
    field->setFixedWidth(60);
    layout->addWidget(field);
    layout->addSpacing(8 - layout->spacing());
    auto *jump = new QPushButton(QStringLiteral("跳转"), bar);
    jump->setObjectName(QStringLiteral("uploadListJumpButton"));
    jump->setFont(platform::ui::systemFont(12));
    jump->setFixedWidth(50);
    // The button finds its field through this link; the field belongs to the bar.
    jump->setProperty("jumpField", QVariant::fromValue(QPointer<QObject>(field)));
    connect(jump, &QPushButton::clicked, this, [this, jump] { jumpToUploadListPage(jump); });
    layout->addWidget(jump);
}

void AFUploadListPage::uploadListPaginationButtonClicked(QObject *sender)
{
    if (!sender)
        return;
    const AFUploadListState &lists = m_state;
    // An object without a tag property reads as 0. When the tag leads to no page the result is
    // empty and no request is sent.
    const auto page = AFUploadListPaging::pageForButtonTag(sender->property("tag").toLongLong(), lists.uploadListCurrentPage,
                                                           lists.uploadListTotalPages);
    if (page)
        loadUploadListPage(*page);
}

void AFUploadListPage::jumpToUploadListPage(QObject *sender)
{
    // The link is a QPointer held in a QVariant, so a field that has been deleted reads as null
    // and takes the logged way out below instead of being used.
    auto *field = sender ? qobject_cast<QLineEdit *>(sender->property("jumpField").value<QPointer<QObject>>().data()) : nullptr;
    if (!field) {
        qCInfo(lcUploadList).noquote() << QStringLiteral("跳转按钮没有关联的页码输入框");
        return;
    }
    const AFUploadListState &lists = m_state;
    const qint64 typed = AFUploadListPaging::typedPageNumber(field->text());
    switch (AFUploadListPaging::jumpOutcome(typed, lists.uploadListCurrentPage, lists.uploadListTotalPages)) {
    case AFUploadListPaging::JumpOutcome::Invalid:
        // Returns without clearing the field, so the rejected entry stays there to be corrected;
        // the other two outcomes reach the clear at the end. With 12 pages the text asks for a
        // number from 1 to 12.
        warn(QStringLiteral("页码无效"), QStringLiteral("请输入 1 到 %1 之间的页码").arg(lists.uploadListTotalPages));
        return;
    case AFUploadListPaging::JumpOutcome::GoToPage:
        loadUploadListPage(typed);
        break;
    case AFUploadListPaging::JumpOutcome::StayOnPage:
        break;
    }
    field->clear();
}

qint64 AFUploadListPage::numberOfRowsInTableView(platform::ui::TableView *)
{
    // Before the first successful load there is no list, which counts as zero rows.
    return m_state.uploadListData ? m_state.uploadListData->size() : 0;
}

QWidget *AFUploadListPage::viewForTableColumn(platform::ui::TableView *, const QString &column, qint64 row)
{
    const QVariantList *rows = m_state.uploadListData.get();
    // Rows outside the loaded list get no cell, so a row number that no longer fits the list is
    // never used to index it.
    if (!rows || row < 0 || row >= rows->size())
        return nullptr;
    return createUploadListCellForIdentifier(column, rows->at(row).toMap(), row);
}

double AFUploadListPage::heightOfRow(platform::ui::TableView *, qint64)
{
    return kRowHeight;
}
