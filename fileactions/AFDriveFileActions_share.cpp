// "分享" on the selected drive rows: from the selection to the new link's settings window. The
// decisions live in AFShareAction; here are the requests, the agreement dialog and the window.
#include "fileactions/AFDriveFileActions.h"

#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "fileactions/AFFileActionsState.h"
#include "fileactions/core/AFShareAction.h"
#include "model/AFLogRedaction.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "share/windows/AFShareConfirmDialog.h"
#include "share/windows/AFShareDetailWindow.h"
#include "share/windows/AFShareDialogForwarder.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcShareAction, "halvern.fileactions.share")

const QString kFileIDsKey = QStringLiteral("fileIDs");
// Key under which the agreement dialog carries the user ID, as kFileIDsKey does for the files.
// Writing and reading must use the same key, because a value that is not found reads as an empty
// string.
const QString kUserIDKey = QStringLiteral("userID");

using AFShareAction::ShareOutcome;
using AFShareAction::ShareRequest;

} // namespace

// Lives in the actions' state record and forwards to the actions while they exist.
class AFShareActionDelegate : public AFShareDialogForwarder<AFDriveFileActions> {
public:
    using AFShareDialogForwarder::AFShareDialogForwarder;
};

namespace {

// Creates the delegate on first use and keeps it in the state record. The agreement dialog and the
// details window are given the same one.
std::shared_ptr<AFShareActionDelegate> shareDelegateOf(AFDriveFileActions &actions)
{
    AFFileActionsState &state = actions.fileActionsState();
    if (!state.shareDelegate)
        state.shareDelegate = std::make_shared<AFShareActionDelegate>(&actions);
    return state.shareDelegate;
}

// Sends "/share/send" and hands its outcome to `handle` on a later main-queue turn, while the
// actions exist.
void sendShare(AFDriveFileActions &actions, ShareRequest request, const QString &userID, const QString &fileIDs,
               std::function<void(AFDriveFileActions &actions, const ShareOutcome &outcome)> handle)
{
    QPointer<AFDriveFileActions> weakSelf(&actions);
    // The first request sends 0, which leaves room for the answer that an agreement is needed.
    // After the user has agreed, the same files are sent again with 1.
    const qint64 ignoreWarn = request == ShareRequest::Confirmed ? 1 : 0;
    AFNetworkManager::sharedManager()->createShareWithUserID(
        userID, fileIDs, ignoreWarn, [weakSelf, request, handle](const QVariant &reply, const platform::OptionalError &error) {
            // The reply is read together with the kind of request it answers. Just the finished
            // outcome travels to the main queue, so `handle` never sees the raw reply.
            const ShareOutcome outcome = AFShareAction::shareReply(request, reply, error);
            platform::runOnMain([weakSelf, outcome, handle] {
                if (weakSelf)
                    handle(*weakSelf, outcome);
            });
        });
}

} // namespace

// Checks in order that something is selected, that it has file IDs and that a user is signed in;
// the first check that fails shows its own alert and stops. createShareForFiles() then sends the
// first request.
void AFDriveFileActions::shareFiles(QObject *)
{
    const QVariantList rows = getSelectedFiles();
    if (rows.isEmpty()) {
        m_context.showErrorAlert(QStringLiteral("请先选择要分享的文件"));
        return;
    }
    const QStringList fileIDs = AFShareAction::fileIDsOfRows(rows);
    if (fileIDs.isEmpty()) {
        m_context.showErrorAlert(QStringLiteral("无法获取文件信息"));
        return;
    }
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    // No user and a user with an empty ID are treated alike: both lead to the request to sign in.
    const QString userID = user ? user->userIDString() : QString();
    if (userID.isEmpty()) {
        m_context.showErrorAlert(QStringLiteral("请先登录"));
        return;
    }
    // The request takes the IDs as one text, so the IDs 12 and 34 become "12,34". The summary of
    // the first item goes along for the log line.
    createShareForFiles(fileIDs.join(QLatin1Char(',')), userID, AFShareAction::firstItemSummary(rows));
}

void AFDriveFileActions::createShareForFiles(const QString &fileIDs, const QString &userID, const QVariantMap &fileInfo)
{
    qCInfo(lcShareAction).noquote() << QStringLiteral("创建分享: %1 (%2 项, 首项 %3)")
                                           .arg(fileIDs, fileInfo.value(QStringLiteral("count")).toString(),
                                                fileInfo.value(QStringLiteral("name")).toString());
    // The callback keeps the IDs and the user, because the agreement path has to repeat this
    // request with the same values. It works on `self`, which sendShare() passes in after checking
    // that the actions still exist.
    sendShare(*this, ShareRequest::First, userID, fileIDs, [fileIDs, userID](AFDriveFileActions &self, const ShareOutcome &outcome) {
        switch (outcome.next) {
        case ShareOutcome::Next::ShowDetails: self.fetchShareDetailsAndShowWindow(outcome.shareCode); return;
        // outcome.data comes from the server's reply and fills the dialog; it is not the
        // `fileInfo` this method was given.
        case ShareOutcome::Next::AskAgreement: self.showShareConfirmDialogWithFileInfo(outcome.data, fileIDs, userID); return;
        case ShareOutcome::Next::ShowError: self.context().showErrorAlert(outcome.message); return;
        case ShareOutcome::Next::Nothing: return;
        }
    });
}

void AFDriveFileActions::showShareConfirmDialogWithFileInfo(const QVariantMap &fileInfo, const QString &fileIDs,
                                                            const QString &userID)
{
    // The dialog carries the request's values itself; the actions keep no copy. Its modal run may
    // outlive the actions (a sign-out meanwhile): nothing here touches them after it.
    AFShareConfirmDialog dialog(fileInfo);
    // The delegate and both values must be set before showWindow(): its run is modal, and
    // shareConfirmDialogDidConfirm() reads the values back from the dialog when the user agrees.
    dialog.setDelegate(shareDelegateOf(*this));
    dialog.setValue(kFileIDsKey, fileIDs);
    dialog.setValue(kUserIDKey, userID);
    dialog.showWindow();
}

void AFDriveFileActions::shareConfirmDialogDidConfirm(AFShareConfirmDialog &dialog)
{
    // The values come from the dialog and not from the current selection, so the link is made for
    // the files the user was asked about.
    const QString fileIDs = dialog.value(kFileIDsKey).toString();
    const QString userID = dialog.value(kUserIDKey).toString();
    qCInfo(lcShareAction).noquote() << QStringLiteral("用户确认分享: %1").arg(fileIDs);
    // Just details and errors are acted on here. No dialog is opened from this answer, so agreeing
    // once cannot lead to a loop of questions.
    sendShare(*this, ShareRequest::Confirmed, userID, fileIDs, [](AFDriveFileActions &self, const ShareOutcome &outcome) {
        if (outcome.next == ShareOutcome::Next::ShowDetails)
            self.fetchShareDetailsAndShowWindow(outcome.shareCode);
        else if (outcome.next == ShareOutcome::Next::ShowError)
            self.context().showErrorAlert(outcome.message);
    });
}

void AFDriveFileActions::shareConfirmDialogDidCancel(AFShareConfirmDialog &)
{
    qCInfo(lcShareAction).noquote() << QStringLiteral("用户取消分享");
}

// Sends two requests for the new link, its access users and its share information, and gathers
// both answers in one record. When the record is ready, the details window opens or an alert tells
// why not.
void AFDriveFileActions::fetchShareDetailsAndShowWindow(const QString &shareCode)
{
    using Details = AFShareAction::ShareDetails;
    // Each opening gathers into its own record, so two shares in flight never mix their details.
    auto details = std::make_shared<Details>();
    QPointer<AFDriveFileActions> weakSelf(this);
    // Makes a separate callback for each request. Both hold the same record through a shared
    // pointer, so it lives until the last of them is gone, long after this method has returned.
    const auto recorder = [weakSelf, details](Details::Reply which) {
        return [weakSelf, details, which](const QVariant &reply, const platform::OptionalError &error) {
            // The answer is recorded first, and the rest runs just when record() returns true and
            // the actions still exist.
            if (!details->record(which, reply, error) || !weakSelf)
                return;
            const Details::Outcome outcome = details->outcome();
            if (!outcome.showWindow) {
                weakSelf->m_context.showErrorAlert(outcome.message);
                return;
            }
            auto window = std::make_shared<AFShareDetailWindow>(outcome.shareInfo);
            // The state record keeps the window alive after this callback ends. A second share
            // puts its own window in this slot and drops the state's hold on the first.
            weakSelf->fileActionsState().shareDetailWindow = window;
            window->setDelegate(shareDelegateOf(*weakSelf));
            window->showWindow();
        };
    };
    const auto manager = AFNetworkManager::sharedManager();
    // Neither request waits for the other, so the answers may come in either order. The value
    // passed to recorder() tells the record which one has arrived.
    manager->getShareAccessUserListWithShareCode(shareCode, recorder(Details::Reply::AccessUsers));
    manager->getShareInfoWithShareCode(shareCode, recorder(Details::Reply::ShareInfo));
}

void AFDriveFileActions::shareDetailWindowDidClose(AFShareDetailWindow &window)
{
    qCInfo(lcShareAction).noquote() << QStringLiteral("分享窗口已关闭");
    AFFileActionsState &state = fileActionsState();
    // The addresses are compared because a newer share may have taken the slot. If window A is
    // followed by window B, a late close from A must not let go of B.
    if (state.shareDetailWindow.get() == &window)
        state.shareDetailWindow.reset();
}

void AFDriveFileActions::shareDetailWindow(AFShareDetailWindow &, const QVariantMap &shareInfo)
{
    // The information holds the link's access codes: they never reach the log.
    qCInfo(lcShareAction).noquote() << QStringLiteral("分享信息已更新: %1").arg(AFRedactedDescription(shareInfo));
}
