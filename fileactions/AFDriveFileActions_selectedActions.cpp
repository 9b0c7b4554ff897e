// The actions on the selected drive items: delete, pin, star, hide and unhide, rating, labels,
// remarks, and the menu entries that have no action yet.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "browser/AFDriveGrid.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/BrowserState.h"
#include "fileactions/AFDriveSelection.h"
#include "fileactions/AFFileActionDialogs.h"
#include "fileactions/AFFileActionsState.h"
#include "fileactions/AFFileActionsWindow_p.h"
#include "fileactions/AFFileEditRemarksWindowController.h"
#include "fileactions/AFFileRatingWindowController.h"
#include "fileactions/core/AFSelectedFileDecisions.h"
#include "files/AFFileOperationManager.h"
#include "files/AFFileStateManager.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"
#include "platform/ui/table_view.h"
#include "ui/AFToastView.h"

#include <QAction>
#include <QScreen>

namespace {

namespace D = AFSelectedFileDecisions;
using AFFileActionDialogs::errorText;
using AFFileActionDialogs::runAlert;

// Places the window before it is shown: over the top-level window its parent belongs to or, with
// no parent, in the middle of the free area of its screen. The remarks window is opened through
// here.
void showEditorWindow(QWidget *window)
{
    if (!window)
        return;
    // window() climbs from the parent to its top-level window, whose geometry is in screen
    // coordinates. For example, a parent at (100, 100) of 800x600 has its centre at (499, 399); a
    // 400x300 window has its own centre at (199, 149), so it moves to (300, 250).
    if (const QWidget *parent = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        window->move(parent->geometry().center() - window->rect().center());
    else if (const QScreen *screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // A window that is already visible but covered would stay behind after show() alone, so it is
    // also raised and asked to take the keyboard focus.
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// ---- delete ---------------------------------------------------------------------------------------

void AFDriveFileActions::deleteFiles(QObject *)
{
    // The rows are read once here, so the question and the request below cover the same items even
    // if the selection changes while the alert is up.
    const QVariantList rows = getSelectedFiles();
    if (rows.isEmpty()) {
        qCInfo(lcFileActions).noquote() << QStringLiteral("没有选中任何文件");
        return;
    }
    AFFileNodeList records;
    for (const QVariant &row : rows) {
        // Declared inside the loop so that it starts false for every row. A row can also give no
        // record without being flagged invalid; such a row is left out without a log line.
        bool invalid = false;
        if (const AFFileNodePtr record = D::fileRecordOfRow(row, m_page.browser().currentCloudDirectoryID, &invalid))
            records << record;
        else if (invalid)
            qCInfo(lcFileActions).noquote() << QStringLiteral("无效的文件数据: %1").arg(row.toMap().value(QStringLiteral("name")).toString());
    }
    // A selection can be non-empty and still give no record. Leaving here keeps the question from
    // being asked about nothing.
    if (records.isEmpty())
        return;
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Warning);
    alert.setMessageText(QStringLiteral("确认删除"));
    alert.setInformativeText(D::deleteQuestion(records));
    // The order of the two buttons matters: the check below takes the first button added as
    // consent. Swapping these lines would make the cancel button delete the files.
    alert.addButtonWithTitle(QStringLiteral("删除"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    // Whatever is not the first button, such as cancel, ends the action with nothing sent.
    if (alert.runModal() != platform::ui::AlertFirstButtonReturn)
        return;
    // The answer may arrive after the actions have been destroyed. The guarded pointer turns null
    // then, and the check is made inside the main-queue block because the object could still go
    // between the answer and that turn.
    QPointer<AFDriveFileActions> weakSelf(this);
    AFFileOperationManager::sharedManager()->deleteFiles(records, nullptr, [weakSelf](bool success, const platform::OptionalError &error) {
        platform::runOnMain([weakSelf, success, error] {
            if (!weakSelf)
                return;
            if (success) {
                // The rows are not removed by hand: the directory is loaded again after a success.
                // After a failure the list stays as it is and an alert gives the reason.
                weakSelf->m_page.loadCurrentDirectoryFileList();
                weakSelf->m_page.fetchAndUpdateSpaceInfo(); // the space the files took is free again
                return;
            }
            runAlert(platform::ui::AlertStyle::Warning, QStringLiteral("删除失败"), errorText(error, QStringLiteral("未知错误")));
        });
    });
}

// ---- pin ------------------------------------------------------------------------------------------

void AFDriveFileActions::toggleFileTop(QObject *)
{
    qCInfo(lcFileActions).noquote() << QStringLiteral("[文件置顶] toggleFileTop方法被调用");
    const QVariantList rows = getSelectedFiles();
    if (rows.isEmpty()) {
        qCInfo(lcFileActions).noquote() << QStringLiteral("[文件置顶] 没有选中任何文件");
        return;
    }
    AFFileNodeList nodes;
    for (const QVariant &row : rows) {
        // A row without a node is left out, so the checks and the plan below deal with real nodes.
        if (const AFFileNodePtr node = D::nodeOfRow(row)) {
            qCInfo(lcFileActions).noquote() << QStringLiteral("[文件置顶] 选中文件: %1 (ID: %2)").arg(node->fileName(), node->fileID());
            nodes << node;
        }
    }
    if (nodes.isEmpty()) {
        qCInfo(lcFileActions).noquote() << QStringLiteral("[文件置顶] 没有有效的文件节点");
        return;
    }
    // The plan fixes one direction for the whole selection: isTop is read from it for each send,
    // so a mix of pinned and unpinned files is not flipped file by file. Nodes without an ID come
    // back in `skipped` and are just logged.
    const D::PinPlan plan = D::pinPlan(nodes);
    qCInfo(lcFileActions).noquote() << QStringLiteral("[文件置顶] 操作类型: %1").arg(plan.operationName);
    for (const AFFileNodePtr &node : plan.skipped)
        qCInfo(lcFileActions).noquote() << QStringLiteral("[文件置顶] 文件 %1 没有ID，跳过").arg(node->fileName());
    QPointer<AFDriveFileActions> weakSelf(this);
    // One request goes out per file, and the answers are independent. With three files, one may
    // fail while the other two succeed; each success then refreshes the list, and a failure goes
    // to the log without an alert.
    for (const D::PinPlan::Send &send : plan.sends) {
        qCInfo(lcFileActions).noquote()
            << QStringLiteral("[文件置顶] 正在%1文件: %2 (ID: %3)").arg(plan.operationName, send.node->fileName(), send.fileID);
        // `send` refers into `plan`, which ends with this method, possibly before the answer
        // comes. The callback therefore captures its own copies of the node and the direction.
        const AFFileNodePtr node = send.node;
        const bool isTop = plan.isTop;
        AFNetworkManager::sharedManager()->setFileTopStatus(
            send.fileID, isTop, [weakSelf, node, isTop](const QVariant &result, const platform::OptionalError &error) {
                platform::runOnMain([weakSelf, node, isTop, result, error] {
                    // There are two kinds of failure: the request itself failed (error is set), or
                    // the server answered but refused. Both leave the node's pin flag as it was.
                    if (error) {
                        qCWarning(lcFileActions).noquote() << QStringLiteral("[文件置顶] 设置文件置顶状态失败: %1").arg(error->localizedDescription);
                        return;
                    }
                    const QVariantMap reply = result.toMap();
                    // A reply that is not a map, or has no "state", reads as false here and so
                    // counts as a refusal; the default text is used when it brings no "error"
                    // text.
                    if (!reply.value(QStringLiteral("state")).toBool()) {
                        const QString text = reply.value(QStringLiteral("error")).toString();
                        qCWarning(lcFileActions).noquote() << QStringLiteral("[文件置顶] 设置文件置顶状态失败: %1")
                                                                  .arg(text.isEmpty() ? QStringLiteral("设置置顶状态失败") : text);
                        return;
                    }
                    qCInfo(lcFileActions).noquote() << QStringLiteral("[文件置顶] 文件 %1 置顶状态设置成功").arg(node->fileName());
                    // The node takes the new flag even when the actions are gone by now. Just the
                    // refresh after it needs them, which is why weakSelf is tested there and not
                    // at the top.
                    if (node->fileInfo())
                        node->fileInfo()->setIsTop(isTop);
                    if (weakSelf)
                        weakSelf->m_page.refreshFileList(nullptr);
                });
            });
    }
}

// ---- star -----------------------------------------------------------------------------------------

void AFDriveFileActions::cacheUnknownFileStates(const QVariantList &rows)
{
    // Fills the shared state cache for rows it does not know yet. An entry already cached is left
    // alone, so the values in the row do not overwrite it, and rows without a node or a file ID
    // are passed over.
    const auto states = AFFileStateManager::sharedManager();
    for (const QVariant &row : rows)
        if (const AFFileNodePtr node = D::nodeOfRow(row); node && !node->fileID().isEmpty() && !states->getCachedFileState(node->fileID()))
            states->cacheFileState(node);
}

// Turns the star of the whole selection one way. The state manager gives the menu title for these
// IDs, the title decides the operation, and the manager then applies it; the rows on screen change
// after success.
void AFDriveFileActions::toggleStar(QObject *)
{
    const QVariantList rows = getSelectedFiles();
    const QStringList ids = D::starFileIDs(rows);
    if (ids.isEmpty())
        return;
    const auto states = AFFileStateManager::sharedManager();
    // Must come before the title is asked for, or the manager would have to choose it for IDs
    // whose state it has not cached.
    cacheUnknownFileStates(rows);
    const QString context = m_page.getViewContextID();
    // The operation is read from the title instead of being worked out separately, so the action
    // and the title the manager gives for this selection agree.
    const D::StarOperation operation = D::starOperationForTitle(states->getStarMenuTitle(ids, context));
    const QString name = D::starOperationName(operation);
    // Checked before the change is started: when the manager refuses, the user is asked to try
    // again later and nothing is applied.
    if (!states->canPerformStarOperation(ids, context)) {
        runAlert(platform::ui::AlertStyle::Warning, QStringLiteral("操作正在进行中"), QStringLiteral("所选文件正在进行其他操作，请稍后重试"));
        return;
    }
    QPointer<AFDriveFileActions> weakSelf(this);
    // One value for all the IDs; an operation other than Star gives false, which removes the star.
    const bool starred = operation == D::StarOperation::Star;
    // Unlike the delete and pin callbacks, this one does not move to the main queue itself
    // although it shows alerts and reloads views, so it has to be called on the main thread.
    states->applyStarStateChange(ids, starred, [weakSelf, ids, name, starred](bool success, const platform::OptionalError &error) {
        if (!weakSelf)
            return;
        if (!success) {
            qCWarning(lcFileActions).noquote() << QStringLiteral("[星标] %1操作失败: %2").arg(name, errorText(error, QString()));
            runAlert(platform::ui::AlertStyle::Critical, QStringLiteral("%1 失败").arg(name),
                     errorText(error, QStringLiteral("操作失败，请检查网络连接或重试")));
            return;
        }
        qCInfo(lcFileActions).noquote() << QStringLiteral("[星标] 企业级状态管理：%1操作成功").arg(name);
        // Read again instead of reusing the value from the click, since the user may have gone to
        // another view while the request was running.
        const QString own = weakSelf->m_page.getViewContextID();
        AFFileStateManager::sharedManager()->notifyFileStateUpdate(ids, 1, own, own);
        // The window's own observer passes over its own change: the rows take the new state here.
        {
            // The lock covers just the edit of the rows. The inner block ends before the views
            // reload, so code that takes the same lock to read rows during a reload does not wait
            // on this one.
            QMutexLocker locker(&weakSelf->m_page.rowsLock());
            if (weakSelf->m_page.browser().fileDataArray)
                D::applyStarState(*weakSelf->m_page.browser().fileDataArray, ids, starred);
        }
        // Table and grid are both reloaded whatever the view mode, so the one not in use does not
        // keep the old star. The table may not exist yet, hence the test.
        if (BrowserState &b = weakSelf->m_page.browserState(); b.fileTableView)
            b.fileTableView->reloadData();
        weakSelf->m_page.grid().reloadFileCollectionView();
    });
}

// ---- hide and unhide ------------------------------------------------------------------------------

namespace {

// What sets hiding and unhiding apart. `hidden` is the value sent with the request, and when false
// it also turns on the extra log lines of the unhide action.
struct HiddenModeTexts {
    bool hidden;
    const char *emptyText, *successToast, *failureTitle;
};
// The texts are string literals that live as long as the program, so a callback can copy this
// record and use its pointers long after the click.
const HiddenModeTexts kHide{true, "请先选择要加密隐藏的文件或文件夹", "文件已加密隐藏", "加密隐藏失败"};
const HiddenModeTexts kUnhide{false, "请先选择要取消隐藏的文件或文件夹", "文件已取消隐藏", "取消隐藏失败"};

} // namespace

// The shared path of both actions: check the selection, collect the IDs, send the request, then
// refresh or report. As a free function it reaches the page and the window through the accessors
// of `self`.
static void switchHiddenMode(AFDriveFileActions *self, const HiddenModeTexts &texts)
{
    const QVariantList rows = self->getSelectedFiles();
    if (rows.isEmpty()) {
        runAlert(platform::ui::AlertStyle::Warning, QStringLiteral("请选择文件"), QString::fromUtf8(texts.emptyText));
        return;
    }
    // Can be empty even though rows were selected. No request is sent then, and no alert is shown.
    const QStringList ids = D::hiddenModeFileIDs(rows);
    if (ids.isEmpty()) {
        if (!texts.hidden)
            qCInfo(lcFileActions).noquote() << QStringLiteral("[取消隐藏] 无法获取文件ID");
        return;
    }
    if (!texts.hidden)
        qCInfo(lcFileActions).noquote() << QStringLiteral("[取消隐藏] 准备取消隐藏文件，数量: %1").arg(ids.size());
    QPointer<AFDriveFileActions> weakSelf(self);
    // `texts` is captured by value, so the answer is reported in the words of the action that
    // asked, even if the other one was started meanwhile.
    AFFileOperationManager::sharedManager()->switchFileHiddenStatus(
        ids, texts.hidden, [weakSelf, texts](bool success, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, texts, success, error] {
                if (!weakSelf)
                    return;
                if (success) {
                    weakSelf->page().refreshFileList(nullptr);
                    // contentView() gives null when there is no window. The toast is dropped in
                    // that case, but the list has been refreshed already.
                    if (QWidget *content = AFFileActionsWindow::contentView(weakSelf->context().window()))
                        AFToastView::showMessage(QString::fromUtf8(texts.successToast), 1, 2.0, content);
                    return;
                }
                if (!texts.hidden)
                    qCWarning(lcFileActions).noquote() << QStringLiteral("[取消隐藏] 文件取消隐藏失败: %1").arg(errorText(error, QString()));
                runAlert(platform::ui::AlertStyle::Warning, QString::fromUtf8(texts.failureTitle), errorText(error, QStringLiteral("未知错误")));
            });
        });
}

void AFDriveFileActions::encryptHideFiles(QObject *) { switchHiddenMode(this, kHide); }
void AFDriveFileActions::unhideFiles(QObject *) { switchHiddenMode(this, kUnhide); }

// ---- rating ---------------------------------------------------------------------------------------

AFFileNodePtr AFDriveFileActions::getCurrentSelectedFileNode()
{
    // Gives the one file to rate, or null with a log line. The list is taken once, so the bounds
    // check and the lookup further down use the same rows.
    const QVariantList rows = m_page.fileDataArray();
    QVariant row;
    if (m_page.currentViewMode() == AFDriveSelection::kGridViewMode) {
        // In the grid the item rated is the grid's one selected item (a right click selects it).
        const QVariantList selected = getSelectedFilesFromCollectionView();
        // Both an empty selection and one of two or more items end here, since a rating belongs to
        // one file. The logged -1 merely says that there is no usable row.
        if (selected.size() != 1) {
            qCInfo(lcFileActions).noquote() << QStringLiteral("[文件评分] 无效的文件行索引: %1").arg(-1);
            return nullptr;
        }
        row = selected.first();
    } else {
        const platform::ui::TableView *table = m_page.browserState().fileTableView;
        // The clicked row wins over the selection, because a right click may land on a row that is
        // not selected. With no clicked row (-1) the first selected row is used.
        qint64 index = table ? table->clickedRow() : -1;
        if (index < 0 && table && !table->selectedRows().isEmpty())
            index = table->selectedRows().first();
        // Catches a missing table (still -1) and an index beyond the rows: with 5 rows, 4 is
        // accepted and 5 is refused.
        if (index < 0 || index >= rows.size()) {
            qCInfo(lcFileActions).noquote() << QStringLiteral("[文件评分] 无效的文件行索引: %1").arg(index);
            return nullptr;
        }
        row = rows.at(index);
    }
    const AFFileNodePtr node = D::nodeOfRow(row);
    if (!node)
        qCInfo(lcFileActions).noquote() << QStringLiteral("[文件评分] 未找到有效的文件节点");
    return node;
}

// Opens the rating window for the file found by getCurrentSelectedFileNode(). The rating comes
// back through the callback and goes on to handleFileRatingSubmit().
void AFDriveFileActions::ratingMenuItemClicked(QObject *)
{
    const AFFileNodePtr node = getCurrentSelectedFileNode();
    if (!node) {
        qCInfo(lcFileActions).noquote() << QStringLiteral("未选中任何文件，无法评分");
        return;
    }
    qCInfo(lcFileActions).noquote() << QStringLiteral("准备为文件评分: %1").arg(node->fileName());
    QPointer<AFDriveFileActions> weakSelf(this);
    AFFileActionsState &state = fileActionsState();
    // The state record owns the window's controller, so assigning a new one destroys the
    // controller of a rating still open. The callback holds `node`, so the rating goes to the file
    // chosen at the click even if the selection has changed since.
    state.currentRatingController = std::make_unique<AFFileRatingWindowController>(node, [weakSelf, node](qint64 rating) {
        if (!weakSelf)
            return;
        // The callback belongs to the controller, so destroying that here would destroy code that
        // is still running. release() empties the slot in the state, and the shared pointer
        // carries the controller to a later turn.
        weakSelf->handleFileRatingSubmit(rating, node);
        // The window that calls this is let go on the next turn, once its call has returned.
        platform::runOnMain([controller = std::shared_ptr<AFFileRatingWindowController>(
                                 weakSelf->fileActionsState().currentRatingController.release())] {});
    });
    state.currentRatingController->showRatingWindow();
}

// Stores the rating on the node and confirms it to the user; a rating of 4 for a.txt is confirmed
// as 已为文件"a.txt"设置4星评分.
void AFDriveFileActions::handleFileRatingSubmit(qint64 rating, const AFFileNodePtr &node)
{
    if (!node)
        return;
    qCInfo(lcFileActions).noquote() << QStringLiteral("用户为文件 \"%1\" 评分: %2星").arg(node->fileName()).arg(rating);
    node->setRating(rating);
    // A copy of the name lets the queued alert run without the node or the actions. The alert is
    // modal; queueing it lets the rating window's callback return instead of being held up until
    // the alert is closed.
    const QString name = node->fileName();
    platform::runOnMain([name, rating] {
        runAlert(platform::ui::AlertStyle::Informational, QStringLiteral("评分提交成功"),
                 QStringLiteral("已为文件\"%1\"设置%2星评分").arg(name).arg(rating));
    });
}

// ---- labels and remarks ---------------------------------------------------------------------------

void AFDriveFileActions::showLabelManager(QObject *)
{
    const QVariantList rows = getSelectedFiles();
    // An empty text means the selection is accepted. rows.first() below depends on this check, so
    // labelManagerRefusal() has to refuse an empty selection.
    if (const QString refusal = D::labelManagerRefusal(rows); !refusal.isEmpty()) {
        m_context.showErrorAlert(refusal);
        return;
    }
    showLabelManagerForFileNode(D::nodeOfRow(rows.first()));
}

void AFDriveFileActions::showFileRemarks(QObject *)
{
    const QVariantList rows = getSelectedFiles();
    // Zero rows and several rows are both turned away, which also makes rows.first() below valid.
    if (rows.size() != 1) {
        qCInfo(lcFileActions).noquote() << QStringLiteral("[文件备注] 备注功能需要选择且仅选择一个文件，当前选中：%1 个").arg(rows.size());
        return;
    }
    showFileRemarksForNode(D::nodeOfRow(rows.first()));
}

void AFDriveFileActions::showFileRemarksForNode(const AFFileNodePtr &node)
{
    if (!node) {
        qCInfo(lcFileActions).noquote() << QStringLiteral("[文件备注] 文件节点为空");
        return;
    }
    qCInfo(lcFileActions).noquote() << QStringLiteral("[文件备注] 显示文件备注窗口，文件: %1").arg(node->fileName());
    m_page.hideFloatingMenu();
    AFFileActionsState &state = fileActionsState();
    // The state record must own the controller, because a local one would be destroyed with its
    // window on return. Opening remarks for another file replaces the earlier controller.
    state.remarksWindowController = std::make_unique<AFFileEditRemarksWindowController>(node);
    showEditorWindow(state.remarksWindowController->window());
}

// ---- entries without an action --------------------------------------------------------------------

void AFDriveFileActions::notImplementedFeature(QObject *sender)
{
    // The cast gives null for a missing sender or one that is not a QAction; the log line then has
    // an empty name.
    const auto *item = qobject_cast<QAction *>(sender);
    qCInfo(lcFileActions).noquote() << QStringLiteral("功能待实现: %1").arg(item ? item->text() : QString());
}

void AFDriveFileActions::openFiles(QObject *) {}
void AFDriveFileActions::copyFiles(QObject *) {}
void AFDriveFileActions::moveFiles(QObject *) {}
void AFDriveFileActions::showFileInfo(QObject *) {}
