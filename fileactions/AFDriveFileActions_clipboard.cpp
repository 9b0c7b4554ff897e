// The window's clipboard of drive files: copy, cut, the two pastes and the menu items that follow
// them.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/BrowserState.h"
#include "fileactions/AFFileActionDialogs.h"
#include "fileactions/AFFileMenuItems_p.h"
#include "fileactions/core/AFSelectedFileDecisions.h"
#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"

#include <QAction>
#include <QLoggingCategory>
#include <QMenu>

namespace {

Q_LOGGING_CATEGORY(lcClipboard, "halvern.fileactions.clipboard")

using AFFileMenuItems::itemWithTag;

} // namespace

// Takes the selection of the view in use through getSelectedFiles(), so the list and the grid
// share this path. Both early returns come before the clipboard is touched: a copy with nothing to
// take leaves what was copied or cut earlier.
void AFDriveFileActions::copySelectedFiles()
{
    const QVariantList rows = getSelectedFiles();
    if (rows.isEmpty()) {
        qCInfo(lcClipboard).noquote() << QStringLiteral("[文件复制] 没有选中的文件");
        return;
    }
    // Having rows does not guarantee having file nodes, so the converted list is checked again
    // before it replaces the clipboard's contents.
    const AFFileNodeList files = AFFileClipboard::nodesOfRows(rows);
    if (files.isEmpty())
        return;
    // The folder on show is stored with the files because pasting into the copies' own folder is
    // refused later.
    m_clipboard.copy(files, m_page.browser().currentCloudDirectoryID);
    qCInfo(lcClipboard).noquote() << QStringLiteral("[文件复制] 已复制 %1 个文件到剪贴板").arg(files.size());
    // The paste items' title, action and visibility are computed from m_clipboard, so this must
    // follow the change to it.
    updateContextMenuForCurrentState();
}

void AFDriveFileActions::cutSelectedFiles()
{
    // The selection of the view in use, as copy takes it: in the grid the grid's items are cut.
    const QVariantList rows = getSelectedFiles();
    if (rows.isEmpty())
        return;
    // Unlike a copy, a cut records no source folder. Nothing moves on the service until
    // pasteFiles() runs.
    m_clipboard.cut(AFFileClipboard::nodesOfRows(rows));
    qCInfo(lcClipboard).noquote() << QStringLiteral("[剪切] 已剪切 %1 个文件").arg(m_clipboard.cutFiles().size());
    updateContextMenuForCurrentState();
}

namespace {

// Why `files` may not be pasted into the folder the page shows (a folder into itself or below it);
// empty when they may.
QString refusalToPasteIntoShownFolder(AFDrivePage &page, const AFFileNodeList &files, bool move)
{
    // An empty folder ID means the root, which is named "0" for the comparison.
    const QString shown = page.browser().currentCloudDirectoryID.isEmpty() ? QStringLiteral("0") : page.browser().currentCloudDirectoryID;
    QStringList parents;
    // Collects the IDs of the folders on the path shown, so that a folder can be recognised as an
    // ancestor of the target: path nodes 12 and 40 give the list "12", "40", and pasting folder 12
    // there would put it inside itself. A null node adds an empty string and keeps its place in
    // the list.
    for (const AFFileNodePtr &node : std::as_const(page.browserState().currentPathNodes))
        parents << (node ? node->fileID() : QString());
    return AFSelectedFileDecisions::insideItselfRefusal(files, shown, parents, move);
}

} // namespace

bool AFDriveFileActions::canPasteToCurrentLocation() const
{
    return m_clipboard.canPasteTo(m_page.browser().currentCloudDirectoryID);
}

// Copies the copied files into the folder on show and never moves cut ones; pasteFiles() is the
// paste that handles both. The checks run in order: something to paste, a different folder, then
// no folder into itself. The request starts only when all three pass.
void AFDriveFileActions::pasteFilesToCurrentDirectory()
{
    const QString target = m_page.browser().currentCloudDirectoryID.isEmpty() ? QStringLiteral("0") : m_page.browser().currentCloudDirectoryID;
    switch (m_clipboard.pasteHereAction(target)) {
    case AFFileClipboard::PasteHere::NothingToPaste:
        qCInfo(lcClipboard).noquote() << QStringLiteral("[文件粘贴] 没有要粘贴的文件");
        return;
    case AFFileClipboard::PasteHere::SameFolder:
        AFFileActionDialogs::runAlert(QStringLiteral("无法粘贴"), QStringLiteral("不能将文件粘贴到相同的目录"));
        return;
    case AFFileClipboard::PasteHere::CopyCopiedFiles:
        break;
    }
    // The list is held by value, so a new copy or cut made while the request runs does not change
    // what this paste works on.
    const AFFileNodeList files = m_clipboard.copiedFiles();
    if (const QString refusal = refusalToPasteIntoShownFolder(m_page, files, false); !refusal.isEmpty()) {
        AFFileActionDialogs::runAlert(QStringLiteral("粘贴失败"), refusal);
        return;
    }
    qCInfo(lcClipboard).noquote() << QStringLiteral("[文件粘贴] 开始粘贴 %1 个文件到目录: %2").arg(files.size()).arg(target);
    // The request can finish after the actions are destroyed. The completion therefore holds a
    // weak pointer and tests it on the main queue, just before use; the progress callback only
    // logs and needs no such guard.
    QPointer<AFDriveFileActions> weakSelf(this);
    AFFileOperationManager::sharedManager()->copyFiles(
        files, target,
        [](qint64 completed, qint64 total) {
            platform::runOnMain([completed, total] {
                qCInfo(lcClipboard).noquote() << QStringLiteral("[文件粘贴] 进度: %1/%2").arg(completed).arg(total);
            });
        },
        [weakSelf, target](bool success, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, target, success, error] {
                if (!weakSelf)
                    return;
                // A failure returns before the clipboard is told of an ending, so the same files
                // can be pasted again.
                if (!success) {
                    qCInfo(lcClipboard).noquote() << QStringLiteral("[文件粘贴] 粘贴失败: %1").arg(error ? error->localizedDescription : QString());
                    AFFileActionDialogs::runAlert(QStringLiteral("粘贴失败"), AFFileActionDialogs::errorText(error, QStringLiteral("未知错误")));
                    return;
                }
                qCInfo(lcClipboard).noquote() << QStringLiteral("[文件粘贴] 粘贴成功");
                // The folder reloaded is the one captured when the paste began, while the page
                // number is read now. The clipboard is settled before the menu is refreshed,
                // because the menu state is computed from it.
                weakSelf->m_page.loadDirectoryPage(target, weakSelf->m_page.browser().currentPage);
                weakSelf->m_clipboard.pasteHereFinished(true);
                weakSelf->updateContextMenuForCurrentState();
            });
        });
}

void AFDriveFileActions::pasteFiles()
{
    const AFFileClipboard::Paste action = m_clipboard.pasteAction();
    if (action == AFFileClipboard::Paste::Nothing) {
        qCInfo(lcClipboard).noquote() << QStringLiteral("[粘贴] 剪贴板为空");
        return;
    }
    // The action is decided once and captured by the completion, so the ending is reported for the
    // paste that was started, even if the clipboard has changed since.
    const bool move = action == AFFileClipboard::Paste::MoveCutFiles;
    const AFFileNodeList files = move ? m_clipboard.cutFiles() : m_clipboard.copiedFiles();
    if (const QString refusal = refusalToPasteIntoShownFolder(m_page, files, move); !refusal.isEmpty()) {
        AFFileActionDialogs::runAlert(QStringLiteral("粘贴失败"), refusal);
        return;
    }
    QPointer<AFDriveFileActions> weakSelf(this);
    // One completion serves both requests; `move` picks the texts and whether the menu items are
    // refreshed.
    auto done = [weakSelf, move, action](bool success, const platform::OptionalError &error) {
        platform::runOnMain([weakSelf, move, action, success, error] {
            if (!weakSelf)
                return;
            if (!success) {
                qCInfo(lcClipboard).noquote() << (move ? QStringLiteral("[粘贴] 移动失败: %1") : QStringLiteral("[粘贴] 复制失败: %1"))
                                                     .arg(error ? error->localizedDescription : QString());
                AFFileActionDialogs::runAlert(QStringLiteral("粘贴失败"),
                                              AFFileActionDialogs::errorText(error, move ? QStringLiteral("无法移动文件到当前位置")
                                                                                         : QStringLiteral("无法复制文件到当前位置")));
                return;
            }
            qCInfo(lcClipboard).noquote() << (move ? QStringLiteral("[粘贴] 移动成功") : QStringLiteral("[粘贴] 复制成功"));
            weakSelf->m_clipboard.pasteFinished(action, true);
            if (move)
                weakSelf->updateContextMenuForCurrentState();
            // Reloads the folder on show when the reply arrives, which may differ from the one
            // pasted into if the user has browsed on.
            weakSelf->m_page.loadDirectoryPage(weakSelf->m_page.browser().currentCloudDirectoryID, weakSelf->m_page.browser().currentPage);
        });
    };
    if (move)
        AFFileOperationManager::sharedManager()->moveFiles(files, m_page.browser().currentCloudDirectoryID, {}, done);
    else
        AFFileOperationManager::sharedManager()->copyFiles(files, m_page.browser().currentCloudDirectoryID, {}, done);
}

namespace {

// Points `item` at the window's method for `action`, under that method's name.
void rewire(QAction *item, AFDriveFileActions *window, AFFileMenuState::Action action)
{
    // Indexed by the enum's integer value, so the names must stay in the order of
    // AFFileMenuState::Action, starting at 0.
    static const char *const names[] = {"cutSelectedFiles", "pasteFiles", "pasteFilesToCurrentDirectory"};
    const QString name = QString::fromLatin1(names[int(action)]);
    // The name alone is not enough: an item built elsewhere may carry the same name with another
    // connection. The property marks items connected here, and those are left alone when the
    // action is unchanged.
    if (item->objectName() == name && item->property("_halvern_wired").toBool())
        return;
    // Drops every receiver of `triggered`; otherwise an item changed from one paste to the other
    // would run both on one click.
    QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    item->setObjectName(name);
    item->setProperty("_halvern_wired", true);
    // `window` is the connection's context object, so the connection ends with it and the raw
    // pointer is not used afterwards.
    QObject::connect(item, &QAction::triggered, window, [window, action] {
        switch (action) {
        case AFFileMenuState::Action::CutSelectedFiles: window->cutSelectedFiles(); break;
        case AFFileMenuState::Action::PasteFiles: window->pasteFiles(); break;
        case AFFileMenuState::Action::PasteFilesToCurrentDirectory: window->pasteFilesToCurrentDirectory(); break;
        }
    });
}

void apply(QAction *item, AFDriveFileActions *window, const AFFileMenuState::Item &state, bool setShortcut)
{
    // A tagged item may be absent, for instance before a menu is built; it is then skipped.
    if (!item)
        return;
    item->setText(state.title);
    rewire(item, window, state.action);
    if (setShortcut)
        item->setShortcut(QKeySequence(state.shortcut, QKeySequence::PortableText));
    item->setVisible(!state.hidden);
}

} // namespace

// Runs after each change of the clipboard and each time the context menu opens, and can be
// repeated freely because rewire() skips items already set. The context menu and the File menu are
// handled separately, so either may be missing.
void AFDriveFileActions::updateContextMenuForCurrentState()
{
    QMenu *context = m_page.driveFeatures().fileTableContextMenu;
    QAction *contextCut = itemWithTag(context, AFFileMenuState::kContextCutTag);
    // The shortcut now on the context menu's cut item is an input to the computation, empty
    // without such an item. Only the File menu's cut item has its shortcut set below; the context
    // items keep theirs.
    const AFFileMenuState::State state = AFFileMenuState::compute(
        m_clipboard, contextCut ? contextCut->shortcut().toString(QKeySequence::PortableText) : QString());
    if (context) {
        const QList<QAction *> items = context->actions();
        // The pin item is found by position, so the size is checked first and then the name. If
        // the menu's order changes, another item is not retitled by mistake.
        if (items.size() > AFFileMenuState::kPinItemPosition) {
            QAction *pin = items.at(AFFileMenuState::kPinItemPosition);
            if (pin->objectName() == QLatin1String("toggleFileTop:"))
                pin->setText(AFFileMenuState::pinTitle(getSelectedFiles()));
        }
        apply(contextCut, this, state.contextCut, false);
        apply(itemWithTag(context, AFFileMenuState::kContextPasteTag), this, state.contextPaste, false);
    }
    apply(itemWithTag(m_fileMenu, AFFileMenuState::kFileMenuCutTag), this, state.fileMenuCut, true);
    apply(itemWithTag(m_fileMenu, AFFileMenuState::kFileMenuPasteTag), this, state.fileMenuPaste, false);
}
