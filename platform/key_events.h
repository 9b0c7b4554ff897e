#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Key events in the manner of AppKit's: the macOS virtual key code of the key (the ANSI layout's
// position codes) and AppKit's modifier bits, made from Qt's keys and modifiers.
//
// Modifiers map as a Mac keyboard's do on a PC one: Ctrl is command, Alt is option, Meta (the
// Windows key) is control. Keys of the numeric pad carry the numeric-pad bit; arrows, the function
// keys and the navigation block carry the function bit (arrows both), as AppKit reports them.

namespace platform {

enum EventModifierFlag : quint64 {
    EventModifierFlagCapsLock = 0x10000,
    EventModifierFlagShift = 0x20000,
    EventModifierFlagControl = 0x40000,
    EventModifierFlagOption = 0x80000,
    EventModifierFlagCommand = 0x100000,
    EventModifierFlagNumericPad = 0x200000,
    EventModifierFlagHelp = 0x400000,
    EventModifierFlagFunction = 0x800000,
};

// Virtual key codes that callers name.
enum VirtualKeyCode : quint16 {
    kVK_ANSI_A = 0,
    kVK_ANSI_1 = 18,
    kVK_Return = 36,
    kVK_Tab = 48,
    kVK_Space = 49,
    kVK_Delete = 51,
    kVK_Escape = 53,
    kVK_ForwardDelete = 117,
    kVK_LeftArrow = 123,
    kVK_RightArrow = 124,
    kVK_DownArrow = 125,
    kVK_UpArrow = 126,
};

struct KeyEvent {
    quint16 keyCode = 0;
    quint64 modifierFlags = 0;
    QString characters;
};

// The virtual key code of a Qt key (Qt::Key); a shifted symbol gives its key's code ("!" the
// code of 1). `keypad` picks the numeric pad's codes for digits, operators and Enter.
// std::nullopt for a key without a code.
std::optional<quint16> virtualKeyCodeForQtKey(int qtKey, bool keypad = false);

// AppKit's modifier bits for Qt's modifiers (Qt::KeyboardModifiers as an integer).
quint64 modifierFlagsForQtModifiers(int qtModifiers);

// A key event for a Qt key and modifiers, with the key's own bits (numeric pad, function) added;
// std::nullopt when the key has no code.
std::optional<KeyEvent> keyEventFromQt(int qtKey, int qtModifiers, const QString &text = {});

} // namespace platform
