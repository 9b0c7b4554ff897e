/*
 * Tests a floating bar of compact buttons built from a menu, from the pure layout rules up to the
 * pixels on screen. A menu from makeMenu goes to showAtPoint with a node and a view; some items
 * become buttons and others go behind a "more" button. BarFixture holds the window, the bar, a
 * recording delegate and a manual clock. The 0.3 s hide delay runs on that clock, whereas fades
 * are waited for with spinUntil or spinFor. Frames count y upward from the view's lower edge,
 * while Qt geometry counts downward from the top.
 */
#include "ui/AFFloatingMenuButton.h"
#include "ui/AFFloatingMenuLayout.h"
#include "ui/AFFloatingMenuView.h"

#include "model/AFFileNode.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"
#include "platform/ui/menu_item.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/ui/ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using platform::ui::Layer;
using platform::ui::Rect;

namespace {

// Filled by position in the tests, so the order of the fields matters: {"重命名", false, true} is a
// hidden item and {"下载", false, false, false, true} is one with an image.
struct Item {
    QString title;
    bool separator = false;
    bool hidden = false;
    bool disabled = false;
    bool image = false;
};

// A black 24 x 24 square centred in a transparent 36 x 36 pixmap. Painting has to end before the
// pixmap is handed to the icon, and the mask flag marks the shape as something to be tinted rather
// than drawn in its own colour.
QIcon squareImage()
{
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(6, 6, 24, 24), Qt::black);
    painter.end();
    QIcon icon(pixmap);
    icon.setIsMask(true);
    return icon;
}

// The menu owns its actions, so it must stay alive while a test uses pointers to them. A separator
// is an action too and takes up an index: in {打开, separator, 下载} the last item is at(2). The other
// flags of a separator are ignored.
std::unique_ptr<QMenu> makeMenu(const QList<Item> &items)
{
    auto menu = std::make_unique<QMenu>();
    for (const Item &item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.title);
        action->setVisible(!item.hidden);
        action->setEnabled(!item.disabled);
        if (item.image)
            action->setIcon(squareImage());
    }
    return menu;
}

// The bar's buttons in row order, the "more" button included.
QList<AFFloatingMenuButton *> buttonsOf(QWidget *bar)
{
    // Buttons waiting for deleteLater are still children of the bar and would be counted, so the
    // pending deletions are carried out first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<AFFloatingMenuButton *> buttons;
    for (AFFloatingMenuButton *button : bar->findChildren<AFFloatingMenuButton *>()) {
        // Asks about visibility within the bar, so the buttons are found even while the bar itself
        // is not on screen.
        if (button->isVisibleTo(bar))
            buttons << button;
    }
    // findChildren does not go by position, so the buttons are sorted by x. The positions are
    // mapped to the bar because a button may sit inside a nested widget with coordinates of its
    // own.
    std::sort(buttons.begin(), buttons.end(),
              [bar](QWidget *a, QWidget *b) { return a->mapTo(bar, QPoint()).x() < b->mapTo(bar, QPoint()).x(); });
    return buttons;
}

// Null when the bar has no "more" button, which is the case when no item was left over for it.
AFFloatingMenuButton *moreButtonOf(QWidget *bar)
{
    for (AFFloatingMenuButton *button : buttonsOf(bar)) {
        if (button->objectName() == QLatin1String("floatingMenuMoreButton"))
            return button;
    }
    return nullptr;
}

// Matches the object name as well, so another open menu is not taken for the "more" menu.
QMenu *shownMoreMenu()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(widget);
        if (menu && menu->isVisible() && menu->objectName() == QLatin1String("floatingMenuMoreMenu"))
            return menu;
    }
    return nullptr;
}

QStringList titlesOf(const QList<QAction *> &actions)
{
    QStringList titles;
    for (QAction *action : actions)
        titles << action->text();
    return titles;
}

// Keeps the callbacks as one list of strings, so a test can check their order as well as their
// number, for example willShow, select:下载, willHide.
class MenuRecordingDelegate : public QObject, public AFFloatingMenuViewDelegate {
public:
    QStringList events;
    QAction *selected = nullptr;
    AFFileNodePtr selectedNode;
    void floatingMenuViewDidSelectMenuItem(AFFloatingMenuView *, QAction *item, const AFFileNodePtr &node) override
    {
        events << QStringLiteral("select:") + item->text();
        selected = item;
        selectedNode = node;
    }
    void floatingMenuViewWillShow(AFFloatingMenuView *) override { events << QStringLiteral("willShow"); }
    void floatingMenuViewWillHide(AFFloatingMenuView *) override { events << QStringLiteral("willHide"); }
};

// Receives the menu items' actions.
class ActionTarget : public QObject {
    Q_OBJECT
public:
    QStringList performed;
    QList<QVariant> representedObjects;
    // Shows which action was passed to the slot: the copied entry of the "more" menu or the
    // original item. The pointers are good only while the menu that owns the action lives.
    QList<QAction *> senders;
public slots:
    // The tests pass this name as the string "copyFile", so the two have to match. Q_OBJECT in a
    // .cpp file also needs the .moc include at the end.
    void copyFile(QAction *item)
    {
        performed << item->text();
        representedObjects << item->data();
        senders << item;
    }
};

// A window with a 300 x 300 content view and one bar on the manual clock.
struct BarFixture {
    QWidget window;
    QWidget *view = nullptr;
    // Declared before the bar, which holds its address through the options. Members are destroyed
    // in reverse order, so the clock outlives the bar.
    uitest::ManualTimerSource clock;
    std::unique_ptr<AFFloatingMenuView> bar;
    MenuRecordingDelegate delegate;
    AFFileNodePtr node = std::make_shared<AFFileNode>();

    BarFixture()
    {
        window.resize(300, 300);
        // Created before the window is shown, so it becomes visible together with it; a child
        // added later would need its own show().
        view = new QWidget(&window);
        platform::ui::setFrame(view, Rect(0, 0, 300, 300));
        window.show();
        // Made without a parent and with a frame of 10 x 10; showAtPoint puts it into the view and
        // gives it its real size.
        bar = std::make_unique<AFFloatingMenuView>(Rect(0, 0, 10, 10), nullptr, AFFloatingMenuViewOptions{&clock});
        bar->setDelegate(&delegate);
    }
    ~BarFixture()
    {
        // The view would otherwise destroy a bar still inside it before the pointer lets go.
        if (bar && bar->parentWidget())
            bar->setParent(nullptr);
    }
    // The cast picks QWidget's isVisible, which is not virtual. The bar's isVisible already turns
    // false when a fade-out starts, while the widget is still in the view.
    bool inView() const { return bar->parentWidget() == view && static_cast<QWidget *>(bar.get())->isVisible(); }
};

} // namespace

// The title decides between button and "more" menu, and the order of the menu is kept within both
// lists. Separators and hidden items end up in neither; disabled items are sorted like enabled
// ones.
TEST(FloatingMenuLayoutTest, ButtonSplitTable)
{
    const struct Case {
        const char *name;
        QList<Item> items;
        QStringList primary;
        QStringList others;
    } cases[] = {
        {"mixed", {{"打开"}, {"", true}, {"下载"}, {"复制"}, {"重命名", false, true}, {"属性"}}, {"打开", "下载"}, {"复制", "属性"}},
        {"all primary", {{"删除"}, {"打开"}, {"分享"}}, {"删除", "打开", "分享"}, {}},
        {"disabled sorted alike", {{"星标", false, false, true}, {"标签", false, false, true}}, {"星标"}, {"标签"}},
        {"menu order, not title order", {{"分享"}, {"移动到"}, {"置顶"}, {"更多"}}, {"分享", "移动到", "置顶", "更多"}, {}},
        {"nothing", {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto menu = makeMenu(c.items);
        // The split holds pointers to the menu's own actions, so `menu` has to outlive it.
        const AFFloatingMenuSplit split = AFFloatingMenuLayout::splitMenuItems(menu->actions());
        EXPECT_EQ(titlesOf(split.primary), c.primary);
        EXPECT_EQ(titlesOf(split.others), c.others);
    }
}

TEST(FloatingMenuLayoutTest, WidthTitlesAndPlacementTables)
{
    // Each button takes 36, with 1 between neighbours and 16 for both ends: three give 108 + 2 +
    // 16 = 126. Eleven would need 422 and are held at the limit of 400.
    const struct {
        qsizetype buttons;
        double width;
    } widths[] = {{1, 52}, {3, 126}, {10, 385}, {11, 400}, {14, 400}};
    for (const auto &w : widths) {
        SCOPED_TRACE(w.buttons);
        EXPECT_DOUBLE_EQ(AFFloatingMenuLayout::barWidth(w.buttons), w.width);
    }

    // Cuts after two UTF-16 units, not two visible characters. The emoji is a surrogate pair and
    // uses up both units, so "ab" is dropped; a title of one unit stays whole.
    const struct {
        QString title;
        QString compact;
    } titles[] = {{"移动到", "移动"}, {"打开", "打开"}, {"删", "删"}, {"😀ab", QString::fromUtf16(u"\xD83D\xDE00")}};
    for (const auto &t : titles) {
        SCOPED_TRACE(t.title.toStdString());
        EXPECT_EQ(AFFloatingMenuLayout::compactTitle(t.title), t.compact);
    }

    const Rect bounds(0, 0, 300, 300);
    // The bar starts at the point's x and is centred on its y, so 150 gives 150 - 20 = 130. Where
    // it would cross an edge it is moved to 10 inside: at x 250 it would end at 376, so it starts
    // at 300 - 126 - 10 = 164. The left margin wins when the bar is too wide for both.
    const struct {
        const char *name;
        QPointF point;
        double width;
        QPointF origin;
    } places[] = {
        {"inside", {100, 150}, 126, {100, 130}},
        {"near the top", {100, 290}, 126, {100, 250}},     // 270 + 40 exceeds 300
        {"near the bottom", {100, 15}, 126, {100, 10}},    // 15 - 20 lies below 0
        {"near the right", {250, 150}, 126, {164, 130}},   // ends 10 inside the right edge
        {"left of the view", {-40, 150}, 126, {10, 130}},
        {"wider than the view", {50, 150}, 400, {10, 130}}, // 300 - 400 - 10 < 0, then 10
    };
    // Margins are taken from the corner of the bounds, not from 0. In the check after this loop
    // the bounds start at (50, 40), so a point at (5, 5) gives (60, 50).
    for (const auto &p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(AFFloatingMenuLayout::barOrigin(p.point, p.width, bounds), p.origin);
    }
    // Bounds that do not start at 0.
    EXPECT_EQ(AFFloatingMenuLayout::barOrigin({5, 5}, 126, Rect(50, 40, 300, 300)), QPointF(60, 50));
}

// Seven menu entries give four buttons: the separator and the hidden item drop out, 复制 and 属性
// share the "more" button, and three items have buttons of their own.
TEST(FloatingMenuViewTest, ButtonsComeFromTheMenu)
{
    BarFixture f;
    const auto menu = makeMenu({{"打开"}, {"", true}, {"下载", false, false, false, true}, {"复制"},
                                {"重命名", false, true}, {"属性"}, {"移动到"}});
    f.bar->showAtPoint({20, 150}, f.node, menu.get(), f.view);

    const QList<AFFloatingMenuButton *> buttons = buttonsOf(f.bar.get());
    ASSERT_EQ(buttons.size(), 4);
    QStringList texts, tips;
    for (AFFloatingMenuButton *button : buttons) {
        texts << button->text();
        tips << button->toolTip();
    }
    // The image item shows its image and no title; the others two characters of their titles.
    EXPECT_EQ(texts, QStringList({"打开", "", "移动", ""}));
    // The tooltip keeps the full title, which is the one place where the cut or image-only buttons
    // still show it.
    EXPECT_EQ(tips, QStringList({"打开", "下载", "移动到", "更多操作"}));
    EXPECT_FALSE(buttons[1]->icon().isNull());
    EXPECT_EQ(buttons.last(), moreButtonOf(f.bar.get()));
    // A button points to the menu's own action, not to a copy.
    EXPECT_EQ(buttons[0]->menuItem(), menu->actions().at(0));
    // Four buttons of 36, three gaps of 1 and 16 of padding make 163. The y is 150 less half the
    // height of 40.
    EXPECT_EQ(platform::ui::frame(f.bar.get()), Rect(20, 130, 36 * 4 + 3 + 16, 40));
    for (AFFloatingMenuButton *button : buttons) {
        EXPECT_EQ(button->size(), QSize(36, 28));
        // (40 - 28) / 2 = 6 centres the button in the height of the bar.
        EXPECT_EQ(button->mapTo(f.bar.get(), QPoint()).y(), 6);
    }
    EXPECT_EQ(buttons[0]->mapTo(f.bar.get(), QPoint()).x(), 8);
    // The left padding of 8, then one button of 36 and the gap of 1.
    EXPECT_EQ(buttons[1]->mapTo(f.bar.get(), QPoint()).x(), 8 + 37);
    EXPECT_TRUE(f.inView());
}

// The "more" button counts towards the width like the others, so two items plus "more" are as wide
// as three items without it. In the last case ten items and "more" make eleven buttons, which stay
// in the row although the width stops at 400.
TEST(FloatingMenuViewTest, WidthFollowsTheButtons)
{
    const struct Case {
        const char *name;
        QList<Item> items;
        int buttons;
        bool more;
        double width;
    } cases[] = {
        {"two and more", {{"打开"}, {"", true}, {"下载"}, {"复制"}, {"重命名", false, true}, {"属性"}}, 3, true, 126},
        {"all primary", {{"打开"}, {"下载"}, {"删除"}}, 3, false, 126},
        {"eleven", {{"打开"}, {"置顶"}, {"星标"}, {"下载"}, {"移动到"}, {"重命名"}, {"删除"}, {"分享"}, {"更多"}, {"打开"}, {"标签"}}, 11, true, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new bar for each case, so no buttons from the menu before can be counted.
        BarFixture f;
        const auto menu = makeMenu(c.items);
        f.bar->showAtPoint({10, 150}, f.node, menu.get(), f.view);
        EXPECT_EQ(buttonsOf(f.bar.get()).size(), c.buttons);
        EXPECT_EQ(moreButtonOf(f.bar.get()) != nullptr, c.more);
        EXPECT_DOUBLE_EQ(platform::ui::frame(f.bar.get()).width, c.width);
        EXPECT_DOUBLE_EQ(platform::ui::frame(f.bar.get()).height, 40);
    }
}

TEST(FloatingMenuViewTest, PlacementInTheView)
{
    const struct {
        const char *name;
        QPointF point;
        Rect frame;
    } cases[] = {{"near the top", {100, 290}, {100, 250, 126, 40}},
                 {"near the bottom", {100, 15}, {100, 10, 126, 40}},
                 {"near the right", {250, 100}, {164, 80, 126, 40}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BarFixture f;
        // 属性 goes behind "more", so the bar has three buttons and is 126 wide.
        const auto menu = makeMenu({{"打开"}, {"下载"}, {"属性"}});
        f.bar->showAtPoint(c.point, f.node, menu.get(), f.view);
        EXPECT_EQ(platform::ui::frame(f.bar.get()), c.frame);
        // Where it is on screen: Qt's top is 300 - maxY.
        EXPECT_EQ(f.bar->geometry(), QRect(int(c.frame.x), int(300 - c.frame.maxY()), 126, 40));
    }
}

// The size given at construction must not survive in the inner widgets. Background and row have to
// grow with the bar on show, even from an empty frame, or the buttons would be clipped away.
TEST(FloatingMenuViewTest, TheBackgroundAndTheRowFillTheBarWhateverFrameItWasMadeWith)
{
    const struct {
        const char *name;
        Rect made;
    } cases[] = {{"an empty frame, as the drive page makes it", Rect()}, {"a small frame", Rect(0, 0, 10, 10)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BarFixture f;
        // Replaces the fixture's bar by one made with the frame under test. It gets the same clock
        // but no delegate.
        f.bar = std::make_unique<AFFloatingMenuView>(c.made, nullptr, AFFloatingMenuViewOptions{&f.clock});
        const auto menu = makeMenu({{"打开"}, {"下载"}, {"属性"}});
        f.bar->showAtPoint({100, 150}, f.node, menu.get(), f.view);
        ASSERT_TRUE(tests::spinUntil([&] { return Layer::of(f.bar.get())->opacity() == 1.0; }));
        EXPECT_TRUE(f.inView());
        EXPECT_EQ(f.bar->geometry(), QRect(100, 130, 126, 40));
        auto *background = f.bar->findChild<QWidget *>(QStringLiteral("floatingMenuBackground"));
        auto *row = f.bar->findChild<QWidget *>(QStringLiteral("floatingMenuScrollView"));
        ASSERT_TRUE(background && row);
        EXPECT_EQ(background->geometry(), f.bar->rect());
        EXPECT_EQ(row->geometry(), background->rect());
        // The buttons are on show inside the bar.
        for (AFFloatingMenuButton *button : buttonsOf(f.bar.get())) {
            const QRect inBar(button->mapTo(f.bar.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(f.bar->rect().contains(inBar));
            EXPECT_TRUE(button->isVisible());
            // isVisible stays true for a button that is clipped or covered, so the region that can
            // really be seen is checked too.
            EXPECT_FALSE(button->visibleRegion().isEmpty());
        }
    }
}

// willShow has been sent by the time showAtPoint returns, while the fade has just begun. The
// opacity reaches 1 only once the event loop has run.
TEST(FloatingMenuViewTest, ShowFadesInAndTellsTheDelegate)
{
    BarFixture f;
    const auto menu = makeMenu({{"打开"}});
    f.bar->showAtPoint({50, 100}, f.node, menu.get(), f.view);
    EXPECT_TRUE(f.bar->isVisible());
    EXPECT_EQ(f.delegate.events, QStringList({"willShow"}));
    EXPECT_LT(Layer::of(f.bar.get())->opacity(), 1.0);
    ASSERT_TRUE(tests::spinUntil([&] { return Layer::of(f.bar.get())->opacity() == 1.0; }));
    EXPECT_TRUE(f.inView());
}

TEST(FloatingMenuViewTest, HideTimerThroughTheScheduler)
{
    BarFixture f;
    const auto menu = makeMenu({{"打开"}, {"复制"}});
    f.bar->showAtPoint({50, 100}, f.node, menu.get(), f.view);
    // Stays valid after the bar has left the view, because the fixture and not the view owns it.
    QWidget *bar = f.bar.get();

    // Leaving and coming back within 0.3 s keeps the bar.
    uitest::sendEnter(bar, {5, 5});
    uitest::sendLeave(bar);
    // Leaving schedules one hide and coming back removes it. Advancing by a further 1.0 s then
    // proves that nothing was left to fire.
    EXPECT_EQ(f.clock.pendingCount(), 1);
    f.clock.advance(0.2);
    uitest::sendEnter(bar, {5, 5});
    EXPECT_EQ(f.clock.pendingCount(), 0);
    f.clock.advance(1.0);
    EXPECT_TRUE(f.bar->isVisible());
    EXPECT_EQ(f.delegate.events, QStringList({"willShow"}));

    // Staying away 0.3 s hides it, faded out, then it leaves the view.
    uitest::sendLeave(bar);
    // 0.29 is just short of the 0.3 s delay; the further 0.02 brings it to 0.31 and fires the
    // hide.
    f.clock.advance(0.29);
    EXPECT_TRUE(f.bar->isVisible());
    f.clock.advance(0.02);
    EXPECT_FALSE(f.bar->isVisible());
    EXPECT_EQ(f.delegate.events, QStringList({"willShow", "willHide"}));
    EXPECT_EQ(bar->parentWidget(), f.view); // still fading out
    // The end of the fade takes the bar out of its parent. That needs the event loop, as advancing
    // the manual clock has only started the fade.
    ASSERT_TRUE(tests::spinUntil([&] { return bar->parentWidget() == nullptr; }));
    EXPECT_EQ(Layer::of(bar)->opacity(), 0.0);

    // A hidden bar does not hide again.
    f.bar->hideWithAnimation(true);
    // Neither kind of hide sends a second willHide when the bar is already hidden.
    f.bar->hideWithAnimation(false);
    EXPECT_EQ(f.delegate.events, QStringList({"willShow", "willHide"}));

    // A new show cancels a pending hide.
    f.bar->showAtPoint({50, 100}, f.node, menu.get(), f.view);
    uitest::sendEnter(bar, {5, 5});
    uitest::sendLeave(bar);
    // The hide scheduled by the leave is still pending here. Without being cancelled it would fire
    // within the next 1.0 s and close the bar just shown.
    f.bar->showAtPoint({60, 100}, f.node, menu.get(), f.view);
    f.clock.advance(1.0);
    EXPECT_TRUE(f.bar->isVisible());
}

// The end of the first fade-out must not take the bar out of the view once a new show has begun.
// The bar also has to end up fully opaque and at the new point.
TEST(FloatingMenuViewTest, ShowDuringTheFadeOutStaysInItsView)
{
    BarFixture f;
    const auto menu = makeMenu({{"打开"}});
    f.bar->showAtPoint({50, 100}, f.node, menu.get(), f.view);
    f.bar->hideWithAnimation(true);
    f.bar->showAtPoint({80, 120}, f.node, menu.get(), f.view);
    tests::spinFor(std::chrono::milliseconds(400)); // past both fades
    EXPECT_TRUE(f.bar->isVisible());
    EXPECT_TRUE(f.inView());
    EXPECT_EQ(Layer::of(f.bar.get())->opacity(), 1.0);
    EXPECT_EQ(platform::ui::frame(f.bar.get()).x, 80);

    // Hiding at once takes it out of the view (without destroying it).
    f.bar->hideWithAnimation(false);
    // Without animation the bar has left the view by the time the call returns, so no waiting is
    // needed.
    EXPECT_EQ(f.bar->parentWidget(), nullptr);
    EXPECT_EQ(f.delegate.events, QStringList({"willShow", "willHide", "willShow", "willHide"}));
}

TEST(FloatingMenuViewTest, CompactButtonTellsTheDelegateAndHides)
{
    BarFixture f;
    ActionTarget target;
    const auto menu = makeMenu({{"打开"}, {"下载"}});
    // Gives the item an action that would record a call, so the empty list at the end shows it was
    // not run.
    platform::ui::setItemTargetAction(menu->actions().at(1), &target, "copyFile");
    f.bar->showAtPoint({50, 100}, f.node, menu.get(), f.view);

    // Both items are buttons and there is no "more" button, so index 1 is 下载.
    QTest::mouseClick(buttonsOf(f.bar.get()).at(1), Qt::LeftButton);
    EXPECT_EQ(f.delegate.selected, menu->actions().at(1));
    EXPECT_EQ(f.delegate.selectedNode, f.node);
    // The selection is reported before the bar starts to hide, so the delegate hears of the choice
    // first.
    EXPECT_EQ(f.delegate.events, QStringList({"willShow", "select:下载", "willHide"}));
    EXPECT_FALSE(f.bar->isVisible());
    EXPECT_TRUE(target.performed.isEmpty()); // the bar leaves the item's own action to the delegate
}

// An entry of the "more" menu runs its item's own action and leaves the delegate out, the opposite
// of a compact button, which tells the delegate and hides the bar.
TEST(FloatingMenuViewTest, MoreMenuPerformsTheCopiedItemsActionAndLeavesTheBar)
{
    BarFixture f;
    ActionTarget target;
    const auto menu = makeMenu({{"打开"}, {"复制"}, {"属性", false, false, true}});
    QAction *copy = menu->actions().at(1);
    copy->setData(QStringLiteral("file-42"));
    copy->setIcon(squareImage());
    platform::ui::setItemTargetAction(copy, &target, "copyFile");
    f.bar->showAtPoint({50, 100}, f.node, menu.get(), f.view);

    AFFloatingMenuButton *more = moreButtonOf(f.bar.get());
    ASSERT_NE(more, nullptr);
    // The "more" button stands for no single item, so its menuItem is null and code that walks the
    // buttons has to expect that.
    EXPECT_EQ(more->menuItem(), nullptr);
    EXPECT_EQ(more->accessibleName(), QStringLiteral("更多"));
    QTest::mouseClick(more, Qt::LeftButton);
    // The click returns while the popup is open, so it can be looked up and used right after.
    QMenu *popup = shownMoreMenu();
    ASSERT_NE(popup, nullptr);
    uitest::saveScreenshot(popup, QStringLiteral("floating_menu_more"));
    // Copies carry over title, image, enabled state, data and target. They belong to the popup, so
    // they are used here before it is closed.
    const QList<QAction *> entries = popup->actions();
    EXPECT_EQ(titlesOf(entries), QStringList({"复制", "属性"}));
    EXPECT_NE(entries[0], copy); // copies, not the menu's own items
    EXPECT_FALSE(entries[0]->icon().isNull());
    EXPECT_TRUE(entries[0]->isEnabled());
    EXPECT_FALSE(entries[1]->isEnabled());
    // It opens at the origin of the button's frame (taken in the bar's coordinates), i.e. at the
    // bar's lower edge.
    const QPoint expected = f.bar->mapToGlobal(QPoint(more->x(), f.bar->height()));
    EXPECT_EQ(popup->pos(), expected);

    entries[0]->trigger();
    EXPECT_EQ(target.performed, QStringList({"复制"}));
    EXPECT_EQ(target.representedObjects, QList<QVariant>({QStringLiteral("file-42")}));
    // The slot receives the copied entry as its argument, so a target should read the item's data
    // instead of comparing pointers with the original.
    EXPECT_EQ(target.senders, QList<QAction *>({entries[0]}));
    EXPECT_TRUE(f.bar->isVisible());
    EXPECT_EQ(f.delegate.events, QStringList({"willShow"}));
    popup->close();
}

// A disabled item keeps its place as a button but has a fainter tint and takes no highlight from
// the pointer.
TEST(FloatingMenuViewTest, DisabledItemsAreTintedAndNeverHighlighted)
{
    BarFixture f;
    const auto menu = makeMenu({{"打开"}, {"删除", false, false, true}});
    f.bar->showAtPoint({50, 100}, f.node, menu.get(), f.view);
    const QList<AFFloatingMenuButton *> buttons = buttonsOf(f.bar.get());
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons[0]->isEnabled());
    EXPECT_FALSE(buttons[1]->isEnabled());
    EXPECT_LT(buttons[1]->contentTintColor().alpha(), buttons[0]->contentTintColor().alpha());

    // A button without a layer, or with an invalid or fully transparent background, counts as not
    // highlighted.
    const auto highlighted = [](QWidget *button) {
        const Layer *layer = Layer::existing(button);
        return layer && layer->backgroundColor().isValid() && layer->backgroundColor().alpha() > 0;
    };
    const auto centreInBar = [&](QWidget *button) { return QPointF(button->mapTo(f.bar.get(), button->rect().center())); };
    // The pointer over the right part of the first button highlights it, wherever the row sits.
    uitest::sendMove(f.bar.get(), centreInBar(buttons[0]) + QPointF(15, 0));
    // The pointer is 15 right of the centre, still inside the button, whose half width is 18. A
    // position read without the row's offset could miss it there.
    EXPECT_TRUE(highlighted(buttons[0]));
    EXPECT_FALSE(highlighted(buttons[1]));
    uitest::sendMove(f.bar.get(), centreInBar(buttons[1]));
    // Moving on to the disabled button also clears the highlight of the first, although no other
    // button takes it over.
    EXPECT_FALSE(highlighted(buttons[0]));
    EXPECT_FALSE(highlighted(buttons[1]));

    // What the disabled title looks like against the enabled one: fainter.
    ASSERT_TRUE(tests::spinUntil([&] { return Layer::of(f.bar.get())->opacity() == 1.0; }));
    uitest::sendMove(f.bar.get(), centreInBar(buttons[0]));
    uitest::saveScreenshot(&f.window, QStringLiteral("floating_menu_hover"));
    const QImage image = uitest::snapshot(&f.window);
    // Finds the lowest grey value in the button's area, which belongs to the strokes of the title.
    // The area is mapped to the window because the picture is of the whole window.
    auto darkest = [&](QWidget *button) {
        const QRect r(button->mapTo(&f.window, QPoint()), button->size());
        int best = 255;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                best = std::min(best, qGray(image.pixel(x, y)));
        return best;
    };
    // The disabled title has to be more than 40 grey levels lighter at its darkest: with 60 for
    // the enabled one, 100 would still fail. The margin keeps small rendering differences from
    // deciding the result.
    EXPECT_LT(darkest(buttons[0]) + 40, darkest(buttons[1]));
}

// Checks the finished bar by its pixels. The picture is taken after the fade-in, as a
// half-transparent bar would change the colours compared below.
TEST(FloatingMenuViewTest, Screenshot)
{
    BarFixture f;
    f.window.setStyleSheet(QStringLiteral("background: #fafafa"));
    const auto menu = makeMenu({{"打开"}, {"下载", false, false, false, true}, {"星标"}, {"移动到"}, {"删除", false, false, true}, {"复制"}});
    f.bar->showAtPoint({40, 200}, f.node, menu.get(), f.view);
    ASSERT_TRUE(tests::spinUntil([&] { return Layer::of(f.bar.get())->opacity() == 1.0; }));
    const QImage image = uitest::snapshot(&f.window);
    uitest::saveScreenshot(&f.window, QStringLiteral("floating_menu"));
    // The bar's middle between two buttons is the translucent light fill over the window.
    const QRect g = f.bar->geometry();
    // 8 of padding and a button of 36 lead to the gap of 1 before the second button, at half the
    // height of 40, so no title or image covers the pixel.
    const QColor fill = image.pixelColor(g.x() + 8 + 36, g.y() + 20);
    EXPECT_GT(fill.lightness(), 230);
    // Its rounded corner lets the window show through.
    EXPECT_TRUE(uitest::near(image.pixelColor(g.x(), g.y()), QColor(0xfa, 0xfa, 0xfa), 12));
}

#include "test_floating_menu.moc"
