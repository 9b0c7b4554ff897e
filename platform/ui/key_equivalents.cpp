/*
 * Converts Qt key presses into KeyEvent values and gives actions a key equivalent from which their
 * shortcut follows. A press is translated by its Qt key first, then caps lock is added, and for a
 * physical key the code is replaced by the one for its position. An action holds its character and
 * mask as dynamic properties; setting either one recomputes the shortcut from both, so they can be
 * set in either order.
 */
#include "platform/ui/key_equivalents.h"

#include <QAction>
#include <QHash>
#include <QKeyEvent>

namespace platform::ui {

namespace {

constexpr char kKeyEquivalentProperty[] = "halvernKeyEquivalent";
constexpr char kModifierMaskProperty[] = "halvernKeyEquivalentModifierMask";
// The window system's lock bit in the native modifier state (X11 and XCB: LockMask).
constexpr quint32 kNativeCapsLock = 0x2;

int qtKeyForCharacter(QChar c)
{
    switch (c.unicode()) {
    case 0x0D: return Qt::Key_Return;
    case 0x09: return Qt::Key_Tab;
    case 0x20: return Qt::Key_Space;
    // The DEL character stands for Backspace here, not for forward delete.
    case 0x7F: return Qt::Key_Backspace;
    case 0x1B: return Qt::Key_Escape;
    case 0x2190: return Qt::Key_Left;
    case 0x2192: return Qt::Key_Right;
    case 0x2193: return Qt::Key_Down;
    case 0x2191: return Qt::Key_Up;
    // Qt's codes for Latin letters and digits are their upper-case characters, so 's' (0x73)
    // becomes 0x53, Qt::Key_S.
    default: return c.toUpper().unicode();
    }
}

void updateShortcut(QAction *item)
{
    item->setShortcut(keySequenceForKeyEquivalent(itemKeyEquivalent(item), itemKeyEquivalentModifierMask(item)));
}

} // namespace

std::optional<KeyEvent> keyEventFromQKeyEvent(const QKeyEvent &event)
{
    std::optional<KeyEvent> key = keyEventFromQt(event.key(), int(event.modifiers()), event.text());
    // Qt's own modifier flags have none for caps lock.
    if (key && (event.nativeModifiers() & kNativeCapsLock))
        key->modifierFlags |= EventModifierFlagCapsLock;
    return key;
}

std::optional<quint16> virtualKeyCodeForScanCode(quint32 scanCode)
{
    // Evdev codes (X keycode - 8) of the ANSI block, and the macOS virtual key code of each position.
    static const QHash<quint32, quint16> codes = {
        {16, 12}, {17, 13}, {18, 14}, {19, 15}, {20, 17}, {21, 16}, {22, 32}, {23, 34}, {24, 31}, {25, 35}, // Q..P
        {30, 0}, {31, 1}, {32, 2}, {33, 3}, {34, 5}, {35, 4}, {36, 38}, {37, 40}, {38, 37},                  // A..L
        {44, 6}, {45, 7}, {46, 8}, {47, 9}, {48, 11}, {49, 45}, {50, 46},                                     // Z..M
        {2, 18}, {3, 19}, {4, 20}, {5, 21}, {6, 23}, {7, 22}, {8, 26}, {9, 28}, {10, 25}, {11, 29},         // 1..0
        {28, kVK_Return}, {14, kVK_Delete}, {111, kVK_ForwardDelete}, {15, kVK_Tab}, {57, kVK_Space}, {1, kVK_Escape},
    };
    // Smaller values would wrap round in the unsigned subtraction below. Keycode 38 gives evdev 30
    // and so key code 0, a valid code, which is why failure is nullopt and not zero.
    if (scanCode < 8)
        return std::nullopt;
    const auto found = codes.constFind(scanCode - 8);
    return found == codes.constEnd() ? std::nullopt : std::optional<quint16>(*found);
}

std::optional<KeyEvent> keyEventFromPhysicalKey(const QKeyEvent &event)
{
    std::optional<KeyEvent> key = keyEventFromQKeyEvent(event);
    const std::optional<quint16> position = virtualKeyCodeForScanCode(event.nativeScanCode());
    if (!position)
        return key;
    // A key that has a known position but no code by its Qt key still yields an event.
    if (!key)
        key = KeyEvent{*position, modifierFlagsForQtModifiers(int(event.modifiers())), event.text()};
    key->keyCode = *position;
    return key;
}

void setItemKeyEquivalent(QAction *item, const QString &keyEquivalent)
{
    item->setProperty(kKeyEquivalentProperty, keyEquivalent);
    updateShortcut(item);
}

QString itemKeyEquivalent(const QAction *item) { return item->property(kKeyEquivalentProperty).toString(); }

void setItemKeyEquivalentModifierMask(QAction *item, quint64 mask)
{
    item->setProperty(kModifierMaskProperty, QVariant::fromValue<qulonglong>(mask));
    updateShortcut(item);
}

quint64 itemKeyEquivalentModifierMask(const QAction *item)
{
    const QVariant mask = item->property(kModifierMaskProperty);
    // A mask explicitly set to 0 stays 0 and gives a shortcut without modifiers; only an unset one
    // falls back to command.
    return mask.isValid() ? mask.toULongLong() : quint64(EventModifierFlagCommand);
}

QKeySequence keySequenceForKeyEquivalent(const QString &keyEquivalent, quint64 modifierMask)
{
    if (keyEquivalent.isEmpty())
        return {};
    // Only the first character counts. With command alone, "S" gives Ctrl+Shift+S and "s" gives
    // Ctrl+S.
    const QChar c = keyEquivalent.at(0);
    int combination = qtKeyForCharacter(c);
    if (modifierMask & EventModifierFlagCommand)
        combination |= Qt::ControlModifier;
    if (modifierMask & EventModifierFlagOption)
        combination |= Qt::AltModifier;
    if (modifierMask & EventModifierFlagControl)
        combination |= Qt::MetaModifier;
    if ((modifierMask & EventModifierFlagShift) || (c.isLetter() && c.isUpper()))
        combination |= Qt::ShiftModifier;
    return QKeySequence(combination);
}

} // namespace platform::ui
