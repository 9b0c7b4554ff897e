// The recycle-bin window's restore, delete and empty actions.
//
// Delete acts on the entries its question named: the ticks are taken when the sheet opens, as a
// list reply that arrives while it is open empties them.
#include "fileactions/AFRecycleBinWindowController.h"
#include "fileactions/AFRecycleBinWindow_p.h"

#include "app/AFDataCenter.h"
#include "fileactions/AFRecycleBinRecords.h"
#include "model/AFReplyValue.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace recyclebinwindow_detail;

namespace {

// Checked by the perform methods rather than when a button is pressed, so it sees the user as it
// is once the sheet has been answered. A missing user and one with an empty id both count as
// signed out; that case is logged and the action ends without an alert.
bool signedIn()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (user && !user->userIDString().isEmpty())
        return true;
    qCInfo(lcRecycleBinWindow).noquote() << QStringLiteral("用户未登录");
    return false;
}

void runAlert(const QString &message, const QString &informative = QString())
{
    platform::ui::Alert alert;
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

// A warning sheet with a confirming first button; `confirmed` runs only for that button.
void askOnSheet(QWidget *window, const QString &message, const QString &informative, const QString &confirm,
                std::function<void()> confirmed)
{
    // The confirming button has to be added first: the handler compares the response with
    // AlertFirstButtonReturn, so swapping the two titles would make "取消" run the action.
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Warning);
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.addButtonWithTitle(confirm);
    alert.addButtonWithTitle(QStringLiteral("取消"));
    // The callback is moved into the handler, so the answer does not depend on this function's
    // locals.
    alert.beginSheetModalForWindow(window, [confirmed = std::move(confirmed)](int response) {
        if (response == platform::ui::AlertFirstButtonReturn)
            confirmed();
    });
}

} // namespace

// Common path of restore, delete and empty. The reply handler holds a QPointer and calls
// `succeeded` only after checking it, which is why callers may pass lambdas that capture a bare
// `this`. Code that runs `succeeded` from elsewhere would need its own check.
void AFRecycleBinWindowController::sendAction(const QString &url, const QByteArray &body, const QString &failureTitle,
                                              const QString &fallback, std::function<void()> succeeded)
{
    QPointer<AFRecycleBinWindowController> weakSelf(this);
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("POST"), {}, body,
        [weakSelf, failureTitle, fallback, succeeded](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // An error or an empty body ends here without an alert and leaves rows and ticks as
            // they were. The failure alert belongs to replies whose "state" reads as false.
            if (!weakSelf || error || !data || data->isEmpty())
                return;
            const QJsonObject reply = QJsonDocument::fromJson(*data).object();
            if (AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFReplyValue::BoolRule::AfterSignAndZeros)) {
                succeeded();
                return;
            }
            // The service's own text is preferred; `fallback` fills in when "error" gives an empty
            // string.
            const QString text = AFReplyValue::stringValue(reply.value(QLatin1String("error")));
            runAlert(failureTitle, text.isEmpty() ? fallback : text);
        });
}

void AFRecycleBinWindowController::restoreFiles()
{
    if (m_selectedItems.isEmpty()) {
        runAlert(QStringLiteral("请选择要还原的文件"));
        return;
    }
    // Restoring asks no question first, so the ids are read and sent in one go, unlike in
    // deleteFiles().
    performRestoreFiles(tickedIdentifiers());
}

void AFRecycleBinWindowController::performRestoreFiles(const QStringList &ids)
{
    if (!signedIn())
        return;
    sendAction(address(QStringLiteral("/os_mac/rb/revert")), AFRecycleBinRecords::restoreBody(ids), QStringLiteral("还原失败"),
               QStringLiteral("还原文件失败"), [this] {
                   // The ticks name entries that have just left the bin, so they are dropped
                   // before the reload is requested and cannot be sent again while it is under
                   // way.
                   m_selectedItems.clear();
                   loadRecycleBinData();
               });
}

void AFRecycleBinWindowController::deleteFiles()
{
    if (m_selectedItems.isEmpty()) {
        runAlert(QStringLiteral("请选择要删除的文件"));
        return;
    }
    const QStringList ids = tickedIdentifiers();
    // The sheet's answer can come after the controller is gone, hence the weak pointer here and in
    // clearRecycleBin(). `ids` is copied into the handler, so the number in the question and the
    // entries deleted agree.
    QPointer<AFRecycleBinWindowController> weakSelf(this);
    askOnSheet(m_window.get(), QStringLiteral("确认删除"),
               QStringLiteral("确定要彻底删除选中的 %1 个文件吗？此操作不可恢复。").arg(ids.size()), QStringLiteral("删除"),
               [weakSelf, ids] {
                   if (weakSelf && !ids.isEmpty())
                       weakSelf->performDeleteFiles(ids);
               });
}

void AFRecycleBinWindowController::performDeleteFiles(const QStringList &ids)
{
    if (!signedIn())
        return;
    // The same path serves deleting and emptying; the body alone tells them apart, removeBody(ids)
    // here and cleanBody() in performClearRecycleBin(). Mixing them up would change which entries
    // are lost.
    sendAction(address(QStringLiteral("/os_mac/rb/secret_del?rb_pass=%1").arg(m_rbPass)), AFRecycleBinRecords::removeBody(ids),
               QStringLiteral("删除失败"), QStringLiteral("删除文件失败"), [this] {
                   m_selectedItems.clear();
                   loadRecycleBinData();
               });
}

void AFRecycleBinWindowController::clearRecycleBin()
{
    QPointer<AFRecycleBinWindowController> weakSelf(this);
    askOnSheet(m_window.get(), QStringLiteral("清空回收站"), QStringLiteral("确定要清空回收站吗？此操作不可恢复。"),
               QStringLiteral("清空"), [weakSelf] {
                   if (weakSelf)
                       weakSelf->performClearRecycleBin();
               });
}

void AFRecycleBinWindowController::performClearRecycleBin()
{
    if (!signedIn())
        return;
    sendAction(address(QStringLiteral("/os_mac/rb/secret_del?rb_pass=%1").arg(m_rbPass)), AFRecycleBinRecords::cleanBody(),
               QStringLiteral("清空失败"), QStringLiteral("清空回收站失败"), [this] {
                   // The items are cleared before reloadData(), because the table asks
                   // numberOfRowsInTableView() for its row count and must get 0. The window thus
                   // looks empty at once, and the following load brings totals and pagination up
                   // to date.
                   m_recycleBinItems.clear();
                   m_selectedItems.clear();
                   m_recycleBinTableView->reloadData();
                   loadRecycleBinData();
               });
}
