/*
 * Describes the context menu and the File menu as plain lists of items, and works out what changes
 * with the selection. The context list is fixed: summarize() reduces the selected rows to flags
 * and identifiers, and opening() turns those into the visibility of the family-share items, the
 * hide item and the star title. The File menu is instead rebuilt from its input on each call, with
 * its paste and hide items already settled. Both menus take the hide item's wording from
 * hideItem().
 */
#include "fileactions/core/AFFileMenuModel.h"

#include "model/AFFileNode.h"

#include <QVariantMap>

namespace AFFileMenuModel {

namespace {

const QString kCtrlO = QStringLiteral("Ctrl+O");
const QString kCtrlX = QStringLiteral("Ctrl+X");
const QString kCtrlC = QStringLiteral("Ctrl+C");
const QString kCtrlV = QStringLiteral("Ctrl+V");
const QString kCtrlI = QStringLiteral("Ctrl+I");
// Command and the Delete key of the desktop keyboard (the character 0x7F) is Ctrl+Backspace here.
const QString kCtrlDelete = QStringLiteral("Ctrl+Backspace");

Item separator()
{
    Item item;
    item.separator = true;
    return item;
}

// The selector is derived from the command, so the two cannot disagree within an item. Titles are
// decoded as UTF-8 because they hold Chinese text; icon names are plain ASCII.
Item item(const char *title, Command command, const char *icon = "", const QString &shortcut = {}, int tag = 0)
{
    Item i;
    i.title = QString::fromUtf8(title);
    i.command = command;
    i.selector = selectorOf(command);
    i.icon = QString::fromLatin1(icon);
    i.shortcut = shortcut;
    i.tag = tag;
    return i;
}

} // namespace

QString selectorOf(Command command)
{
    // There is no default label, so a compiler that checks enum switches can report a command
    // added without a selector. The return after the switch covers values outside the enum.
    switch (command) {
    case Command::None: return {};
    case Command::Open: return QStringLiteral("tableViewDoubleClick:");
    case Command::ToggleFileTop: return QStringLiteral("toggleFileTop:");
    case Command::ToggleStar: return QStringLiteral("toggleStar:");
    case Command::DownloadFiles: return QStringLiteral("downloadFiles:");
    case Command::MoveTo: return QStringLiteral("moveToAction:");
    case Command::CutSelectedFiles: return QStringLiteral("cutSelectedFiles");
    case Command::ShowLabelManager: return QStringLiteral("showLabelManager:");
    case Command::RenameFile: return QStringLiteral("renameFile:");
    case Command::ShowFileRemarks: return QStringLiteral("showFileRemarks:");
    case Command::DeleteFiles: return QStringLiteral("deleteFiles:");
    case Command::ShareFiles: return QStringLiteral("shareFiles:");
    case Command::SetFolderShare: return QStringLiteral("setFolderShare:");
    case Command::CancelFolderShare: return QStringLiteral("cancelFolderShare:");
    case Command::CopySelectedFiles: return QStringLiteral("copySelectedFiles");
    case Command::PasteFilesToCurrentDirectory: return QStringLiteral("pasteFilesToCurrentDirectory");
    case Command::PasteFiles: return QStringLiteral("pasteFiles");
    case Command::CopyTo: return QStringLiteral("copyToAction:");
    case Command::EncryptHideFiles: return QStringLiteral("encryptHideFiles:");
    case Command::UnhideFiles: return QStringLiteral("unhideFiles:");
    case Command::Rating: return QStringLiteral("ratingMenuItemClicked:");
    case Command::NotImplementedFeature: return QStringLiteral("notImplementedFeature:");
    case Command::ToggleDetailPanel: return QStringLiteral("toggleDetailPanel:");
    }
    return {};
}

QList<Item> contextMenuItems()
{
    Item paste = item("粘贴", Command::PasteFilesToCurrentDirectory, "copy", kCtrlV, AFFileMenuState::kContextPasteTag);
    // Hidden to begin with, since this list knows nothing of the clipboard.
    // AFFileMenuState::compute() holds the rule for showing it: some files must have been copied.
    paste.hidden = true;
    // Positions matter near the top: counted from zero with separators included, open is 0, the
    // separator 1 and the pin item 2, which is AFFileMenuState::kPinItemPosition. Inserting an
    // item above the pin item means changing that constant too.
    return {
        item("打开", Command::Open, "open_file", kCtrlO),
        separator(),
        item("置顶", Command::ToggleFileTop, "upload"),
        item("星标", Command::ToggleStar, "star"),
        item("下载", Command::DownloadFiles, "download"),
        item("移动到", Command::MoveTo, "move"),
        item("剪切", Command::CutSelectedFiles, "move", kCtrlX, AFFileMenuState::kContextCutTag),
        item("标签", Command::ShowLabelManager, "tag"),
        item("重命名", Command::RenameFile, "rename"),
        item("备注", Command::ShowFileRemarks, "edit"),
        item("删除", Command::DeleteFiles, "delete", kCtrlDelete),
        separator(),
        item("分享", Command::ShareFiles, "share"),
        item("设置共享", Command::SetFolderShare, "family_share", {}, kSetFolderShareTag),
        item("取消共享", Command::CancelFolderShare, "family_share_cancel", {}, kCancelFolderShareTag),
        item("复制", Command::CopySelectedFiles, "copy", kCtrlC),
        paste,
        item("复制到", Command::CopyTo, "copy"),
        separator(),
        item("加密隐藏", Command::EncryptHideFiles, "lock_open", {}, kHideItemTag),
        item("显示时长", Command::NotImplementedFeature, "video"),
        item("评分", Command::Rating, "star"),
        item("修改封面", Command::NotImplementedFeature, "photo"),
        item("一键排重", Command::NotImplementedFeature, "paichong"),
        item("设为快捷入口", Command::NotImplementedFeature, "star"),
        item("导出目录树", Command::NotImplementedFeature, "list"),
        separator(),
        item("显示属性", Command::ToggleDetailPanel, "info", kCtrlI),
    };
}

QList<Item> fileMenuItems(const FileMenuInput &input)
{
    // Without the file list the menu is a single notice. Its command is None, so its selector is
    // empty, and the other inputs are not looked at.
    if (!input.fileListShown)
        return {item("请切换到文件列表", Command::None)};
    // Only the paste item's visibility is decided here. The cut item below is listed in its plain
    // form; its change into a paste item while files are cut comes from
    // AFFileMenuState::compute().
    Item paste = item("粘贴", Command::PasteFiles, "", kCtrlV, AFFileMenuState::kFileMenuPasteTag);
    paste.hidden = !input.clipboardHoldsItems;
    Item hide = hideItem(input.hiddenModeEnabled, input.anySelectedRowHidden);
    // hideItem() returns the context menu's form, so the icon and tag are taken off again while
    // the title and command stay.
    hide.icon.clear();
    hide.tag = 0; // the File menu's hide item has no tag of its own
    // The File menu has no icons and no family-share items; its pin and label items run the same
    // actions as the context menu's.
    return {
        item("打开", Command::Open, "", kCtrlO),
        separator(),
        item("置顶", Command::ToggleFileTop),
        item("星标", Command::ToggleStar),
        item("下载", Command::DownloadFiles),
        item("移动到", Command::MoveTo),
        item("剪切", Command::CutSelectedFiles, "", kCtrlX, AFFileMenuState::kFileMenuCutTag),
        item("标签", Command::ShowLabelManager),
        item("重命名", Command::RenameFile),
        item("备注", Command::ShowFileRemarks),
        item("删除", Command::DeleteFiles, "", kCtrlDelete),
        separator(),
        item("分享", Command::ShareFiles),
        item("复制", Command::CopySelectedFiles, "", kCtrlC),
        paste,
        item("复制到", Command::CopyTo),
        separator(),
        hide,
        item("显示时长", Command::NotImplementedFeature),
        item("评分", Command::Rating),
        item("修改封面", Command::NotImplementedFeature),
        item("一键排重", Command::NotImplementedFeature),
        item("设为快捷入口", Command::NotImplementedFeature),
        item("导出目录树", Command::NotImplementedFeature),
        separator(),
        item("显示属性", Command::ToggleDetailPanel, "", kCtrlI),
    };
}

// For example, a shared folder, a plain file and a hidden row without a "fileNode" give rows 3, at
// most two identifiers, and anyHidden, anyFolder and anySharedFolder all true.
SelectionSummary summarize(const QVariantList &selectedRows)
{
    SelectionSummary s;
    for (const QVariant &row : selectedRows) {
        const QVariantMap record = row.toMap();
        // Counted before the record is checked, as is the hidden flag below, so rows can be larger
        // than the number of fileIDs.
        ++s.rows;
        if (record.value(QStringLiteral("isHidden")).toBool())
            s.anyHidden = true;
        const auto node = record.value(QStringLiteral("fileNode")).value<AFFileNodePtr>();
        if (!node)
            continue;
        if (!node->fileID().isEmpty())
            s.fileIDs << node->fileID();
        const AFFileInfoPtr info = node->fileInfo();
        // Folder flags need file information that says directory. A node without it still adds its
        // identifier, and a file whose fvs is 1 does not count as a shared folder.
        if (info && info->isDirectory()) {
            s.anyFolder = true;
            if (node->fvs() == 1)
                s.anySharedFolder = true;
        }
    }
    return s;
}

Item hideItem(bool hiddenModeEnabled, bool anySelectedRowHidden)
{
    // Both conditions are needed. With hidden mode on, one hidden row among ten turns the item
    // into unhide; with the mode off it stays on hide even when a selected row is hidden.
    if (hiddenModeEnabled && anySelectedRowHidden)
        return item("取消隐藏", Command::UnhideFiles, "lock_close", {}, kHideItemTag);
    return item("加密隐藏", Command::EncryptHideFiles, "lock_open", {}, kHideItemTag);
}

Opening opening(const SelectionSummary &selection, bool hiddenModeEnabled,
                const std::function<QString(const QStringList &fileIDs)> &starTitleOf)
{
    Opening o;
    // The two flags are independent: a single shared folder sets both, so setting and cancelling
    // the share are then offered side by side.
    o.showSetFolderShare = selection.anyFolder;
    o.showCancelFolderShare = selection.anySharedFolder;
    o.hide = hideItem(hiddenModeEnabled, selection.anyHidden);
    // The callback is asked only with at least one identifier. Calling an empty std::function
    // would throw, so a missing callback also gets the default title.
    o.starTitle = selection.fileIDs.isEmpty() || !starTitleOf ? QStringLiteral("星标") : starTitleOf(selection.fileIDs);
    return o;
}

} // namespace AFFileMenuModel
