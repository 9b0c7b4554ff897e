/*
 * Maps key presses to application actions and asks a delegate to carry them out. Registration
 * files each shortcut by action, for display and lookup, and by a text key made from key code and
 * modifiers, for matching events. A key press is turned into the same text key, looked up, and
 * passed to the delegate, whose answer decides whether the event counts as handled. The shared
 * manager starts with the default shortcuts. No lock guards the tables.
 */
#include "ui/core/AFKeyboardShortcutManager.h"

#include "ui/core/AFUIKitCoreSharedInstances_p.h"

#include <array>

using platform::EventModifierFlagCommand;
using platform::EventModifierFlagControl;
using platform::EventModifierFlagOption;
using platform::EventModifierFlagShift;

namespace {

constexpr quint64 kCommand = EventModifierFlagCommand;
constexpr quint64 kNone = 0;

// What each key code 0 to 126 types, for menu items to show and match; empty: nothing.
const std::array<QString, 127> &keyEquivalents()
{
    static const std::array<QString, 127> table = [] {
        std::array<QString, 127> t;
        // Writes a run of consecutive key codes starting at `first`; codes not covered, such as 10
        // and 52, stay empty. The order follows the key codes and not the characters: in the run
        // from 18, code 22 is "6" and code 23 is "5".
        const auto fill = [&t](int first, const QStringList &values) {
            for (int i = 0; i < values.size(); ++i)
                t[size_t(first + i)] = values.at(i);
        };
        fill(0, {"a", "s", "d", "f", "h", "g", "z", "x", "c", "v"});
        fill(11, {"b", "q", "w", "e", "r", "y", "t"});
        fill(18, {"1", "2", "3", "4", "6", "5", "=", "9", "7", "-", "8", "0"});
        fill(30, {"]", "o", "u", "[", "i", "p"});
        t[36] = QStringLiteral("\r");
        fill(37, {"l", "j", "'", "k", ";", "\\", ",", "/", "n", "m", "."});
        t[48] = QStringLiteral("\t");
        t[49] = QStringLiteral(" ");
        t[50] = QStringLiteral("`");
        // Codes 51 and 117 share this character, so only glyphForKeyCode() tells them apart on
        // screen.
        t[51] = QString(QChar(0x7F));
        t[53] = QString(QChar(0x1B));
        t[117] = QString(QChar(0x7F));
        fill(123, {QString(QChar(0x2190)), QString(QChar(0x2192)), QString(QChar(0x2193)), QString(QChar(0x2191))});
        return t;
    }();
    return table;
}

// Covers keys whose typed character is invisible or ambiguous. An empty result tells
// displayStringForKeyCode() to show the typed character instead.
QString glyphForKeyCode(quint64 keyCode)
{
    switch (keyCode) {
    case 36: return QStringLiteral("↩");
    case 48: return QStringLiteral("⇥");
    case 49: return QStringLiteral("␣");
    case 51: return QStringLiteral("⌫");
    case 53: return QStringLiteral("⎋");
    case 117: return QStringLiteral("⌦");
    case 123: return QStringLiteral("←");
    case 124: return QStringLiteral("→");
    case 125: return QStringLiteral("↓");
    case 126: return QStringLiteral("↑");
    default: return {};
    }
}

} // namespace

AFShortcutInfo AFShortcutInfo::shortcutWithAction(qint64 action, quint64 keyCode, quint64 modifierFlags, const QString &title)
{
    AFShortcutInfo info;
    info.action = action;
    info.keyCode = keyCode;
    info.modifierFlags = modifierFlags;
    info.title = title;
    info.keyEquivalent = AFKeyboardShortcutManager::keyEquivalentForKeyCode(keyCode);
    return info;
}

struct AFShortcutManagerMaker {
    static std::shared_ptr<AFKeyboardShortcutManager> make()
    {
        std::shared_ptr<AFKeyboardShortcutManager> manager(new AFKeyboardShortcutManager);
        // The defaults are registered before the manager is handed over, so its first user already
        // finds them.
        manager->registerDefaultShortcuts();
        return manager;
    }
};

std::shared_ptr<AFKeyboardShortcutManager> AFKeyboardShortcutManager::sharedManager()
{
    return afuicore::shortcutManagerInstance().get(&AFShortcutManagerMaker::make);
}

QList<AFShortcutInfo> AFKeyboardShortcutManager::defaultShortcuts()
{
    // Key codes index the table above: 31 is "o", so opening is ⌘O. Row order matters for the
    // action listed twice: both 40 with Command and 44 alone trigger a search, but the later row
    // is the one that lookup by action returns and menus would show.
    const struct {
        qint64 action;
        const char *title;
        quint64 keyCode;
        quint64 modifiers;
    } rows[] = {
        {AFShortcutActionOpen, "打开", 31, kCommand},
        {AFShortcutActionDelete, "删除", 51, kCommand},
        {AFShortcutActionCopy, "复制", 8, kCommand},
        {AFShortcutActionPaste, "粘贴", 9, kCommand},
        {AFShortcutActionCut, "剪切", 7, kCommand},
        {AFShortcutActionSelectAll, "全选", 0, kCommand},
        {AFShortcutActionRename, "重命名", 36, kNone},
        {AFShortcutActionGetInfo, "显示简介", 34, kCommand},
        {AFShortcutActionDuplicate, "复制文件", 2, kCommand},
        {AFShortcutActionBack, "后退", 33, kCommand},
        {AFShortcutActionForward, "前进", 30, kCommand},
        {AFShortcutActionEnclosingFolder, "上级目录", 126, kCommand},
        {AFShortcutActionRefresh, "刷新", 15, kCommand},
        {AFShortcutActionListView, "列表视图", 18, kCommand},
        {AFShortcutActionIconView, "图标视图", 19, kCommand},
        {AFShortcutActionSearch, "搜索", 40, kCommand},
        {AFShortcutActionSearch, "搜索", 44, kNone},
        {AFShortcutActionClearSearch, "清除搜索", 53, kNone},
        {AFShortcutActionNewWindow, "新建窗口", 45, kCommand},
        {AFShortcutActionCloseWindow, "关闭窗口", 13, kCommand},
        {AFShortcutActionMinimize, "最小化", 46, kCommand},
        {AFShortcutActionPreferences, "偏好设置", 43, kCommand},
    };
    QList<AFShortcutInfo> shortcuts;
    for (const auto &row : rows)
        shortcuts << AFShortcutInfo::shortcutWithAction(row.action, row.keyCode, row.modifiers, QString::fromUtf8(row.title));
    return shortcuts;
}

void AFKeyboardShortcutManager::registerDefaultShortcuts()
{
    for (const AFShortcutInfo &shortcut : defaultShortcuts())
        registerShortcut(shortcut);
}

QString AFKeyboardShortcutManager::keyEquivalentForKeyCode(quint64 keyCode)
{
    // The table ends at 126; larger codes would read past it.
    if (keyCode >= keyEquivalents().size())
        return QString();
    return keyEquivalents()[size_t(keyCode)];
}

QString AFKeyboardShortcutManager::displayStringForKeyCode(quint64 keyCode)
{
    // The glyph comes first because upper-casing a return or tab leaves it invisible. Code 51
    // gives "⌫", while 31 has no glyph and gives "O".
    const QString glyph = glyphForKeyCode(keyCode);
    if (!glyph.isEmpty())
        return glyph;
    return keyEquivalentForKeyCode(keyCode).toUpper();
}

// Registration, removal and matching must all build their key here. The mask drops modifier bits
// that do not count towards a combination, so such bits on an event cannot prevent a match. The
// dash keeps the two numbers apart; return without modifiers is "36-0".
QString AFKeyboardShortcutManager::keyComboStringForKeyCode(quint64 keyCode, quint64 modifierFlags)
{
    return QStringLiteral("%1-%2").arg(keyCode).arg(modifierFlags & kCombinationModifierMask);
}

// The last registration wins in each table. A second combination for an action replaces its entry
// by action and in the list, where it moves to the end, while the earlier combination keeps its
// own entry by key. An empty optional is ignored.
void AFKeyboardShortcutManager::registerShortcut(const std::optional<AFShortcutInfo> &shortcut)
{
    if (!shortcut)
        return;
    m_shortcutsByAction.insert(shortcut->action, *shortcut);
    m_shortcutsByKey.insert(keyComboStringForKeyCode(shortcut->keyCode, shortcut->modifierFlags), *shortcut);
    QList<AFShortcutInfo> shortcuts = m_registeredShortcuts;
    shortcuts.removeIf([&](const AFShortcutInfo &existing) { return existing.action == shortcut->action; });
    shortcuts.append(*shortcut);
    m_registeredShortcuts = shortcuts;
}

void AFKeyboardShortcutManager::unregisterShortcutForAction(qint64 action)
{
    const auto found = m_shortcutsByAction.constFind(action);
    if (found == m_shortcutsByAction.cend())
        return;
    // Copied because the next line destroys the entry that `found` points to, and its key code and
    // modifiers are still needed to clear the other table and the list.
    const AFShortcutInfo removed = *found;
    m_shortcutsByAction.remove(action);
    m_shortcutsByKey.remove(keyComboStringForKeyCode(removed.keyCode, removed.modifierFlags));
    QList<AFShortcutInfo> shortcuts = m_registeredShortcuts;
    shortcuts.removeIf([&](const AFShortcutInfo &existing) {
        return existing.action == removed.action && existing.keyCode == removed.keyCode
            && existing.modifierFlags == removed.modifierFlags;
    });
    m_registeredShortcuts = shortcuts;
}

// Leaves the manager empty; the defaults return only through registerDefaultShortcuts().
void AFKeyboardShortcutManager::clearAllShortcuts()
{
    m_shortcutsByAction.clear();
    m_shortcutsByKey.clear();
    m_registeredShortcuts.clear();
}

// Returns true only if the delegate reports the action as handled. With shortcuts disabled, an
// unknown combination, no living delegate or a refusal, it returns false before anything is
// performed, and the caller can pass the event on.
bool AFKeyboardShortcutManager::handleKeyDown(const platform::KeyEvent &event)
{
    if (!m_enabled)
        return false;
    const auto found = m_shortcutsByKey.constFind(keyComboStringForKeyCode(event.keyCode, event.modifierFlags));
    if (found == m_shortcutsByKey.cend())
        return false;
    // Read out before the delegate runs: a delegate that registers or clears shortcuts would
    // invalidate `found`.
    const qint64 action = found->action;
    // The locked pointer keeps the delegate alive through the calls below, even if its owner lets
    // go of it meanwhile.
    const std::shared_ptr<AFKeyboardShortcutManagerDelegate> delegate = m_delegate.lock();
    if (!delegate)
        return false;
    // Only an explicit false refuses the action; a delegate that gives no answer lets it proceed.
    if (delegate->canPerformShortcutAction(action) == std::optional<bool>(false))
        return false;
    delegate->willPerformShortcutAction(action);
    // Here no answer counts as not handled, so didPerformShortcutAction() is skipped although
    // willPerformShortcutAction() has already run.
    const bool handled = delegate->handleShortcutAction(action).value_or(false);
    if (handled)
        delegate->didPerformShortcutAction(action);
    return handled;
}

bool AFKeyboardShortcutManager::handleKeyUp(const platform::KeyEvent &event)
{
    Q_UNUSED(event)
    return false;
}

bool AFKeyboardShortcutManager::performKeyEquivalent(const platform::KeyEvent &event) { return handleKeyDown(event); }

std::optional<AFShortcutInfo> AFKeyboardShortcutManager::shortcutForAction(qint64 action) const
{
    const auto found = m_shortcutsByAction.constFind(action);
    if (found == m_shortcutsByAction.cend())
        return std::nullopt;
    return *found;
}

// Modifiers appear in the fixed order ⌃⌥⇧⌘, whatever the flag values. Key code 8 with Command
// gives "⌘C"; an unregistered action gives an empty string.
QString AFKeyboardShortcutManager::displayStringForAction(qint64 action) const
{
    const std::optional<AFShortcutInfo> shortcut = shortcutForAction(action);
    if (!shortcut)
        return QString();
    QString text;
    if (shortcut->modifierFlags & EventModifierFlagControl)
        text += QStringLiteral("⌃");
    if (shortcut->modifierFlags & EventModifierFlagOption)
        text += QStringLiteral("⌥");
    if (shortcut->modifierFlags & EventModifierFlagShift)
        text += QStringLiteral("⇧");
    if (shortcut->modifierFlags & EventModifierFlagCommand)
        text += QStringLiteral("⌘");
    return text + displayStringForKeyCode(shortcut->keyCode);
}

// Looks only at the table, so it answers the same while shortcuts are disabled.
bool AFKeyboardShortcutManager::isShortcutRegisteredForKeyCode(quint64 keyCode, quint64 modifierFlags) const
{
    return m_shortcutsByKey.contains(keyComboStringForKeyCode(keyCode, modifierFlags));
}
