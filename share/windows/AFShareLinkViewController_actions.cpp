// The row menu of the share links page and its actions: the settings window (read-only), renewing
// an expired link, copying the link, the no-password switch and cancelling.
//
//   renew:  check (ignore_warn=0) → agreement dialog → renew (ignore_warn=1) → "续期成功"
//           → share info of the new (or old) code → settings window → current page again
//   cancel: confirmation → updateshare action=cancel → "取消成功" → current page again
//
// Access codes never reach the log: share information and raw replies go through the redaction
// helper, and the copied text has its code masked.
#include "share/windows/AFShareLinkViewController.h"

#include "share/windows/AFShareConfirmDialog.h"
#include "share/windows/AFShareDetailWindow.h"
#include "share/windows/AFShareDialogForwarder.h"

#include "model/AFLogRedaction.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/percent_encoding.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/menu_item.h"
#include "platform/ui/modal.h"
#include "ui/AFIconManager.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMenu>

Q_DECLARE_LOGGING_CATEGORY(lcShareLinks)

namespace rules = AFShareLinkRules;

// Hears the settings window and the agreement dialog for the page, which they hold weakly.
class AFShareLinkViewController::DialogListener : public AFShareDialogForwarder<AFShareLinkViewController> {
public:
    using AFShareDialogForwarder::AFShareDialogForwarder;
};

namespace {

// Shared by the cancel and renewal requests; the renewal log prints it too, so the logged header
// matches the one sent.
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8");

QString webapi(const QString &path) { return AFServiceHosts::address(AFServiceHosts::Role::WebAPI, path); }

QString shareCodeOf(const QVariantMap &item) { return AFReplyValue::stringValue(item.value(QStringLiteral("share_code"))); }

// A null action, or one whose data holds no map, gives an empty record. Its share code then comes
// out empty, and that is what the menu handlers test before they act.
QVariantMap itemOf(const QAction *action) { return action ? action->data().toMap() : QVariantMap(); }

// A raw reply for the log, its secrets masked.
QString loggedBody(const std::optional<QByteArray> &body) { return AFRedactedLogText(body ? QString::fromUtf8(*body) : QString()); }

// Share information for the log: secret keys masked, and the code that a link address carries in
// its query too.
QString loggedInfo(const QVariant &value) { return AFRedactedLogText(AFRedactedDescription(value)); }

// A body that is not valid JSON parses to a null document and so to an invalid variant; the log
// line is still written, just without parsed content.
QString loggedParsed(const std::optional<QByteArray> &body) { return loggedInfo(body ? QJsonDocument::fromJson(*body).toVariant() : QVariant()); }

// The copied text for the log: the access code masked wherever it shows, escaped or not.
QString loggedLinkText(QString text, const QString &code)
{
    // The guard matters: QString::replace with an empty search string matches between all
    // characters, so an empty code would scatter the mask through the whole text.
    if (!code.isEmpty()) {
        // The escaped form needs its own pass. A code "a b" stands in an address as "a%20b", which
        // the plain search on the next line would not match. The text parameter is a copy, so
        // masking it leaves the caller's string as it was.
        text.replace(QString::fromLatin1(platform::percentEncode(code)), AFRedactedText(code));
        text.replace(code, AFRedactedText(code));
    }
    return AFRedactedLogText(text);
}

} // namespace

// ---- the menu --------------------------------------------------------------------------------

std::optional<QMenu *> AFShareLinkViewController::tableViewMenuForRow(AFContextMenuTableView *tableView, qint64 row)
{
    // Returns an optional that holds a null menu, which is not the same answer as an empty
    // optional.
    if (row < 0 || row >= m_shareListData.size())
        return static_cast<QMenu *>(nullptr);
    // A row outside the selection is selected before its menu opens; a row already selected leaves
    // the selection as it is. Either way the menu acts on this one row, since only its number is
    // passed on.
    if (tableView && tableView->selectionModel() && !tableView->selectionModel()->isRowSelected(int(row), QModelIndex()))
        tableView->selectRowIndexes({int(row)}, false);
    return contextMenuForRow(row);
}

// Builds a fresh menu from the row's record on each call, so titles, ticks and enabled states
// follow the current data. Rows outside the list give nullptr.
QMenu *AFShareLinkViewController::contextMenuForRow(qint64 row)
{
    if (row < 0 || row >= m_shareListData.size())
        return nullptr;
    const QVariantMap item = m_shareListData.at(row);
    // The menu has no parent, so the page frees the previous one here. Deletion is deferred to the
    // event loop because code further up the call stack may still be using that menu.
    if (m_contextMenu)
        m_contextMenu->deleteLater();
    m_contextMenu = new QMenu;
    m_contextMenu->setObjectName(QStringLiteral("shareLinkMenu"));
    for (const rules::MenuItem &entry : rules::menuItems(item)) {
        QAction *action = m_contextMenu->addAction(entry.title);
        action->setObjectName(QString::fromLatin1(entry.action));
        // The action carries a copy of the whole record. The handlers read this copy and not the
        // row number, so a list reload while the menu is open cannot make them act on a different
        // share.
        action->setData(item);
        action->setEnabled(entry.enabled);
        // Only a ticked entry is made checkable. This must come before setChecked, which has no
        // effect on an action that is not checkable.
        action->setCheckable(entry.checked);
        action->setChecked(entry.checked);
        const platform::ui::Image icon = AFIconManager::sharedManager().iconWithName(entry.icon, QSizeF(16, 16));
        // An entry without an icon is still shown, with its text alone. The tint is taken when the
        // menu is built, so it uses the label colour in force at that moment.
        if (!icon.isNull())
            action->setIcon(QIcon(icon.pixmapTinted(platform::ui::labelColor())));
        // The same string serves as the action's object name and as the handler to call on the
        // page. Renaming a handler in the class therefore means changing the matching entry in the
        // menu rules too.
        platform::ui::setItemTargetAction(action, this, entry.action);
    }
    const QVariant state = item.value(QStringLiteral("share_state"));
    qCInfo(lcShareLinks).noquote() << QStringLiteral("[右键菜单] share_state原始值: %1, 转换后: %2, 文件: %3")
                                          .arg(AFReplyValue::stringValue(state))
                                          .arg(AFReplyValue::integerValue(state))
                                          .arg(item.value(QStringLiteral("share_title")).toString());
    // Reads the first action without a check, so rules::menuItems must give at least one entry for
    // every record.
    qCInfo(lcShareLinks).noquote() << QStringLiteral("[右键菜单] 菜单标题: %1").arg(m_contextMenu->actions().first()->text());
    return m_contextMenu;
}

// ---- menu actions ----------------------------------------------------------------------------

void AFShareLinkViewController::shareMenuItemClicked(QAction *action)
{
    // The record comes from the action's data. Without a share code neither branch below could ask
    // the server anything, so the user gets a notice and nothing is sent.
    const QVariantMap item = itemOf(action);
    if (shareCodeOf(item).isEmpty()) {
        showNotice({QStringLiteral("操作失败"), QStringLiteral("未找到分享码，请重试")});
        return;
    }
    // State 7 starts the renewal sequence; every other value opens the settings window.
    if (AFReplyValue::integerValue(item.value(QStringLiteral("share_state"))) == 7)
        performReshareForItem(item);
    else
        showShareDetailsForItem(item);
}

void AFShareLinkViewController::copyLinkMenuItemClicked(QAction *action)
{
    const QVariantMap item = itemOf(action);
    // The rules decide the text, and no text means the clipboard keeps what it had.
    const auto text = rules::copyLinkText(item);
    if (!text)
        return;
    // Read for the log line only; the copied text has already been built by this point.
    const bool autoFill = AFReplyValue::boolValue(item.value(QStringLiteral("auto_fill_recvcode")), AFReplyValue::BoolRule::FirstCharacter);
    qCInfo(lcShareLinks).noquote() << QStringLiteral("[复制链接] 复制格式 - autoFillRecvCode: %1, URL: %2")
                                          .arg(autoFill ? QStringLiteral("YES") : QStringLiteral("NO"),
                                               loggedLinkText(*text, AFReplyValue::stringValue(item.value(QStringLiteral("receive_code")))));
    // The clipboard gets the full text with its code; only the copy made for the log is masked.
    QGuiApplication::clipboard()->setText(*text);
}

// Works on the current list by row number, unlike the menu handlers, which use the record stored
// in their action.
void AFShareLinkViewController::copyShareLink(qint64 row)
{
    if (row < 0 || row >= m_shareListData.size())
        return;
    const QString link = AFReplyValue::stringValue(m_shareListData.at(row).value(QStringLiteral("share_url")));
    if (!link.isEmpty())
        QGuiApplication::clipboard()->setText(link);
}

void AFShareLinkViewController::copyReceiveCode(qint64 row)
{
    if (row < 0 || row >= m_shareListData.size())
        return;
    const QString code = AFReplyValue::stringValue(m_shareListData.at(row).value(QStringLiteral("receive_code")));
    if (!code.isEmpty())
        QGuiApplication::clipboard()->setText(code);
}

void AFShareLinkViewController::noPasswordDownloadMenuItemClicked(QAction *action)
{
    const QVariantMap item = itemOf(action);
    const QString code = shareCodeOf(item);
    if (code.isEmpty())
        return;
    // The reply may arrive after the page has been deleted. The QPointer turns null then, whereas
    // a captured "this" would dangle.
    QPointer<AFShareLinkViewController> weak(this);
    AFNetworkManager::sharedManager()->sendRequest(webapi(QStringLiteral("/share/updateshare")), QStringLiteral("POST"), {},
                                                   rules::noPasswordBody(code, item),
                                                   [weak](const std::optional<QByteArray> &body, const platform::OptionalError &error) {
                                                       // The list is reloaded only when the rules confirm
                                                       // the switch, so the row's new state comes from the
                                                       // server and is not set locally. A failed request
                                                       // shows no notice and leaves the rows alone.
                                                       if (weak && rules::noPasswordSwitched(body, error))
                                                           weak->loadShareListForPage(weak->m_currentPage);
                                                   });
}

void AFShareLinkViewController::setAccessAccountMenuItemClicked(QAction *action)
{
    // Access accounts are not offered yet: the item is shown disabled and does nothing.
    (void)shareCodeOf(itemOf(action));
}

void AFShareLinkViewController::cancelShareMenuItemClicked(QAction *action)
{
    const QVariantMap item = itemOf(action);
    const QString code = shareCodeOf(item);
    if (code.isEmpty())
        return;
    // The fallback title affects only the question shown to the user; the request goes by the
    // share code.
    QString title = item.value(QStringLiteral("share_title")).toString();
    if (title.isEmpty())
        title = QStringLiteral("未知文件");
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Warning);
    alert.setMessageText(QStringLiteral("确认取消分享"));
    alert.setInformativeText(QStringLiteral("确定要取消文件 \"%1\" 的分享吗？").arg(title));
    // The order of the buttons matters: the first one added is the one that returns
    // AlertFirstButtonReturn below. Swapping these two lines would make "保留" cancel the share.
    alert.addButtonWithTitle(QStringLiteral("取消分享"));
    alert.addButtonWithTitle(QStringLiteral("保留"));
    if (alert.runModal() == platform::ui::AlertFirstButtonReturn)
        performCancelShare(code);
}

// Sends the request without asking; the confirmation is up to the caller, as in
// cancelShareMenuItemClicked.
void AFShareLinkViewController::performCancelShare(const QString &shareCode)
{
    QPointer<AFShareLinkViewController> weak(this);
    AFNetworkManager::sharedManager()->sendRequest(
        webapi(QStringLiteral("/share/updateshare")), QStringLiteral("POST"), {{QStringLiteral("Content-Type"), kFormContentType}},
        rules::cancelBody(shareCode), [weak](const std::optional<QByteArray> &body, const platform::OptionalError &error) {
            if (!weak)
                return;
            const rules::Cancel outcome = rules::cancelOutcome(body, error);
            showNotice(outcome.notice);
            // The pointer is tested again because showNotice runs a modal loop, during which other
            // events are handled and the page may be deleted.
            if (outcome.cancelled && weak)
                weak->loadShareListForPage(weak->m_currentPage);
        });
}

// ---- the settings window -------------------------------------------------------------------

void AFShareLinkViewController::showShareDetailsForItem(const QVariantMap &item)
{
    // The record is captured by value, since the list may be reloaded and its rows replaced before
    // the reply comes.
    QPointer<AFShareLinkViewController> weak(this);
    AFNetworkManager::sharedManager()->getShareInfoWithShareCode(
        shareCodeOf(item), [weak, item](const QVariant &reply, const platform::OptionalError &error) {
            qCInfo(lcShareLinks).noquote() << QStringLiteral("[分享菜单] API回调，error: %1, response: %2")
                                                  .arg(error ? error->localizedDescription : QStringLiteral("(null)"),
                                                       loggedInfo(reply));
            if (!weak)
                return;
            qCInfo(lcShareLinks).noquote() << QStringLiteral("[分享菜单] 进入主线程处理");
            const rules::ShareInfo info = rules::shareInfo(reply, error);
            // The checks go from general to specific: a notice from the rules ends the matter,
            // then missing data, then data without a share code. Only the first is shown to the
            // user; the other two are just logged.
            if (info.notice) {
                showNotice(*info.notice);
                return;
            }
            qCInfo(lcShareLinks).noquote() << QStringLiteral("[分享菜单] API返回的data字段: %1")
                                                  .arg(loggedInfo(reply.toMap().value(QStringLiteral("data"))));
            if (!info.data) {
                qCWarning(lcShareLinks).noquote() << QStringLiteral("[分享菜单] 错误：data字段格式不正确或为空");
                return;
            }
            if (!info.data->contains(QStringLiteral("share_code"))) {
                qCWarning(lcShareLinks).noquote() << QStringLiteral("[分享菜单] 错误：返回的数据不包含share_code字段");
                return;
            }
            // The window gets the row's record merged with the fresh data, so it has both sources
            // in one map.
            weak->openDetailWindow(rules::mergedShareInfo(item, *info.data));
        });
}

// The common end of both ways to the settings window: directly from the menu, and after a renewal.
// It expects information that is already merged.
void AFShareLinkViewController::openDetailWindow(const QVariantMap &shareInfo)
{
    qCInfo(lcShareLinks).noquote() << QStringLiteral("[分享菜单] 合并后的分享信息: %1").arg(loggedInfo(shareInfo));
    // Made on first use and shared with the agreement dialog. The page must keep it in a member,
    // because the windows hold it weakly and would otherwise have nobody to report to.
    if (!m_listener)
        m_listener = std::make_shared<DialogListener>(this);
    // Assigning here drops the page's hold on an earlier settings window;
    // shareDetailWindowDidClose relies on this member to tell the current window from an older
    // one.
    m_shareDetailWindow = std::make_shared<AFShareDetailWindow>(shareInfo, true);
    m_shareDetailWindow->setDelegate(m_listener);
    qCInfo(lcShareLinks).noquote() << QStringLiteral("[分享菜单] 创建分享详情窗口: %1").arg(m_shareDetailWindow->window()->objectName());
    m_shareDetailWindow->showWindow();
    QWidget *window = m_shareDetailWindow->window();
    qCInfo(lcShareLinks).noquote() << QStringLiteral("[分享菜单] 窗口是否可见: %1, 是否为主窗口: %2")
                                          .arg(window->isVisible() ? QStringLiteral("YES") : QStringLiteral("NO"),
                                               window->isActiveWindow() ? QStringLiteral("YES") : QStringLiteral("NO"));
}

void AFShareLinkViewController::shareDetailWindowDidClose(AFShareDetailWindow &window)
{
    // A window that has since been replaced is ignored; otherwise its late close would release the
    // newer window.
    if (m_shareDetailWindow.get() != &window)
        return;
    // This may release the last reference to the window, so the parameter must not be used after
    // this line.
    m_shareDetailWindow.reset();
    // What was changed in the window (limit, download without login, code) shows in the rows.
    loadShareListForPage(m_currentPage);
}

// ---- renewal ---------------------------------------------------------------------------------

void AFShareLinkViewController::performReshareForItem(const QVariantMap &item) { sendReshare(shareCodeOf(item), false, item); }

// Serves both steps of a renewal. With ignoreWarn false it only checks, and a Confirm answer opens
// the agreement dialog; agreeing there calls it again with ignoreWarn true, and that reply is read
// as the renewal. The record travels through both steps to the settings window.
void AFShareLinkViewController::sendReshare(const QString &shareCode, bool ignoreWarn, const QVariantMap &item)
{
    // Tells the two steps apart in the log and has no other use.
    const QString tag = ignoreWarn ? QStringLiteral("执行") : QStringLiteral("检查");
    const QString url = webapi(QStringLiteral("/share/reshare"));
    const QByteArray body = rules::reshareBody(shareCode, ignoreWarn);
    const AFNetworkManager::Headers headers{{QStringLiteral("Content-Type"), kFormContentType}};
    qCInfo(lcShareLinks).noquote() << QStringLiteral("[续期请求-%1] URL: %2").arg(tag, url);
    qCInfo(lcShareLinks).noquote() << QStringLiteral("[续期请求-%1] POST Data: %2").arg(tag, AFRedactedLogText(QString::fromUtf8(body)));
    qCInfo(lcShareLinks).noquote() << QStringLiteral("[续期请求-%1] Headers: %2").arg(tag, AFRedactedDescription(QVariant(QVariantMap{
                                                                                              {QStringLiteral("Content-Type"), kFormContentType}})));
    QPointer<AFShareLinkViewController> weak(this);
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("POST"), headers, body,
        [weak, tag, shareCode, ignoreWarn, item](const std::optional<QByteArray> &reply, const platform::OptionalError &error) {
            if (!weak)
                return;
            if (!error) {
                qCInfo(lcShareLinks).noquote() << QStringLiteral("[续期响应-%1] 原始响应: %2").arg(tag, loggedBody(reply));
                qCInfo(lcShareLinks).noquote() << QStringLiteral("[续期响应-%1] 解析响应: %2").arg(tag, loggedParsed(reply));
            }
            // The checking step always ends inside this block, so its reply is never read as a
            // finished renewal. A result that is neither Alert nor Confirm passes without any
            // message.
            if (!ignoreWarn) {
                const rules::ReshareCheck check = rules::reshareCheck(reply, error);
                if (check.kind == rules::ReshareCheck::Kind::Alert)
                    showNotice(check.notice);
                else if (check.kind == rules::ReshareCheck::Kind::Confirm)
                    weak->showReshareConfirmDialogForItem(item);
                return;
            }
            // The code that was sent goes in as well, so the result can name a code to look up
            // even when it stays the old one.
            const rules::Renewal renewal = rules::renewal(reply, error, shareCode);
            if (renewal.kind == rules::Renewal::Kind::Nothing)
                return;
            showNotice(renewal.notice);
            // Tested again after the modal notice, as in performCancelShare. Any other outcome
            // ends with the notice, and no window opens.
            if (renewal.kind == rules::Renewal::Kind::Renewed && weak)
                weak->fetchShareDetailsAndShowWindow(renewal.shareCode, item);
        });
}

void AFShareLinkViewController::showReshareConfirmDialogForItem(const QVariantMap &item)
{
    if (!m_listener)
        m_listener = std::make_shared<DialogListener>(this);
    // Lives while it is shown: the call returns once the user has answered.
    const auto dialog = std::make_shared<AFShareConfirmDialog>(rules::reshareFileInfo(item));
    dialog->setDelegate(m_listener);
    // Delegate and values must be in place before showWindow, which does not return until the user
    // has answered. The keys "shareCode" and "item" have to match those read in
    // shareConfirmDialogDidConfirm.
    dialog->setValue(QStringLiteral("shareCode"), shareCodeOf(item));
    dialog->setValue(QStringLiteral("item"), item);
    dialog->showWindow();
}

void AFShareLinkViewController::shareConfirmDialogDidConfirm(AFShareConfirmDialog &dialog)
{
    const QString code = dialog.value(QStringLiteral("shareCode")).toString();
    // An empty code means the value was not set on the dialog, so there is nothing to renew.
    if (code.isEmpty())
        return;
    sendReshare(code, true, dialog.value(QStringLiteral("item")).toMap());
}

// Nothing needs doing: the request with ignoreWarn true is sent only from
// shareConfirmDialogDidConfirm.
void AFShareLinkViewController::shareConfirmDialogDidCancel(AFShareConfirmDialog &dialog) { (void)dialog; }

// The last step of a renewal. Unlike showShareDetailsForItem it does not insist on a share_code in
// the data, and it reloads the list so that the row shows the renewed link.
void AFShareLinkViewController::fetchShareDetailsAndShowWindow(const QString &shareCode, const QVariantMap &originalItem)
{
    QPointer<AFShareLinkViewController> weak(this);
    AFNetworkManager::sharedManager()->getShareInfoWithShareCode(
        shareCode, [weak, originalItem](const QVariant &reply, const platform::OptionalError &error) {
            if (!weak)
                return;
            const rules::ShareInfo info = rules::shareInfo(reply, error);
            if (info.notice) {
                showNotice(*info.notice);
                return;
            }
            if (!info.data)
                return;
            weak->openDetailWindow(rules::mergedShareInfo(originalItem, *info.data));
            weak->loadShareListForPage(weak->m_currentPage);
        });
}

// ---- alerts ----------------------------------------------------------------------------------

void AFShareLinkViewController::showNotice(const rules::Notice &notice)
{
    // Blocks until the user closes the alert, so a reply handler must test its page pointer again
    // afterwards. Being static, it needs no living page itself.
    platform::ui::Alert alert;
    alert.setAlertStyle(notice.informational ? platform::ui::AlertStyle::Informational : platform::ui::AlertStyle::Warning);
    alert.setMessageText(notice.title);
    alert.setInformativeText(notice.text);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}
