/*
 * Checks a constraint layout for widgets: anchors are joined into constraints, activation puts
 * them in force, and a layout pass turns them into Qt geometry. Some tests run the pass directly
 * with layoutSubtreeIfNeeded(); others show the parent, change something and wait for the event
 * loop to lay out again. Expected rectangles are in Qt coordinates, relative to the direct parent
 * with y growing downwards, so a negative constant on a trailing or bottom edge lies inside the
 * parent. Dimensions left unconstrained come from the widget's size hint.
 */
#include "platform/ui/constraints.h"

#include "platform/ui/frame.h"
#include "tests/support/main_loop.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// A widget with a fixed size hint, standing in for a label.
class Sized : public QWidget {
public:
    Sized(QSize hint, QWidget *parent) : QWidget(parent), m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

} // namespace

TEST(ConstraintTest, LaysOutAGroupCentredInItsParentWithNestedChildren)
{
    QWidget side;
    side.resize(425, 480);
    auto *group = new QWidget(&side);
    auto *circle = new QWidget(group);
    auto *caption = new Sized(QSize(40, 22), group);
    auto *slogan = new Sized(QSize(500, 20), &side);

    // Neither caption nor slogan has a height, and caption has no width either, so those must come
    // from their size hints. The slogan's leading and trailing edges together fix its width, which
    // has to win over its hint of 500.
    LayoutConstraint::activateConstraints({
        widthAnchor(group).constraintEqualToConstant(200),
        heightAnchor(group).constraintEqualToConstant(160),
        centerXAnchor(group).constraintEqualTo(centerXAnchor(&side)),
        centerYAnchor(group).constraintEqualTo(centerYAnchor(&side), -40), // 40 above the centre
        widthAnchor(circle).constraintEqualToConstant(120),
        heightAnchor(circle).constraintEqualToConstant(120),
        topAnchor(circle).constraintEqualTo(topAnchor(group)),
        centerXAnchor(circle).constraintEqualTo(centerXAnchor(group)),
        centerXAnchor(caption).constraintEqualTo(centerXAnchor(group)),
        topAnchor(caption).constraintEqualTo(bottomAnchor(circle), 16),
        leadingAnchor(slogan).constraintEqualTo(leadingAnchor(&side), 20),
        trailingAnchor(slogan).constraintEqualTo(trailingAnchor(&side), -20),
        bottomAnchor(slogan).constraintEqualTo(bottomAnchor(&side), -40),
    });
    // Runs the layout at once, so the test needs neither a shown window nor an event loop.
    layoutSubtreeIfNeeded(&side);

    // The centre is (212.5, 240 - 40 = 200); less half of 200 × 160 that gives (112.5, 120).
    EXPECT_EQ(group->geometry(), QRect(113, 120, 200, 160)); // 112.5 rounds to 113
    // Relative to the group, not to side: (200 - 120) / 2 = 40.
    EXPECT_EQ(circle->geometry(), QRect(40, 0, 120, 120));
    EXPECT_EQ(caption->geometry(), QRect(80, 136, 40, 22)); // intrinsic size, 16 below the circle
    // From 20 to 425 - 20 = 405 is 385 wide; the bottom is at 480 - 40 = 440, so the top is at
    // 420.
    EXPECT_EQ(slogan->geometry(), QRect(20, 420, 385, 20));
}

TEST(ConstraintTest, ConstraintsAreFoundByIdentifierAndTheirConstantChanges)
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    auto *view = new Sized(QSize(50, 50), &parent);
    auto top = topAnchor(view).constraintEqualTo(topAnchor(&parent), 80);
    top->setIdentifier(QStringLiteral("circleTop"));
    // Only the trailing edge is fixed, so x follows from the hinted width: 300 - 60 - 50 = 190.
    auto right = trailingAnchor(view).constraintEqualTo(trailingAnchor(&parent), -60);
    LayoutConstraint::activateConstraints({top, right});
    layoutSubtreeIfNeeded(&parent);
    EXPECT_EQ(view->geometry(), QRect(190, 80, 50, 50));

    // The constraint joins view and parent, and the lookup has to find it starting from either.
    // Fatal on failure, because the result is dereferenced further down.
    ASSERT_EQ(constraintWithIdentifier(&parent, QStringLiteral("circleTop")), top);
    ASSERT_EQ(constraintWithIdentifier(view, QStringLiteral("circleTop")), top);
    EXPECT_EQ(constraintWithIdentifier(&parent, QStringLiteral("missing")), nullptr);
    EXPECT_EQ(constraintsAffecting(view).size(), 2u);

    constraintWithIdentifier(&parent, QStringLiteral("circleTop"))->setConstant(10);
    // The change is laid out on the next turn of the event loop.
    ASSERT_TRUE(tests::spinUntil([&] { return view->y() == 10; }));
    // The vertical constant changed, so the horizontal position has to stay.
    EXPECT_EQ(view->x(), 190);
}

TEST(ConstraintTest, DeactivatedConstraintsNoLongerPlaceTheView)
{
    QWidget parent;
    parent.resize(300, 200);
    auto *view = new Sized(QSize(50, 50), &parent);
    auto left = leftAnchor(view).constraintEqualTo(leftAnchor(&parent), 10);
    // Multiplier 0.5 and constant 0: half of the parent's 300 gives 150 in place of the hinted 50.
    auto width = widthAnchor(view).constraintEqualTo(widthAnchor(&parent), 0.5, 0);
    auto top = topAnchor(view).constraintEqualTo(topAnchor(&parent));
    LayoutConstraint::activateConstraints({left, width, top});
    layoutSubtreeIfNeeded(&parent);
    EXPECT_EQ(view->geometry(), QRect(10, 0, 150, 50));

    LayoutConstraint::deactivateConstraints({width});
    EXPECT_FALSE(width->isActive());
    // Left and top remain; the deactivated width no longer counts.
    EXPECT_EQ(constraintsAffecting(view).size(), 2u);
    layoutSubtreeIfNeeded(&parent);
    EXPECT_EQ(view->geometry(), QRect(10, 0, 50, 50)); // back to the intrinsic width

    LayoutConstraint::deactivateConstraints({left, top});
    EXPECT_TRUE(constraintsAffecting(view).empty());
    setFrame(view, Rect(0, 0, 20, 20)); // frames and autoresizing take over again
    parent.resize(400, 300);
    // Called by hand because the parent is never shown, and Qt holds back resize events for hidden
    // widgets.
    layoutSubviews(&parent);
    // The frame has its origin at the bottom left: 300 - 0 - 20 puts the top at 280, so the bottom
    // margin of 0 survives the parent's growth.
    EXPECT_EQ(view->geometry(), QRect(0, 280, 20, 20));
}

TEST(ConstraintTest, RelaysOutWhenTheParentResizes)
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    auto *view = new Sized(QSize(40, 20), &parent);
    LayoutConstraint::activateConstraints({
        centerXAnchor(view).constraintEqualTo(centerXAnchor(&parent)),
        bottomAnchor(view).constraintEqualTo(bottomAnchor(&parent), -40),
        // Written the other way round: the parent's trailing edge is the view's plus 20.
        trailingAnchor(&parent).constraintEqualTo(trailingAnchor(view), 20),
    });
    layoutSubtreeIfNeeded(&parent);
    // The view's trailing edge is 300 - 20 = 280 and its centre 150, so half the width is 130: x =
    // 20 and width 260, not the hinted 40. The top is 200 - 40 - 20 = 140.
    EXPECT_EQ(view->geometry(), QRect(20, 140, 260, 20)); // centre and trailing give the width

    parent.resize(500, 400);
    // The same sums for 500 × 400: trailing edge 480, centre 250, half width 230, top 400 - 40 -
    // 20 = 340. If the wait fails, the geometry reached is printed.
    ASSERT_TRUE(tests::spinUntil([&] { return view->geometry() == QRect(20, 340, 460, 20); }))
        << view->geometry().x() << "," << view->geometry().y() << " " << view->width();
}

TEST(ConstraintTest, ViewsThatDependOnLaterSiblingsWaitForThem)
{
    QWidget parent;
    parent.resize(300, 300);
    // Created before its anchor as well, so neither creation order nor constraint order gives a
    // usable order of placement.
    auto *below = new Sized(QSize(30, 30), &parent);
    auto *anchor = new Sized(QSize(30, 30), &parent);
    LayoutConstraint::activateConstraints({
        // `below` is constrained first but refers to `anchor`, which is placed after it.
        topAnchor(below).constraintEqualTo(bottomAnchor(anchor), 10),
        leftAnchor(below).constraintEqualTo(leftAnchor(anchor)),
        topAnchor(anchor).constraintEqualTo(topAnchor(&parent), 100),
        leftAnchor(anchor).constraintEqualTo(leftAnchor(&parent), 70),
    });
    layoutSubtreeIfNeeded(&parent);
    EXPECT_EQ(anchor->geometry(), QRect(70, 100, 30, 30));
    // 100 + 30 + 10 = 140. Placing this view before the other one was settled would give a
    // different top.
    EXPECT_EQ(below->geometry(), QRect(70, 140, 30, 30));
}

TEST(ConstraintTest, WrappingLabelTakesItsHeightForTheConstrainedWidth)
{
    QWidget parent;
    parent.resize(200, 300);
    auto *label = new QLabel(QStringLiteral("安全存储，多重加固，严守隐私不外泄 安全存储，多重加固，严守隐私不外泄"), &parent);
    label->setWordWrap(true);
    // No height is given. The width has to be worked out first, 200 - 20 - 20 = 160, then the
    // height for that width, and only then the top from the bottom edge.
    LayoutConstraint::activateConstraints({
        leadingAnchor(label).constraintEqualTo(leadingAnchor(&parent), 20),
        trailingAnchor(label).constraintEqualTo(trailingAnchor(&parent), -20),
        bottomAnchor(label).constraintEqualTo(bottomAnchor(&parent), -40),
    });
    layoutSubtreeIfNeeded(&parent);
    EXPECT_EQ(label->width(), 160);
    EXPECT_EQ(label->height(), label->heightForWidth(160));
    EXPECT_GT(label->height(), label->fontMetrics().height()); // wrapped onto several lines
    // QRect::bottom() is top + height - 1, hence the + 1; the edge itself is at 300 - 40 = 260.
    EXPECT_EQ(label->geometry().bottom() + 1, 260);
}

TEST(ConstraintTest, AConstraintWithoutAParentIsNotActivated)
{
    QWidget orphan;
    auto c = widthAnchor(&orphan).constraintEqualToConstant(10);
    // Activation is refused without an error or a return value, so isActive() is the way to find
    // out.
    c->setActive(true);
    EXPECT_FALSE(c->isActive());
}
