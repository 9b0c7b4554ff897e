// The recent-receives page: what the user received from other people's share links, ten rows a
// page from the service's receive history, with refresh, clearing and a page-number bar.
#include "transferpages/AFReceivePage.h"

#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/image.h"
#include "platform/ui/modal.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "transferpages/AFReceiveRecords.h"
#include "transferpages/AFServicePageBar.h"
#include "transferpages/AFTransferListIcons.h"
#include "ui/AFIconManager.h"
#include "ui/AFImageCacheManager.h"
#include "ui/AFToastView.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>

Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

namespace {

using namespace platform::ui;

constexpr double kReceiveRowHeight = 60; // every table of the window has 60-point rows

QLabel *cellLabel(const QString &text, QWidget *parent, const QColor &color = {})
{
    auto *label = new QLabel(text, parent);
    label->setFont(systemFont(13));
    if (color.isValid()) {
        // Inside a table a label draws in the view's text colour: both roles are set.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        label->setPalette(palette);
    }
    return label;
}

void activate(std::initializer_list<LayoutConstraintPtr> constraints)
{
    LayoutConstraint::activateConstraints(std::vector<LayoutConstraintPtr>(constraints));
}

void centre(QWidget *view, QWidget *cell)
{
    activate({centerXAnchor(view).constraintEqualTo(centerXAnchor(cell)), centerYAnchor(view).constraintEqualTo(centerYAnchor(cell))});
}

QPixmap iconPixmap(const QString &name, int side)
{
    const auto image = AFIconManager::sharedManager().loadSVGIconForFileType(name);
    return image.isNull() ? QPixmap() : image.pixmap(QSizeF(side, side));
}

QPixmap systemFolderPixmap(int side)
{
    return AFTransferListFileIcon(QStringLiteral("folder")).pixmap(QSizeF(side, side));
}

void showWarning(const QString &message, const QString &text)
{
    Alert alert;
    alert.setAlertStyle(AlertStyle::Warning);
    alert.setMessageText(message);
    alert.setInformativeText(text);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

AFServicePageBar::State barState(const ReceiveState &state)
{
    return {state.currentPage, state.totalPages, state.totalCount};
}

// The Cookie header of the clear request: the login cookies as "name=value" pairs.
QString cookieHeader(const AFUserInfo &user)
{
    const QMap<QString, QString> cookies = user.loginCookiesDictionary();
    QStringList pairs;
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        pairs << QStringLiteral("%1=%2").arg(it.key(), it.value());
    return pairs.join(QStringLiteral("; "));
}

} // namespace

AFReceivePage::AFReceivePage(AFMainWindowContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    setObjectName(QStringLiteral("receivePage"));
}

AFReceivePage::~AFReceivePage() = default;

qint64 AFReceivePage::numberOfRowsInTableView(TableView *)
{
    return m_state.dataArray.size();
}

QWidget *AFReceivePage::viewForTableColumn(TableView *, const QString &column, qint64 row)
{
    if (row < 0 || row >= m_state.dataArray.size())
        return nullptr;
    return createReceiveCellForIdentifier(column, m_state.dataArray.at(row).toMap(), row);
}

double AFReceivePage::heightOfRow(TableView *, qint64)
{
    return kReceiveRowHeight;
}

void AFReceivePage::showReceiveFilesPage()
{
    ReceiveState &state = m_state;
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("receiveFilesPage"));
    Layer::of(container)->setBackgroundColor(colorWithWhite(1.0));
    m_context.openFileAreaPage(container);

    auto *header = new QWidget(container);
    header->setObjectName(QStringLiteral("receiveHeader"));
    Layer::of(header)->setBackgroundColor(controlBackgroundColor());
    auto *more = new QPushButton(header);
    more->setObjectName(QStringLiteral("receiveMoreButton"));
    more->setFlat(true);
    more->setFocusPolicy(Qt::NoFocus);
    AFIconManager::Image moreIcon = AFIconManager::sharedManager().loadSVGIcon(QStringLiteral("three_dots"), QStringLiteral("storage"));
    if (moreIcon.isNull())
        moreIcon = AFIconManager::sharedManager().loadSVGIcon(QStringLiteral("more"), QStringLiteral("storage"));
    if (moreIcon.isNull())
        moreIcon = systemSymbolImage(QStringLiteral("ellipsis"));
    if (moreIcon.isNull()) {
        more->setText(QStringLiteral("•••"));
    } else {
        more->setIcon(QIcon(moreIcon.pixmap(QSizeF(16, 16))));
        more->setIconSize(QSize(16, 16));
    }
    QPointer<QPushButton> weakMore(more);
    connect(more, &QPushButton::clicked, this, [this, weakMore] { showReceiveListMoreMenu(weakMore); });

    auto *field = new QLineEdit(header);
    field->setObjectName(QStringLiteral("receiveShareLinkField"));
    field->setPlaceholderText(QStringLiteral("粘贴分享链接到这里"));
    field->setFont(systemFont(13));
    state.shareLinkField = field;
    auto *receive = new QPushButton(QStringLiteral("接收"), header);
    receive->setObjectName(QStringLiteral("receiveButton"));
    receive->setFont(systemFont(13));
    receive->setAutoDefault(false);
    connect(receive, &QPushButton::clicked, this, [this] { receiveShareLink(); });
    // Return in the field presses "接收", its key equivalent.
    connect(field, &QLineEdit::returnPressed, receive, &QPushButton::click);

    activate({leadingAnchor(header).constraintEqualTo(leadingAnchor(container)),
              trailingAnchor(header).constraintEqualTo(trailingAnchor(container)),
              topAnchor(header).constraintEqualTo(topAnchor(container)), heightAnchor(header).constraintEqualToConstant(60),
              leadingAnchor(more).constraintEqualTo(leadingAnchor(header), 16), centerYAnchor(more).constraintEqualTo(centerYAnchor(header)),
              widthAnchor(more).constraintEqualToConstant(60), heightAnchor(more).constraintEqualToConstant(60),
              trailingAnchor(receive).constraintEqualTo(trailingAnchor(header), -16),
              centerYAnchor(receive).constraintEqualTo(centerYAnchor(header)), widthAnchor(receive).constraintEqualToConstant(80),
              heightAnchor(receive).constraintEqualToConstant(28),
              leadingAnchor(field).constraintEqualTo(trailingAnchor(more), 20),
              trailingAnchor(field).constraintEqualTo(leadingAnchor(receive), -10),
              centerYAnchor(field).constraintEqualTo(centerYAnchor(header)), heightAnchor(field).constraintEqualToConstant(28)});

    createReceiveFileList(container);
    state.currentPage = 1;
    state.totalPages = 1;
    state.totalCount = 0;
    createReceivePaginationView(container);
    loadReceiveList();
    for (QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->show();
    if (state.paginationView)
        state.paginationView->hide(); // until the first reply
    layoutSubtreeIfNeeded(container);
}

void AFReceivePage::createReceiveFileList(QWidget *container)
{
    ReceiveState &state = m_state;
    auto *table = new TableView(container);
    table->setObjectName(QStringLiteral("receiveTableView"));
    // Only the file-name column follows the table's width; in a narrow table the columns after it
    // give up width down to their least before it does.
    table->setColumns({{QStringLiteral("checkbox"), QString(), 40},
                       {QStringLiteral("fileName"), QStringLiteral("文件名"), 250, true, 150},
                       {QStringLiteral("status"), QStringLiteral("状态"), 80},
                       {QStringLiteral("size"), QStringLiteral("大小"), 100, false, 80},
                       {QStringLiteral("receiveDate"), QStringLiteral("接收日期"), 120, false, 100},
                       {QStringLiteral("location"), QStringLiteral("位置"), 120, false, 100},
                       {QStringLiteral("action"), QStringLiteral("操作"), 100, false, 80}});
    table->horizontalHeader()->setMinimumSectionSize(40);
    // Narrower than its columns at their least, the table scrolls sideways.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setFrameShape(QFrame::NoFrame);
    table->setShowGrid(false);
    table->setDataSource(this);
    activate({leadingAnchor(table).constraintEqualTo(leadingAnchor(container), 16),
              trailingAnchor(table).constraintEqualTo(trailingAnchor(container), -16),
              topAnchor(table).constraintEqualTo(topAnchor(container), 104),
              bottomAnchor(table).constraintEqualTo(bottomAnchor(container), -16)});
    state.tableView = table;
    table->reloadData();
}

QWidget *AFReceivePage::createReceiveCellForIdentifier(const QString &identifier, const QVariantMap &receiveData,
                                                               qint64 row)
{
    auto *cell = new QWidget;
    if (identifier == QLatin1String("checkbox")) {
        auto *box = new QCheckBox(cell);
        box->setObjectName(QStringLiteral("receiveCheckbox"));
        box->setFocusPolicy(Qt::NoFocus);
        box->setChecked(receiveData.value(QStringLiteral("selected")).toBool());
        box->setFixedSize(18, 18);
        connect(box, &QCheckBox::toggled, this, [this, row](bool on) { receiveCheckboxClicked(row, on); });
        centre(box, cell);
    } else if (identifier == QLatin1String("fileName")) {
        auto *image = new ImageView(cell);
        image->setObjectName(QStringLiteral("receiveIcon"));
        image->setImageScaling(ImageScaling::ProportionallyDown);
        auto *name = cellLabel(receiveData.value(QStringLiteral("fileName")).toString(), cell);
        name->setObjectName(QStringLiteral("receiveName"));
        name->setTextFormat(Qt::PlainText);
        name->setMinimumWidth(0);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        activate({leadingAnchor(image).constraintEqualTo(leadingAnchor(cell), 8), centerYAnchor(image).constraintEqualTo(centerYAnchor(cell)),
                  widthAnchor(image).constraintEqualToConstant(30), heightAnchor(image).constraintEqualToConstant(30),
                  leadingAnchor(name).constraintEqualTo(trailingAnchor(image), 8), centerYAnchor(name).constraintEqualTo(centerYAnchor(cell)),
                  trailingAnchor(name).constraintEqualTo(trailingAnchor(cell), -8)});
        const AFReceiveRecords::IconLookup lookup{
            [](const QString &icon) { return !AFIconManager::sharedManager().loadSVGIconForFileType(icon).isNull(); },
            [](const QString &folder) { return AFIconManager::sharedManager().iconNameForFolder(folder); },
            [](const QString &extension) { return AFIconManager::sharedManager().iconNameForExtension(extension); }};
        const AFReceiveRecords::IconChoice choice = AFReceiveRecords::chooseIcon(receiveData, lookup);
        switch (choice.source) {
        case AFReceiveRecords::IconChoice::Source::Icon: image->setImage(iconPixmap(choice.iconName, 30)); break;
        case AFReceiveRecords::IconChoice::Source::SystemFolder: image->setImage(systemFolderPixmap(30)); break;
        case AFReceiveRecords::IconChoice::Source::Extension:
            image->setImage(AFTransferListFileIcon(choice.extension).pixmap(QSizeF(30, 30)));
            break;
        case AFReceiveRecords::IconChoice::Source::Thumbnail: {
            const auto cache = AFImageCacheManager::sharedManager();
            const QImage cached = cache->cachedImageForURL(choice.sha1, 0);
            if (!cached.isNull()) {
                image->setImage(QPixmap::fromImage(cached));
                break;
            }
            image->setImage(iconPixmap(QStringLiteral("other_image"), 30));
            QPointer<ImageView> weakImage(image);
            cache->loadImageFromURL(choice.thumbnailAddress, choice.sha1, 0, [weakImage](const QImage &loaded, bool, const platform::OptionalError &) {
                if (loaded.isNull())
                    return;
                platform::runOnMain([weakImage, loaded] {
                    if (weakImage)
                        weakImage->setImage(QPixmap::fromImage(loaded));
                });
            });
            break;
        }
        }
    } else if (identifier == QLatin1String("status")) {
        const QString status = receiveData.value(QStringLiteral("status"), QStringLiteral("正常")).toString();
        QString iconName = QStringLiteral("status_warning");
        QColor color = systemOrangeColor();
        if (status == QStringLiteral("正常")) {
            iconName = QStringLiteral("status_success");
            color = systemGreenColor();
        } else if (status == QStringLiteral("失败") || status == QStringLiteral("错误")) {
            iconName = QStringLiteral("status_error");
            color = systemRedColor();
        }
        auto *image = new ImageView(cell);
        image->setImageScaling(ImageScaling::ProportionallyUpOrDown);
        image->setImage(iconPixmap(iconName, 16));
        QLabel *label = cellLabel(status, cell, color);
        label->setObjectName(QStringLiteral("receiveStatus"));
        activate({centerXAnchor(image).constraintEqualTo(centerXAnchor(cell), -30), centerYAnchor(image).constraintEqualTo(centerYAnchor(cell)),
                  widthAnchor(image).constraintEqualToConstant(16), heightAnchor(image).constraintEqualToConstant(16),
                  leadingAnchor(label).constraintEqualTo(trailingAnchor(image), 4), centerYAnchor(label).constraintEqualTo(centerYAnchor(cell))});
    } else if (identifier == QLatin1String("size") || identifier == QLatin1String("receiveDate")
               || identifier == QLatin1String("location")) {
        QString text = receiveData.value(identifier).toString();
        if (identifier == QLatin1String("location") && !receiveData.contains(identifier))
            text = QStringLiteral("我的接收");
        QLabel *label = cellLabel(text, cell, secondaryLabelColor());
        label->setObjectName(QStringLiteral("receive_") + identifier);
        label->setAlignment(Qt::AlignCenter);
        centre(label, cell);
    } else if (identifier == QLatin1String("action")) {
        auto *remove = new QPushButton(cell);
        remove->setObjectName(QStringLiteral("receiveDeleteButton"));
        remove->setFocusPolicy(Qt::NoFocus);
        remove->setFixedSize(24, 24);
        remove->setFlat(true);
        AFIconManager::Image icon;
        for (const char *name : {"storage_del_outline", "storage_delete", "delete"}) {
            icon = AFIconManager::sharedManager().loadSVGIconForFileType(QLatin1String(name));
            if (!icon.isNull())
                break;
        }
        if (icon.isNull())
            icon = systemSymbolImage(QStringLiteral("trash"));
        if (icon.isNull()) {
            remove->setText(QStringLiteral("删除"));
            remove->setFont(systemFont(11));
        } else {
            remove->setIcon(QIcon(icon.isTemplate() ? icon.pixmapTinted(secondaryLabelColor(), QSizeF(16, 16))
                                                    : icon.pixmap(QSizeF(16, 16))));
            remove->setIconSize(QSize(16, 16));
            remove->setAccessibleName(QStringLiteral("删除"));
        }
        connect(remove, &QPushButton::clicked, this, [this, row] { deleteReceiveFile(row); });
        centre(remove, cell);
    } else {
        delete cell;
        return nullptr;
    }
    for (QWidget *child : cell->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->show();
    return cell;
}

void AFReceivePage::receiveCheckboxClicked(qint64 row, bool on)
{
    ReceiveState &state = m_state;
    if (row < 0 || row >= state.dataArray.size())
        return;
    QVariantMap record = state.dataArray.at(row).toMap();
    record.insert(QStringLiteral("selected"), on);
    state.dataArray[row] = record;
}

void AFReceivePage::deleteReceiveFile(qint64 row)
{
    ReceiveState &state = m_state;
    if (row < 0 || row >= state.dataArray.size())
        return;
    // The record asked about, not its position: a list reply may replace the rows while the
    // question is open.
    QVariantMap chosen = state.dataArray.at(row).toMap();
    chosen.remove(QStringLiteral("selected"));
    Alert alert;
    alert.setAlertStyle(AlertStyle::Warning);
    alert.setMessageText(QStringLiteral("确认删除"));
    alert.setInformativeText(QStringLiteral("确定要删除接收记录 \"%1\" 吗？").arg(chosen.value(QStringLiteral("fileName")).toString()));
    alert.addButtonWithTitle(QStringLiteral("删除"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    if (alert.runModal() != AlertFirstButtonReturn)
        return;
    const auto isChosen = [&chosen](const QVariant &value) {
        QVariantMap record = value.toMap();
        record.remove(QStringLiteral("selected"));
        return record == chosen;
    };
    qint64 index = row < state.dataArray.size() && isChosen(state.dataArray.at(row)) ? row : -1;
    for (qint64 i = 0; index < 0 && i < state.dataArray.size(); ++i)
        if (isChosen(state.dataArray.at(i)))
            index = i;
    if (index < 0)
        return; // the record is no longer on show
    // Only the row on show goes: nothing is sent to the service, and the totals stay.
    state.dataArray.removeAt(index);
    if (state.tableView)
        state.tableView->reloadData();
}

void AFReceivePage::openReceiveFile(qint64 row)
{
    if (row < 0 || row >= m_state.dataArray.size())
        return;
    qCInfo(lcTransferPages).noquote()
        << QStringLiteral("[最近接收] 打开文件: %1").arg(m_state.dataArray.at(row).toMap().value(QStringLiteral("fileName")).toString());
}

void AFReceivePage::copyReceiveFile(qint64 row)
{
    if (row < 0 || row >= m_state.dataArray.size())
        return;
    qCInfo(lcTransferPages).noquote()
        << QStringLiteral("[最近接收] 复制文件: %1").arg(m_state.dataArray.at(row).toMap().value(QStringLiteral("fileName")).toString());
}

void AFReceivePage::loadReceiveList()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userIDString().isEmpty())
        return;
    ReceiveState &state = m_state;
    const quint64 ticket = ++state.loadTicket;
    const QString address = AFServiceHosts::address(
        AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/history/receive_list?offset=%1&limit=%2")
                                          .arg((state.currentPage - 1) * AFReceiveRecords::kPageSize)
                                          .arg(AFReceiveRecords::kPageSize));
    QPointer<AFReceivePage> weakSelf(this);
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), {}, std::nullopt,
        [weakSelf, ticket](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // A reply for a page that is no longer the one last asked for is dropped.
            if (!weakSelf || weakSelf->m_state.loadTicket != ticket)
                return;
            if (error || !data) {
                platform::runOnMain([] { showWarning(QStringLiteral("加载失败"), QStringLiteral("获取接收列表失败，请检查网络连接")); });
                return;
            }
            weakSelf->parseReceiveListResponse(*data);
        });
}

void AFReceivePage::parseReceiveListResponse(const QByteArray &data)
{
    const std::optional<AFReceiveRecords::Page> page = AFReceiveRecords::parseReply(data);
    if (!page)
        return;
    ReceiveState &state = m_state;
    state.totalCount = page->totalCount;
    state.totalPages = page->totalPages;
    state.dataArray = page->rows;
    QPointer<AFReceivePage> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        if (weakSelf->m_state.tableView)
            weakSelf->m_state.tableView->reloadData();
        weakSelf->updateReceivePaginationUI();
    });
}

void AFReceivePage::showReceiveListMoreMenu(QWidget *moreButton)
{
    if (!moreButton)
        return;
    auto *menu = new QMenu(moreButton);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("receiveMoreMenu"));
    const auto firstIcon = [](std::initializer_list<const char *> names) {
        for (const char *name : names) {
            const auto image = AFIconManager::sharedManager().loadSVGIcon(QLatin1String(name), QStringLiteral("storage"));
            if (!image.isNull())
                return QIcon(image.pixmap(QSizeF(16, 16)));
        }
        return QIcon();
    };
    menu->addAction(firstIcon({"refresh", "reload"}), QStringLiteral("刷新"), this, [this] { refreshReceiveList(); });
    menu->addSeparator();
    menu->addAction(firstIcon({"delete", "trash"}), QStringLiteral("清空全部"), this, [this] { clearReceiveList(); });
    menu->popup(moreButton->mapToGlobal(QPoint(0, moreButton->height())));
}

void AFReceivePage::refreshReceiveList()
{
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[刷新接收列表] 开始刷新接收记录");
    m_state.currentPage = 1;
    loadReceiveList();
    AFToastView::showMessage(QStringLiteral("列表已刷新"), 1, 1.5, m_context.contentView());
}

void AFReceivePage::clearReceiveList()
{
    auto *alert = new Alert;
    alert->setAlertStyle(AlertStyle::Warning);
    alert->setMessageText(QStringLiteral("确认清空"));
    alert->setInformativeText(QStringLiteral("确定要清空所有接收记录吗？此操作不可撤销。"));
    alert->addButtonWithTitle(QStringLiteral("确认"));
    alert->addButtonWithTitle(QStringLiteral("取消"));
    QPointer<AFReceivePage> weakSelf(this);
    alert->beginSheetModalForWindow(m_context.window(), [weakSelf, alert](int response) {
        platform::runOnMain([alert] { delete alert; });
        if (response == AlertFirstButtonReturn && weakSelf)
            weakSelf->performClearReceiveListAPI();
    });
}

void AFReceivePage::performClearReceiveListAPI()
{
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[清空接收列表] 开始清空接收记录");
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userIDString().isEmpty()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[清空接收列表] 用户未登录");
        return;
    }
    const QString address = AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/history/clean"));
    const QByteArray body = QByteArrayLiteral("type=1,7&with_file=0");
    QMap<QString, QString> headers{{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8")}};
    const QString cookie = cookieHeader(*user);
    if (!cookie.isEmpty())
        headers.insert(QStringLiteral("Cookie"), cookie);
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[清空接收列表] 发送请求: %1").arg(address);
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[清空接收列表] 请求参数: %1").arg(QString::fromUtf8(body));
    QPointer<AFReceivePage> weakSelf(this);
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("POST"), headers, body,
        [weakSelf](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, data, error] {
                if (!weakSelf)
                    return;
                if (error || !data) {
                    qCInfo(lcTransferPages).noquote()
                        << QStringLiteral("[清空接收列表] 请求失败: %1").arg(error ? error->localizedDescription : QString());
                    showWarning(QStringLiteral("清空失败"), QStringLiteral("清空接收记录失败，请检查网络连接"));
                    return;
                }
                weakSelf->parseClearReceiveListResponse(*data);
            });
        });
}

void AFReceivePage::parseClearReceiveListResponse(const QByteArray &data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[清空接收列表] JSON解析失败: %1").arg(parseError.errorString());
        showWarning(QStringLiteral("清空失败"), QStringLiteral("服务器响应格式错误"));
        return;
    }
    const QJsonObject reply = document.object();
    qCInfo(lcTransferPages).noquote()
        << QStringLiteral("[清空接收列表] 服务器响应: %1").arg(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    if (reply.value(QStringLiteral("state")).toBool()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[清空接收列表] 清空成功");
        ReceiveState &state = m_state;
        state.dataArray.clear();
        if (state.tableView)
            state.tableView->reloadData();
        state.currentPage = 1;
        state.totalPages = 0;
        state.totalCount = 0;
        updateReceivePaginationUI();
        AFToastView::showMessage(QStringLiteral("接收记录已清空"), 1, 2.0, m_context.contentView());
        return;
    }
    const QString message = reply.value(QStringLiteral("error")).isString() ? reply.value(QStringLiteral("error")).toString()
                                                                          : QStringLiteral("清空失败");
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[清空接收列表] 清空失败: %1").arg(message);
    showWarning(QStringLiteral("清空失败"), message);
}

// ---- the page-number bar ----

void AFReceivePage::createReceivePaginationView(QWidget *container)
{
    m_state.paginationView = AFServicePageBar::create(container, QStringLiteral("receivePaginationView"));
}

void AFReceivePage::updateReceivePaginationUI()
{
    ReceiveState &state = m_state;
    AFServicePageBar::Options options;
    QPointer<AFReceivePage> weakSelf(this);
    options.buttonClicked = [weakSelf](qint64 tag) {
        if (weakSelf)
            weakSelf->receivePaginationButtonClicked(tag);
    };
    options.jumpClicked = [weakSelf](const QString &typed) {
        if (weakSelf)
            weakSelf->receiveJumpToPage(typed);
    };
    AFServicePageBar::rebuild(state.paginationView, barState(state), options);
}

QList<qint64> AFReceivePage::calculateReceivePagesToShow() const
{
    return AFServicePageBar::pagesToShow(barState(m_state));
}

void AFReceivePage::receivePaginationButtonClicked(qint64 tag)
{
    if (const qint64 page = AFServicePageBar::pageForTag(tag, barState(m_state)))
        receiveGoToPage(page);
}

void AFReceivePage::receiveJumpToPage(const QString &typedPage)
{
    const ReceiveState &state = m_state;
    const qint64 page = AFServicePageBar::pageForJump(typedPage, barState(state));
    if (page == 0) {
        showWarning(QStringLiteral("页码无效"), QStringLiteral("请输入1到%1之间的页码").arg(state.totalPages));
        return;
    }
    receiveGoToPage(page);
}

void AFReceivePage::receiveGoToPage(qint64 page)
{
    ReceiveState &state = m_state;
    if (page == state.currentPage)
        return;
    state.currentPage = page;
    loadReceiveList();
}
