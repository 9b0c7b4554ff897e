/*
 * Turns a Qt key press into a key event with a macOS virtual key code and AppKit modifier bits.
 * keyEventFromQt looks the key up in one of two constant tables, translates the modifiers, then
 * adds the bits that follow from the key code itself. The tables are built on first use and not
 * changed afterwards, so the functions here keep no other state. A key found in neither table
 * gives no event.
 */
#include "platform/key_events.h"

#include <QHash>

namespace platform {

namespace {

// Qt keys to the ANSI layout's virtual key codes; shifted symbols share their key's code.
const QHash<int, quint16> &mainKeys()
{
    // A function-local static is initialised once, even when several threads make the first call.
    static const QHash<int, quint16> table = [] {
        QHash<int, quint16> t;
        const struct {
            int key;
            quint16 code;
        } rows[] = {
            {Qt::Key_A, 0}, {Qt::Key_S, 1}, {Qt::Key_D, 2}, {Qt::Key_F, 3}, {Qt::Key_H, 4}, {Qt::Key_G, 5},
            {Qt::Key_Z, 6}, {Qt::Key_X, 7}, {Qt::Key_C, 8}, {Qt::Key_V, 9}, {Qt::Key_B, 11}, {Qt::Key_Q, 12},
            {Qt::Key_W, 13}, {Qt::Key_E, 14}, {Qt::Key_R, 15}, {Qt::Key_Y, 16}, {Qt::Key_T, 17},
            {Qt::Key_1, 18}, {Qt::Key_Exclam, 18}, {Qt::Key_2, 19}, {Qt::Key_At, 19},
            {Qt::Key_3, 20}, {Qt::Key_NumberSign, 20}, {Qt::Key_4, 21}, {Qt::Key_Dollar, 21},
            {Qt::Key_6, 22}, {Qt::Key_AsciiCircum, 22}, {Qt::Key_5, 23}, {Qt::Key_Percent, 23},
            {Qt::Key_Equal, 24}, {Qt::Key_Plus, 24}, {Qt::Key_9, 25}, {Qt::Key_ParenLeft, 25},
            {Qt::Key_7, 26}, {Qt::Key_Ampersand, 26}, {Qt::Key_Minus, 27}, {Qt::Key_Underscore, 27},
            {Qt::Key_8, 28}, {Qt::Key_Asterisk, 28}, {Qt::Key_0, 29}, {Qt::Key_ParenRight, 29},
            {Qt::Key_BracketRight, 30}, {Qt::Key_BraceRight, 30}, {Qt::Key_O, 31}, {Qt::Key_U, 32},
            {Qt::Key_BracketLeft, 33}, {Qt::Key_BraceLeft, 33}, {Qt::Key_I, 34}, {Qt::Key_P, 35},
            {Qt::Key_Return, 36}, {Qt::Key_L, 37}, {Qt::Key_J, 38}, {Qt::Key_Apostrophe, 39},
            {Qt::Key_QuoteDbl, 39}, {Qt::Key_K, 40}, {Qt::Key_Semicolon, 41}, {Qt::Key_Colon, 41},
            {Qt::Key_Backslash, 42}, {Qt::Key_Bar, 42}, {Qt::Key_Comma, 43}, {Qt::Key_Less, 43},
            {Qt::Key_Slash, 44}, {Qt::Key_Question, 44}, {Qt::Key_N, 45}, {Qt::Key_M, 46},
            {Qt::Key_Period, 47}, {Qt::Key_Greater, 47}, {Qt::Key_Tab, 48}, {Qt::Key_Backtab, 48},
            {Qt::Key_Space, 49}, {Qt::Key_QuoteLeft, 50}, {Qt::Key_AsciiTilde, 50},
            {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53}, {Qt::Key_Enter, 76},
            {Qt::Key_F17, 64}, {Qt::Key_F18, 79}, {Qt::Key_F19, 80}, {Qt::Key_F20, 90},
            {Qt::Key_F5, 96}, {Qt::Key_F6, 97}, {Qt::Key_F7, 98}, {Qt::Key_F3, 99}, {Qt::Key_F8, 100},
            {Qt::Key_F9, 101}, {Qt::Key_F11, 103}, {Qt::Key_F13, 105}, {Qt::Key_F16, 106},
            {Qt::Key_F14, 107}, {Qt::Key_F10, 109}, {Qt::Key_F12, 111}, {Qt::Key_F15, 113},
            {Qt::Key_Help, 114}, {Qt::Key_Insert, 114}, {Qt::Key_Home, 115}, {Qt::Key_PageUp, 116},
            {Qt::Key_Delete, 117}, {Qt::Key_F4, 118}, {Qt::Key_End, 119}, {Qt::Key_F2, 120},
            {Qt::Key_PageDown, 121}, {Qt::Key_F1, 122}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124},
            {Qt::Key_Down, 125}, {Qt::Key_Up, 126},
        };
        for (const auto &row : rows)
            t.insert(row.key, row.code);
        return t;
    }();
    return table;
}

// The numeric pad's own codes.
const QHash<int, quint16> &keypadKeys()
{
    // Holds just the keys whose pad code matters; a key missing here is looked up in the main
    // table by virtualKeyCodeForQtKey.
    static const QHash<int, quint16> table = {
        {Qt::Key_Period, 65}, {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69}, {Qt::Key_Clear, 71},
        {Qt::Key_Slash, 75}, {Qt::Key_Enter, 76}, {Qt::Key_Minus, 78}, {Qt::Key_Equal, 81},
        {Qt::Key_0, 82}, {Qt::Key_1, 83}, {Qt::Key_2, 84}, {Qt::Key_3, 85}, {Qt::Key_4, 86},
        {Qt::Key_5, 87}, {Qt::Key_6, 88}, {Qt::Key_7, 89}, {Qt::Key_8, 91}, {Qt::Key_9, 92},
    };
    return table;
}

// Relies on the four arrow codes being consecutive, 123 to 126.
bool isArrow(quint16 code) { return code >= kVK_LeftArrow && code <= kVK_UpArrow; }

// Function keys and the navigation block (help/insert, home, page up and down, end, forward delete).
bool isFunctionKey(quint16 code)
{
    // These numbers are codes from mainKeys, so a function or navigation key added there needs its
    // code here too, or its events lack the function bit. Return, Tab, Escape and Backspace are
    // left out and get no function bit.
    switch (code) {
    case 64: case 79: case 80: case 90: case 96: case 97: case 98: case 99: case 100: case 101:
    case 103: case 105: case 106: case 107: case 109: case 111: case 113: case 114: case 115:
    case 116: case 117: case 118: case 119: case 120: case 121: case 122:
        return true;
    default:
        return isArrow(code);
    }
}

} // namespace

std::optional<quint16> virtualKeyCodeForQtKey(int qtKey, bool keypad)
{
    // With the pad flag, 5 gives 87 instead of 23. Left has no pad entry, so it falls through to
    // the main table and gives 123 either way.
    if (keypad) {
        const auto found = keypadKeys().constFind(qtKey);
        if (found != keypadKeys().cend())
            return *found;
    }
    const auto found = mainKeys().constFind(qtKey);
    if (found == mainKeys().cend())
        return std::nullopt;
    return *found;
}

quint64 modifierFlagsForQtModifiers(int qtModifiers)
{
    // Each Qt bit is tested on its own, so combinations add up: Ctrl with Shift gives 0x100000 |
    // 0x20000 = 0x120000. Caps lock and help are not set here.
    quint64 flags = 0;
    if (qtModifiers & Qt::ShiftModifier)
        flags |= EventModifierFlagShift;
    if (qtModifiers & Qt::ControlModifier)
        flags |= EventModifierFlagCommand;
    if (qtModifiers & Qt::AltModifier)
        flags |= EventModifierFlagOption;
    if (qtModifiers & Qt::MetaModifier)
        flags |= EventModifierFlagControl;
    if (qtModifiers & Qt::KeypadModifier)
        flags |= EventModifierFlagNumericPad;
    return flags;
}

std::optional<KeyEvent> keyEventFromQt(int qtKey, int qtModifiers, const QString &text)
{
    // The modifier decides which table is tried first, and it also sets the numeric-pad bit below.
    const bool keypad = qtModifiers & Qt::KeypadModifier;
    const std::optional<quint16> code = virtualKeyCodeForQtKey(qtKey, keypad);
    if (!code)
        return std::nullopt;
    KeyEvent event;
    event.keyCode = *code;
    event.modifierFlags = modifierFlagsForQtModifiers(qtModifiers);
    // These bits come from the key code and not from Qt's modifiers. Shift with Left gives 0x20000
    // | 0x200000 | 0x800000 = 0xA20000, while F1 gets the function bit alone.
    if (isArrow(*code))
        event.modifierFlags |= EventModifierFlagNumericPad;
    if (isFunctionKey(*code))
        event.modifierFlags |= EventModifierFlagFunction;
    // The text is passed on as given and is not derived from the key, so it is empty unless the
    // caller supplies it.
    event.characters = text;
    return event;
}

} // namespace platform
