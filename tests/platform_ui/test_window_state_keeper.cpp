// A maximised window whose native window is replaced keeps its state, and its size of before.
#include "platform/ui/window_state_keeper.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A window whose native window can be replaced as Qt does when a web view first goes in.
class Window : public QWidget {
public:
    void replaceNativeWindow()
    {
        destroy(true, true);
        create();
    }
};

// The window manager under X11 reports the new native window in the normal state.
void reportNormalState(QWidget &window)
{
    window.setWindowState(window.windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
}

TEST(WindowStateKeeper, AReplacedMaximisedWindowStaysMaximisedAndLaterReturnsToItsSize)
{
    platform::ui::installWindowStateKeeper();
    platform::ui::installWindowStateKeeper(); // a second install adds nothing

    for (const Qt::WindowState kept : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(kept == Qt::WindowMaximized ? "maximised" : "full screen");
        Window window;
        const QRect normal(40, 50, 300, 200);
        window.setGeometry(normal);
        window.show();
        window.setWindowState(kept);
        ASSERT_TRUE(window.windowState() & kept);
        const WId before = window.winId();

        window.replaceNativeWindow();
        ASSERT_NE(window.winId(), before);
        reportNormalState(window);
        QApplication::processEvents();
        EXPECT_TRUE(window.windowState() & kept) << "the state goes back after the replacement";

        // The user's own return to the normal state finds the size of before.
        window.setWindowState(Qt::WindowNoState);
        QApplication::processEvents();
        EXPECT_EQ(window.windowState(), Qt::WindowNoState) << "the user's choice stays";
        EXPECT_EQ(window.geometry(), normal);
    }
}

TEST(WindowStateKeeper, OnlyTheReplacementsReportIsUndone)
{
    platform::ui::installWindowStateKeeper();
    struct Case {
        const char *name;
        Qt::WindowStates before;      // the window's state when its native window is replaced
        bool replaced;
        Qt::WindowStates reported;    // what the platform or the user sets next
        Qt::WindowStates expected;
    };
    const Case cases[] = {
        {"a normal window replaced stays normal", Qt::WindowNoState, true, Qt::WindowNoState, Qt::WindowNoState},
        {"a maximised window never replaced is restored by the user", Qt::WindowMaximized, false, Qt::WindowNoState,
         Qt::WindowNoState},
        {"a replaced window that is minimised stays minimised", Qt::WindowMaximized, true, Qt::WindowMinimized,
         Qt::WindowMinimized},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        window.setGeometry(40, 50, 300, 200);
        window.show();
        window.setWindowState(c.before);
        if (c.replaced)
            window.replaceNativeWindow();
        window.setWindowState(c.reported);
        QApplication::processEvents();
        EXPECT_EQ(window.windowState(), c.expected);
    }
}

} // namespace
