#pragma once

#include <QByteArray>
#include <QPointF>

class QAction;
class QMenu;
class QObject;

// Menu items in the manner of NSMenuItem: besides title, image, enabled and hidden state and the
// represented object (QAction's data), an item carries a target and an action. The action is the
// name of a slot or invokable method of the target, taking the item (QAction *) or nothing; it is
// called when the item is triggered, as long as the target exists. Unlike a Qt connection, a
// target and action can be copied to another item, so a copy of an item does what the item does.

namespace platform::ui {

void setItemTarget(QAction *item, QObject *target); // held weakly
QObject *itemTarget(const QAction *item);
void setItemAction(QAction *item, const QByteArray &action);
QByteArray itemAction(const QAction *item);
// Both at once.
void setItemTargetAction(QAction *item, QObject *target, const QByteArray &action);

// Calls the item's action on its target now; false when there is no target, no action or the
// target has no such method.
bool performItemAction(QAction *item);

// A new item with the same title, image, enabled and hidden state, represented object, tool tip,
// check state, separator kind, target and action. Connections made to the original's signals are
// not copied.
QAction *copyMenuItem(const QAction *item, QObject *parent = nullptr);

// Pops the menu up with its top-left corner at a screen location given with the origin at the
// bottom left of the primary screen, no item pre-positioned; returns at once.
void popUpMenu(QMenu *menu, QPointF screenLocation);

} // namespace platform::ui
