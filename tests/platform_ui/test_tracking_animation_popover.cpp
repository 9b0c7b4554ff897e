/*
 * Exercises tracking areas, layer and frame animations, and popovers on live Qt widgets. Most
 * tracking tests hand enter, leave and move events straight to a widget, so they need no real
 * pointer; the one with overlapping siblings moves the desktop's cursor and is skipped where that
 * has no effect. Handlers write to local flags, counters and string logs, and the tests turn the
 * event loop until those change. Animation completions are waited for this way even at zero
 * duration, because they need not have run when the starting call returns.
 */
#include "platform/ui/animation.h"
#include "platform/ui/layer.h"
#include "platform/ui/popover.h"
#include "platform/ui/tracking.h"

#include "tests/support/main_loop.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// The event is delivered synchronously, so the handlers it triggers have run by the time this
// returns and the log can be checked on the next line.
void sendEnter(QWidget *view, QPointF local)
{
    QEnterEvent event(local, view->mapToGlobal(local), view->mapToGlobal(local));
    QCoreApplication::sendEvent(view, &event);
}

void sendLeave(QWidget *view)
{
    // A leave event carries no position, so the receiver has to work out what was left from the
    // state it kept since the entry.
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(view, &event);
}

void sendMove(QWidget *view, QPointF local)
{
    // No button is held, and QApplication does not hand such a move to a widget whose mouse
    // tracking is off. A test using this therefore also depends on tracking being on for the view.
    QMouseEvent event(QEvent::MouseMove, local, view->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
}

} // namespace

TEST(TrackingAreaTest, ReportsEntryAndExitWithUserInfoAndChangesTheCursor)
{
    QWidget window;
    window.resize(200, 100);
    auto *label = new QWidget(&window);
    label->setGeometry(10, 10, 50, 18);
    window.show();
    auto *area = new TrackingArea(label, bounds(label),
                                  TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveAlways | TrackingArea::CursorUpdate,
                                  {{QStringLiteral("type"), QStringLiteral("phoneCode")}});
    QStringList seen;
    area->setEnteredHandler([&](TrackingArea &a) { seen << "in:" + a.userInfo().value("type").toString(); });
    area->setExitedHandler([&](TrackingArea &a) { seen << "out:" + a.userInfo().value("type").toString(); });

    sendEnter(label, QPointF(5, 5));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    sendEnter(label, QPointF(6, 5)); // no second report while inside
    sendLeave(label);
    // Comparing shapes would not be enough here, as an explicitly set arrow looks the same as an
    // inherited one. The cleared attribute shows that the label has no cursor of its own any more.
    EXPECT_FALSE(label->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(seen, QStringList({"in:phoneCode", "out:phoneCode"}));
}

TEST(TrackingAreaTest, KeyWindowAreasStayQuietWhileTheWindowIsInactive)
{
    QWidget window; // never activated
    auto *button = new QWidget(&window);
    button->resize(100, 40);
    auto *area = new TrackingArea(button, {}, TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow |
                                                  TrackingArea::InVisibleRect);
    int entered = 0;
    area->setEnteredHandler([&](TrackingArea &) { ++entered; });
    // Guards the premise: in an active window an entry could rightly be reported, and the checks
    // below would prove nothing.
    ASSERT_FALSE(window.isActiveWindow());
    sendEnter(button, QPointF(5, 5));
    EXPECT_EQ(entered, 0);
    // The entry must also leave no trace in the area's state, besides calling no handler.
    EXPECT_FALSE(area->isInside());
}

TEST(TrackingAreaTest, APartialRectangleIsTrackedByPointerMoves)
{
    QWidget view;
    view.resize(100, 100);
    // The lower-left quarter, in bottom-left coordinates: Qt rows 50..99, columns 0..49.
    auto *area = new TrackingArea(&view, Rect(0, 0, 50, 50), TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveAlways);
    QStringList seen;
    area->setEnteredHandler([&](TrackingArea &) { seen << "in"; });
    area->setExitedHandler([&](TrackingArea &) { seen << "out"; });
    // The view is 100 high, so Qt row 10 is 90 up from the bottom, beyond the area's 50. Entering
    // the view is thus not the same as entering the area.
    sendEnter(&view, QPointF(10, 10)); // top left: outside
    EXPECT_TRUE(seen.isEmpty());
    // Row 80 is 20 up from the bottom, inside the area. The pointer stays within the view from
    // here on, so no enter or leave event marks the crossing and the moves alone must reveal it.
    sendMove(&view, QPointF(10, 80));  // bottom left: inside
    sendMove(&view, QPointF(80, 80));  // bottom right: outside
    EXPECT_EQ(seen, QStringList({"in", "out"}));
}

TEST(TrackingAreaTest, AViewLaidOverTheAreaDoesNotTakeThePointerOutOfIt)
{
    // A list and a bar floating over its right half, siblings in one window, as the desktop moves
    // the pointer between them.
    QWidget window;
    window.resize(300, 200);
    window.move(40, 40);
    auto *list = new QWidget(&window);
    list->setGeometry(0, 0, 200, 200);
    auto *bar = new QWidget(&window);
    // The bar lies wholly within the list's 200 by 200 but is its sibling, not its child. Qt
    // therefore sends the list a leave when the pointer goes onto the bar, although the pointer is
    // still within the list's rectangle.
    bar->setGeometry(100, 80, 80, 30);
    auto *button = new QWidget(bar);
    button->setGeometry(10, 5, 30, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *area = new TrackingArea(list, {}, TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveAlways | TrackingArea::InVisibleRect);
    QStringList seen;
    area->setEnteredHandler([&](TrackingArea &) { seen << "in"; });
    area->setExitedHandler([&](TrackingArea &) { seen << "out"; });
    // Moves the real cursor and returns true once Qt's own view of the pointer has caught up. It
    // returns false if the cursor did not land on the point or the widgets did not settle in time.
    const auto moveTo = [&](QWidget *view, QPoint local) {
        const QPoint global = view->mapToGlobal(local);
        QCursor::setPos(global);
        // Settled once the views under the pointer are `view` and those holding it.
        return QCursor::pos() == global && tests::spinUntil([&] {
                   // For the button, this wants the bar and the button under the mouse and the
                   // list not; for the window, none of the three.
                   for (QWidget *w : {list, bar, button})
                       if (w->underMouse() != (w == view || w->isAncestorOf(view)))
                           return false;
                   return QApplication::widgetAt(global) == view;
               });
    };
    // This first move also produces the opening "in" that each expected log below starts with.
    if (!moveTo(list, QPoint(20, 20)))
        GTEST_SKIP() << "this platform does not move the pointer";
    const struct {
        const char *what;
        QWidget *view;
        QPoint at;
        // The whole log so far, not just what the step adds, so an unwanted out and in pair while
        // crossing the bar would show up.
        QStringList seen;
    } steps[] = {
        {"onto the bar", bar, QPoint(60, 15), {"in"}},
        {"onto a button of the bar", button, QPoint(5, 5), {"in"}},
        {"back onto the list", list, QPoint(30, 30), {"in"}},
        {"onto the bar again", button, QPoint(5, 5), {"in"}},
        {"from the bar out of the list", &window, QPoint(250, 100), {"in", "out"}},
        {"onto the list", list, QPoint(30, 30), {"in", "out", "in"}},
        {"straight out of it", &window, QPoint(250, 20), {"in", "out", "in", "out"}},
    };
    // The steps depend on each other: each starts where the last one left the pointer. In the
    // fifth the pointer goes from the bar to x = 250, past the list's right edge at 200. The list
    // had its leave event earlier, so the exit has to be noticed without a new one.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(moveTo(step.view, step.at));
        EXPECT_EQ(seen, step.seen);
    }
}

TEST(AnimationTest, GroupAnimatesLayerPropertiesAndFramesToTheirTargets)
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    auto *card = new LayerView(Rect(20, 20, 100, 50), &parent);
    card->layer()->setOpacity(0);
    card->layer()->setScale(0.95);
    bool done = false;
    AnimationContext::runAnimationGroup(
        [&](AnimationContext &context) {
            context.setDuration(0.05);
            context.setTimingFunction(TimingFunction::EaseOut);
            context.animate(card->layer(), "opacity", 1.0);
            context.animate(card->layer(), "scale", 1.0);
            context.animate(card->layer(), "shadowColor", QColor(Qt::black));
            context.animateFrameOrigin(card, 140, 20);
        },
        [&] { done = true; });
    // Completion is not called from within runAnimationGroup, even though the animations are
    // already started; it waits for the event loop.
    EXPECT_FALSE(done);
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    // The end values must be exactly the targets, not the last interpolated step before them.
    EXPECT_DOUBLE_EQ(card->layer()->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(card->layer()->scale(), 1.0);
    // Frames are given from the bottom left: in a parent 200 high, y = 20 with a height of 50
    // becomes Qt's top 200 - 20 - 50 = 130. The card started at that height too, so just x
    // changes, from 20 to 140.
    EXPECT_EQ(card->geometry(), QRect(140, 130, 100, 50));
}

TEST(AnimationTest, ZeroDurationAppliesAtOnceAndStillCompletes)
{
    QWidget view;
    Layer *layer = Layer::of(&view);
    bool done = false;
    animateProperty(layer, "shadowRadius", 12.0, 0, TimingFunction::Linear, [&] { done = true; });
    // Checked before the event loop turns, so the value must have been set inside the call itself.
    EXPECT_DOUBLE_EQ(layer->shadowRadius(), 12.0);
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
}

TEST(AnimationTest, ATargetDestroyedMidwayStillCompletes)
{
    auto *view = new QWidget;
    Layer *layer = Layer::of(view);
    bool done = false;
    animateProperty(layer, "opacity", 0.0, 0.5, TimingFunction::EaseIn, [&] { done = true; });
    // The event loop has not run since the start, so the half-second animation is still pending
    // when its target goes. Its completion must come all the same, or a caller waiting for it
    // would hang.
    delete view;
    ASSERT_TRUE(tests::spinUntil([&] { return done; }, std::chrono::seconds(20)));
}

TEST(AnimationTest, ALaterChangeOfAPropertyReplacesTheAnimationInFlight)
{
    QWidget view;
    Layer *layer = Layer::of(&view);
    layer->setBackgroundColor(Qt::transparent);
    bool slowDone = false;
    bool fastDone = false;
    // A slow hover wash, then at once a quick return to clear, as a pointer passing by does.
    AnimationContext::runAnimationGroup(
        [&](AnimationContext &context) {
            context.setDuration(0.3);
            context.animate(layer, "backgroundColor", QColor(0, 0, 0, 20));
            context.animate(layer, "shadowOpacity", 0.1);
        },
        [&] { slowDone = true; });
    // Same layer and same property as in the slow group, which is what makes this a replacement.
    // The shadow's animation has another property name and runs on.
    animateProperty(layer, "backgroundColor", QColor(Qt::transparent), 0.02, TimingFunction::Default,
                    [&] { fastDone = true; });
    // The slow group lost its only animation of the colour but keeps the shadow's.
    ASSERT_TRUE(tests::spinUntil([&] { return fastDone && slowDone; }));
    // Waiting for both completions gives this check its force: the fast change ends after 0.02 s,
    // and a slow one still alive would go on to write its alpha of 20 until 0.3 s.
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::transparent));
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.1);

    // A group whose animations were all replaced ends at once and still completes.
    bool replacedDone = false;
    animateProperty(layer, "opacity", 0.2, 5.0, TimingFunction::Default, [&] { replacedDone = true; });
    animateProperty(layer, "opacity", 0.8, 0);
    ASSERT_TRUE(tests::spinUntil([&] { return replacedDone; }));
    // Gives a leftover of the five-second animation time to overwrite the 0.8, had it survived.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.8);
}

TEST(PopoverTest, ShowsNextToTheAnchorAndClosesOnAClickOutside)
{
    QWidget window;
    window.resize(400, 300);
    window.move(100, 100);
    auto *anchor = new QWidget(&window);
    anchor->setGeometry(100, 50, 60, 20);
    window.show();
    ASSERT_TRUE(tests::spinUntil([&] { return window.isVisible(); }));

    Popover popover;
    auto *content = new QWidget;
    content->resize(120, 80);
    popover.setContentView(content);
    int closed = 0;
    popover.setDidCloseHandler([&] { ++closed; });
    popover.show({}, anchor, RectEdge::MinY); // below the anchor
    ASSERT_TRUE(tests::spinUntil([&] { return popover.isShown(); }));
    const QRect anchorOnScreen(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QRect shown = popover.window()->geometry();
    EXPECT_EQ(shown.size(), QSize(120, 80));
    // QRect::bottom() is the last row inside, so + 1 gives the first row below and 4 is the gap.
    // With an anchor 20 high whose top is at 150, bottom() is 169 and the popover starts at 174.
    EXPECT_EQ(shown.top(), anchorOnScreen.bottom() + 1 + 4);
    EXPECT_EQ(shown.center().x(), anchorOnScreen.center().x());

    // The popover is still open, so this call moves it to the other side without a close in
    // between; the count of one at the end depends on that.
    popover.show({}, anchor, RectEdge::MaxY); // above
    EXPECT_EQ(popover.window()->geometry().bottom() + 1 + 4, anchorOnScreen.top());

    // The point is relative to the popover's window, so the negative coordinates lie outside it.
    // Qt delivers a press outside an open popup to the popup itself in just this form.
    QTest::mouseClick(popover.window(), Qt::LeftButton, {}, QPoint(-20, -20));
    ASSERT_TRUE(tests::spinUntil([&] { return !popover.isShown(); }));
    EXPECT_EQ(closed, 1);
}

// With no room on the preferred side the popover opens on the other one, and it never leaves the
// screen (a filter menu above a button at the top of a maximised window, say).
TEST(PopoverTest, APopoverWithoutRoomOnItsSideTakesTheOtherAndStaysOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Without a frame, the client area can sit exactly in the screen's corner, with no title bar
    // pushing the anchor down.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(area.left(), area.top(), 400, 300);
    auto *anchor = new QWidget(&window);
    anchor->setGeometry(0, 10, 60, 20); // at the screen's top left corner
    window.show();
    ASSERT_TRUE(tests::spinUntil([&] { return window.isVisible(); }));
    // The expected positions below hold only if the window manager left the window in the corner.
    ASSERT_EQ(window.geometry().topLeft(), area.topLeft());

    Popover popover;
    auto *content = new QWidget;
    content->resize(270, 160);
    popover.setContentView(content);
    // The content needs 160 rows and the gap 4 more, while the anchor has just 10 rows above it.
    popover.show({}, anchor, RectEdge::MaxY); // above: no room there
    ASSERT_TRUE(tests::spinUntil([&] { return popover.isShown(); }));
    const QRect anchorOnScreen(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QRect shown = popover.window()->geometry();
    EXPECT_EQ(shown.top(), anchorOnScreen.bottom() + 1 + 4) << "below the anchor instead";
    // Centred on the 60-wide anchor, the 270-wide popover would start at 30 - 135 = -105 from the
    // area's left edge.
    EXPECT_EQ(shown.left(), area.left()) << "moved right to stay on the screen, not centred on the anchor";
    EXPECT_TRUE(area.contains(shown));
    popover.close();
    tests::spinFor(std::chrono::milliseconds(50));
}

TEST(PopoverTest, AnAnimatedPopoverFadesInWhenItAppearsOnly)
{
    QWidget anchor;
    anchor.resize(60, 20);
    anchor.show();
    for (const bool animates : {false, true}) {
        SCOPED_TRACE(animates ? "animated" : "not animated");
        Popover popover;
        auto *content = new QWidget;
        content->resize(120, 80);
        popover.setContentView(content);
        popover.setAnimates(animates);
        popover.show({}, &anchor, RectEdge::MaxX);
        ASSERT_TRUE(popover.isShown());
        // Read before the event loop turns, while a fade can have made no progress yet.
        if (animates) {
            EXPECT_LT(popover.window()->windowOpacity(), 1.0) << "starts transparent";
        }
        ASSERT_TRUE(tests::spinUntil([&] { return popover.window()->windowOpacity() == 1.0; }));
        ASSERT_TRUE(popover.isShown());
        // Showing again while shown only moves it.
        popover.show({}, &anchor, RectEdge::MinX);
        // Again read with no turn of the loop after show(), so a fade started afresh would be
        // caught below full opacity.
        EXPECT_EQ(popover.window()->windowOpacity(), 1.0);
        popover.close();
        // Let the closed popup's queued clean-up run before the next one opens.
        tests::spinFor(std::chrono::milliseconds(50));
    }
}
