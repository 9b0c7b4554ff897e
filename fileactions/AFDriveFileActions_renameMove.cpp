// Copy to and move to through the folder picker, and the rename dialog with its request.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"

#include "fileactions/AFFileActionDialogs.h"
#include "fileactions/AFFilePickerWindowController.h"
#include "fileactions/core/AFRenameRules.h"
#include "fileactions/core/AFSelectedFileDecisions.h"
#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"

#include <QLineEdit>
#include <QLoggingCategory>

namespace {

// Copy and move share one log category and rename has its own, so each can be switched on or off
// separately.
Q_LOGGING_CATEGORY(lcCopyMove, "halvern.fileactions.copymove")
Q_LOGGING_CATEGORY(lcRename, "halvern.fileactions.rename")

QString describe(const platform::OptionalError &error)
{
    // Used for log lines only: a missing error gives an empty string, while the alerts get "未知错误"
    // as their fallback.
    return error ? error->localizedDescription : QString();
}

} // namespace

namespace {

// The selection's files and the folder chosen for them in the modal picker: `act` runs from the
// picker's completion, before the modal run ends. A folder chosen as its own target, or one below
// it, is refused with the reason. An empty selection shows "请选择文件" with
// `emptyInformative`; rows without records, a cancel or an empty choice do nothing.
void pickTargetForSelection(AFDriveFileActions *window, const AFFilePickerConfig &config, bool move, const QString &emptyInformative,
                            const std::function<void(const AFFileNodeList &files, const AFFileNodePtr &target)> &act)
{
    const QVariantList rows = window->getSelectedFiles();
    if (rows.isEmpty()) {
        AFFileActionDialogs::runAlert(QStringLiteral("请选择文件"), emptyInformative);
        return;
    }
    // The rows become file records before the picker opens, so the operation works on the
    // selection as it was then, whatever is selected later.
    const AFFileNodeList files = AFFileClipboard::nodesOfRows(rows);
    if (files.isEmpty())
        return;
    QPointer<AFDriveFileActions> weakWindow(window);
    const AFFilePickerWindowController *shown = nullptr;
    // `shown` is captured by reference because the picker does not exist yet when its own
    // completion is built. The reference holds because the completion runs before this function
    // returns.
    AFFilePickerWindowController picker(config, [weakWindow, files, act, move, &shown](const AFFileNodeList &chosen, bool cancelled) {
        if (cancelled || chosen.isEmpty() || !weakWindow)
            return;
        // The chosen folder sits in the folder the picker shows: its path holds the chosen one's parents.
        QStringList parents;
        // For example, when folder 5 is being moved and the picker shows a folder inside it, the
        // path holds 5. Choosing folder 9 there gives parents that include 5, which reveals that 9
        // lies below the moved folder even though the two IDs differ.
        if (shown) {
            for (const AFFileNodePtr &node : shown->model().pathNodes())
                parents << (node ? node->fileID() : QString());
        }
        // Only the first chosen folder counts, both for this check and for the operation itself.
        if (const QString refusal = AFSelectedFileDecisions::insideItselfRefusal(files, chosen.first()->fileID(), parents, move);
            !refusal.isEmpty()) {
            AFFileActionDialogs::runAlert(move ? QStringLiteral("移动失败") : QStringLiteral("复制失败"), refusal);
            return;
        }
        act(files, chosen.first());
    });
    // This must be set before showPicker(): with a null pointer the completion would get no
    // parents and could compare only the target's own ID.
    shown = &picker;
    picker.showPicker();
}

} // namespace

// Copies the selection into a folder picked by the user. The picker helper checks the selection
// and target; this method supplies the request and reports its result.
void AFDriveFileActions::copyToAction(QObject *)
{
    QPointer<AFDriveFileActions> weakSelf(this);
    pickTargetForSelection(this, AFFilePickerConfig::configForCopyTo(), false, QStringLiteral("请先选择要复制的文件或文件夹"),
                           [weakSelf](const AFFileNodeList &files, const AFFileNodePtr &target) {
        AFFileOperationManager::sharedManager()->copyFiles(
            files, target->fileID(),
            [](qint64 completed, qint64 total) {
                // Progress is only logged, so it needs no weakSelf.
                platform::runOnMain([completed, total] {
                    qCInfo(lcCopyMove).noquote() << QStringLiteral("[复制到] 进度: %1/%2").arg(completed).arg(total);
                });
            },
            [weakSelf, target](bool success, const platform::OptionalError &error) {
                platform::runOnMain([weakSelf, target, success, error] {
                    // If this object is gone, the outcome is dropped without an alert; nothing
                    // here cancels the copy itself.
                    if (!weakSelf)
                        return;
                    if (!success) {
                        qCInfo(lcCopyMove).noquote() << QStringLiteral("[复制到] 复制失败: %1").arg(describe(error));
                        AFFileActionDialogs::runAlert(QStringLiteral("复制失败"), AFFileActionDialogs::errorText(error, QStringLiteral("未知错误")));
                        return;
                    }
                    qCInfo(lcCopyMove).noquote() << QStringLiteral("[复制到] 复制成功");
                    // This object may be destroyed while the alert is up, which is why weakSelf is
                    // tested a second time after it. The target node is captured by the callbacks
                    // so its name and ID are still at hand.
                    AFFileActionDialogs::runAlert(QStringLiteral("复制成功"), QStringLiteral("已将文件复制到 %1").arg(target->fileName()), true);
                    // Reloaded only when the window shows the target folder.
                    if (weakSelf && weakSelf->m_page.browser().currentCloudDirectoryID == target->fileID())
                        weakSelf->m_page.loadDirectoryPage(target->fileID(), weakSelf->m_page.browser().currentPage);
                });
            });
    });
}

// Works like copyToAction(), but passes true for the move, which selects the move wording of a
// refusal, and reloads whichever folder is on show after success.
void AFDriveFileActions::moveToAction(QObject *)
{
    QPointer<AFDriveFileActions> weakSelf(this);
    pickTargetForSelection(this, AFFilePickerConfig::configForMoveTo(), true, QStringLiteral("请先选择要移动的文件或文件夹"),
                           [weakSelf](const AFFileNodeList &files, const AFFileNodePtr &target) {
        qCInfo(lcCopyMove).noquote() << QStringLiteral("[移动到] 选择了目标文件夹: %1").arg(target->fileName());
        // The empty braces stand in the place of the progress callback that the copy passes, so a
        // move logs no progress.
        AFFileOperationManager::sharedManager()->moveFiles(files, target->fileID(), {}, [weakSelf, target](bool success, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, target, success, error] {
                if (!weakSelf)
                    return;
                if (!success) {
                    qCInfo(lcCopyMove).noquote() << QStringLiteral("[移动到] 移动失败: %1").arg(describe(error));
                    AFFileActionDialogs::runAlert(QStringLiteral("移动失败"), AFFileActionDialogs::errorText(error, QStringLiteral("未知错误")));
                    return;
                }
                qCInfo(lcCopyMove).noquote() << QStringLiteral("[移动到] 移动成功");
                // The folder ID and page number are read after the alert returns, so the reload
                // follows the user if the page has changed since the move began.
                AFFileActionDialogs::runAlert(QStringLiteral("移动成功"), QStringLiteral("已将文件移动到 %1").arg(target->fileName()), true);
                // The moved files have left the folder on show, or arrived in it.
                if (weakSelf)
                    weakSelf->m_page.loadDirectoryPage(weakSelf->m_page.browser().currentCloudDirectoryID, weakSelf->m_page.browser().currentPage);
            });
        });
    });
}

// Asks for a new name and passes it on only when AFRenameRules accepts it as a real change.
// renameFile() and the Return key's startInlineRenameForRow() both end here.
void AFDriveFileActions::showRenameDialogForFileNode(const AFFileNodePtr &node)
{
    if (!node || node->fileName().isEmpty()) {
        qCInfo(lcRename).noquote() << QStringLiteral("[AFDriveFileActions] showRenameDialogForFileNode: 文件节点或文件名无效");
        return;
    }
    const QString oldName = node->fileName();
    qCInfo(lcRename).noquote() << QStringLiteral("[AFDriveFileActions] 显示重命名对话框，文件名：%1").arg(oldName);
    // The field gets only the base name and the prompt text is built from the extension. The typed
    // text therefore has to be judged against the full old name, which evaluate() receives below.
    const AFRenameRules::SplitName split = AFRenameRules::split(oldName);

    platform::ui::Alert alert;
    alert.setMessageText(QStringLiteral("重命名文件"));
    alert.setInformativeText(AFRenameRules::promptText(split.extension));
    alert.addButtonWithTitle(QStringLiteral("重命名"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    auto *field = new QLineEdit(split.base);
    field->setObjectName(QStringLiteral("renameField"));
    field->setFixedSize(300, 24);
    alert.setAccessoryView(field);
    alert.setInitialFirstResponder(field);
    if (alert.runModal() != platform::ui::AlertFirstButtonReturn)
        return;
    // evaluate() decides between three outcomes, and only Rename sends a request. The name sent is
    // outcome.newName, not the raw text of the field.
    const AFRenameRules::Outcome outcome = AFRenameRules::evaluate(oldName, field->text());
    switch (outcome.kind) {
    // After a refusal the dialog is not opened again; the user has to start the rename anew.
    case AFRenameRules::Outcome::Refused:
        AFFileActionDialogs::runAlert(outcome.alertMessage, outcome.alertInformative);
        return;
    case AFRenameRules::Outcome::Unchanged:
        qCInfo(lcRename).noquote() << QStringLiteral("[AFDriveFileActions] 文件名未发生变化，取消重命名操作");
        return;
    case AFRenameRules::Outcome::Rename:
        performRenameForFileNode(node, outcome.newName);
        return;
    }
}

// Sends the rename and reloads the current directory on success. It does not check newName, so
// callers must have put it through AFRenameRules first.
void AFDriveFileActions::performRenameForFileNode(const AFFileNodePtr &node, const QString &newName)
{
    // The dialog checks only the node and its name; the file ID, which the request needs, is first
    // checked here.
    if (!node || node->fileID().isEmpty() || node->fileName().isEmpty()) {
        qCInfo(lcRename).noquote() << QStringLiteral("[AFDriveFileActions] performRenameForFileNode: 文件节点信息不完整");
        return;
    }
    qCInfo(lcRename).noquote() << QStringLiteral("[AFDriveFileActions] 执行重命名操作，文件ID：%1，原名称：%2，新名称：%3")
                                      .arg(node->fileID(), node->fileName(), newName);
    QPointer<AFDriveFileActions> weakSelf(this);
    AFFileOperationManager::sharedManager()->renameFile(node, newName, [weakSelf](bool success, const platform::OptionalError &error) {
        // The callback is brought to the main thread before it touches the page or opens an alert,
        // and weakSelf is tested there because the window may have closed during the request.
        platform::runOnMain([weakSelf, success, error] {
            if (!weakSelf)
                return;
            if (success) {
                qCInfo(lcRename).noquote() << QStringLiteral("[AFDriveFileActions] 重命名成功，刷新文件列表");
                // The list is loaded again rather than patched, so the new name shown comes from
                // the reloaded data and not from the text typed.
                weakSelf->m_page.loadCurrentDirectoryFileList();
                return;
            }
            qCInfo(lcRename).noquote() << QStringLiteral("[AFDriveFileActions] 重命名失败：%1").arg(describe(error));
            AFFileActionDialogs::runAlert(QStringLiteral("重命名失败"), AFFileActionDialogs::errorText(error, QStringLiteral("未知错误")));
        });
    });
}

// Rename takes exactly one selected item; with none or several it only writes a log line and shows
// no alert.
void AFDriveFileActions::renameFile(QObject *)
{
    const QVariantList rows = getSelectedFiles();
    if (rows.size() != 1) {
        qCInfo(lcRename).noquote() << QStringLiteral("[AFDriveFileActions] 重命名需要选中一个文件，当前选中 %1 个").arg(rows.size());
        return;
    }
    // value(0) yields a null pointer when the row brought no record, which leads to the fallback
    // below instead of an out-of-range access.
    if (const AFFileNodePtr node = AFFileClipboard::nodesOfRows(rows).value(0)) {
        showRenameDialogForFileNode(node);
        return;
    }
    // A row without its record: one built from the row's own fields, in the folder on show.
    const QVariantMap row = rows.first().toMap();
    // A field missing from the row becomes an empty string, or false for isDirectory. An empty
    // name is then stopped before the dialog opens, and an empty ID before the request is sent.
    showRenameDialogForFileNode(AFFileNode::create(row.value(QStringLiteral("fileID")).toString(), m_page.browser().currentCloudDirectoryID,
                                                   row.value(QStringLiteral("name")).toString(),
                                                   row.value(QStringLiteral("isDirectory")).toBool()));
}
