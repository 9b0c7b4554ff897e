#pragma once

#include "platform/key_events.h"

#include <QKeySequence>
#include <QString>

#include <optional>

class QAction;
class QKeyEvent;

// Key events from Qt's widget events, and key equivalents of menu items (Qt actions) in the
// manner of NSMenuItem: a key-equivalent character and a modifier mask, which together make the
// action's shortcut.

namespace platform::ui {

// The AppKit form of a key press; caps lock comes from the window system's own modifier state.
// std::nullopt for a key without a virtual key code.
std::optional<KeyEvent> keyEventFromQKeyEvent(const QKeyEvent &event);

// The key equivalent (empty: none) and its modifier mask (AppKit bits; command until set).
void setItemKeyEquivalent(QAction *item, const QString &keyEquivalent);
QString itemKeyEquivalent(const QAction *item);
void setItemKeyEquivalentModifierMask(QAction *item, quint64 mask);
quint64 itemKeyEquivalentModifierMask(const QAction *item);

// The shortcut that a key equivalent and mask stand for: command as Ctrl, option as Alt, control
// as Meta; an upper-case letter adds shift, as AppKit reads it. Empty for an empty equivalent.
QKeySequence keySequenceForKeyEquivalent(const QString &keyEquivalent, quint64 modifierMask);

} // namespace platform::ui
