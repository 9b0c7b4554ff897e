#pragma once

#include "model/AFFileNode.h"

#include <QString>
#include <QVariantList>

// The main window's own clipboard of drive files (never the system pasteboard) and what its menus
// show for it.
//
//   state            copy            cut                  paste here (copy)   paste (move first)
//   empty          → copied        → cut                  stays               stays
//   copied         → copied (new)  → cut (copies dropped) → empty             stays copied
//   cut            → copied+cut    → cut (new)            stays               → empty
//   copied+cut     → copied+cut    → cut                  → cut               → copied
//
// Only successful pastes clear anything (besides a cut dropping the copies); failures keep it.
class AFFileClipboard {
public:
    const AFFileNodeList &copiedFiles() const { return m_copiedFiles; }
    const AFFileNodeList &cutFiles() const { return m_cutFiles; }
    QString sourceDirectoryID() const { return m_sourceDirectoryID; }
    bool hasCopied() const { return !m_copiedFiles.isEmpty(); }
    bool hasCut() const { return !m_cutFiles.isEmpty(); }

    // Copy remembers the files and the folder on show; the cut files stay.
    void copy(const AFFileNodeList &files, const QString &currentDirectoryID);
    // Cut replaces the cut files and drops the copies (even when `files` is empty).
    void cut(const AFFileNodeList &files);
    // Whether the context menu's own paste has copies to put into `currentDirectoryID`.
    bool canPasteTo(const QString &currentDirectoryID) const;
    // What the context menu's own paste does into `targetDirectoryID` (copies only).
    enum class PasteHere { NothingToPaste, SameFolder, CopyCopiedFiles };
    PasteHere pasteHereAction(const QString &targetDirectoryID) const;
    // Its answer: a success empties the copies and their folder; a failure keeps everything.
    void pasteHereFinished(bool success);

    // What the File menu's paste does now (moves cut files first, no folder check).
    enum class Paste { Nothing, MoveCutFiles, CopyCopiedFiles };
    Paste pasteAction() const;
    // Its answer: a successful move empties the cut files; copies stay for another paste.
    void pasteFinished(Paste action, bool success);

    // The "fileNode" records of drive rows, rows without one skipped.
    static AFFileNodeList nodesOfRows(const QVariantList &rows);

private:
    AFFileNodeList m_copiedFiles;
    AFFileNodeList m_cutFiles;
    QString m_sourceDirectoryID;
};

// The titles, actions, shortcuts and hidden flags of the five menu items that follow the clipboard:
// the context menu's pin item, its cut item (tag 1001) and paste item (tag 1002), and the File
// menu's cut item (tag 1003) and paste item (tag 1004). Items are only retitled and hidden here,
// never disabled.
namespace AFFileMenuState {

inline constexpr int kContextCutTag = 1001;
inline constexpr int kContextPasteTag = 1002;
inline constexpr int kFileMenuCutTag = 1003;
inline constexpr int kFileMenuPasteTag = 1004;
inline constexpr int kPinItemPosition = 2;

enum class Action { CutSelectedFiles, PasteFiles, PasteFilesToCurrentDirectory };

struct Item {
    QString title;
    Action action = Action::CutSelectedFiles;
    QString shortcut; // portable text of the key sequence; empty for none
    bool hidden = false;
};

struct State {
    Item contextCut;
    Item contextPaste;
    Item fileMenuCut;
    Item fileMenuPaste;
};

// `contextCutShortcut` is the context cut item's shortcut as it stands (it is never changed).
State compute(const AFFileClipboard &clipboard, const QString &contextCutShortcut = QStringLiteral("Ctrl+X"));

// "置顶" when a selected row's file (one with file information) is not pinned, else "取消置顶".
QString pinTitle(const QVariantList &selectedRows);

} // namespace AFFileMenuState
