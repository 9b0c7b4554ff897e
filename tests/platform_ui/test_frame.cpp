/*
 * Checks the mapping between frames, which use fractional coordinates and by default a bottom-left
 * origin, and Qt's whole-pixel geometry with its top-left origin. setFrame() keeps the exact frame
 * and gives the widget the rounded geometry; when a parent changes size, the autoresizing mask
 * decides which margins and dimensions absorb the change, and the new frame is converted again.
 * The pure functions are tested by themselves and then through live widgets. The last test covers
 * fitting and centring windows on the screen.
 */
#include "platform/ui/frame.h"

#include "tests/support/main_loop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Compares each component by itself, so a failure names the one that is off. The default tolerance
// only covers floating-point error, not a pixel.
void expectRectNear(const Rect &actual, const Rect &expected, double tolerance = 0.01)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

} // namespace

TEST(FrameTest, FlipsBottomLeftFramesIntoQtGeometry)
{
    struct Case {
        double parentHeight;
        Rect frame;
        QRect geometry;
    };
    // The Qt top is parent height - y - height: 640 - 100 - 340 = 200 in the second row. In the
    // rounding row the vertical edges 90.2 and 100.4 become 90 and 100, height 10, while the
    // horizontal edges 0.4 and 10.6 become 0 and 11, width 11, although both sizes are 10.2.
    const Case cases[] = {
        {640, Rect(300, 0, 550, 640), QRect(300, 0, 550, 640)},
        {640, Rect(125, 100, 300, 340), QRect(125, 200, 300, 340)},
        {480, Rect(0, 560, 850, 80), QRect(0, -160, 850, 80)},   // above the parent's top
        {44, Rect(12, 15, 50, 18), QRect(12, 11, 50, 18)},
        {101, Rect(0.4, 0.6, 10.2, 10.2), QRect(0, 90, 11, 10)}, // edges rounded, not origin+size
        {0, Rect(5, 5, 10, 10), QRect(5, -15, 10, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "parent height " << c.parentHeight << " frame " << c.frame.x << ","
                                        << c.frame.y << "," << c.frame.width << "," << c.frame.height);
        EXPECT_EQ(toQtGeometry(c.frame, c.parentHeight), c.geometry);

        QWidget parent;
        // The parent needs its height before setFrame(), because the flip is computed from it.
        parent.resize(900, int(c.parentHeight));
        auto *child = new QWidget(&parent);
        setFrame(child, c.frame);
        EXPECT_EQ(child->geometry(), c.geometry);
        expectRectNear(frame(child), c.frame); // the exact frame is remembered
    }
}

TEST(FrameTest, FrameFollowsGeometryChangedOutsideTheHelper)
{
    QWidget parent;
    parent.resize(200, 100);
    auto *child = new QWidget(&parent);
    setFrame(child, Rect(10, 10, 20, 20));
    child->setGeometry(0, 0, 50, 40); // moved by plain Qt code
    // The remembered frame no longer matches the widget, so frame() has to derive a new one from
    // the geometry: 100 - 0 - 40 = 60.
    expectRectNear(frame(child), Rect(0, 60, 50, 40));
    expectRectNear(bounds(child), Rect(0, 0, 50, 40));
}

TEST(FrameTest, FlippedParentPlacesChildrenFromTheTop)
{
    QWidget parent;
    parent.resize(200, 100);
    // Set before the child's frame, so y is taken from the top and no flip is applied.
    setFlipped(&parent, true);
    auto *child = new QWidget(&parent);
    setFrame(child, Rect(10, 20, 30, 40));
    EXPECT_EQ(child->geometry(), QRect(10, 20, 30, 40));
    expectRectNear(frame(child), Rect(10, 20, 30, 40));
}

TEST(FrameTest, AddSubviewPlacesAFrameSetBeforeTheParentExisted)
{
    QWidget parent;
    parent.resize(300, 200);
    auto *child = new QWidget;
    // There is no parent height to flip against yet. The frame has to be kept until addSubview()
    // can place it: 200 - 30 - 50 = 120.
    setFrame(child, Rect(20, 30, 100, 50));
    addSubview(&parent, child);
    EXPECT_EQ(child->parentWidget(), &parent);
    EXPECT_EQ(child->geometry(), QRect(20, 120, 100, 50));
    // isHidden() rather than isVisible(), because the parent is never shown and the child would
    // not count as visible. Giving a widget a new parent hides it in Qt, so addSubview() has to
    // undo that.
    EXPECT_FALSE(child->isHidden());

    auto *hidden = new QWidget;
    hidden->hide();
    setFrame(hidden, Rect(0, 0, 10, 10));
    addSubview(&parent, hidden);
    EXPECT_TRUE(hidden->isHidden()); // an explicitly hidden view stays hidden
}

TEST(FrameTest, WindowsAndScreenConversionUseTheScreensBottomLeft)
{
    const double screen = screenHeight();
    ASSERT_GT(screen, 0);
    QWidget window;
    setFrame(&window, Rect(100, 100, 400, 300));
    EXPECT_EQ(window.size(), QSize(400, 300));
    // A top-level widget is flipped against the screen's height instead of a parent's.
    EXPECT_EQ(window.pos().y(), int(screen) - 100 - 300);
    window.show();
    ASSERT_TRUE(tests::spinUntil([&] { return window.isVisible(); }));

    auto *label = new QWidget(&window);
    setFrame(label, Rect(12, 15, 50, 18));
    const Rect onScreen = convertRectToScreen(label, bounds(label));
    const QPoint topLeft = label->mapToGlobal(QPoint(0, 0));
    EXPECT_NEAR(onScreen.x, topLeft.x(), 0.01);
    // The upper edge measured from the bottom of the screen has to equal the screen's height less
    // Qt's global y of the same edge.
    EXPECT_NEAR(onScreen.maxY(), screen - topLeft.y(), 0.01);
    // Converting back must return the rectangle that went in.
    expectRectNear(convertRectFromScreen(label, onScreen), bounds(label));
}

TEST(AutoresizingTest, EachMaskShareOfAParentSizeChange)
{
    // Parent 400 x 300 becomes 600 x 250; the child starts at 50, 40, 100 x 60 (margins: left 50,
    // right 250, bottom 40, top 200). Changes are shared in proportion to the flexible parts.
    using A = Autoresizing;
    struct Case {
        const char *name;
        AutoresizingMask mask;
        Rect expected;
    };
    // In "min-x width" the extra 200 is split 50 to 100 between left margin and width, giving x =
    // 116.67 and width 233.33. In "min-y height" the lost 50 is split 40 to 60, giving y = 20 and
    // height 30. With "none" the right and top margins take the whole change, the same result as
    // flexible right and top margins.
    const Case cases[] = {
        {"none", A::None, Rect(50, 40, 100, 60)},
        {"min-x", A::MinXMargin, Rect(250, 40, 100, 60)},
        {"width", A::WidthSizable, Rect(50, 40, 300, 60)},
        {"max-x", A::MaxXMargin, Rect(50, 40, 100, 60)},
        {"min-x width", A::MinXMargin | A::WidthSizable, Rect(50 + 200.0 * 50 / 150, 40, 100 + 200.0 * 100 / 150, 60)},
        {"min-x max-x", A::MinXMargin | A::MaxXMargin, Rect(50 + 200.0 * 50 / 300, 40, 100, 60)},
        {"width max-x", A::WidthSizable | A::MaxXMargin, Rect(50, 40, 100 + 200.0 * 100 / 350, 60)},
        {"all x", A::MinXMargin | A::WidthSizable | A::MaxXMargin, Rect(75, 40, 150, 60)},
        {"min-y", A::MinYMargin, Rect(50, -10, 100, 60)},
        {"height", A::HeightSizable, Rect(50, 40, 100, 10)},
        {"max-y", A::MaxYMargin, Rect(50, 40, 100, 60)},
        {"min-y height", A::MinYMargin | A::HeightSizable, Rect(50, 20, 100, 30)},
        {"min-y max-y", A::MinYMargin | A::MaxYMargin, Rect(50, 40 - 50.0 * 40 / 240, 100, 60)},
        {"height max-y", A::HeightSizable | A::MaxYMargin, Rect(50, 40, 100, 60 - 50.0 * 60 / 260)},
        {"all y", A::MinYMargin | A::HeightSizable | A::MaxYMargin, Rect(50, 40 - 50.0 * 40 / 300, 100, 50)},
        {"width height", A::WidthSizable | A::HeightSizable, Rect(50, 40, 300, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRectNear(autoresizedFrame(Rect(50, 40, 100, 60), c.mask, QSizeF(400, 300), QSizeF(600, 250)),
                       c.expected);

        // The same through a live parent, resized by Qt.
        QWidget parent;
        parent.resize(400, 300);
        // Shown so that Qt delivers the resize event that makes the child follow.
        parent.show();
        auto *child = new QWidget(&parent);
        setFrame(child, Rect(50, 40, 100, 60));
        setAutoresizingMask(child, c.mask);
        parent.resize(600, 250);
        ASSERT_TRUE(tests::spinUntil([&] { return parent.size() == QSize(600, 250); }));
        // The wider tolerance allows for a frame rounded to whole pixels; the geometry on the next
        // line still has to match exactly.
        expectRectNear(frame(child), c.expected, 0.6);
        EXPECT_EQ(child->geometry(), toQtGeometry(c.expected, 250));
    }
}

// Both cases are ones the proportional rule cannot settle alone: a height of 20 losing 50 would
// become -30, and two margins of 0 give no ratio to share by. In the second, each margin gets half
// of the extra 100, so x becomes 50.
TEST(AutoresizingTest, FlexibleSizeCannotGoNegativeAndEqualSharesWithoutRoom)
{
    // Height sizable, parent shrinks by more than the height: the height stops at 0.
    expectRectNear(autoresizedFrame(Rect(0, 10, 10, 20), Autoresizing::HeightSizable, QSizeF(10, 100), QSizeF(10, 50)),
                   Rect(0, 10, 10, 0));
    // Both margins flexible but both 0: the change is shared equally.
    expectRectNear(autoresizedFrame(Rect(0, 0, 100, 10), Autoresizing::MinXMargin | Autoresizing::MaxXMargin,
                                    QSizeF(100, 10), QSizeF(200, 10)),
                   Rect(50, 0, 100, 10));
}

TEST(AutoresizingTest, GrowingAndShrinkingBackRestoresTheFrameWithoutDrift)
{
    QWidget parent;
    parent.resize(850, 640);
    parent.show();
    auto *child = new QWidget(&parent);
    setFrame(child, Rect(125, 100, 300, 340));
    setAutoresizingMask(child, Autoresizing::MinXMargin | Autoresizing::MaxXMargin);
    // These widths give fractional shares: going from 850 to 853 adds 3 × 125 / 550, about 0.68,
    // to the left margin. If each step started from the rounded geometry, the errors would add up,
    // and the 1e-6 check after returning to 850 would fail.
    for (int width : {853, 1001, 917, 1399, 850}) {
        parent.resize(width, 640);
        ASSERT_TRUE(tests::spinUntil([&] { return parent.width() == width; }));
    }
    expectRectNear(frame(child), Rect(125, 100, 300, 340), 1e-6);
    EXPECT_EQ(child->geometry(), QRect(125, 200, 300, 340));
}

TEST(AutoresizingTest, NestedViewsFollowTheirParentsAndKeepBottomMargins)
{
    QWidget window;
    window.resize(1000, 640);
    window.show();
    // Created after the window was shown and never shown itself, so Qt sends the card no resize
    // event of its own. Its children still have to follow when it grows.
    auto *card = new QWidget(&window);
    setFrame(card, Rect(75, 80, 850, 480));
    setAutoresizingMask(card, Autoresizing::WidthSizable | Autoresizing::HeightSizable);
    auto *centred = new QWidget(card);
    setFrame(centred, Rect(375, 100, 100, 24));
    setAutoresizingMask(centred, Autoresizing::MinXMargin | Autoresizing::MaxXMargin);
    auto *pinned = new QWidget(card); // no mask: keeps left and bottom margins
    setFrame(pinned, Rect(10, 10, 20, 20));

    window.resize(1200, 800);
    ASSERT_TRUE(tests::spinUntil([&] { return window.size() == QSize(1200, 800); }));
    // The card takes the whole change: 850 + 200 wide and 480 + 160 high, with its origin
    // unchanged.
    expectRectNear(frame(card), Rect(75, 80, 1050, 640));
    // Both margins are 375 at first, so each takes half of the card's 200 and x becomes 475.
    expectRectNear(frame(centred), Rect(375 + 200.0 * 375 / 750, 100, 100, 24));
    expectRectNear(frame(pinned), Rect(10, 10, 20, 20));
    EXPECT_EQ(pinned->geometry(), QRect(10, 640 - 30, 20, 20)); // moved down in Qt terms
}

TEST(AutoresizingTest, ResizingAHiddenParentPlacesChildrenAtOnceThroughTheHelper)
{
    QWidget parent;
    parent.resize(100, 100);
    auto *child = new QWidget(&parent);
    setFrame(child, Rect(0, 0, 100, 10));
    setAutoresizingMask(child, Autoresizing::WidthSizable | Autoresizing::MaxYMargin);
    setFrameSize(&parent, 300, 200); // hidden parent: no resize event until shown
    // The width takes all of the extra 200. The flexible top margin takes the extra height, so the
    // bottom margin stays 0 and the top is 200 - 10 = 190.
    EXPECT_EQ(child->geometry(), QRect(0, 190, 300, 10));
}

// Windows are centred on the screen's free area; one larger than the area is made to fit, as far
// as its least size lets it, and never starts above the area.
TEST(CenterWindowTest, WindowsFitTheScreenAsFarAsTheirLeastSizeLets)
{
    // The sizes below are built from the real free area, so the rows hold on a screen of any usual
    // size.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Has to agree with the allowance centerWindow() makes, since the expected height in the
    // second row is the area's height less this value.
    const int titleBar = 30; // the allowance for a framed window not yet shown
    struct Case {
        const char *name;
        QSize size;
        QSize least;
        bool framed;
        QSize expected;
    };
    const Case cases[] = {
        {"a small window keeps its size", QSize(400, 300), QSize(), true, QSize(400, 300)},
        {"a tall window is made to fit under its title bar", QSize(400, area.height() + 200), QSize(200, 200), true,
         QSize(400, area.height() - titleBar)},
        {"a frameless one has no title bar", QSize(area.width() + 100, area.height() + 100), QSize(100, 100), false,
         area.size()},
        {"never below its least size", QSize(400, area.height() + 200), QSize(300, area.height() + 50), true,
         QSize(400, area.height() + 50)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window(nullptr, c.framed ? Qt::Window : Qt::Window | Qt::FramelessWindowHint);
        // A default QSize() is invalid and stands for no minimum size in the first row.
        if (c.least.isValid())
            window.setMinimumSize(c.least);
        window.resize(c.size);
        // Called before the window is shown, when the real frame size is not yet known.
        centerWindow(&window);
        EXPECT_EQ(window.size(), c.expected);
        const QRect placed(window.pos(), window.size());
        // Holds for the last row too: that window is 50 taller than the area, so it has to run
        // over at the bottom and not at the top.
        EXPECT_GE(placed.top(), area.top());
        EXPECT_GE(placed.left(), area.left());
        // Exact centring is checked only for a window that kept its size.
        if (c.expected == c.size)
            EXPECT_EQ(placed.left(), area.center().x() - c.size.width() / 2) << "centred";
        // Skipped for the window whose least size exceeds the area, as it cannot fit. pos()
        // includes the window frame but size() does not, so the title bar is added to the height
        // here.
        if (window.height() + (c.framed ? titleBar : 0) <= area.height())
            EXPECT_LE(placed.bottom() + (c.framed ? titleBar : 0), area.bottom()) << "the whole window on the screen";
    }
}
