// The main window's logic without widgets: the observer table and the sidebar's collapse state.
#include "mainwindow/AFMainWindowObservers.h"
#include "mainwindow/AFSidebarCollapseState.h"

#include <QSet>
#include <gtest/gtest.h>

// The walk carries the names seen so far and the last phase value, so a repeated name or a phase
// that steps back fails at the very entry that causes it, which the trace names.
TEST(MainWindowObserverTable, EveryNameOnceAndPhasesInRegistrationOrder)
{
    QSet<QString> seen;
    int lastPhase = 0;
    for (const AFObserverEntry &entry : AFMainWindowObserverTable()) {
        SCOPED_TRACE(entry.name.toStdString());
        EXPECT_FALSE(seen.contains(entry.name));
        seen.insert(entry.name);
        // Registration order: the items at creation, then the window-loaded set-up, then later steps.
        EXPECT_GE(int(entry.phase), lastPhase);
        lastPhase = int(entry.phase);
    }
    // The navigation items are checked loosely, by first name and one member, so more names can
    // join them without touching this test.
    const QList<QString> first = AFMainWindowObserverNames(AFObserverPhase::NavigationItems);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first(), QStringLiteral("AFSidebarNavigationButtonClicked"));
    EXPECT_TRUE(first.contains(QStringLiteral("AFThemeDidChangeNotification")));
    EXPECT_EQ(AFMainWindowObserverNames(AFObserverPhase::WindowLoaded).first(),
              QStringLiteral("AFTransferManagerTaskAddedNotification"));
    EXPECT_EQ(AFMainWindowObserverNames(AFObserverPhase::FirstShow), QList<QString>{NSWindowDidResizeNotification});
    // Here the whole list is compared, so a missing name, an extra one or a swapped pair fails.
    const QList<QString> upload = {QStringLiteral("AFUploadManagerTaskAddedNotification"),
                                   QStringLiteral("AFUploadManagerTaskUpdatedNotification"),
                                   QStringLiteral("TestUploadNotification"),
                                   QStringLiteral("AFUploadManagerTaskCompletedNotification"),
                                   QStringLiteral("AFUploadManagerTaskFailedNotification"),
                                   QStringLiteral("AFUploadManagerTaskRemovedNotification")};
    EXPECT_EQ(AFMainWindowObserverNames(AFObserverPhase::UploadManager), upload);
    EXPECT_EQ(AFMainWindowObserverNames(AFObserverPhase::WindowLoadedLast),
              QList<QString>{QStringLiteral("MyListenAudioSelectedNotification")});
}

TEST(MainWindowObserverTable, ProcessOnceRecordIsShared)
{
    EXPECT_EQ(AFMainWindowProcessOnce::processWide(), AFMainWindowProcessOnce::processWide());
}

TEST(SidebarCollapseState, PlansAndPreferenceTiming)
{
    struct Case {
        bool collapsed;
        bool animated;
        double leading;
        double z;
        bool raise;
    };
    // The geometry follows the collapsed flag alone: 0, 100 and raised when collapsed, 80, 0 and
    // not raised when expanded. The animated flag must leave these values as they are.
    const Case cases[] = {
        {true, true, 0, 100, true},
        {true, false, 0, 100, true},
        {false, true, 80, 0, false},
        {false, false, 80, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "collapsed " << c.collapsed << " animated " << c.animated);
        QList<bool> writes;
        // The callback takes the place of the preference store. It holds the list by reference, so
        // the list is declared first and outlives the state.
        AFSidebarCollapseState state([&writes](bool value) { writes << value; });
        const auto plan = state.begin(c.collapsed, c.animated);
        EXPECT_EQ(plan.rightAreaLeading, c.leading);
        EXPECT_EQ(plan.zPosition, c.z);
        EXPECT_EQ(plan.raiseRightArea, c.raise);
        // With animation, begin() may only note the value; the write belongs to finish().
        if (c.animated) {
            EXPECT_TRUE(writes.isEmpty()) << "written before the animation ended";
            EXPECT_TRUE(state.hasPendingWrite());
        }
        state.finish();
        state.finish(); // a second end writes nothing more
        EXPECT_EQ(writes, QList<bool>{c.collapsed});
    }
}

TEST(SidebarCollapseState, ALaterStateReplacesAPendingOne)
{
    // Two begin() calls come before one finish(). The pending true is overwritten by false, so the
    // list ends as {false}, neither {true, false} nor {true}.
    QList<bool> writes;
    AFSidebarCollapseState state([&writes](bool value) { writes << value; });
    state.begin(true, true);
    state.begin(false, true);
    state.finish();
    EXPECT_EQ(writes, QList<bool>{false});
}
