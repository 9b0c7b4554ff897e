/*
 * Turns plain menu item descriptions into actions and finds or repoints them later. An action
 * carries its command in its data, and the trigger handler reads it from there, so rewiring needs
 * no new connection.
 */
#include "fileactions/AFFileMenuItems_p.h"

#include "fileactions/AFDriveFileActions.h"
#include "ui/AFIconManager.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>

namespace AFFileMenuItems {

namespace {
constexpr double kIconSize = 16;
}

QAction *append(AFDriveFileActions *window, QMenu *menu, const AFFileMenuModel::Item &item, Icons icons)
{
    if (item.separator) {
        menu->addSeparator();
        return nullptr;
    }
    QAction *action = window->createMenuItemWithTitle(item.title, nullptr, icons == Icons::Load ? item.icon : QString(), menu);
    // Loads the icon here only when the window's own factory left the action without one.
    if (icons == Icons::Load && action->icon().isNull() && !item.icon.isEmpty())
        setIcon(action, item.icon);
    action->setShortcut(QKeySequence(item.shortcut, QKeySequence::PortableText));
    // A tag of 0 is not stored. An absent property also reads as 0, so itemWithTag called with 0
    // finds the first entry without a tag, separators included.
    if (item.tag)
        action->setProperty("tag", item.tag);
    action->setVisible(!item.hidden);
    rewire(action, item.command);
    // The command is read at trigger time, not captured, so a rewired action runs its new command.
    // The window is the context object, which ends the connection when the window is destroyed.
    QObject::connect(action, &QAction::triggered, window, [window, action] {
        window->runFileMenuCommand(action->data().toInt(), action);
    });
    menu->addAction(action);
    return action;
}

void rewire(QAction *action, AFFileMenuModel::Command command)
{
    action->setObjectName(AFFileMenuModel::selectorOf(command));
    action->setData(int(command));
    // Items without an action are disabled; every other one can be chosen whatever the selection.
    action->setEnabled(command != AFFileMenuModel::Command::None);
}

bool setIcon(QAction *action, const QString &name)
{
    const platform::ui::Image image = AFIconManager::sharedManager().loadSVGIcon(name, QStringLiteral("common"));
    if (image.isNull())
        return false;
    action->setIcon(QIcon(image.pixmap(QSizeF(kIconSize, kIconSize))));
    return true;
}

QAction *itemWithTag(QMenu *menu, int tag)
{
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions()) {
        if (action->property("tag").toInt() == tag)
            return action;
    }
    return nullptr;
}

} // namespace AFFileMenuItems
