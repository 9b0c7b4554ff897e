// The keyboard shortcut manager's menu items: defined with the widget kit so that the shortcut
// table itself stays free of widgets.
#include "ui/core/AFKeyboardShortcutManager.h"

#include "platform/ui/key_equivalents.h"
#include "platform/ui/menu_item.h"

#include <QAction>

// Applies the action's shortcut to an existing item; a null item or an action without a shortcut
// changes nothing.
void AFKeyboardShortcutManager::configureMenuItem(QAction *item, qint64 action) const
{
    const std::optional<AFShortcutInfo> shortcut = shortcutForAction(action);
    if (!item || !shortcut)
        return;
    // A null key is replaced by an empty, non-null string before it is handed on.
    platform::ui::setItemKeyEquivalent(item, shortcut->keyEquivalent.isNull() ? QString(QLatin1String("")) : shortcut->keyEquivalent);
    platform::ui::setItemKeyEquivalentModifierMask(item, shortcut->modifierFlags);
    // Without a tool tip in the table the item keeps the one it has.
    if (shortcut->toolTip)
        item->setToolTip(*shortcut->toolTip);
}

QAction *AFKeyboardShortcutManager::createMenuItemWithTitle(const QString &title, qint64 action, QObject *target,
                                                            const QByteArray &selector) const
{
    // Created without a parent, so the caller has to take ownership.
    auto *item = new QAction(title);
    // Cleared before configureMenuItem runs, because that returns early for an action without a
    // shortcut; clearing afterwards would wipe a key just set.
    platform::ui::setItemKeyEquivalent(item, QString(QLatin1String("")));
    platform::ui::setItemAction(item, selector);
    platform::ui::setItemTarget(item, target);
    configureMenuItem(item, action);
    return item;
}
