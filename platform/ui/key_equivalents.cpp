#include "platform/ui/key_equivalents.h"

#include <QAction>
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
    case 0x7F: return Qt::Key_Backspace;
    case 0x1B: return Qt::Key_Escape;
    case 0x2190: return Qt::Key_Left;
    case 0x2192: return Qt::Key_Right;
    case 0x2193: return Qt::Key_Down;
    case 0x2191: return Qt::Key_Up;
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
    if (key && (event.nativeModifiers() & kNativeCapsLock))
        key->modifierFlags |= EventModifierFlagCapsLock;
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
    return mask.isValid() ? mask.toULongLong() : quint64(EventModifierFlagCommand);
}

QKeySequence keySequenceForKeyEquivalent(const QString &keyEquivalent, quint64 modifierMask)
{
    if (keyEquivalent.isEmpty())
        return {};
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
