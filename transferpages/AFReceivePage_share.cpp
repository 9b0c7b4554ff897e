// Receiving a share link from the recent-receives page: the codes out of the pasted text, the
// receive request, its outcome, and the access-code dialog while the service asks for one.
#include "transferpages/AFReceivePage.h"

#include "model/AFLogRedaction.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"
#include "platform/ui/notice_alert.h"
#include "transferpages/AFShareLink.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

namespace {

using namespace platform::ui;

// The access code as the log shows it: masked, its length kept.
QString loggedCode(const std::optional<QString> &code)
{
    // An absent code prints as "(null)", so the log tells "no code given" from a masked one.
    return code ? AFRedactedText(*code) : QStringLiteral("(null)");
}

} // namespace

void AFReceivePage::receiveShareLink()
{
    // Without a field the text is a null string and still goes through the parse, so the cases
    // below cover both situations.
    const QString text = m_state.shareLinkField ? m_state.shareLinkField->text() : QString();
    const AFShareLink::Codes codes = AFShareLink::parse(text);
    switch (codes.problem) {
    case AFShareLink::Codes::Problem::Empty:
        runNoticeAlert(AlertStyle::Warning, QStringLiteral("请输入分享链接"), QStringLiteral("请粘贴Vexo分享链接到输入框"));
        return;
    case AFShareLink::Codes::Problem::NoShareCode:
        runNoticeAlert(AlertStyle::Warning, QStringLiteral("链接格式错误"), QStringLiteral("请输入正确的Vexo分享链接"));
        return;
    case AFShareLink::Codes::Problem::None: break;
    }
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[接收分享] 分享码: %1, 访问码: %2").arg(codes.shareCode, loggedCode(codes.accessCode));
    // The access code may be absent here. The request then goes out without one, and a refusal
    // that asks for it leads to the dialog.
    performReceiveShare(codes.shareCode, codes.accessCode);
}

// Posts the codes and settles the outcome on the main queue: an error or odd reply ends in an
// alert, success reloads the list, and a refusal that mentions the code opens
// showReceiveCodeDialog, which calls back here with what was typed.
void AFReceivePage::performReceiveShare(const QString &shareCode, const std::optional<QString> &receiveCode)
{
    qCInfo(lcTransferPages).noquote()
        << QStringLiteral("[接收分享] 开始接收，shareCode: %1, receiveCode: %2").arg(shareCode, loggedCode(receiveCode));
    const QByteArray body = AFShareLink::receiveBody(shareCode, receiveCode);
    const AFNetworkManager::Headers headers{
        {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8")}};
    // The page can be destroyed while the request runs; the QPointer then turns null and the reply
    // is dropped.
    QPointer<AFReceivePage> weakSelf(this);
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::WebAPI, QStringLiteral("/share/receive")), QStringLiteral("POST"), headers,
        body, [weakSelf, shareCode](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // Alerts and widgets belong to the main thread, so the reply is handled there. Data
            // and error are captured by value because the callback's references need not outlive
            // it.
            platform::runOnMain([weakSelf, shareCode, data, error] {
                if (!weakSelf)
                    return;
                if (error) {
                    qCInfo(lcTransferPages).noquote() << QStringLiteral("[接收分享] 失败: %1").arg(error->localizedDescription);
                    runNoticeAlert(AlertStyle::Warning, QStringLiteral("接收失败"), error->localizedDescription);
                    return;
                }
                // A missing body becomes an empty document, which is neither array nor object. It
                // passes the shape test below and ends as the general failure, since its state
                // reads false.
                const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()));
                qCInfo(lcTransferPages).noquote()
                    << QStringLiteral("[接收分享] 响应: %1").arg(QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
                // Rejects an array, or a failed reply whose error is not a string:
                // {"state":false,"error":5} stops here, while {"state":true,"error":0} goes on as
                // a success and {"state":false} gets the general message.
                if (document.isArray() || (document.isObject() && document.object().contains(QStringLiteral("error"))
                                           && !document.object().value(QStringLiteral("error")).isString()
                                           && !document.object().value(QStringLiteral("state")).toBool())) {
                    qCInfo(lcTransferPages).noquote() << QStringLiteral("[接收分享] 解析响应失败: %1").arg(QStringLiteral("unexpected reply"));
                    runNoticeAlert(AlertStyle::Warning, QStringLiteral("接收失败"), QStringLiteral("服务器响应异常"));
                    return;
                }
                const QJsonObject reply = document.object();
                // Only a JSON true counts as success; toBool gives false for the number 1 or the
                // string "true".
                if (reply.value(QStringLiteral("state")).toBool()) {
                    qCInfo(lcTransferPages).noquote() << QStringLiteral("[接收分享] 成功");
                    // Cleared on success alone, so that after a failure the link is still there to
                    // try again.
                    if (weakSelf->m_state.shareLinkField)
                        weakSelf->m_state.shareLinkField->clear();
                    runNoticeAlert(AlertStyle::Informational, QStringLiteral("接收成功"), QStringLiteral("文件已成功接收到网盘"));
                    // Tested again because the page may be gone by the time the notice returns.
                    if (weakSelf)
                        weakSelf->loadReceiveList();
                    return;
                }
                const QString message = reply.value(QStringLiteral("error")).isString() ? reply.value(QStringLiteral("error")).toString()
                                                                                      : QStringLiteral("接收失败");
                qCInfo(lcTransferPages).noquote() << QStringLiteral("[接收分享] 失败: %1").arg(message);
                // The message wording is the only sign that a code is wanted. A wrong code whose
                // message has either word brings the dialog up again, until a code is accepted or
                // the user cancels.
                if (message.contains(QStringLiteral("访问码")) || message.contains(QStringLiteral("提取码")))
                    weakSelf->showReceiveCodeDialog(shareCode);
                else
                    runNoticeAlert(AlertStyle::Warning, QStringLiteral("接收失败"), message);
            });
        });
}

void AFReceivePage::showReceiveCodeDialog(const QString &shareCode)
{
    Alert alert;
    alert.setAlertStyle(AlertStyle::Informational);
    alert.setMessageText(QStringLiteral("需要访问码"));
    alert.setInformativeText(QStringLiteral("该分享需要访问码才能接收，请输入访问码："));
    // This button must be added first: the test below takes AlertFirstButtonReturn as the
    // go-ahead.
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("receiveCodeField"));
    field->setPlaceholderText(QStringLiteral("请输入访问码"));
    field->setFixedSize(200, 24);
    alert.setAccessoryView(field);
    const int response = alert.runModal();
    const QString typed = field->text(); // as typed, not trimmed
    // Cancelling or leaving the field empty ends the attempt without a request. Blanks alone are
    // not empty and are sent.
    if (response == AlertFirstButtonReturn && !typed.isEmpty())
        performReceiveShare(shareCode, typed);
}
