#pragma once

#include "fileactions/core/AFFileClipboard.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// The two menus of the drive's file actions as plain data: the context menu of the list, the grid
// and the hover button (28 items, built once, brought up to date at each opening) and the
// application's File menu (rebuilt at each opening). The window turns each item into a menu item
// whose object name is the item's selector and whose "tag" property is its tag, and wires the
// command to its own method. Items keep the toolkit's automatic enabling: an item with a command
// is enabled, one without is disabled; the selection and the clipboard only show, hide, retitle
// and rewire items.
namespace AFFileMenuModel {

// What an item runs on the window.
enum class Command {
    None, // no action: the item is disabled
    Open,
    ToggleFileTop,
    ToggleStar,
    DownloadFiles,
    MoveTo,
    CutSelectedFiles,
    ShowLabelManager,
    RenameFile,
    ShowFileRemarks,
    DeleteFiles,
    ShareFiles,
    SetFolderShare,
    CancelFolderShare,
    CopySelectedFiles,
    PasteFilesToCurrentDirectory,
    PasteFiles,
    CopyTo,
    EncryptHideFiles,
    UnhideFiles,
    Rating,
    NotImplementedFeature,
    ToggleDetailPanel,
};

// The clipboard items' tags (1001 to 1004) are AFFileMenuState's.
inline constexpr int kHideItemTag = 2001;
inline constexpr int kSetFolderShareTag = 3001;
inline constexpr int kCancelFolderShareTag = 3002;

struct Item {
    bool separator = false;
    QString title;
    Command command = Command::None;
    QString selector; // the method's name, kept as the item's object name ("toggleFileTop:")
    QString icon;     // artwork name (context menu only)
    QString shortcut; // portable text of the key sequence ("Ctrl+O"); empty for none
    int tag = 0;
    bool hidden = false;
};

// The selector of a command ("" for none).
QString selectorOf(Command command);

// The context menu as built: the 28 items in their order, "粘贴" (1002) created hidden.
QList<Item> contextMenuItems();

// What the File menu is built from at an opening.
struct FileMenuInput {
    bool fileListShown = true;    // the window's active tab is 0
    bool clipboardHoldsItems = false; // copied or cut items are held
    bool hiddenModeEnabled = false;
    bool anySelectedRowHidden = false;
};
// "请切换到文件列表" alone (no command) when the file list is not on show; else the 26 items.
QList<Item> fileMenuItems(const FileMenuInput &input);

// What the selected drive rows say for the opening rules (rows read through "fileNode" and
// "isHidden").
struct SelectionSummary {
    int rows = 0;
    bool anyFolder = false;       // a node whose file information marks a folder
    bool anySharedFolder = false; // such a folder with fvs 1
    bool anyHidden = false;       // a row whose "isHidden" is set
    QStringList fileIDs;          // identifiers of the rows' nodes, in row order, empty ones left out
};
SelectionSummary summarize(const QVariantList &selectedRows);

// The hide item: "取消隐藏" (unhide, "lock_close") with hidden mode on and a hidden row selected,
// else "加密隐藏" (encrypt-hide, "lock_open").
Item hideItem(bool hiddenModeEnabled, bool anySelectedRowHidden);

// What opening the context menu changes beyond the clipboard items and the pin title.
struct Opening {
    bool showSetFolderShare = false;
    bool showCancelFolderShare = false;
    Item hide;
    QString starTitle;
};
// `starTitleOf` answers the state cache's title for identifiers (called only with some).
Opening opening(const SelectionSummary &selection, bool hiddenModeEnabled,
                const std::function<QString(const QStringList &fileIDs)> &starTitleOf);

} // namespace AFFileMenuModel
