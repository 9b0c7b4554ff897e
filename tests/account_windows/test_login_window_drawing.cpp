// The login window's animated views are drawn where their frames are once their animations have
// ended: the two sides slide and fade in inside the card (which draws its shadow with a graphics
// effect), and the agreement box blinks.
#include "platform/ui/layer.h"
#include "tests/account_windows/login_window_fixture.h"
#include "tests/support/main_loop.h"

#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QPixmap>

using logintest::LoginWindowFixture;

namespace {

bool similar(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The share of the view's own "ink" (opaque pixels that differ from its most common colour, where
// no other view covers it) that the window's picture shows at the view's place. A view drawn elsewhere, or not at all, scores low.
double shareDrawnInPlace(const QImage &windowImage, QWidget *window, QWidget *view)
{
    const QImage own = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            if (qAlpha(own.pixel(x, y)) == 255)
                ++counts[own.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const QPoint origin = view->mapTo(window, QPoint(0, 0));
    // Siblings stacked above the view cover part of it (the form side lies over the branding side).
    QRegion unobscured(view->rect());
    if (QWidget *parent = view->parentWidget()) {
        const QObjectList siblings = parent->children();
        for (qsizetype i = siblings.indexOf(view) + 1; i < siblings.size(); ++i) {
            auto *above = qobject_cast<QWidget *>(siblings.at(i));
            if (above && above->isVisible())
                unobscured -= above->geometry().translated(-view->pos());
        }
    }
    int ink = 0;
    int matching = 0;
    for (int y = 0; y < own.height(); ++y) {
        for (int x = 0; x < own.width(); ++x) {
            const QRgb pixel = own.pixel(x, y);
            if (qAlpha(pixel) < 255 || similar(pixel, background, 40) || !unobscured.contains(QPoint(x, y)))
                continue;
            ++ink;
            const QPoint at = origin + QPoint(x, y);
            if (windowImage.rect().contains(at) && similar(windowImage.pixel(at), pixel, 24))
                ++matching;
        }
    }
    EXPECT_GT(ink, 50) << "the view draws something to look for";
    return ink > 0 ? double(matching) / ink : 0;
}

} // namespace

using LoginWindowDrawing = LoginWindowFixture;

TEST_F(LoginWindowDrawing, AnimatedViewsAreDrawnAtTheirFramesAfterwards)
{
    auto login = makeWindow(); // the entrance animation is over
    QWidget *window = login->window();
    // The blink of the agreement box (the login button with the box not ticked).
    login->switchToSMSLogin();
    platform::ui::Layer *box = platform::ui::Layer::of(login->agreementCheckbox());
    login->loginButton()->click();
    ASSERT_TRUE(tests::spinUntil([&] { return box->opacity() < 0.9; }));
    ASSERT_TRUE(tests::spinUntil([&] { return box->opacity() == 1.0; }));
    // The SMS container has come in too.
    tests::spinFor(std::chrono::milliseconds(500));

    const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const struct {
        const char *name;
        QWidget *view;
    } views[] = {
        {"branding side", login->leftDecorationView()},
        {"form side", login->rightContentView()},
        {"agreement box", login->agreementCheckbox()},
        {"login button", login->loginButton()},
    };
    for (const auto &v : views) {
        SCOPED_TRACE(v.name);
        ASSERT_NE(v.view, nullptr);
        ASSERT_TRUE(v.view->isVisible());
        EXPECT_GT(shareDrawnInPlace(picture, window, v.view), 0.9);
    }
}
