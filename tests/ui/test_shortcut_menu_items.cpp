/*
 * Checks that the bindings held by the shared shortcut manager reach both menu items and key
 * presses. The fixture resets the shared state before and after each test, so a binding registered
 * in one test does not show up in the next. One test goes from the binding table to a QAction and
 * reads back its key equivalent, mask, shortcut, target and tool tip. The other goes the opposite
 * way: a QKeyEvent is turned into a platform key event, handed to the manager, and the matched
 * action arrives at a delegate.
 */
#include "platform/key_events.h"
#include "platform/ui/key_equivalents.h"
#include "platform/ui/menu_item.h"
#include "tests/support/qstring_printer.h"
#include "ui/core/AFKeyboardShortcutManager.h"
#include "ui/core/AFUIKitCoreTestSeams.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>

namespace {

// The manager is given the method as the string "openFile", so it has to be callable through the
// meta-object. That is why the class needs Q_OBJECT and the .moc include at the end.
class Target : public QObject {
    Q_OBJECT
public:
    int opened = 0;
    Q_INVOKABLE void openFile(QAction *) { ++opened; }
};

class ShortcutMenuItems : public testing::Test {
protected:
    void SetUp() override
    {
        // The pointer is fetched after the reset, so the test works on the manager that belongs to
        // the fresh state.
        AFUIKitCoreTestSeams::resetSharedState();
        manager = AFKeyboardShortcutManager::sharedManager();
    }
    void TearDown() override { AFUIKitCoreTestSeams::resetSharedState(); }
    std::shared_ptr<AFKeyboardShortcutManager> manager;
};

TEST_F(ShortcutMenuItems, ItemsTakeKeyEquivalentMaskAndToolTipFromTheTable)
{
    Target target;
    std::unique_ptr<QAction> open(manager->createMenuItemWithTitle(QStringLiteral("打开"), AFShortcutActionOpen, &target, "openFile"));
    EXPECT_EQ(open->text(), QStringLiteral("打开"));
    EXPECT_EQ(platform::ui::itemKeyEquivalent(open.get()), QStringLiteral("o"));
    // The table speaks in platform flags and Qt in its own: Command in the mask corresponds to
    // Qt::ControlModifier in the shortcut checked next.
    EXPECT_EQ(platform::ui::itemKeyEquivalentModifierMask(open.get()), quint64(platform::EventModifierFlagCommand));
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_O));
    EXPECT_EQ(platform::ui::itemTarget(open.get()), &target);
    EXPECT_TRUE(platform::ui::performItemAction(open.get()));
    EXPECT_EQ(target.opened, 1);
    // QAction::toolTip() falls back to the item's text when no tip was set, so both results mean
    // that the binding brought none.
    EXPECT_TRUE(open->toolTip().isEmpty() || open->toolTip() == open->text());

    const struct {
        qint64 action;
        QKeySequence shortcut;
    } rows[] = {
        {AFShortcutActionRename, QKeySequence(Qt::Key_Return)},
        {AFShortcutActionEnclosingFolder, QKeySequence(Qt::ControlModifier | Qt::Key_Up)},
        {AFShortcutActionDelete, QKeySequence(Qt::ControlModifier | Qt::Key_Backspace)},
        {AFShortcutActionSearch, QKeySequence(Qt::Key_Slash)},
        {AFShortcutActionClearSearch, QKeySequence(Qt::Key_Escape)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.action);
        // A new item for each row, so a shortcut left from the row before cannot satisfy the
        // check.
        QAction item;
        manager->configureMenuItem(&item, row.action);
        EXPECT_EQ(item.shortcut(), row.shortcut) << item.shortcut().toString().toStdString();
    }

    // A binding with a tool tip sets it; an action without a binding leaves the item alone.
    AFShortcutInfo info = AFShortcutInfo::shortcutWithAction(30, 15, platform::EventModifierFlagCommand | platform::EventModifierFlagShift,
                                                             QStringLiteral("重新载入"));
    info.toolTip = QStringLiteral("重新载入列表");
    manager->registerShortcut(info);
    QAction reload;
    manager->configureMenuItem(&reload, 30);
    EXPECT_EQ(reload.toolTip(), QStringLiteral("重新载入列表"));
    EXPECT_EQ(reload.shortcut(), QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_R));

    QAction untouched(QStringLiteral("其他"));
    // Gives the item an equivalent beforehand; if configureMenuItem cleared or replaced it for an
    // unbound action, "q" would be lost.
    platform::ui::setItemKeyEquivalent(&untouched, QStringLiteral("q"));
    manager->configureMenuItem(&untouched, 13);
    EXPECT_EQ(platform::ui::itemKeyEquivalent(&untouched), QStringLiteral("q"));
    std::unique_ptr<QAction> unbound(manager->createMenuItemWithTitle(QStringLiteral("其他"), 16, nullptr, {}));
    EXPECT_TRUE(platform::ui::itemKeyEquivalent(unbound.get()).isEmpty());
    EXPECT_TRUE(unbound->shortcut().isEmpty());
}

TEST_F(ShortcutMenuItems, WidgetKeyEventsReachTheTable)
{
    // Answers true to each action it is offered, so the result of handleKeyDown depends on whether
    // the table had a match.
    struct Delegate : AFKeyboardShortcutManagerDelegate {
        QList<qint64> handled;
        std::optional<bool> handleShortcutAction(qint64 action) override
        {
            handled << action;
            return true;
        }
    };
    auto delegate = std::make_shared<Delegate>();
    manager->setDelegate(delegate);
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        // Qt::KeyboardModifiers has no value for caps lock, so that state can only come in through
        // the native modifiers.
        quint32 nativeModifiers;
        qint64 action;
    } rows[] = {
        {Qt::Key_K, Qt::ControlModifier, 0, AFShortcutActionSearch},
        {Qt::Key_K, Qt::ControlModifier, 0x2, AFShortcutActionSearch}, // caps lock on
        {Qt::Key_Slash, Qt::NoModifier, 0, AFShortcutActionSearch},
        {Qt::Key_Slash, Qt::KeypadModifier, 0, 0},                     // the pad's slash is another key
        {Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        delegate->handled.clear();
        QKeyEvent press(QEvent::KeyPress, row.key, row.modifiers, 0, 0, row.nativeModifiers);
        const std::optional<platform::KeyEvent> event = platform::ui::keyEventFromQKeyEvent(press);
        ASSERT_TRUE(event);
        // The caps lock row must carry the flag here and still find the same action below, so the
        // flag may not take part in matching.
        EXPECT_EQ(bool(event->modifierFlags & platform::EventModifierFlagCapsLock), row.nativeModifiers != 0);
        EXPECT_EQ(manager->handleKeyDown(*event), row.action != 0);
        // Zero in the table stands for no match: the key is reported as not handled and the
        // delegate hears nothing.
        EXPECT_EQ(delegate->handled, row.action ? QList<qint64>{row.action} : QList<qint64>{});
    }
}

} // namespace

#include "test_shortcut_menu_items.moc"
