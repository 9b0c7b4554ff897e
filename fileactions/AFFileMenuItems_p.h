#pragma once

#include "fileactions/core/AFFileMenuModel.h"

class AFDriveFileActions;
class QAction;
class QMenu;
class QString;

// Menu items of the file menus from their plain description: the title, the selector as object
// name, the tag as "tag" property, the shortcut, the hidden state, the command as the item's data
// (run through runFileMenuCommand) and, in the context menu, a 16 x 16 icon.
namespace AFFileMenuItems {

enum class Icons { None, Load };

// Appends `item` to `menu` (a separator for a separator item); the item made, or nullptr.
QAction *append(AFDriveFileActions *window, QMenu *menu, const AFFileMenuModel::Item &item, Icons icons);
// Points an existing item at another command under that command's selector.
void rewire(QAction *action, AFFileMenuModel::Command command);
// The item's 16 x 16 icon of that artwork name: the application's "common" drawings first, then
// the other artwork folders; a null icon when none is found.
bool setIcon(QAction *action, const QString &name);
// The first item of `menu` whose "tag" property is `tag`, or nullptr.
QAction *itemWithTag(QMenu *menu, int tag);

} // namespace AFFileMenuItems
