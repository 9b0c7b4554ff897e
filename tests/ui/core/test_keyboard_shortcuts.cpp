/*
 * Checks how a key press becomes a shortcut action, from the Qt key to the calls on the delegate.
 * A Qt key and its modifiers are mapped to a Mac key code with modifier bits, the manager turns
 * these into a combination string and looks up the action, and the delegate is then asked, told
 * and told again in a fixed order. The fixture works on the process-wide shared manager, so the
 * shared state is reset before and after each test to bring back the default table. The tests
 * compare the recorded calls, not just the returned bool, because a refused key must also stop at
 * the right step.
 */
#include "platform/key_events.h"
#include "tests/support/qstring_printer.h"
#include "ui/core/AFKeyboardShortcutManager.h"
#include "ui/core/AFUIKitCoreTestSeams.h"

#include <gtest/gtest.h>

#include <QStringList>

using platform::EventModifierFlagCapsLock;
using platform::EventModifierFlagCommand;
using platform::EventModifierFlagControl;
using platform::EventModifierFlagFunction;
using platform::EventModifierFlagNumericPad;
using platform::EventModifierFlagOption;
using platform::EventModifierFlagShift;
using platform::KeyEvent;

namespace {

// Records what the manager asks, and answers as configured; an unset answer is "no answer".
class RecordingDelegate : public AFKeyboardShortcutManagerDelegate {
public:
    std::optional<bool> canPerform;
    // Handling succeeds by default, so a bound key runs through to its "did" call unless a test
    // changes the answer.
    std::optional<bool> handle = true;
    QStringList calls;

    std::optional<bool> canPerformShortcutAction(qint64 action) override
    {
        calls << QStringLiteral("can %1").arg(action);
        return canPerform;
    }
    void willPerformShortcutAction(qint64 action) override { calls << QStringLiteral("will %1").arg(action); }
    std::optional<bool> handleShortcutAction(qint64 action) override
    {
        calls << QStringLiteral("handle %1").arg(action);
        return handle;
    }
    void didPerformShortcutAction(qint64 action) override { calls << QStringLiteral("did %1").arg(action); }
};

// A delegate that only watches: it answers none of the methods.
class SilentDelegate : public AFKeyboardShortcutManagerDelegate {
public:
    QStringList calls;
    void willPerformShortcutAction(qint64 action) override { calls << QStringLiteral("will %1").arg(action); }
    void didPerformShortcutAction(qint64 action) override { calls << QStringLiteral("did %1").arg(action); }
};

// Uses EXPECT because a function that returns a value can't use ASSERT; the empty event lets the
// caller go on after the failure is recorded.
KeyEvent qtKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const std::optional<KeyEvent> event = platform::keyEventFromQt(key, int(modifiers));
    EXPECT_TRUE(event.has_value()) << "Qt key " << key << " has no key code";
    return event.value_or(KeyEvent{});
}

// Skips the Qt mapping, so a test can set modifier bits that no Qt modifier would give.
KeyEvent rawKey(quint16 code, quint64 flags) { return KeyEvent{code, flags, {}}; }

class KeyboardShortcutTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset must come before sharedManager(), otherwise bindings changed by an earlier
        // test would still be in the tables.
        AFUIKitCoreTestSeams::resetSharedState();
        manager = AFKeyboardShortcutManager::sharedManager();
        delegate = std::make_shared<RecordingDelegate>();
        manager->setDelegate(delegate);
    }
    void TearDown() override { AFUIKitCoreTestSeams::resetSharedState(); }

    // The action that a key event dispatched, or 0 when nothing was handled.
    qint64 dispatched(const KeyEvent &event)
    {
        // Cleared first, so that the last call read below belongs to this event and not to an
        // earlier one.
        delegate->calls.clear();
        if (!manager->handleKeyDown(event))
            return 0;
        // A handled event ends with "did N": "did 19" gives 19 from its fifth character on. A
        // result of -1 means the manager reported success without that final call, which no
        // expected action matches.
        const QString last = delegate->calls.isEmpty() ? QString() : delegate->calls.last();
        return last.startsWith(QStringLiteral("did ")) ? last.mid(4).toLongLong() : -1;
    }

    std::shared_ptr<AFKeyboardShortcutManager> manager;
    // The manager keeps a weak reference, so this pointer is what keeps the delegate alive during
    // a test.
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(KeyboardShortcutTest, DefaultTableHoldsOneBindingPerActionAndBothSearchKeys)
{
    EXPECT_EQ(manager.get(), AFKeyboardShortcutManager::sharedManager().get());
    const QList<AFShortcutInfo> registered = manager->registeredShortcuts();
    // Search (19) is registered twice, as Command-K and as the bare slash. The key table keeps
    // both, 22 entries, while the list and the action table keep one record per action, 21.
    ASSERT_EQ(registered.size(), 21);
    EXPECT_EQ(manager->shortcutsByKey().size(), 22);
    EXPECT_EQ(manager->shortcutsByAction().size(), 21);

    QList<qint64> actions;
    for (const AFShortcutInfo &info : registered)
        actions << info.action;
    // The numbers 13, 15 and 16 are missing because these actions have no default binding.
    EXPECT_EQ(actions, (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 17, 18, 19, 20, 21, 22, 23, 24}));

    // The search binding that stays is the later, bare slash key.
    const std::optional<AFShortcutInfo> search = manager->shortcutForAction(AFShortcutActionSearch);
    ASSERT_TRUE(search);
    EXPECT_EQ(search->keyCode, 44u);
    EXPECT_EQ(search->modifierFlags, 0u);
    EXPECT_EQ(search->title, QStringLiteral("搜索"));
    EXPECT_EQ(search->keyEquivalent, QStringLiteral("/"));
    EXPECT_FALSE(search->toolTip.has_value());
    // Command-K still works as a key although the action's own record now names the slash; the
    // bare K key is not bound.
    EXPECT_TRUE(manager->isShortcutRegisteredForKeyCode(40, EventModifierFlagCommand));
    EXPECT_TRUE(manager->isShortcutRegisteredForKeyCode(44, 0));
    EXPECT_FALSE(manager->isShortcutRegisteredForKeyCode(40, 0));
    for (const AFShortcutInfo &info : registered) {
        SCOPED_TRACE(info.title.toStdString());
        EXPECT_EQ(info.keyEquivalent, AFKeyboardShortcutManager::keyEquivalentForKeyCode(info.keyCode));
        EXPECT_FALSE(info.title.isEmpty());
    }
}

TEST_F(KeyboardShortcutTest, QtKeysDispatchTheirActions)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // Qt's Control stands for Command here: Key_O with ctrl becomes key code 31 with the Command
    // bit, which is bound to action 1. An action of 0 marks a press that must not be handled.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        qint64 action;
    } rows[] = {
        {Qt::Key_O, ctrl, 1}, {Qt::Key_Backspace, ctrl, 2}, {Qt::Key_C, ctrl, 3}, {Qt::Key_V, ctrl, 4},
        {Qt::Key_X, ctrl, 5}, {Qt::Key_A, ctrl, 6}, {Qt::Key_Return, Qt::NoModifier, 7}, {Qt::Key_I, ctrl, 8},
        {Qt::Key_D, ctrl, 9}, {Qt::Key_BracketLeft, ctrl, 10}, {Qt::Key_BracketRight, ctrl, 11},
        {Qt::Key_Up, ctrl, 12}, {Qt::Key_R, ctrl, 14}, {Qt::Key_1, ctrl, 17}, {Qt::Key_2, ctrl, 18},
        {Qt::Key_K, ctrl, 19}, {Qt::Key_Slash, Qt::NoModifier, 19}, {Qt::Key_Escape, Qt::NoModifier, 20},
        {Qt::Key_N, ctrl, 21}, {Qt::Key_W, ctrl, 22}, {Qt::Key_M, ctrl, 23}, {Qt::Key_Comma, ctrl, 24},
        // Keys that are bound to nothing.
        {Qt::Key_O, Qt::NoModifier, 0}, {Qt::Key_O, ctrl | Qt::ShiftModifier, 0}, {Qt::Key_O, Qt::AltModifier, 0},
        {Qt::Key_O, Qt::MetaModifier, 0}, {Qt::Key_Slash, ctrl, 0}, {Qt::Key_F5, Qt::NoModifier, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "Qt key " << row.key << " modifiers " << int(row.modifiers));
        EXPECT_EQ(dispatched(qtKey(row.key, row.modifiers)), row.action);
        // A bound key must give the four calls in this order; an unbound one must not reach the
        // delegate at all, not even with the "can" question.
        if (row.action) {
            EXPECT_EQ(delegate->calls, (QStringList{QStringLiteral("can %1").arg(row.action), QStringLiteral("will %1").arg(row.action),
                                                    QStringLiteral("handle %1").arg(row.action), QStringLiteral("did %1").arg(row.action)}));
        } else {
            EXPECT_TRUE(delegate->calls.isEmpty());
        }
    }
}

TEST_F(KeyboardShortcutTest, CombinationsKeepOnlyShiftControlOptionAndCommand)
{
    // The string is the key code, a dash and the kept modifier bits in decimal: Command is
    // 0x100000, which is 1048576.
    EXPECT_EQ(AFKeyboardShortcutManager::keyComboStringForKeyCode(31, EventModifierFlagCommand), QStringLiteral("31-1048576"));
    EXPECT_EQ(AFKeyboardShortcutManager::keyComboStringForKeyCode(36, 0), QStringLiteral("36-0"));
    // Bits outside the four kept modifiers, two of them without a named constant, must vanish from
    // the string.
    const quint64 noise = EventModifierFlagCapsLock | EventModifierFlagNumericPad | EventModifierFlagFunction | 0x100 | 0x1000000;
    EXPECT_EQ(AFKeyboardShortcutManager::keyComboStringForKeyCode(31, EventModifierFlagCommand | noise), QStringLiteral("31-1048576"));
    // 0x1E0000 is Shift, Control, Option and Command together: 131072 + 262144 + 524288 + 1048576
    // = 1966080.
    EXPECT_EQ(AFKeyboardShortcutManager::keyComboStringForKeyCode(0, 0x1E0000 | noise), QStringLiteral("0-1966080"));

    // Caps lock, the numeric pad and function-key bits do not stop a match; shift does.
    const struct {
        quint64 flags;
        qint64 action;
    } rows[] = {
        {EventModifierFlagCommand, 1},
        {EventModifierFlagCommand | EventModifierFlagCapsLock, 1},
        {EventModifierFlagCommand | EventModifierFlagNumericPad, 1},
        {EventModifierFlagCommand | EventModifierFlagFunction, 1},
        {EventModifierFlagCommand | EventModifierFlagShift, 0},
        {EventModifierFlagCommand | EventModifierFlagOption, 0},
        {EventModifierFlagCommand | EventModifierFlagControl, 0},
    };
    for (const auto &row : rows) {
        // Names the flags of the failing row, which the plain comparison of two action numbers
        // would not show.
        SCOPED_TRACE(row.flags);
        EXPECT_EQ(dispatched(rawKey(31, row.flags)), row.action);
    }
}

TEST_F(KeyboardShortcutTest, ReadableShortcutsAndKeyTexts)
{
    // Actions without a binding, and the unknown action 99, give an empty text rather than a
    // placeholder.
    const struct {
        qint64 action;
        const char *text;
    } actions[] = {{1, "⌘O"}, {7, "↩"}, {12, "⌘↑"}, {19, "/"}, {2, "⌘⌫"}, {20, "⎋"}, {24, "⌘,"},
                   {13, ""}, {15, ""}, {16, ""}, {99, ""}};
    for (const auto &row : actions) {
        SCOPED_TRACE(row.action);
        EXPECT_EQ(manager->displayStringForAction(row.action), QString::fromUtf8(row.text));
    }
    for (qint64 unbound : {13, 15, 16}) {
        SCOPED_TRACE(unbound);
        EXPECT_FALSE(manager->shortcutForAction(unbound).has_value());
    }
    // Modifier glyphs come in the order control, option, shift, command.
    manager->registerShortcut(AFShortcutInfo::shortcutWithAction(
        30, 40, EventModifierFlagCommand | EventModifierFlagShift | EventModifierFlagOption | EventModifierFlagControl, QStringLiteral("x")));
    // The flags were passed in another order, so the glyph order comes from the manager. Key 40
    // with four modifiers is a different combination from Command-K and does not replace it.
    EXPECT_EQ(manager->displayStringForAction(30), QStringLiteral("⌃⌥⇧⌘K"));

    // Codes 51 and 117 share the character 0x7F but show different glyphs, so the display text has
    // to come from the key code and not from the key equivalent. Letters are lower case as
    // equivalents and upper case for display, and codes without a text give empty strings for
    // both.
    const struct {
        quint64 code;
        QString keyEquivalent;
        QString display;
    } keys[] = {
        {0, QStringLiteral("a"), QStringLiteral("A")},  {18, QStringLiteral("1"), QStringLiteral("1")},
        {10, QString(), QString()},                     {52, QString(), QString()},
        {54, QString(), QString()},                     {127, QString(), QString()},
        {5000, QString(), QString()},                   {36, QStringLiteral("\r"), QStringLiteral("↩")},
        {39, QStringLiteral("'"), QStringLiteral("'")}, {51, QString(QChar(0x7F)), QStringLiteral("⌫")},
        {117, QString(QChar(0x7F)), QStringLiteral("⌦")}, {53, QString(QChar(0x1B)), QStringLiteral("⎋")},
        {49, QStringLiteral(" "), QStringLiteral("␣")}, {48, QStringLiteral("\t"), QStringLiteral("⇥")},
        {126, QStringLiteral("↑"), QStringLiteral("↑")}, {23, QStringLiteral("5"), QStringLiteral("5")},
        {47, QStringLiteral("."), QStringLiteral(".")}, {50, QStringLiteral("`"), QStringLiteral("`")},
    };
    for (const auto &row : keys) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(AFKeyboardShortcutManager::keyEquivalentForKeyCode(row.code), row.keyEquivalent);
        EXPECT_EQ(AFKeyboardShortcutManager::displayStringForKeyCode(row.code), row.display);
    }
}

TEST_F(KeyboardShortcutTest, UnregisteringTheSearchBindingLeavesCommandKWorking)
{
    // Removes the record held for the action together with that record's key, here the slash.
    // Command-K lives on in the key table alone, so the counts go from 21 to 20 actions and from
    // 22 to 21 keys.
    manager->unregisterShortcutForAction(AFShortcutActionSearch);
    EXPECT_FALSE(manager->isShortcutRegisteredForKeyCode(44, 0));
    EXPECT_FALSE(manager->shortcutForAction(AFShortcutActionSearch).has_value());
    EXPECT_EQ(manager->registeredShortcuts().size(), 20);
    EXPECT_EQ(manager->shortcutsByKey().size(), 21);
    EXPECT_EQ(dispatched(rawKey(44, 0)), 0);
    EXPECT_EQ(dispatched(rawKey(40, EventModifierFlagCommand)), AFShortcutActionSearch);

    // Nothing happens for an action without binding, or for an absent record.
    manager->unregisterShortcutForAction(AFShortcutActionSearch);
    // Action 13 has no record from the start; the counts below prove that neither this call nor
    // the empty registration touched a table.
    manager->unregisterShortcutForAction(13);
    manager->registerShortcut(std::nullopt);
    EXPECT_EQ(manager->registeredShortcuts().size(), 20);
    EXPECT_EQ(manager->shortcutsByKey().size(), 21);

    // Clearing also removes the Command-K entry, which the unregister calls above left in place.
    manager->clearAllShortcuts();
    EXPECT_TRUE(manager->registeredShortcuts().isEmpty());
    EXPECT_TRUE(manager->shortcutsByKey().isEmpty());
    EXPECT_EQ(dispatched(rawKey(40, EventModifierFlagCommand)), 0);
}

TEST_F(KeyboardShortcutTest, RebindingMovesTheActionToTheEndAndTakesOverTheKey)
{
    // Command-O now opens preferences: the combination belongs to the new record.
    manager->registerShortcut(AFShortcutInfo::shortcutWithAction(AFShortcutActionPreferences, 31, EventModifierFlagCommand, QStringLiteral("偏好设置")));
    // Both keys now reach preferences: 31 was overwritten in the key table, and the old comma
    // entry (43) stays there because a rebinding does not remove the action's earlier key.
    EXPECT_EQ(dispatched(rawKey(31, EventModifierFlagCommand)), AFShortcutActionPreferences);
    EXPECT_EQ(dispatched(rawKey(43, EventModifierFlagCommand)), AFShortcutActionPreferences);
    // The count stays at 21 because the new record replaces the old one for the same action, and
    // it moves to the end of the list.
    EXPECT_EQ(manager->registeredShortcuts().size(), 21);
    EXPECT_EQ(manager->registeredShortcuts().last().keyCode, 31u);
    // The open action keeps its own record for key 31, although pressing that key no longer leads
    // to it; the two tables are not brought into line.
    EXPECT_EQ(manager->shortcutForAction(AFShortcutActionOpen)->keyCode, 31u);
}

TEST_F(KeyboardShortcutTest, DelegateAnswersDecideTheDispatch)
{
    const KeyEvent commandO = rawKey(31, EventModifierFlagCommand);
    // An unset answer counts differently at the two questions: for can-perform it means yes, for
    // handle it means no.
    const struct {
        const char *name;
        std::optional<bool> canPerform;
        std::optional<bool> handle;
        bool result;
        QStringList calls;
    } rows[] = {
        {"no answer to can-perform allows", std::nullopt, true, true, {"can 1", "will 1", "handle 1", "did 1"}},
        {"can-perform NO stops before will", false, true, false, {"can 1"}},
        {"not handled: no did", true, false, false, {"can 1", "will 1", "handle 1"}},
        {"no answer to handle: NO", true, std::nullopt, false, {"can 1", "will 1", "handle 1"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        delegate->canPerform = row.canPerform;
        delegate->handle = row.handle;
        delegate->calls.clear();
        EXPECT_EQ(manager->handleKeyDown(commandO), row.result);
        EXPECT_EQ(delegate->calls, row.calls);
        // performKeyEquivalent() must give the same result and the same calls as handleKeyDown(),
        // so the record is emptied between the two.
        delegate->calls.clear();
        EXPECT_EQ(manager->performKeyEquivalent(commandO), row.result);
        EXPECT_EQ(delegate->calls, row.calls);
        // A key release is declined even for a combination that its press would dispatch.
        EXPECT_FALSE(manager->handleKeyUp(commandO));
    }
}

TEST_F(KeyboardShortcutTest, DisabledOrWithoutHandlerNothingIsHandled)
{
    const KeyEvent commandO = rawKey(31, EventModifierFlagCommand);
    // Switched off, the manager returns before it asks the delegate anything.
    manager->setEnabled(false);
    delegate->calls.clear();
    EXPECT_FALSE(manager->handleKeyDown(commandO));
    EXPECT_FALSE(manager->performKeyEquivalent(commandO));
    EXPECT_TRUE(delegate->calls.isEmpty());
    // Switched on again, so that the next refusal comes from the delegate's missing answer alone.
    manager->setEnabled(true);

    auto silent = std::make_shared<SilentDelegate>();
    manager->setDelegate(silent);
    // The unset can-perform answer lets the press through to "will"; the unset handle answer then
    // ends it as not handled, so "did" is not sent.
    EXPECT_FALSE(manager->handleKeyDown(commandO));
    EXPECT_EQ(silent->calls, QStringList{QStringLiteral("will 1")});

    // The delegate is held weakly.
    silent.reset();
    // `silent` was the last owner, so the manager's reference is now empty, and without a delegate
    // a bound key is not handled.
    EXPECT_EQ(manager->delegate(), nullptr);
    EXPECT_FALSE(manager->handleKeyDown(commandO));
}

TEST(KeyEventMapping, QtKeysGiveMacKeyCodesAndModifierBits)
{
    // The code names the physical key: "!" gives 18 like the digit 1, and "?" gives 44 like the
    // slash. Keypad keys have codes of their own, 83 for 1 and 76 for Enter, where the main Return
    // key is 36. Arrow, function and forward-delete keys carry extra bits even without a held
    // modifier.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        quint16 code;
        quint64 flags;
    } rows[] = {
        {Qt::Key_O, Qt::ControlModifier, 31, EventModifierFlagCommand},
        {Qt::Key_O, Qt::AltModifier, 31, EventModifierFlagOption},
        {Qt::Key_O, Qt::MetaModifier, 31, EventModifierFlagControl},
        {Qt::Key_O, Qt::ShiftModifier, 31, EventModifierFlagShift},
        {Qt::Key_Exclam, Qt::ShiftModifier, 18, EventModifierFlagShift},
        {Qt::Key_Question, Qt::ShiftModifier, 44, EventModifierFlagShift},
        {Qt::Key_Up, Qt::ControlModifier, 126, EventModifierFlagCommand | EventModifierFlagNumericPad | EventModifierFlagFunction},
        {Qt::Key_Delete, Qt::NoModifier, 117, EventModifierFlagFunction},
        {Qt::Key_F1, Qt::NoModifier, 122, EventModifierFlagFunction},
        {Qt::Key_1, Qt::KeypadModifier, 83, EventModifierFlagNumericPad},
        {Qt::Key_Enter, Qt::KeypadModifier, 76, EventModifierFlagNumericPad},
        {Qt::Key_Backspace, Qt::NoModifier, 51, 0},
        {Qt::Key_Return, Qt::NoModifier, 36, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "Qt key " << row.key);
        const std::optional<KeyEvent> event = platform::keyEventFromQt(row.key, int(row.modifiers));
        // ASSERT, because the event is dereferenced on the next lines.
        ASSERT_TRUE(event);
        EXPECT_EQ(event->keyCode, row.code);
        EXPECT_EQ(event->modifierFlags, row.flags);
    }
    // A key without a counterpart gives no event at all; a code of 0 would be wrong, since 0 is
    // the letter A.
    EXPECT_FALSE(platform::keyEventFromQt(Qt::Key_VolumeUp, 0).has_value());
}

} // namespace
