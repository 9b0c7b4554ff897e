/*
 * Keeps copied and cut files in two lists and derives from them what a paste should do and how the
 * menu items read. Choosing and clearing are separate steps: pasteAction() or pasteHereAction()
 * only names the operation, and the caller reports the result to pasteFinished() or
 * pasteHereFinished() afterwards. The menu state is computed from the lists on each call.
 */
#include "fileactions/core/AFFileClipboard.h"

void AFFileClipboard::copy(const AFFileNodeList &files, const QString &currentDirectoryID)
{
    m_copiedFiles = files;
    m_sourceDirectoryID = currentDirectoryID;
}

void AFFileClipboard::cut(const AFFileNodeList &files)
{
    m_cutFiles = files;
    // The source folder keeps its old value, which has no effect on pasting: both folder checks
    // ask hasCopied() first.
    m_copiedFiles.clear();
}

bool AFFileClipboard::canPasteTo(const QString &currentDirectoryID) const
{
    return hasCopied() && currentDirectoryID != m_sourceDirectoryID;
}

AFFileClipboard::PasteHere AFFileClipboard::pasteHereAction(const QString &targetDirectoryID) const
{
    if (!hasCopied())
        return PasteHere::NothingToPaste;
    return targetDirectoryID == m_sourceDirectoryID ? PasteHere::SameFolder : PasteHere::CopyCopiedFiles;
}

void AFFileClipboard::pasteHereFinished(bool success)
{
    if (!success)
        return;
    m_copiedFiles.clear();
    m_sourceDirectoryID.clear();
}

void AFFileClipboard::pasteFinished(Paste action, bool success)
{
    if (success && action == Paste::MoveCutFiles)
        m_cutFiles.clear();
}

AFFileClipboard::Paste AFFileClipboard::pasteAction() const
{
    if (hasCut())
        return Paste::MoveCutFiles;
    return hasCopied() ? Paste::CopyCopiedFiles : Paste::Nothing;
}

AFFileNodeList AFFileClipboard::nodesOfRows(const QVariantList &rows)
{
    AFFileNodeList nodes;
    for (const QVariant &row : rows) {
        if (const auto node = row.toMap().value(QStringLiteral("fileNode")).value<AFFileNodePtr>())
            nodes << node;
    }
    return nodes;
}

namespace AFFileMenuState {

State compute(const AFFileClipboard &clipboard, const QString &contextCutShortcut)
{
    const bool cut = clipboard.hasCut();
    const bool nothingCopied = !clipboard.hasCopied();
    const QString cutOrPaste = cut ? QStringLiteral("粘贴") : QStringLiteral("剪切");
    // While files are cut, the cut item itself turns into the paste item. It has to, because the
    // separate paste items below are hidden unless something was copied.
    const Action cutAction = cut ? Action::PasteFiles : Action::CutSelectedFiles;
    State s;
    s.contextCut = {cutOrPaste, cutAction, contextCutShortcut, false};
    s.contextPaste = {QStringLiteral("粘贴"), Action::PasteFilesToCurrentDirectory, QStringLiteral("Ctrl+V"), nothingCopied};
    s.fileMenuCut = {cutOrPaste, cutAction, cut ? QString() : QStringLiteral("Ctrl+X"), false};
    s.fileMenuPaste = {QStringLiteral("粘贴"), Action::PasteFiles, QStringLiteral("Ctrl+V"), nothingCopied};
    return s;
}

QString pinTitle(const QVariantList &selectedRows)
{
    // One unpinned file is enough to offer pinning; an empty selection falls through to the unpin
    // title.
    for (const AFFileNodePtr &node : AFFileClipboard::nodesOfRows(selectedRows)) {
        const AFFileInfoPtr info = node->fileInfo();
        if (info && !info->isTop())
            return QStringLiteral("置顶");
    }
    return QStringLiteral("取消置顶");
}

} // namespace AFFileMenuState
