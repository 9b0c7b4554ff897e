// The split view with a fixed divider: holding priorities decide who takes a change of size, the
// delegate bounds a divider, and a pane of fixed width keeps it.
#include "platform/ui/split_view.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

struct Panes {
    platform::ui::SplitView split;
    QWidget *first = new QWidget;
    QWidget *second = new QWidget;

    Panes(float firstPriority, float secondPriority)
    {
        split.resize(1000, 400);
        split.show(); // a hidden widget hears of its new size only when it is shown
        split.addArrangedSubview(first);
        split.addArrangedSubview(second);
        split.setHoldingPriority(firstPriority, 0);
        split.setHoldingPriority(secondPriority, 1);
        split.setPosition(300, 0);
    }
};

TEST(SplitView, TheLowerHoldingPriorityTakesEveryChangeOfSize)
{
    struct Case {
        float first;
        float second;
        int grownFirst;  // widths after growing the view by 200
        int grownSecond;
    };
    const Case cases[] = {
        {1000, 250, 300, 899},
        {250, 1000, 500, 699},
        {250, 250, 300, 899}, // on a tie the later pane gives way
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " / " << c.second);
        Panes panes(c.first, c.second);
        EXPECT_EQ(panes.first->width(), 300);
        EXPECT_EQ(panes.second->width(), 1000 - 300 - 1);
        panes.split.resize(1200, 400);
        EXPECT_EQ(panes.first->width(), c.grownFirst);
        EXPECT_EQ(panes.second->width(), c.grownSecond);
        EXPECT_EQ(panes.second->x(), panes.first->width() + panes.split.dividerThickness());
        EXPECT_EQ(panes.first->height(), 400);
    }
}

TEST(SplitView, TheDelegateAndAFixedWidthHoldTheDivider)
{
    Panes panes(250, 250);
    platform::ui::SplitView::Delegate delegate;
    delegate.constrainMinCoordinate = [](platform::ui::SplitView *, double proposed, int divider) {
        return divider == 0 ? 380.0 : proposed;
    };
    delegate.constrainMaxCoordinate = delegate.constrainMinCoordinate;
    int resizes = 0;
    delegate.didResizeSubviews = [&resizes](platform::ui::SplitView *) { ++resizes; };
    panes.split.setDelegate(std::move(delegate));
    for (double asked : {100.0, 380.0, 900.0}) {
        SCOPED_TRACE(asked);
        panes.split.setPosition(asked, 0);
        EXPECT_EQ(panes.first->width(), 380);
        EXPECT_EQ(panes.split.positionOfDivider(0), 380);
    }
    // A fixed width wins over a low holding priority: the other pane takes the change.
    panes.first->setFixedWidth(380);
    panes.split.resize(1500, 400);
    EXPECT_EQ(panes.first->width(), 380);
    EXPECT_EQ(panes.second->width(), 1500 - 380 - 1);
    EXPECT_GE(resizes, 1);
}

TEST(SplitView, StackedPanesAndAThickDivider)
{
    platform::ui::SplitView split;
    split.setVertical(false);
    split.setDividerStyle(platform::ui::SplitView::DividerStyle::Thick);
    split.resize(300, 500);
    split.show();
    auto *top = new QWidget;
    auto *bottom = new QWidget;
    split.addArrangedSubview(top);
    split.addArrangedSubview(bottom);
    split.setPosition(200, 0);
    EXPECT_EQ(top->geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(bottom->geometry(), QRect(0, 200 + split.dividerThickness(), 300, 500 - 200 - split.dividerThickness()));
    EXPECT_EQ(split.arrangedSubviews(), (QList<QWidget *>{top, bottom}));
}

} // namespace
