/*
 * Checks short-lived messages in two forms: banners inside a parent widget, and toasts that stand
 * on the screen in a window of their own or, with that switched off, as overlays in the active
 * window. The placement functions are tested as plain arithmetic; the widgets go through queued
 * work, a fade-in, a timed wait and removal. The wait is not real time: the fixture's scheduler
 * records it, so a test can read its delay and let it end with runAll(). In between, the event
 * loop has to be spun for the toast to appear and to go.
 */
#include "ui/AFToastManager.h"
#include "ui/AFToastPlacement.h"
#include "ui/AFToastView.h"
#include "ui/AFToastWindow.h"
#include "ui/AFUIKitTestSeams.h"

#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"
#include "tests/support/main_loop.h"
#include "tests/ui/image_cache_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using platform::ui::Rect;

namespace {

// Gives the widget tests an 800 x 600 parent and a scheduler that holds timed steps until a test
// runs them, with the shared toast state reset before and after.
class ToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AFUIKitTestSeams::resetSharedState();
        scheduler = std::make_unique<uitest::ManualScheduler>();
        parent = std::make_unique<QWidget>();
        parent->resize(800, 600);
        parent->show();
    }
    void TearDown() override
    {
        scheduler.reset();
        parent.reset();
        AFUIKitTestSeams::resetSharedState();
        tests::spinFor(1ms);
    }

    QList<AFToastView *> toastsIn(QWidget *view) const
    {
        return view->findChildren<AFToastView *>(QString(), Qt::FindDirectChildrenOnly);
    }

    std::unique_ptr<uitest::ManualScheduler> scheduler;
    std::unique_ptr<QWidget> parent;
};

bool sameColor(const QColor &a, const QColor &b)
{
    // Two invalid colours count as equal, and an invalid one never equals a valid one. Without
    // this an invalid colour would be compared by its components, which read as black.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    // 0.01 is wider than one step of an 8-bit channel, 1 / 255 or about 0.004, so a colour rounded
    // on its way through the layer or the palette still matches.
    return std::abs(a.redF() - b.redF()) < 0.01 && std::abs(a.greenF() - b.greenF()) < 0.01
           && std::abs(a.blueF() - b.blueF()) < 0.01 && std::abs(a.alphaF() - b.alphaF()) < 0.01;
}

} // namespace

TEST(ToastPlacement, StylesHaveTheirColoursAndDurations)
{
    struct Case {
        int style;
        QColor background;
        QColor text;
        double duration;
    };
    const Case cases[] = {
        {0, QColor::fromRgbF(0, 0.47f, 0.84f, 0.9f), Qt::white, 2},
        {1, QColor::fromRgbF(0, 0.69f, 0.31f, 0.9f), Qt::white, 2},
        {2, QColor::fromRgbF(1.0f, 0.75f, 0, 0.9f), Qt::black, 3},
        {3, QColor::fromRgbF(0.85f, 0.33f, 0.31f, 0.9f), Qt::white, 3},
        {7, QColor(), Qt::white, 2},
        {-1, QColor(), Qt::white, 2},
    };
    // 7 and -1 stand for styles outside 0 to 3: they have no background, shown by an invalid
    // colour, and take white text and 2 seconds.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        const AFToastAppearance appearance = AFToastPlacement::appearanceForStyle(c.style);
        EXPECT_TRUE(sameColor(appearance.background, c.background));
        EXPECT_TRUE(sameColor(appearance.text, c.text));
        EXPECT_EQ(AFToastPlacement::durationForStyle(c.style), c.duration);
    }
}

TEST(ToastPlacement, BannerIsCentred60BelowTheTopAnd200To400Wide)
{
    struct Case {
        double textWidth;
        double expectedWidth;
    };
    // The width is the text plus 32, held between 200 and 400: 168 + 32 just reaches 200, 250 + 32
    // = 282 lies between, and 368 + 32 reaches 400, so 2000 gives no more.
    const Case cases[] = {{0, 200}, {100, 200}, {168, 200}, {250, 282}, {368, 400}, {2000, 400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.textWidth);
        const QRectF frame = AFToastPlacement::bannerFrame(QSizeF(900, 500), c.textWidth);
        EXPECT_DOUBLE_EQ(frame.width(), c.expectedWidth);
        EXPECT_DOUBLE_EQ(frame.height(), 44);
        EXPECT_DOUBLE_EQ(frame.top(), 60);
        EXPECT_DOUBLE_EQ(frame.center().x(), 450);
    }
}

TEST(ToastPlacement, ScreenToastFrameByPosition)
{
    const Rect visible(0, 40, 1440, 860); // origin at the bottom left; its top edge is at 900
    const QSizeF size(200, 60);
    struct Case {
        int position;
        double y;
    };
    const Case cases[] = {
        {0, 900 - 100 - 60}, // top edge 100 below the top of the visible area
        {1, 40 + 430 - 30},  // centred
        {2, 40 + 100},       // bottom edge 100 above the bottom of the visible area
        {7, 40 + 430 - 30},  // any other value centres it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        const Rect frame = AFToastPlacement::windowFrame(visible, size, c.position);
        // The area's middle is x 720, and half the toast's 200 is taken off. In y, which runs up,
        // the frame starts at its bottom edge: position 0 gives 740, so the top edge at 800 is 100
        // below 900.
        EXPECT_DOUBLE_EQ(frame.x, 720 - 100);
        EXPECT_DOUBLE_EQ(frame.y, c.y);
        EXPECT_DOUBLE_EQ(frame.width, 200);
        EXPECT_DOUBLE_EQ(frame.height, 60);
    }
    // An area that does not start at the origin.
    const Rect offset = AFToastPlacement::windowFrame(Rect(1920, 0, 1280, 1000), size, 0);
    EXPECT_DOUBLE_EQ(offset.x, 1920 + 640 - 100);
    EXPECT_DOUBLE_EQ(offset.maxY(), 900);
}

TEST(ToastPlacement, ScreenToastSizeComesFromTheMeasuredText)
{
    // The text gets 20 on every side, so 100 x 20 becomes 140 x 60. The width stops at 400, as 500
    // + 40 shows, while the height of 80 + 40 = 120 is passed on in full.
    EXPECT_EQ(AFToastPlacement::windowSize(QSizeF(100, 20)), QSizeF(140, 60));
    EXPECT_EQ(AFToastPlacement::windowSize(QSizeF(300, 80)), QSizeF(340, 120));
    EXPECT_EQ(AFToastPlacement::windowSize(QSizeF(500, 20)), QSizeF(400, 60));
}

TEST_F(ToastTest, EachStyleShowsItsBannerForItsDurationThenGoes)
{
    struct Case {
        const char *name;
        std::function<void(QWidget *)> show;
        int style;
        std::chrono::milliseconds wait;
    };
    const QString message = QStringLiteral("文件已删除");
    const Case cases[] = {
        {"info", [&](QWidget *p) { AFToastView::showInfo(message, p); }, 0, 2000ms},
        {"success", [&](QWidget *p) { AFToastView::showSuccess(message, p); }, 1, 2000ms},
        {"warning", [&](QWidget *p) { AFToastView::showWarning(message, p); }, 2, 3000ms},
        {"error", [&](QWidget *p) { AFToastView::showError(message, p); }, 3, 3000ms},
        {"style 7 for 1.5 s", [&](QWidget *p) { AFToastView::showMessage(message, 7, 1.5, p); }, 7, 1500ms},
    };
    // Each row runs a full life on the same parent: queued, faded in, waiting, gone. A toast left
    // over from one row would break the next row's check for an empty parent.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.show(parent.get());
        EXPECT_TRUE(toastsIn(parent.get()).isEmpty()) << "the work runs on the main queue";
        ASSERT_TRUE(tests::spinUntil([&] { return toastsIn(parent.get()).size() == 1; }));
        // QPointer becomes null when the toast is deleted, which is how its end is seen further
        // down without touching a dead object.
        QPointer<AFToastView> toast = toastsIn(parent.get()).first();
        const AFToastAppearance appearance = AFToastPlacement::appearanceForStyle(c.style);
        EXPECT_TRUE(sameColor(toast->layer()->backgroundColor(), appearance.background));
        EXPECT_TRUE(sameColor(toast->messageLabel()->palette().color(QPalette::WindowText), appearance.text));
        EXPECT_EQ(toast->messageLabel()->text(), message);
        EXPECT_EQ(toast->layer()->cornerRadius(), 8);
        EXPECT_EQ(toast->messageLabel()->font(), platform::ui::systemFont(14));
        const QRect geometry = toast->geometry();
        EXPECT_EQ(geometry.top(), 60);
        EXPECT_EQ(geometry.height(), 44);
        EXPECT_GE(geometry.width(), 200);
        EXPECT_LE(geometry.width(), 400);
        EXPECT_LE(std::abs(geometry.center().x() - 400), 1);
        // Nothing waits until the fade-in is over; then one step with the style's duration.
        EXPECT_TRUE(scheduler->steps().empty());
        ASSERT_TRUE(tests::spinUntil([&] { return !scheduler->steps().empty(); }));
        ASSERT_EQ(scheduler->steps().size(), 1u);
        EXPECT_EQ(scheduler->steps().front().delay, c.wait);
        EXPECT_DOUBLE_EQ(toast->layer()->opacity(), 1.0);
        EXPECT_TRUE(toast);
        scheduler->runAll();
        ASSERT_TRUE(tests::spinUntil([&] { return !toast; }));
        EXPECT_TRUE(toastsIn(parent.get()).isEmpty());
        scheduler->clear();
    }
}

TEST_F(ToastTest, NothingIsShownWithoutAMessageOrAParent)
{
    AFToastView::showError(QString(), parent.get());
    AFToastView::showMessage(QString(), 0, 2, parent.get());
    AFToastView::showSuccess(QStringLiteral("完成"), nullptr);
    AFToastManager::sharedManager()->showToast(QString());
    // Showing is queued, so without a spin the checks would pass whatever the calls did. This
    // gives any queued work time to produce a toast.
    tests::spinFor(50ms);
    EXPECT_TRUE(toastsIn(parent.get()).isEmpty());
    EXPECT_TRUE(AFToastManager::sharedManager()->toastWindows().isEmpty());
    EXPECT_TRUE(scheduler->steps().empty());
}

TEST_F(ToastTest, ToastsMayBeAskedForFromAnyThread)
{
    // join() blocks the main thread, so the call must return without waiting for it; otherwise the
    // two would wait for each other. The toast itself comes later, when the main loop spins, and
    // must belong to the main thread like any Qt widget.
    std::thread([&] { AFToastView::showSuccess(QStringLiteral("上传完成"), parent.get()); }).join();
    std::thread([&] { AFToastManager::sharedManager()->showToast(QStringLiteral("已复制")); }).join();
    ASSERT_TRUE(tests::spinUntil([&] { return toastsIn(parent.get()).size() == 1; }));
    ASSERT_TRUE(tests::spinUntil([&] { return AFToastManager::sharedManager()->toastWindows().size() == 1; }));
    EXPECT_EQ(toastsIn(parent.get()).first()->thread(), qApp->thread());
    EXPECT_EQ(AFToastManager::sharedManager()->toastWindows().first()->thread(), qApp->thread());
}

TEST_F(ToastTest, LongMessagesStayWithinTheWidestBannerAndTwoToastsLieOverOneAnother)
{
    const QString longMessage = QString(QStringLiteral("很长的消息")).repeated(40);
    AFToastView::showError(longMessage, parent.get());
    AFToastView::showInfo(QStringLiteral("短"), parent.get());
    ASSERT_TRUE(tests::spinUntil([&] { return toastsIn(parent.get()).size() == 2; }));
    const QList<AFToastView *> toasts = toastsIn(parent.get());
    // The order of the two toasts is not taken for granted. The long one is found by its full
    // message, since its label holds the shortened text.
    AFToastView *wide = toasts[0]->message() == longMessage ? toasts[0] : toasts[1];
    AFToastView *narrow = wide == toasts[0] ? toasts[1] : toasts[0];
    EXPECT_EQ(wide->width(), 400);
    EXPECT_TRUE(wide->messageLabel()->text().endsWith(QChar(0x2026)));
    EXPECT_LE(wide->messageLabel()->geometry().right(), wide->width() - 16);
    EXPECT_EQ(narrow->width(), 200);
    EXPECT_EQ(wide->geometry().top(), narrow->geometry().top());
    EXPECT_EQ(wide->geometry().center().x(), narrow->geometry().center().x());
    // The banner follows the parent's width.
    parent->resize(1000, 600);
    // No spin is needed: resizing a visible widget delivers its resize event at once, and the 400
    // wide banner moves from x 200 to 300.
    EXPECT_LE(std::abs(wide->geometry().center().x() - 500), 1);
}

TEST_F(ToastTest, TheToastWindowTakesNoInput)
{
    AFToastWindow window(QStringLiteral("已保存"));
    const Qt::WindowFlags flags = window.windowFlags();
    for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowTransparentForInput,
                                Qt::WindowDoesNotAcceptFocus}) {
        SCOPED_TRACE(int(flag));
        EXPECT_TRUE(flags.testFlag(flag));
    }
    EXPECT_TRUE(window.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(window.isOverlay());

    // Shown over an active window, it leaves that window active.
    parent->activateWindow();
    QApplication::setActiveWindow(parent.get());
    // The result is dropped, since a platform may refuse to activate a window. The check below
    // then compares with whatever was active before the toast, even if that was nothing.
    tests::spinUntil([&] { return QApplication::activeWindow() == parent.get(); }, 1s);
    QWidget *active = QApplication::activeWindow();
    window.show();
    tests::spinFor(20ms);
    EXPECT_EQ(QApplication::activeWindow(), active);
}

TEST_F(ToastTest, TheToastWindowIsSizedFromItsMessage)
{
    AFToastWindow small(QStringLiteral("好"));
    EXPECT_LE(small.width(), 400);
    EXPECT_GE(small.width(), 40);
    EXPECT_EQ(small.messageLabel()->geometry().topLeft(), QPoint(20, 20));
    EXPECT_EQ(small.messageLabel()->width(), small.width() - 40);
    EXPECT_EQ(small.contentView()->geometry(), small.rect());
    AFToastWindow large(QString(QStringLiteral("这是一条很长的提示消息")).repeated(20));
    EXPECT_LE(large.width(), 400);
    EXPECT_GT(large.height(), small.height()) << "a long message wraps onto more lines";
    EXPECT_EQ(large.messageLabel()->height(), large.height() - 40);
}

TEST_F(ToastTest, ScreenToastsStandOnTheVisibleAreaAndFadeOutTheDurationAfterTheyBegan)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const Rect visible = platform::ui::fromQtGeometry(screen->availableGeometry(), platform::ui::screenHeight());
    for (int position : {0, 1, 2, 7}) {
        SCOPED_TRACE(position);
        scheduler->clear();
        auto manager = AFToastManager::sharedManager();
        manager->showToast(QStringLiteral("链接已复制到剪贴板"), 1.5, position);
        ASSERT_TRUE(tests::spinUntil([&] { return manager->toastWindows().size() == 1; }));
        QPointer<AFToastWindow> window = manager->toastWindows().first();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isWindow());
        const Rect expected = AFToastPlacement::windowFrame(visible, window->size(), position);
        const Rect frame = platform::ui::frame(window);
        EXPECT_NEAR(frame.x, expected.x, 1);
        EXPECT_NEAR(frame.y, expected.y, 1);
        // The wait was set going as the fade-in began.
        ASSERT_EQ(scheduler->steps().size(), 1u);
        // Unlike the banner, whose step appears after its fade-in, the step here is there as soon
        // as the window is listed, so the fade-in is part of the 1.5 seconds.
        EXPECT_EQ(scheduler->steps().front().delay, 1500ms);
        scheduler->runAll();
        // Leaving the manager's list and being deleted are separate events. Waiting for both lets
        // the next position find exactly one window, its own.
        ASSERT_TRUE(tests::spinUntil([&] { return manager->toastWindows().isEmpty() && !window; }));
    }
    auto manager = AFToastManager::sharedManager();
    manager->showToast(QStringLiteral("默认"));
    ASSERT_TRUE(tests::spinUntil([&] { return manager->toastWindows().size() == 1; }));
    // The loop clears the steps at the start of a pass, not after the last one, so the newest step
    // is the one to read.
    EXPECT_EQ(scheduler->steps().back().delay, 2000ms);
}

TEST_F(ToastTest, WithoutWindowPlacementScreenToastsBecomeOverlaysInTheActiveWindow)
{
    // This test does not undo the setting itself; it leaves that to the reset in TearDown().
    AFUIKitTestSeams::setScreenToastsAsWindows(false);
    parent->activateWindow();
    QApplication::setActiveWindow(parent.get());
    auto manager = AFToastManager::sharedManager();
    manager->showToast(QStringLiteral("已移动"), 2, 2);
    ASSERT_TRUE(tests::spinUntil([&] { return manager->toastWindows().size() == 1; }));
    AFToastWindow *overlay = manager->toastWindows().first();
    EXPECT_TRUE(overlay->isOverlay());
    EXPECT_EQ(overlay->parentWidget(), parent.get());
    EXPECT_FALSE(overlay->isWindow());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. The parent is 600 high,
    // and position 2 keeps the overlay 100 above its bottom edge, at 500.
    EXPECT_EQ(overlay->geometry().bottom() + 1, 600 - 100);
    EXPECT_LE(std::abs(overlay->geometry().center().x() - 400), 1);
    scheduler->runAll();
    ASSERT_TRUE(tests::spinUntil([&] { return manager->toastWindows().isEmpty(); }));
    EXPECT_TRUE(tests::spinUntil([&] { return parent->findChildren<AFToastWindow *>().isEmpty(); }));
}
