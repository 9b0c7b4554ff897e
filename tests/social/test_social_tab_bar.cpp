// The social tab bar: one tab, the sliding underline, taps told to the delegate and the unread
// badge's texts and frames.
#include "social/AFSocialTabBarView.h"

#include "platform/ui/button.h"
#include "platform/ui/frame.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Exercises an AFSocialTabBarView on its own, without the social page around it. The fixture shows
// a 400 x 50 bar, and the tests then click its tab or call selectTabAtIndex() and
// setUnreadCount(). They read the outcome from the underline's frame, the badge and this recorder,
// which keeps sender and index in two lists that grow together. The underline moves by animation,
// so tests wait for its frame or leave it time to move before they compare.
class TabBarRecordingDelegate : public AFSocialTabBarViewDelegate {
public:
    void socialTabBarViewDidSelectTabAtIndex(AFSocialTabBarView *bar, qint64 index) override
    {
        bars << bar;
        indexes << index;
    }
    QList<AFSocialTabBarView *> bars;
    QList<qint64> indexes;
};

class TabBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected frames rest on this size: the underline is 3 high and ends at the bottom
        // edge, so its y is 50 - 3 = 47.
        bar.resize(400, 50);
        bar.show();
    }
    // value(0) gives null for an empty list, where at(0) would assert. The first test checks both
    // list sizes before using these helpers.
    platform::ui::Button *tab() const { return bar.tabButtons().value(0); }
    QLabel *badge() const { return bar.unreadLabels().value(0); }
    AFSocialTabBarView bar;
};

TEST_F(TabBarTest, OneTabSelectedWithTheUnderlineBeneathIt)
{
    ASSERT_EQ(bar.tabButtons().size(), 1);
    ASSERT_EQ(bar.unreadLabels().size(), 1);
    EXPECT_EQ(tab()->title(), QStringLiteral("江湖"));
    EXPECT_EQ(platform::ui::frame(tab()), platform::ui::Rect(20, 0, 80, 50));
    EXPECT_EQ(platform::ui::frame(bar.selectionIndicator()), platform::ui::Rect(20, 47, 80, 3));
    EXPECT_EQ(bar.selectedIndex(), 0);
    EXPECT_EQ(tab()->font().weight(), QFont::Medium);
    EXPECT_TRUE(badge()->isHidden());
    tests::screenshot(&bar, QStringLiteral("social-tab-bar"));
}

TEST_F(TabBarTest, ATapOnTheSelectedTabReplaysTheSlideAndTellsTheDelegateEachTime)
{
    TabBarRecordingDelegate delegate;
    bar.setDelegate(&delegate);
    for (int tap = 1; tap <= 2; ++tap) {
        SCOPED_TRACE(tap);
        // Moved away, the underline slides back under the tab only when the tap replays it.
        platform::ui::setFrame(bar.selectionIndicator(), {250, 47, 40, 3});
        QTest::mouseClick(tab(), Qt::LeftButton);
        // Compared with the tap number, so each tap must tell the delegate exactly once although
        // the selection does not change.
        EXPECT_EQ(delegate.indexes.size(), tap);
        EXPECT_EQ(delegate.bars.value(tap - 1), &bar);
        EXPECT_EQ(delegate.indexes.value(tap - 1), 0);
        // The slide needs time, so the frame is polled for up to 3 s.
        EXPECT_TRUE(tests::spinUntil(
            [&] { return platform::ui::frame(bar.selectionIndicator()) == platform::ui::Rect(20, 47, 80, 3); }, 3s));
        EXPECT_EQ(bar.selectedIndex(), 0);
    }
}

TEST_F(TabBarTest, IndexesWithoutATabChangeNothing)
{
    TabBarRecordingDelegate delegate;
    bar.setDelegate(&delegate);
    // Parked away from the tab, since at its usual place a slide started by mistake would end
    // where it began and go unnoticed.
    platform::ui::setFrame(bar.selectionIndicator(), {250, 47, 40, 3});
    for (qint64 index : {qint64(1), qint64(-1), qint64(7)}) {
        SCOPED_TRACE(index);
        bar.selectTabAtIndex(index);
        // A count of 5 would show the badge if it fell to tab 0, so the hidden badge proves that
        // the index was respected.
        bar.setUnreadCount(5, index);
        // Long enough for a wrongly started slide to move the underline off its parked place.
        tests::spinFor(30ms);
        EXPECT_EQ(bar.selectedIndex(), 0);
        EXPECT_EQ(platform::ui::frame(bar.selectionIndicator()), platform::ui::Rect(250, 47, 40, 3));
        EXPECT_TRUE(badge()->isHidden());
    }
    EXPECT_TRUE(delegate.indexes.isEmpty());
}

TEST_F(TabBarTest, BadgesShowTheCountCappedAndKeepOneCentre)
{
    // Both frames share one centre: 90 + 16 / 2 and 86 + 24 / 2 are 98, and the vertical centre is
    // 5 + 8 = 13.
    const platform::ui::Rect home(90, 5, 16, 16);
    const platform::ui::Rect wide(86, 5, 24, 16);
    // The order matters, since one badge goes through all the steps: 99 to 100 widens it, the
    // second 100 must not shift it again, and 150 to 5 has to bring back the narrow frame.
    const struct {
        qint64 count;
        QString text; // "" hidden
    } steps[] = {
        {-1, QString()},
        {0, QString()},
        {1, QStringLiteral("1")},
        {99, QStringLiteral("99")},
        {100, QStringLiteral("99+")},
        {100, QStringLiteral("99+")},
        {150, QStringLiteral("99+")},
        {5, QStringLiteral("5")},
        {150, QStringLiteral("99+")},
        {7, QStringLiteral("7")},
        {0, QString()},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.count);
        bar.setUnreadCount(s.count, 0);
        EXPECT_EQ(badge()->isHidden(), s.text.isEmpty());
        // A hidden badge's text and frame are left unchecked.
        if (s.text.isEmpty())
            continue;
        EXPECT_EQ(badge()->text(), s.text);
        const platform::ui::Rect frame = platform::ui::frame(badge());
        // 99 still fits the narrow frame, 100 is the first count that takes the wide one.
        EXPECT_EQ(frame, s.count >= 100 ? wide : home);
        EXPECT_EQ(frame.midX(), home.midX());
        EXPECT_EQ(frame.midY(), home.midY());
        if (s.count == 150)
            tests::screenshot(&bar, QStringLiteral("social-tab-bar-badge"));
    }
}

} // namespace
