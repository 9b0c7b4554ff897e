/*
 * Checks the progress overlay that the whole program shares: its measurements, and its life as it
 * is shown, moved between views and dismissed. AFProgressHUDLayout works the rectangles out from
 * sizes alone, so it is tested on plain numbers, and the widget tests then look for the same
 * distances in real geometry. showWithMessage puts the overlay into the given view and starts the
 * spinner; dismiss stops it and takes the overlay out. As the state outlives a single test, the
 * fixture resets it on both sides of each.
 */
#include "ui/AFProgressHUD.h"
#include "ui/AFProgressHUDLayout.h"
#include "ui/AFUIKitTestSeams.h"

#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "tests/support/main_loop.h"

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// Resetting before a test guards it from what earlier tests left in the shared HUD, and resetting
// after it guards the later ones.
class ProgressHUDTest : public ::testing::Test {
protected:
    void SetUp() override { AFUIKitTestSeams::resetSharedState(); }
    void TearDown() override { AFUIKitTestSeams::resetSharedState(); }

    // Asked for anew on each use. The overlay can be destroyed together with the view it is in, so
    // a kept pointer could dangle.
    static QWidget *hud() { return AFProgressHUD::sharedHUD()->hudView(); }
    // The view is shown because a child widget counts as visible only when its ancestors are, and
    // the tests check the overlay's visibility. The caller owns the view and can destroy it early.
    static std::unique_ptr<QWidget> makeView(int width, int height)
    {
        auto view = std::make_unique<QWidget>();
        view->resize(width, height);
        view->show();
        return view;
    }
};

} // namespace

TEST(ProgressHUDLayout, OverlayIsCentredAndAtLeast120Square)
{
    struct Case {
        const char *name;
        QSizeF label;
        bool labelVisible;
        double width;
        double height;
    };
    // The first label is 300 wide but hidden, so it must not count; otherwise the width would be
    // 320. In the second both sums fall short, 60 + 20 = 80 across and 117 down, and both are
    // raised to 120. The last one comes to 137 in height.
    const Case cases[] = {
        {"no message", QSizeF(300, 20), false, 120, 120},
        {"short message", QSizeF(60, 20), true, 120, 120},      // 30 + 32 + 15 + 20 + 20 = 117
        {"wide message", QSizeF(200, 20), true, 220, 120},      // 200 + 10 + 10
        {"two-line message", QSizeF(100, 40), true, 120, 137}, // 30 + 32 + 15 + 40 + 20
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AFProgressHUDLayout layout = AFProgressHUDLayout::make(QSizeF(600, 400), QSizeF(32, 32), c.label, c.labelVisible);
        EXPECT_EQ(layout.hud.size(), QSizeF(c.width, c.height));
        EXPECT_EQ(layout.hud.center(), QPointF(300, 200));
        // Given in the overlay's own coordinates, not the view's: in the 220 wide overlay the left
        // edge is (220 - 32) / 2 = 94.
        EXPECT_EQ(layout.indicator, QRectF((layout.hud.width() - 32) / 2, 30, 32, 32));
        if (c.labelVisible) {
            EXPECT_EQ(layout.label.top(), layout.indicator.bottom() + 15);
            EXPECT_EQ(layout.label.left(), 10);
            EXPECT_EQ(layout.label.right(), layout.hud.width() - 10);
            // The label starts at 30 + 32 + 15 = 77. Two lines end at 117, exactly 20 above the
            // 137 edge; the short message ends at 97, and the minimum height leaves it some room
            // to spare.
            EXPECT_LE(layout.label.bottom(), layout.hud.height() - 20);
        } else {
            EXPECT_TRUE(layout.label.isEmpty());
        }
    }
}

TEST_F(ProgressHUDTest, ShownInTwoViewsItStaysOnlyInTheSecond)
{
    auto first = makeView(500, 400);
    auto second = makeView(700, 300);
    AFProgressHUD::showWithMessage(QStringLiteral("正在加载..."), first.get());
    EXPECT_EQ(hud()->parentWidget(), first.get());
    AFProgressHUD::showWithMessage(QStringLiteral("正在加载..."), second.get());
    EXPECT_EQ(hud()->parentWidget(), second.get());
    // Searching both views by object name shows that the overlay moved and that no copy stayed
    // behind.
    EXPECT_TRUE(first->findChildren<QWidget *>(QStringLiteral("AFProgressHUD")).isEmpty());
    EXPECT_EQ(second->findChildren<QWidget *>(QStringLiteral("AFProgressHUD")).size(), 1);
    EXPECT_TRUE(hud()->isVisible());
    // Both sides go through QRect::center, which rounds down: 700 gives 349, not 350. Comparing
    // with half the width would be off by one.
    EXPECT_EQ(hud()->geometry().center(), QRect(0, 0, 700, 300).center());
    EXPECT_GE(hud()->width(), 120);
    EXPECT_GE(hud()->height(), 120);

    auto *layer = platform::ui::Layer::existing(hud());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->cornerRadius(), 10);
    EXPECT_EQ(layer->backgroundColor(), QColor::fromRgbF(0, 0, 0, 0.8f));
    platform::ui::ProgressIndicator *indicator = AFProgressHUD::sharedHUD()->progressIndicator();
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_EQ(indicator->size(), QSize(32, 32));
    EXPECT_EQ(indicator->geometry().top(), 30);
    // One pixel is allowed for rounding. In a 120 wide overlay the spinner covers 44 to 75, whose
    // centre is 59, while half the width is 60.
    EXPECT_LE(std::abs(indicator->geometry().center().x() - hud()->width() / 2), 1);
    QLabel *label = AFProgressHUD::sharedHUD()->messageLabel();
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->text(), QStringLiteral("正在加载..."));
    // QRect::bottom is the last row inside, here 30 + 32 - 1 = 61, hence the extra 1 before the
    // gap of 15. The label starts at 77, as in the layout test.
    EXPECT_EQ(label->geometry().top(), indicator->geometry().bottom() + 1 + 15);
    EXPECT_EQ(label->geometry().left(), 10);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));

    // It stays centred when its view changes size.
    second->resize(900, 500);
    // There is no new show call in between, so the overlay has to follow the resize by itself, to
    // (449, 249).
    EXPECT_EQ(hud()->geometry().center(), QRect(0, 0, 900, 500).center());
}

TEST_F(ProgressHUDTest, AnEmptyMessageShowsTheSpinnerAlone)
{
    auto view = makeView(400, 300);
    // Gives the label a text first, so that the loop can tell an untouched label from a cleared
    // one.
    AFProgressHUD::showWithMessage(QStringLiteral("同步中"), view.get());
    for (const QString &message : {QString(), QStringLiteral("")}) {
        AFProgressHUD::showWithMessage(message, view.get());
        QLabel *label = AFProgressHUD::sharedHUD()->messageLabel();
        // isHidden reports the label's own state, whereas isVisible would also be false if an
        // ancestor were hidden.
        EXPECT_TRUE(label->isHidden());
        EXPECT_EQ(label->text(), QStringLiteral("同步中")) << "the old text stays, unseen";
        EXPECT_EQ(hud()->size(), QSize(120, 120));
        EXPECT_TRUE(AFProgressHUD::sharedHUD()->progressIndicator()->isAnimating());
    }
}

TEST_F(ProgressHUDTest, DismissStopsAndRemovesAndTheHUDOutlivesItsView)
{
    AFProgressHUD::dismiss(); // not shown: nothing happens
    auto view = makeView(400, 300);
    AFProgressHUD::showWithMessage(QStringLiteral("请稍候"), view.get());
    AFProgressHUD::dismiss();
    // Dismissing detaches the overlay without destroying it, so it can still be asked about its
    // state here.
    EXPECT_EQ(hud()->parentWidget(), nullptr);
    EXPECT_FALSE(hud()->isVisible());
    EXPECT_FALSE(AFProgressHUD::sharedHUD()->progressIndicator()->isAnimating());
    EXPECT_TRUE(view->findChildren<QWidget *>(QStringLiteral("AFProgressHUD")).isEmpty());
    AFProgressHUD::dismiss();

    // A view that goes while showing the HUD takes the overlay with it; the next show builds one.
    AFProgressHUD::showWithMessage(QStringLiteral("请稍候"), view.get());
    // Qt deletes a widget's children with it, so the shared object is left without its overlay
    // although dismiss was never called.
    view.reset();
    auto other = makeView(300, 300);
    AFProgressHUD::showWithMessage(QStringLiteral("再次加载"), other.get());
    ASSERT_TRUE(hud());
    EXPECT_EQ(hud()->parentWidget(), other.get());
    // The label is fetched again after the rebuild, as one obtained earlier may no longer exist.
    EXPECT_EQ(AFProgressHUD::sharedHUD()->messageLabel()->text(), QStringLiteral("再次加载"));
}
