/*
 * Puts a menu bar into three kinds of window and checks where the room for it comes from. A window
 * placed by frames grows by the bar's height and its children move down by as much; a main window
 * takes the bar into its own slot; a window with a layout hands it to that layout. Expected sizes
 * are built from the bar's measured height, as that depends on style and font.
 */
#include "platform/ui/menu_bar.h"

#include "platform/ui/frame.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Keeps the bar's order, so comparing the list also catches menus that are swapped or added twice.
QStringList titles(const QMenuBar *bar)
{
    QStringList list;
    for (const QAction *action : bar->actions())
        list << action->text();
    return list;
}

} // namespace

// A window built with bottom-left frames: the bar goes on top, the window grows by its height,
// and the content keeps its place and size, whether the window is shown before or after.
TEST(WindowMenuBarTest, FramedWindowGrowsAboveItsContent)
{
    for (bool shownFirst : {true, false}) {
        SCOPED_TRACE(shownFirst ? "shown first" : "shown afterwards");
        QMenu application(QStringLiteral("Halvern"));
        QMenu file(QStringLiteral("文件"));
        QWidget window;
        setFrame(&window, Rect(100, 100, 400, 300));
        // Both limits have to move with the bar: 200 becomes 200 + h and 500 becomes 500 + h.
        // Otherwise the content's own range would shrink by h.
        window.setMinimumSize(300, 200);
        window.setMaximumSize(600, 500);
        auto *content = new QWidget(&window);
        setFrame(content, Rect(0, 0, 400, 300));
        setAutoresizingMask(content, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
        auto *card = new QWidget(content); // centred in the content, flexible margins
        // With 100 points free on each side, the card has the same numbers in bottom-left and in
        // Qt's top-left coordinates.
        setFrame(card, Rect(100, 100, 200, 100));
        setAutoresizingMask(card, AutoresizingMask(Autoresizing::MinXMargin) | Autoresizing::MaxXMargin
                                      | Autoresizing::MinYMargin | Autoresizing::MaxYMargin);
        auto *placed = new QWidget(&window); // plain Qt geometry, no frame
        // Starts at the top edge, where the bar will lie, so it has to move down by h although no
        // frame says where it belongs.
        placed->setGeometry(10, 0, 50, 20);
        if (shownFirst)
            window.show();

        QMenuBar *bar = installWindowMenuBar(&window, {&application, &file});
        ASSERT_NE(bar, nullptr);
        if (!shownFirst)
            window.show();
        EXPECT_EQ(windowMenuBar(&window), bar);
        EXPECT_EQ(installWindowMenuBar(&window, {&application}), bar); // once only
        // The second call named one menu, and both titles are still here: it left the existing bar
        // as it was.
        EXPECT_EQ(titles(bar), (QStringList{QStringLiteral("Halvern"), QStringLiteral("文件")}));
        const int h = bar->height();
        ASSERT_GT(h, 0);
        EXPECT_EQ(bar->geometry(), QRect(0, 0, 400, h));
        EXPECT_EQ(window.size(), QSize(400, 300 + h));
        EXPECT_EQ(window.minimumSize(), QSize(300, 200 + h));
        EXPECT_EQ(window.maximumSize(), QSize(600, 500 + h));
        EXPECT_EQ(content->geometry(), QRect(0, h, 400, 300));
        // A frame counts from the bottom edge, so it stays the same while the Qt geometry moves
        // down by h.
        EXPECT_EQ(frame(content), Rect(0, 0, 400, 300));
        EXPECT_EQ(card->geometry(), QRect(100, 100, 200, 100));
        EXPECT_EQ(placed->geometry(), QRect(10, h, 50, 20));

        // Later resizes leave the bar's height out of the content's autoresizing.
        window.resize(500, 400 + h);
        // The window gained 100 each way. The content takes all of it, and the card's flexible
        // margins share it, 50 on each side: 100 + 50 = 150.
        EXPECT_EQ(bar->geometry(), QRect(0, 0, 500, h));
        EXPECT_EQ(content->geometry(), QRect(0, h, 500, 400));
        EXPECT_EQ(card->geometry(), QRect(150, 150, 200, 100));
    }
}

TEST(WindowMenuBarTest, MainWindowsAndLaidOutWindowsUseTheirOwnPlace)
{
    QMenu application(QStringLiteral("Halvern"));
    {
        QMainWindow main;
        main.resize(400, 300);
        QMenuBar *bar = installWindowMenuBar(&main, {&application});
        // The same pointer shows that the window's own slot is used, not a second bar laid over
        // the window.
        EXPECT_EQ(bar, main.menuBar());
        EXPECT_EQ(titles(bar), QStringList{QStringLiteral("Halvern")});
        EXPECT_EQ(main.size(), QSize(400, 300));
    }
    for (bool fixedSize : {true, false}) {
        SCOPED_TRACE(fixedSize ? "fixed size" : "resizable");
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *content = new QWidget(&window);
        layout->addWidget(content);
        if (fixedSize)
            window.setFixedSize(400, 300);
        else
            window.resize(400, 300);
        QMenuBar *bar = installWindowMenuBar(&window, {&application});
        window.show();
        EXPECT_EQ(layout->menuBar(), bar);
        const int h = bar->sizeHint().height();
        // A fixed-size window grows to 300 + h and its content keeps 300. A resizable one stays at
        // 300, so there the content gives up the bar's height.
        EXPECT_EQ(window.height(), fixedSize ? 300 + h : 300);
        if (fixedSize) {
            EXPECT_EQ(content->height(), 300);
        }
        EXPECT_GE(content->y(), h);
    }
}
