/*
 * Gives a QAction a target object and a method name, and calls that method when the action is
 * triggered. Both are kept as dynamic properties on the action, and setting either one connects
 * the trigger once. performItemAction() reads them at the time of the call, so later changes take
 * effect without reconnecting.
 */
#include "platform/ui/menu_item.h"

#include "platform/ui/frame.h"

#include <QAction>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>

#include <cmath>

namespace platform::ui {
namespace {

constexpr char kTargetProperty[] = "_halvern_itemTarget";
constexpr char kActionProperty[] = "_halvern_itemAction";
constexpr char kWiredProperty[] = "_halvern_itemWired";

// The item runs its action when triggered; wired once, whatever target and action it gets later.
void wire(QAction *item)
{
    if (item->property(kWiredProperty).toBool())
        return;
    item->setProperty(kWiredProperty, true);
    QObject::connect(item, &QAction::triggered, item, [item] { performItemAction(item); });
}

} // namespace

// The target is held by a QPointer and not owned: once it is deleted, itemTarget() returns nullptr
// and triggering does nothing.
void setItemTarget(QAction *item, QObject *target)
{
    if (!item)
        return;
    item->setProperty(kTargetProperty, QVariant::fromValue(QPointer<QObject>(target)));
    wire(item);
}

QObject *itemTarget(const QAction *item)
{
    return item ? item->property(kTargetProperty).value<QPointer<QObject>>().data() : nullptr;
}

void setItemAction(QAction *item, const QByteArray &action)
{
    if (!item)
        return;
    item->setProperty(kActionProperty, action);
    wire(item);
}

QByteArray itemAction(const QAction *item)
{
    return item ? item->property(kActionProperty).toByteArray() : QByteArray();
}

void setItemTargetAction(QAction *item, QObject *target, const QByteArray &action)
{
    setItemTarget(item, target);
    setItemAction(item, action);
}

// `action` is a bare method name: "save" is looked up as save(QAction*) first, then as save().
// Only methods known to the meta-object (slots, signals, Q_INVOKABLE) are found. The call is
// direct, so it has finished on return; false means no target, name or matching method, or a
// failed call.
bool performItemAction(QAction *item)
{
    QObject *target = itemTarget(item);
    const QByteArray action = itemAction(item);
    if (!target || action.isEmpty())
        return false;
    const QMetaObject *meta = target->metaObject();
    int index = meta->indexOfMethod(QMetaObject::normalizedSignature(action + "(QAction*)"));
    if (index >= 0)
        return meta->method(index).invoke(target, Qt::DirectConnection, Q_ARG(QAction *, item));
    index = meta->indexOfMethod(QMetaObject::normalizedSignature(action + "()"));
    if (index >= 0)
        return meta->method(index).invoke(target, Qt::DirectConnection);
    return false;
}

// A snapshot owned by `parent`; later changes to the item do not reach it. A copied target method
// that takes a QAction* receives the copy, not the original.
QAction *copyMenuItem(const QAction *item, QObject *parent)
{
    if (!item)
        return nullptr;
    auto *copy = new QAction(item->icon(), item->text(), parent);
    copy->setEnabled(item->isEnabled());
    copy->setVisible(item->isVisible());
    copy->setData(item->data());
    copy->setToolTip(item->toolTip());
    copy->setCheckable(item->isCheckable());
    copy->setChecked(item->isChecked());
    copy->setSeparator(item->isSeparator());
    copy->setObjectName(item->objectName());
    if (item->property(kWiredProperty).toBool())
        setItemTargetAction(copy, itemTarget(item), itemAction(item));
    return copy;
}

// The location has its origin at the bottom left: on a screen 1080 high, y = 1000 becomes 80 from
// the top. popup() returns without waiting for a choice.
void popUpMenu(QMenu *menu, QPointF screenLocation)
{
    if (!menu)
        return;
    const QPoint topLeft(int(std::lround(screenLocation.x())), int(std::lround(screenHeight() - screenLocation.y())));
    menu->popup(topLeft);
}

} // namespace platform::ui
