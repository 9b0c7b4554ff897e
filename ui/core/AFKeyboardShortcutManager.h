#pragma once

#include "platform/key_events.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QObject;

// Action identifiers of the default bindings (13, 15 and 16 have none).
enum AFShortcutAction : qint64 {
    AFShortcutActionOpen = 1,
    AFShortcutActionDelete = 2,
    AFShortcutActionCopy = 3,
    AFShortcutActionPaste = 4,
    AFShortcutActionCut = 5,
    AFShortcutActionSelectAll = 6,
    AFShortcutActionRename = 7,
    AFShortcutActionGetInfo = 8,
    AFShortcutActionDuplicate = 9,
    AFShortcutActionBack = 10,
    AFShortcutActionForward = 11,
    AFShortcutActionEnclosingFolder = 12,
    AFShortcutActionRefresh = 14,
    AFShortcutActionListView = 17,
    AFShortcutActionIconView = 18,
    AFShortcutActionSearch = 19,
    AFShortcutActionClearSearch = 20,
    AFShortcutActionNewWindow = 21,
    AFShortcutActionCloseWindow = 22,
    AFShortcutActionMinimize = 23,
    AFShortcutActionPreferences = 24,
};

// One key binding: an action, the key's virtual key code, AppKit modifier bits, a title, the key
// equivalent a menu item shows, and an optional tool tip.
struct AFShortcutInfo {
    qint64 action = 0;
    quint64 keyCode = 0;
    quint64 modifierFlags = 0;
    QString title;
    QString keyEquivalent;
    std::optional<QString> toolTip;

    // The key equivalent comes from the key code; no tool tip.
    static AFShortcutInfo shortcutWithAction(qint64 action, quint64 keyCode, quint64 modifierFlags, const QString &title);
};

// Every method is optional. The two that answer return std::nullopt when the delegate does not
// answer them: no answer to canPerform allows the action, no answer to handle means not handled.
class AFKeyboardShortcutManagerDelegate {
public:
    virtual ~AFKeyboardShortcutManagerDelegate() = default;
    virtual std::optional<bool> canPerformShortcutAction(qint64 action) { Q_UNUSED(action) return std::nullopt; }
    virtual void willPerformShortcutAction(qint64 action) { Q_UNUSED(action) }
    virtual std::optional<bool> handleShortcutAction(qint64 action) { Q_UNUSED(action) return std::nullopt; }
    virtual void didPerformShortcutAction(qint64 action) { Q_UNUSED(action) }
};

// The process-wide table of keyboard shortcuts: bindings by action and by key combination,
// readable shortcut texts, menu items set up from the table, and key dispatch to a delegate.
//
//   key down -> enabled? -> combination "<key code>-<modifiers & 0x1E0000>" -> binding
//            -> canPerform (no answer: yes) -> willPerform -> handle -> didPerform (when handled)
//
// A combination keeps the binding it was registered with until it is registered again or its
// action is unregistered, so replacing an action's binding leaves the earlier key working too.
// Main thread only.
class AFKeyboardShortcutManager {
public:
    // Created on first use with the default bindings.
    static std::shared_ptr<AFKeyboardShortcutManager> sharedManager();

    // Shift, control, option and command: what a combination keeps of the modifier bits.
    static constexpr quint64 kCombinationModifierMask = 0x1E0000;

    static QString keyEquivalentForKeyCode(quint64 keyCode);
    static QString displayStringForKeyCode(quint64 keyCode);

    void registerShortcut(const std::optional<AFShortcutInfo> &shortcut);
    void unregisterShortcutForAction(qint64 action);
    void clearAllShortcuts();

    bool handleKeyDown(const platform::KeyEvent &event);
    bool handleKeyUp(const platform::KeyEvent &event);
    bool performKeyEquivalent(const platform::KeyEvent &event);

    std::optional<AFShortcutInfo> shortcutForAction(qint64 action) const;
    QString displayStringForAction(qint64 action) const;
    bool isShortcutRegisteredForKeyCode(quint64 keyCode, quint64 modifierFlags) const;
    static QString keyComboStringForKeyCode(quint64 keyCode, quint64 modifierFlags);

    // Menu items; defined with the widget part of the kit (ui/AFKeyboardShortcutManager_menu.cpp).
    // The item's key equivalent, modifier mask and tool tip from the action's binding; an action
    // without one leaves the item as it was.
    void configureMenuItem(QAction *item, qint64 action) const;
    // A new item (owned by the caller) with the title, the target's method `selector` as its
    // action and the binding applied.
    QAction *createMenuItemWithTitle(const QString &title, qint64 action, QObject *target, const QByteArray &selector) const;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // Held weakly.
    std::shared_ptr<AFKeyboardShortcutManagerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<AFKeyboardShortcutManagerDelegate> &delegate) { m_delegate = delegate; }

    QList<AFShortcutInfo> registeredShortcuts() const { return m_registeredShortcuts; }
    void setRegisteredShortcuts(const QList<AFShortcutInfo> &shortcuts) { m_registeredShortcuts = shortcuts; }
    QHash<qint64, AFShortcutInfo> shortcutsByAction() const { return m_shortcutsByAction; }
    void setShortcutsByAction(const QHash<qint64, AFShortcutInfo> &shortcuts) { m_shortcutsByAction = shortcuts; }
    QHash<QString, AFShortcutInfo> shortcutsByKey() const { return m_shortcutsByKey; }
    void setShortcutsByKey(const QHash<QString, AFShortcutInfo> &shortcuts) { m_shortcutsByKey = shortcuts; }

    // The default bindings in registration order (22 bindings of 21 actions).
    static QList<AFShortcutInfo> defaultShortcuts();

private:
    friend struct AFShortcutManagerMaker;
    AFKeyboardShortcutManager() = default;
    void registerDefaultShortcuts();

    bool m_enabled = true;
    std::weak_ptr<AFKeyboardShortcutManagerDelegate> m_delegate;
    QList<AFShortcutInfo> m_registeredShortcuts;
    QHash<qint64, AFShortcutInfo> m_shortcutsByAction;
    QHash<QString, AFShortcutInfo> m_shortcutsByKey;
};
