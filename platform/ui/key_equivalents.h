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
// The same, with the key code taken from the key's position where the window system reports it (a
// native scan code, the X keycode: evdev code + 8) and the key sits in the ANSI block, so that a
// shortcut follows the key whatever letter the keyboard layout puts there; else from the Qt key.
std::optional<KeyEvent> keyEventFromPhysicalKey(const QKeyEvent &event);
// The virtual key code of an X keycode of the ANSI letter, digit and editing keys (nullopt else).
std::optional<quint16> virtualKeyCodeForScanCode(quint32 scanCode);

// The key equivalent (empty: none) and its modifier mask (AppKit bits; command until set).
void setItemKeyEquivalent(QAction *item, const QString &keyEquivalent);
QString itemKeyEquivalent(const QAction *item);
void setItemKeyEquivalentModifierMask(QAction *item, quint64 mask);
quint64 itemKeyEquivalentModifierMask(const QAction *item);

// The shortcut that a key equivalent and mask stand for: command as Ctrl, option as Alt, control
// as Meta; an upper-case letter adds shift, as AppKit reads it. Empty for an empty equivalent.
QKeySequence keySequenceForKeyEquivalent(const QString &keyEquivalent, quint64 modifierMask);

} // namespace platform::ui
