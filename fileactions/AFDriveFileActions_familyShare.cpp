// Family share of a selected cloud folder: the questions and results of AFFamilyShare's requests.
// Confirmations and errors are application-modal alerts; typed input and the invitation link are
// sheets on the main window. The folder's fvs is the only state: 1 after a share, 0 after its end
// (in memory, until the listing says otherwise).
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "fileactions/AFFileMenusState.h"
#include "fileactions/core/AFFamilyShare.h"
#include "model/AFFileNode.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/modal.h"
#include "platform/ui/notice_alert.h"
#include "platform/ui/timer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

namespace {

// Qt's logging rules can switch these messages on or off by the category name, without a rebuild.
Q_LOGGING_CATEGORY(lcFamilyShareWindow, "halvern.fileactions.familyshare")

using platform::ui::Alert;
using platform::ui::AlertFirstButtonReturn;
using platform::ui::AlertStyle;

// Links two methods: showShareLinkWindow puts this value on the link field as the "tag" property,
// and copyShareLinkDirectly looks for it among the button's siblings. Both must use the same
// number.
constexpr int kLinkFieldTag = 10000;
// How long the copy button stays disabled with its "已复制" label before copyShareLinkDirectly
// restores it.
constexpr double kCopiedPause = 1.0;

// Accepts a null node and a node without file info; both count as "not a folder". firstFolderOf
// relies on this, as rows may carry no node.
bool isFolder(const AFFileNodePtr &node)
{
    const AFFileInfoPtr info = node ? node->fileInfo() : nullptr;
    return info && info->isDirectory();
}

// A row that is no map, or has no "fileNode" entry of this type, gives a null pointer rather than
// an error, because QVariant falls back to a default-constructed value.
AFFileNodePtr nodeOfRow(const QVariant &row) { return row.toMap().value(QStringLiteral("fileNode")).value<AFFileNodePtr>(); }

// The first selected folder that `wanted` accepts (further ones are left alone).
AFFileNodePtr firstFolderOf(const QVariantList &rows, const std::function<bool(const AFFileNode &)> &wanted)
{
    // The order of the tests matters: isFolder rejects null nodes before `wanted` dereferences
    // one. Example: for rows [file, folder A with fvs 0, folder B with fvs 1], setFolderShare's
    // accept-all test gives A, while cancelFolderShare's fvs test passes over A and gives B. Null
    // means that no row fits.
    for (const QVariant &row : rows) {
        if (const AFFileNodePtr node = nodeOfRow(row); isFolder(node) && wanted(*node))
            return node;
    }
    return nullptr;
}

// A sheet on `window` whose alert lives until it ends; `done` gets whether the first button ended it.
void beginSheet(QWidget *window, Alert *alert, std::function<void(bool confirmed)> done)
{
    // Takes over an alert made with new: callers must neither delete it nor put it on the stack.
    // The answer arrives through `done`, so code placed after a beginSheet call must not expect it
    // yet.
    alert->beginSheetModalForWindow(window, [alert, done = std::move(done)](int response) {
        // The alert is still calling this handler, so its deletion is handed to runOnMain instead
        // of being a plain delete here. Callers therefore reach the alert's input field through a
        // QPointer.
        platform::runOnMain([alert] { delete alert; });
        // Any response other than the first button counts as not confirmed, so the confirming
        // button must be added to the alert first.
        done(response == AlertFirstButtonReturn);
    });
}

// An empty string means that nobody is signed in. performFolderShare refuses to go on in that
// case; showShareLinkWindow passes the ID on to linkText.
QString signedInUserID()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    return user ? user->userIDString() : QString();
}

} // namespace

QByteArray AFDriveFileActions::formEncodedDataFromDictionary(const QVariantMap &fields)
{
    return AFFamilyShare::formEncodedDataFromDictionary(fields);
}

// Entry point for sharing. An fvs other than 1 leads through the options sheet to
// performFolderShare; an fvs of 1 skips the share request and only offers the invitation link.
// Both ways end in fetchShareInviteLink.
void AFDriveFileActions::setFolderShare(QObject *)
{
    const QVariantList rows = getSelectedFiles();
    if (rows.isEmpty()) {
        m_context.showErrorAlert(QStringLiteral("请先选择要设置共享的文件夹"));
        return;
    }
    // Every folder is accepted here, shared or not, so the error below appears only when the
    // selection holds no folder at all.
    const AFFileNodePtr folder = firstFolderOf(rows, [](const AFFileNode &) { return true; });
    if (!folder) {
        m_context.showErrorAlert(QStringLiteral("请选择文件夹进行共享设置"));
        return;
    }
    if (folder->fvs() != 1) {
        showShareSettingDialogForFolder(folder);
        return;
    }
    // This alert can live on the stack because runModal returns only with the answer. The sheets
    // in this file outlast their method and need one made with new.
    Alert alert;
    alert.setAlertStyle(AlertStyle::Informational);
    alert.setMessageText(QStringLiteral("文件夹已共享"));
    alert.setInformativeText(QStringLiteral("文件夹 \"%1\" 已经设置了共享。").arg(folder->fileName()));
    alert.addButtonWithTitle(QStringLiteral("获取分享链接"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    if (alert.runModal() == AlertFirstButtonReturn)
        getShareLinkForFolder(folder);
}

// Shows the options sheet and returns; the share starts from the sheet's handler. The folder is
// captured by value, so a change of selection while the sheet is open does not alter which folder
// is shared.
void AFDriveFileActions::showShareSettingDialogForFolder(const AFFileNodePtr &folder)
{
    auto *alert = new Alert;
    alert->setAlertStyle(AlertStyle::Informational);
    alert->setMessageText(QStringLiteral("设置文件夹共享"));
    alert->setInformativeText(QStringLiteral("为文件夹 \"%1\" 设置家庭共享选项").arg(folder->fileName()));
    alert->addButtonWithTitle(QStringLiteral("确定"));
    alert->addButtonWithTitle(QStringLiteral("取消"));
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("familyShareUserField"));
    field->setFixedSize(300, 24);
    field->setPlaceholderText(QStringLiteral("输入要共享给的用户名（可选）"));
    alert->setAccessoryView(field);
    alert->setInitialFirstResponder(field);
    // The sheet may outlive both objects. Without the action object nothing is sent; without the
    // field the name is simply empty, which is allowed because it is optional.
    QPointer<AFDriveFileActions> weakSelf(this);
    QPointer<QLineEdit> guardedField(field);
    beginSheet(m_context.window(), alert, [weakSelf, folder, guardedField](bool confirmed) {
        if (confirmed && weakSelf)
            weakSelf->performFolderShare(folder, guardedField ? guardedField->text() : QString());
    });
}

// First attempt, sent without a security key. The reply decides the next step: fetch the
// invitation link, ask for the key and send again through performFolderShareWithSafePassword, or
// show the error.
void AFDriveFileActions::performFolderShare(const AFFileNodePtr &folder, const QString &shareToUser)
{
    // The service's share takes no member: the name typed in the options sheet is not sent.
    Q_UNUSED(shareToUser)
    qCInfo(lcFamilyShareWindow).noquote() << QStringLiteral("设置文件夹共享: %1").arg(folder->fileName());
    // Checked before anything is sent, so a signed-out user gets the login message and the
    // folder's state stays as it was.
    if (signedInUserID().isEmpty()) {
        m_context.showErrorAlert(QStringLiteral("请先登录"));
        return;
    }
    qCInfo(lcFamilyShareWindow).noquote()
        << QStringLiteral("[设置共享] 请求参数: file_id=%1, share_opt=1, ignore_warn=0").arg(folder->fileID());
    QPointer<AFDriveFileActions> weakSelf(this);
    AFFamilyShare::send(AFFamilyShare::shareRequest(folder->fileID()),
                        [weakSelf, folder](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                            const AFFamilyShare::ShareOutcome outcome = AFFamilyShare::shareReply(data, error, false);
                            // The new state is recorded before the hop to the main thread and
                            // without looking at weakSelf, so the node is marked as shared even if
                            // the action object has gone in the meantime.
                            if (outcome.next == AFFamilyShare::ShareOutcome::Next::FetchInviteLink) {
                                qCInfo(lcFamilyShareWindow).noquote() << QStringLiteral("[设置共享] 成功，文件夹: %1").arg(folder->fileName());
                                folder->setFvs(1);
                            }
                            // The reply is evaluated outside, but all UI work happens in here.
                            // weakSelf is tested at this point because the object may disappear
                            // while the request is under way.
                            platform::runOnMain([weakSelf, folder, outcome] {
                                if (!weakSelf)
                                    return;
                                switch (outcome.next) {
                                case AFFamilyShare::ShareOutcome::Next::FetchInviteLink:
                                    weakSelf->fetchShareInviteLink(outcome.shareID, folder);
                                    break;
                                case AFFamilyShare::ShareOutcome::Next::AskSafePassword:
                                    weakSelf->showSafePasswordDialogForFolder(folder);
                                    break;
                                case AFFamilyShare::ShareOutcome::Next::ShowError:
                                    weakSelf->m_context.showErrorAlert(outcome.message);
                                    break;
                                }
                            });
                        });
}

// Reached only when the first share attempt answers AskSafePassword. The typed key goes straight
// to the second request and is not stored in a member.
void AFDriveFileActions::showSafePasswordDialogForFolder(const AFFileNodePtr &folder)
{
    auto *alert = new Alert;
    alert->setAlertStyle(AlertStyle::Warning);
    alert->setMessageText(QStringLiteral("需要安全密钥"));
    alert->setInformativeText(QStringLiteral("设置共享需要输入安全密钥"));
    alert->addButtonWithTitle(QStringLiteral("确定"));
    alert->addButtonWithTitle(QStringLiteral("取消"));
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("familyShareSafeKeyField"));
    // Password echo mode keeps the typed key unreadable on screen.
    field->setEchoMode(QLineEdit::Password);
    field->setFixedSize(200, 24);
    field->setPlaceholderText(QStringLiteral("请输入安全密钥"));
    alert->setAccessoryView(field);
    alert->setInitialFirstResponder(field);
    QPointer<AFDriveFileActions> weakSelf(this);
    QPointer<QLineEdit> guardedField(field);
    beginSheet(m_context.window(), alert, [weakSelf, folder, guardedField](bool confirmed) {
        // An empty key is treated like a cancel: the sheet closes and no request is sent. The same
        // happens when the field no longer exists, since the text then falls back to an empty
        // string.
        const QString key = guardedField ? guardedField->text() : QString();
        if (confirmed && !key.isEmpty() && weakSelf)
            weakSelf->performFolderShareWithSafePassword(folder, key);
    });
}

void AFDriveFileActions::performFolderShareWithSafePassword(const AFFileNodePtr &folder, const QString &safePassword)
{
    // Nothing of this request is logged: its body holds the key.
    QPointer<AFDriveFileActions> weakSelf(this);
    AFFamilyShare::send(AFFamilyShare::shareRequest(folder->fileID(), safePassword),
                        [weakSelf, folder](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                            // The last argument is true because a key was sent with this request;
                            // performFolderShare passes false.
                            const AFFamilyShare::ShareOutcome outcome = AFFamilyShare::shareReply(data, error, true);
                            platform::runOnMain([weakSelf, folder, outcome] {
                                if (!weakSelf)
                                    return;
                                // Every outcome except FetchInviteLink ends in an error message,
                                // so the key is not asked for again from here. To retry, the user
                                // starts the share anew.
                                if (outcome.next == AFFamilyShare::ShareOutcome::Next::FetchInviteLink)
                                    weakSelf->fetchShareInviteLink(outcome.shareID, folder);
                                else
                                    weakSelf->m_context.showErrorAlert(outcome.message);
                            });
                        });
}

// For a folder already marked as shared. The invitation request needs a share ID, which the node
// is not asked for here, so two requests run in sequence: the lookup for the ID, then
// fetchShareInviteLink with it.
void AFDriveFileActions::getShareLinkForFolder(const AFFileNodePtr &folder)
{
    qCInfo(lcFamilyShareWindow).noquote() << QStringLiteral("[获取分享链接] 文件夹: %1 (%2)").arg(folder->fileName(), folder->fileID());
    QPointer<AFDriveFileActions> weakSelf(this);
    queryShareInfoForFolder(folder, [weakSelf, folder](const std::optional<QString> &shareID) {
        if (!shareID)
            qCInfo(lcFamilyShareWindow).noquote() << QStringLiteral("[获取分享链接] 获取share_id失败，文件夹可能未共享");
        platform::runOnMain([weakSelf, folder, shareID] {
            if (!weakSelf)
                return;
            // An empty optional covers every failed lookup, and the user gets one general notice.
            // The folder's fvs is left untouched in that case.
            if (shareID) {
                weakSelf->fetchShareInviteLink(*shareID, folder);
                return;
            }
            platform::ui::runNoticeAlert(AlertStyle::Warning, QStringLiteral("获取分享链接失败"),
                                         QStringLiteral("无法获取该文件夹的共享信息，文件夹可能未正确共享或共享已失效。"));
        });
    });
}

// The completion runs directly in the request's callback, with no switch to the main thread. A
// caller that touches the UI must do that itself, as getShareLinkForFolder does.
void AFDriveFileActions::queryShareInfoForFolder(const AFFileNodePtr &folder,
                                                     std::function<void(const std::optional<QString> &shareID)> completion)
{
    AFFamilyShare::send(AFFamilyShare::lookupRequest(folder->fileID()),
                        [completion = std::move(completion)](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                            // Calling an empty std::function would throw, so a missing completion
                            // is tolerated and the reply dropped.
                            if (completion)
                                completion(AFFamilyShare::lookupReply(data, error));
                        });
}

// Common last step of a new share, a share with key and a link request for a shared folder.
// Success opens the link sheet; failure shows only the message, and a share already made stays in
// place.
void AFDriveFileActions::fetchShareInviteLink(const QString &shareID, const AFFileNodePtr &folder)
{
    QPointer<AFDriveFileActions> weakSelf(this);
    AFFamilyShare::send(AFFamilyShare::inviteRequest(shareID),
                        [weakSelf, folder](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                            const AFFamilyShare::InviteOutcome outcome = AFFamilyShare::inviteReply(data, error);
                            platform::runOnMain([weakSelf, folder, outcome] {
                                if (!weakSelf)
                                    return;
                                if (outcome.ok)
                                    weakSelf->showShareLinkWindow(outcome.inviteURL, outcome.inviteCode, folder->fileName());
                                else
                                    weakSelf->m_context.showErrorAlert(outcome.message);
                            });
                        });
}

void AFDriveFileActions::showShareLinkWindow(const QString &inviteURL, const QString &inviteCode, const QString &folderName)
{
    qCInfo(lcFamilyShareWindow).noquote() << QStringLiteral("[获取分享链接] 邀请码: %1").arg(inviteCode);
    auto *alert = new Alert;
    alert->setAlertStyle(AlertStyle::Informational);
    alert->setMessageText(QStringLiteral("共享设置成功"));
    alert->setInformativeText(QStringLiteral("文件夹 \"%1\" 已成功设置为家庭共享。\n\n分享链接：").arg(folderName));
    alert->addButtonWithTitle(QStringLiteral("完成"));

    // Frames in the accessory's own coordinates, origin at the bottom left.
    auto *accessory = new QWidget;
    accessory->setObjectName(QStringLiteral("shareLinkAccessory"));
    accessory->setFixedSize(400, 60);
    auto *field = new QLineEdit(AFFamilyShare::linkText(inviteURL, signedInUserID()));
    field->setObjectName(QStringLiteral("shareLinkField"));
    // Set as a dynamic property, since QWidget has no tag of its own; copyShareLinkDirectly finds
    // the field by it.
    field->setProperty("tag", kLinkFieldTag);
    field->setReadOnly(true); // selectable, not editable
    field->setFrame(true);
    field->setFont(platform::ui::systemFont(12));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, platform::ui::controlBackgroundColor());
    field->setPalette(palette);
    // A link longer than the field then shows its beginning instead of its end.
    field->setCursorPosition(0);
    platform::ui::addSubview(accessory, field);
    // With the origin at the bottom, the field covers heights 30 to 54 of the 60 available and the
    // button 0 to 24, which leaves a gap of 6 between them.
    platform::ui::setFrame(field, {0, 30, 400, 24});
    auto *copy = new QPushButton(QStringLiteral("复制链接"));
    copy->setObjectName(QStringLiteral("copyShareLinkButton"));
    platform::ui::addSubview(accessory, copy);
    // Centred under the field: 150 + 100 / 2 = 200, half of the accessory's width of 400. Changing
    // either width means recalculating the 150.
    platform::ui::setFrame(copy, {150, 0, 100, 24});
    QPointer<AFDriveFileActions> weakSelf(this);
    // With `this` as context object, Qt drops the connection when the action object is destroyed.
    // The raw `copy` pointer is fine inside the handler, because the button is the one emitting
    // the signal.
    connect(copy, &QPushButton::clicked, this, [weakSelf, copy] {
        if (weakSelf)
            weakSelf->copyShareLinkDirectly(copy);
    });
    fileMenusState().copyShareLinkButton = copy;
    alert->setAccessoryView(accessory);
    // Whatever ends the sheet, the list shows the new share state.
    beginSheet(m_context.window(), alert, [weakSelf](bool) {
        if (weakSelf)
            weakSelf->m_page.refreshFileList(nullptr);
    });
}

// Finds the link through the widget tree: from the button to its parent, then to the tagged field
// beside it. Any sender that is not a push button with a parent is ignored.
void AFDriveFileActions::copyShareLinkDirectly(QObject *sender)
{
    auto *button = qobject_cast<QPushButton *>(sender);
    QWidget *container = button ? button->parentWidget() : nullptr;
    if (!container)
        return;
    QLineEdit *field = nullptr;
    // Only direct children are searched, so the field and the button must stay in the same
    // container. Wrapping one of them in another widget would make the copy silently do nothing.
    for (QObject *child : container->children()) {
        auto *candidate = qobject_cast<QLineEdit *>(child);
        // A line edit without the property reads as 0, which cannot match 10000.
        if (candidate && candidate->property("tag").toInt() == kLinkFieldTag) {
            field = candidate;
            break;
        }
    }
    if (!field)
        return;
    QClipboard *pasteboard = QGuiApplication::clipboard();
    pasteboard->clear();
    pasteboard->setText(field->text());
    // The label is saved before it is replaced. Disabling the button keeps a second click from
    // saving "已复制" as the title to restore.
    const QString title = button->text();
    button->setText(QStringLiteral("已复制"));
    button->setEnabled(false);
    // The sheet can be closed during the pause and take the button with it; the guard then turns
    // the restore into a no-op.
    QPointer<QPushButton> guarded(button);
    // A timer source set in the menus' state takes precedence; otherwise the main run loop's timer
    // is used.
    platform::ui::TimerSource *clock = fileMenusState().timerSource;
    (clock ? *clock : platform::ui::TimerSource::mainRunLoop()).scheduleOnce(kCopiedPause, [guarded, title] {
        if (!guarded)
            return;
        guarded->setText(title);
        guarded->setEnabled(true);
    });
}

// Entry point for ending a share. Unlike setFolderShare it shows no error for an unsuitable
// selection: an empty one is ignored, and one without a shared folder is only logged.
void AFDriveFileActions::cancelFolderShare(QObject *)
{
    const QVariantList rows = getSelectedFiles();
    if (rows.isEmpty())
        return;
    const AFFileNodePtr folder = firstFolderOf(rows, [](const AFFileNode &node) { return node.fvs() == 1; });
    if (!folder) {
        qCInfo(lcFamilyShareWindow).noquote() << QStringLiteral("未找到共享文件夹");
        return;
    }
    Alert alert;
    alert.setAlertStyle(AlertStyle::Warning);
    alert.setMessageText(QStringLiteral("取消共享"));
    alert.setInformativeText(QStringLiteral("确定要取消文件夹 \"%1\" 的共享吗？").arg(folder->fileName()));
    alert.addButtonWithTitle(QStringLiteral("取消共享"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    // The first button, which carries the same words as the heading, confirms; any other response
    // leaves the share alone.
    if (alert.runModal() == AlertFirstButtonReturn)
        performCancelFolderShare(folder);
}

// Sends the request to end the share and handles three outcomes: Nothing stops silently,
// ShowFailure shows a warning and keeps fvs, and Ended clears fvs, confirms it and reloads the
// list.
void AFDriveFileActions::performCancelFolderShare(const AFFileNodePtr &folder)
{
    qCInfo(lcFamilyShareWindow).noquote() << QStringLiteral("取消文件夹共享: %1").arg(folder->fileName());
    qCInfo(lcFamilyShareWindow).noquote()
        << QStringLiteral("[取消共享] 请求参数: file_id=%1, share_opt=2, ignore_warn=0").arg(folder->fileID());
    QPointer<AFDriveFileActions> weakSelf(this);
    AFFamilyShare::send(AFFamilyShare::endRequest(folder->fileID()),
                        [weakSelf, folder](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                            const AFFamilyShare::EndOutcome outcome = AFFamilyShare::endReply(data, error);
                            if (outcome.next == AFFamilyShare::EndOutcome::Next::Nothing)
                                return;
                            // As with sharing, fvs changes before the hop to the main thread, so
                            // the node is right by the time the notice appears and even if the
                            // action object is gone.
                            if (outcome.next == AFFamilyShare::EndOutcome::Next::Ended) {
                                qCInfo(lcFamilyShareWindow).noquote() << QStringLiteral("[取消共享] 成功: %1").arg(folder->fileName());
                                folder->setFvs(0);
                            }
                            platform::runOnMain([weakSelf, folder, outcome] {
                                if (!weakSelf)
                                    return;
                                if (outcome.next == AFFamilyShare::EndOutcome::Next::ShowFailure) {
                                    platform::ui::runNoticeAlert(AlertStyle::Warning, QStringLiteral("取消共享失败"), outcome.message);
                                    return;
                                }
                                platform::ui::runNoticeAlert(AlertStyle::Informational, QStringLiteral("取消共享成功"),
                                                             QStringLiteral("文件夹 \"%1\" 已取消共享").arg(folder->fileName()));
                                // Tested a second time because the notice above is modal: events
                                // go on being handled while it is open, and the action object may
                                // be destroyed before it closes.
                                if (weakSelf)
                                    weakSelf->m_page.refreshFileList(nullptr);
                            });
                        });
}
