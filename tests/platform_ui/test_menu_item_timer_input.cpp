/*
 * Checks a set of independent helpers: menu items that call a named method on a target, menus
 * popped up at a screen point, one-shot timers, a path layer, translucent materials, a filter that
 * follows a focus proxy, and the pointer's place in a view. Several of them turn bottom-left
 * coordinates into Qt's top-left ones, so their tests use points that differ between the two.
 * Where a result arrives through the event loop, the test spins the loop until it is there.
 */
#include "platform/ui/focus_proxy_input.h"
#include "platform/ui/frame.h"
#include "platform/ui/menu_item.h"
#include "platform/ui/shape_layer.h"
#include "platform/ui/timer.h"
#include "platform/ui/visual_effect.h"
#include "platform/ui/window_drag.h"

#include "tests/support/main_loop.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// An item names its action as a string, so the methods are slots, which the meta-object can find
// by name. One takes the item and one does not, to cover both forms. With Q_OBJECT in a source
// file, the .moc include at the end is needed to link.
class Target : public QObject {
    Q_OBJECT
public:
    // Each item received, in call order, which tells the original from its copy.
    QList<QAction *> withItem;
    int withoutItem = 0;
public slots:
    void open(QAction *item) { withItem << item; }
    void refresh() { ++withoutItem; }
};

} // namespace

TEST(MenuItemTest, TargetAndActionRunOnTriggerAndSurviveACopy)
{
    Target target;
    QMenu menu;
    QAction *open = menu.addAction(QIcon(QPixmap(8, 8)), QStringLiteral("打开"));
    open->setData(QStringLiteral("node-7"));
    open->setEnabled(false);
    open->setToolTip(QStringLiteral("打开文件"));
    setItemTargetAction(open, &target, "open");
    EXPECT_EQ(itemTarget(open), &target);
    EXPECT_EQ(itemAction(open), QByteArray("open"));

    // An explicitly disabled action ignores trigger(), so the item is enabled for the call and
    // disabled again afterwards, to give the copy a state other than the default to carry over.
    open->setEnabled(true);
    open->trigger();
    EXPECT_EQ(target.withItem, QList<QAction *>({open}));
    open->setEnabled(false);

    // The caller owns the copy, here through the unique_ptr.
    std::unique_ptr<QAction> copy(copyMenuItem(open));
    EXPECT_EQ(copy->text(), QStringLiteral("打开"));
    EXPECT_FALSE(copy->icon().isNull());
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_EQ(copy->data(), QVariant(QStringLiteral("node-7")));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("打开文件"));
    EXPECT_EQ(itemTarget(copy.get()), &target);
    EXPECT_EQ(itemAction(copy.get()), QByteArray("open"));
    copy->setEnabled(true);
    copy->trigger();
    // The copy passes itself to the method, not the item it was made from.
    EXPECT_EQ(target.withItem, QList<QAction *>({open, copy.get()}));

    // A method without the item, an unknown method, a target that went away.
    QAction refresh(QStringLiteral("刷新"));
    setItemTargetAction(&refresh, &target, "refresh");
    refresh.trigger();
    EXPECT_EQ(target.withoutItem, 1);
    setItemAction(&refresh, "noSuchMethod");
    // The result tells whether a method was called; a name the target does not have gives false.
    EXPECT_FALSE(performItemAction(&refresh));
    {
        // The item does not keep its target alive. Once this block ends, itemTarget gives null and
        // performing the action gives false.
        Target shortLived;
        setItemTargetAction(&refresh, &shortLived, "refresh");
        EXPECT_TRUE(performItemAction(&refresh));
    }
    EXPECT_EQ(itemTarget(&refresh), nullptr);
    EXPECT_FALSE(performItemAction(&refresh));
    refresh.trigger(); // nothing to call, nothing to crash

    // Separators and hidden items copy as what they are; a plain item has no target.
    QAction separator;
    separator.setSeparator(true);
    std::unique_ptr<QAction> separatorCopy(copyMenuItem(&separator));
    EXPECT_TRUE(separatorCopy->isSeparator());
    EXPECT_EQ(itemTarget(separatorCopy.get()), nullptr);
    QAction hidden(QStringLiteral("隐藏"));
    hidden.setVisible(false);
    std::unique_ptr<QAction> hiddenCopy(copyMenuItem(&hidden));
    EXPECT_FALSE(hiddenCopy->isVisible());
}

TEST(MenuItemTest, PopUpPlacesTheTopLeftAtABottomLeftScreenPoint)
{
    QMenu menu;
    menu.addAction(QStringLiteral("复制"));
    const double height = screenHeight();
    ASSERT_GT(height, 200);
    // height - 150 up from the bottom is 150 down from the top, hence y 150 in Qt's coordinates.
    // The check above keeps the point well inside the screen.
    popUpMenu(&menu, QPointF(120, height - 150));
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), QPoint(120, 150));
    menu.hide();
}

TEST(TimerTest, MainRunLoopTimersFireOnceUnlessInvalidated)
{
    int fired = 0;
    int cancelled = 0;
    auto timer = TimerSource::mainRunLoop().scheduleOnce(0.01, [&] { ++fired; });
    // Same delay as the first timer, but invalidated before the event loop has turned, so it must
    // not run at all.
    auto stopped = TimerSource::mainRunLoop().scheduleOnce(0.01, [&] { ++cancelled; });
    EXPECT_TRUE(timer->isValid());
    stopped->invalidate();
    // A second call has to be harmless.
    stopped->invalidate();
    EXPECT_FALSE(stopped->isValid());
    ASSERT_TRUE(tests::spinUntil([&] { return fired == 1; }));
    // Having fired also ends a timer's validity, without a call to invalidate().
    EXPECT_FALSE(timer->isValid());
    // A dropped handle does not stop a timer.
    TimerSource::mainRunLoop().scheduleOnce(0, [&] { ++fired; });
    ASSERT_TRUE(tests::spinUntil([&] { return fired == 2; }));
    // Five times the longest delay: a timer that repeated, or the stopped one, would show up in
    // the counts by now.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(cancelled, 0);
}

TEST(ShapeLayerTest, PathIsDrawnWithYUpAndLetsPressesThrough)
{
    QWidget view;
    view.resize(40, 40);
    view.setStyleSheet(QStringLiteral("background: white"));
    auto *layer = new ShapeLayer(&view);
    setFrame(layer, Rect(0, 0, 40, 40));
    QPainterPath lowerHalf;
    lowerHalf.addRect(0, 0, 40, 20); // y 0 ... 20 from the bottom edge
    layer->setPath(lowerHalf);
    layer->setFillColor(QColor(0, 0, 255));
    layer->setStrokeColor(QColor());
    view.show();
    const QImage image = view.grab().toImage();
    // The path's 0 ... 20 from the bottom are Qt's rows 20 to 39. Row 30 lies inside and row 10
    // outside, each well away from the edge at row 20.
    EXPECT_EQ(image.pixelColor(20, 30), QColor(0, 0, 255)); // Qt's lower half
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::white));
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(VisualEffectViewTest, MaterialsAreTranslucentFills)
{
    QWidget window;
    window.resize(40, 20);
    window.setStyleSheet(QStringLiteral("background: black"));
    auto *effect = new VisualEffectView(&window);
    effect->setGeometry(0, 0, 40, 20);
    effect->setMaterial(VisualEffectMaterial::Popover);
    effect->setState(VisualEffectState::Active);
    window.show();
    // The shown value is about red × alpha / 255 over black. A fill with red 246 and alpha 230,
    // for example, would show as 222: above 200, yet below its own 246.
    const QColor fill = VisualEffectView::fillColorForMaterial(VisualEffectMaterial::Popover);
    EXPECT_LT(fill.alpha(), 255);
    EXPECT_GT(fill.alpha(), 200);
    const QColor shown = window.grab().toImage().pixelColor(10, 10);
    // The fill over black: lighter than black, darker than the opaque tint.
    EXPECT_GT(shown.red(), 200);
    EXPECT_LT(shown.red(), fill.red());
    EXPECT_EQ(effect->state(), VisualEffectState::Active);
}

TEST(FocusProxyInputTest, FollowsTheProxyAndMayConsumeItsEvents)
{
    class Recorder : public QWidget {
    public:
        int presses = 0;
        void mousePressEvent(QMouseEvent *) override { ++presses; }
    };
    QWidget view;
    view.resize(100, 100);
    QList<QPointF> seen;
    bool consume = false;
    // The handler's result decides whether the event goes on: true keeps it from the receiver.
    // Other kinds of event return false early, so `seen` holds presses only.
    auto *input = new FocusProxyInput(&view, [&](QWidget *, QEvent *event) {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        seen << static_cast<QMouseEvent *>(event)->position();
        return consume;
    });
    // Until there is a proxy, the view itself is the receiver.
    EXPECT_EQ(input->receiver(), &view);

    // The view makes its proxy later, as a web view does when its page renders.
    auto *proxy = new Recorder;
    proxy->setParent(&view);
    view.setFocusProxy(proxy);
    // The receiver need not change at once, so the test waits for it; a press sent too early could
    // miss the filter.
    ASSERT_TRUE(tests::spinUntil([&] { return input->receiver() == proxy; }));
    QTest::mousePress(proxy, Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_EQ(proxy->presses, 1);
    consume = true;
    QTest::mousePress(proxy, Qt::LeftButton, {}, QPoint(7, 8));
    // Still 1: the handler saw the second press and consumed it before the proxy could count it.
    EXPECT_EQ(proxy->presses, 1);
    EXPECT_EQ(seen, QList<QPointF>({QPointF(5, 6), QPointF(7, 8)}));

    // A replaced proxy is followed too.
    auto *next = new Recorder;
    next->setParent(&view);
    view.setFocusProxy(next);
    // Deleted once the new proxy is set, so the input has to let go of a receiver that no longer
    // exists.
    delete proxy;
    ASSERT_TRUE(tests::spinUntil([&] { return input->receiver() == next; }));
    QTest::mousePress(next, Qt::LeftButton, {}, QPoint(1, 2));
    // `consume` is still true, so this third press reaches the handler and not the widget.
    EXPECT_EQ(next->presses, 0);
    EXPECT_EQ(seen.size(), 3);
}

TEST(WindowDragTest, PointerLocationIsInBottomLeftCoordinates)
{
    QWidget view;
    view.resize(100, 80);
    view.move(50, 60);
    view.show();
    // The mapping to global coordinates needs the window at its place on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCursor::setPos(view.mapToGlobal(QPoint(10, 20)));
    if (QCursor::pos() != view.mapToGlobal(QPoint(10, 20)))
        GTEST_SKIP() << "this platform does not move the pointer";
    // 20 down from the top of a view 80 high is 80 - 20 = 60 up from the bottom.
    EXPECT_EQ(pointerLocationInView(&view), QPointF(10, 60));
}

#include "test_menu_item_timer_input.moc"
