// Layer effects on views nested inside a view whose layer already draws a shadow: the inner
// view's opacity, scale and translation must draw it where its frame (and transform) says.

#include "platform/ui/layer.h"

#include "platform/ui/frame.h"
#include "tests/support/main_loop.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

using namespace platform::ui;

namespace {

// A white window holding a white card with a soft shadow, and a black child in the card at a
// non-zero origin. Window 400 × 300; card frame (50, 40, 300, 220); child frame (160, 100, 80, 60)
// in the card: Qt x 210..289, Qt y (300 - 40 - 220) + (220 - 160) = 100..159 in the window.
struct ShadowedCard {
    QWidget window;
    LayerView *card = nullptr;
    LayerView *child = nullptr;

    ShadowedCard()
    {
        window.resize(400, 300);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        card = new LayerView(Rect(50, 40, 300, 220), &window);
        card->layer()->setBackgroundColor(Qt::white);
        card->layer()->setCornerRadius(12);
        card->layer()->setShadowColor(Qt::black);
        card->layer()->setShadowOpacity(0.15);
        card->layer()->setShadowRadius(20);
        card->layer()->setShadowOffset(QSizeF(0, -4));
        child = new LayerView(Rect(160, 100, 80, 60), card);
        child->layer()->setBackgroundColor(Qt::black);
        window.show();
    }

    // The child's rectangle in window pixels, from its frame.
    QRect childInWindow() const { return QRect(child->mapTo(&window, QPoint(0, 0)), child->size()); }
};

int gray(const QImage &image, QPoint p)
{
    return qGray(image.pixel(p));
}

} // namespace

TEST(LayerNestedEffectTest, ChildOfAShadowedViewIsDrawnAtItsFrame)
{
    struct Step {
        qreal opacity = 1;
        qreal scale = 1;
        QPointF translation = {}; // positive y up
    };
    struct Case {
        const char *name;
        std::vector<Step> steps; // applied in order, the window painted after each, as an animation does
        int expectedGray;        // of the child's painting where it lands
    };
    const Case cases[] = {
        {"untouched", {}, 0},
        {"opacity", {{0.5}}, 128},
        {"translation", {{1, 1, {30, 20}}}, 0},
        {"opacity and translation", {{0.5, 1, {-40, -10}}}, 128},
        {"scale", {{1, 0.5}}, 0},
        {"blink back to opaque", {{0.3}, {0}, {0.6}, {1}}, 0},
        {"slide back to rest", {{0, 1, {100, 0}}, {0.5, 1, {50, 0}}, {1, 1, {0, 0}}}, 0},
        {"rise back to rest", {{1, 1, {0, 20}}, {1, 0.9, {0, 0}}, {1, 1, {0, 0}}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShadowedCard stage;
        Layer *layer = stage.child->layer();
        Step last;
        for (const Step &step : c.steps) {
            layer->setOpacity(step.opacity);
            layer->setScale(step.scale);
            layer->setTranslation(step.translation);
            stage.window.grab();
            last = step;
        }

        // Where the child must land in the window: its frame, scaled about its centre, moved by
        // the translation (Qt's y runs down).
        const QRect frameRect = stage.childInWindow();
        ASSERT_EQ(frameRect, QRect(210, 100, 80, 60));
        const QPointF centre = QRectF(frameRect).center() + QPointF(last.translation.x(), -last.translation.y());
        const QSizeF size = QSizeF(frameRect.size()) * last.scale;
        const QRectF expected(centre - QPointF(size.width() / 2, size.height() / 2), size);

        for (bool wholeWindow : {true, false}) {
            SCOPED_TRACE(wholeWindow ? "window grabbed" : "card grabbed");
            const QImage image = (wholeWindow ? static_cast<QWidget *>(&stage.window) : stage.card)->grab().toImage();
            // The card's grab has the card's own coordinates.
            const QPoint shift = wholeWindow ? QPoint() : -stage.card->pos();
            auto at = [&](QPointF p) { return (p + shift).toPoint(); };
            // Inside, a few pixels from each edge: the child's colour.
            const QRectF inner = expected.adjusted(4, 4, -4, -4);
            for (QPointF p : {inner.center(), inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()})
                EXPECT_NEAR(gray(image, at(p)), c.expectedGray, 8) << p.x() << "," << p.y();
            // Just outside each edge: the white card.
            const QRectF outer = expected.adjusted(-4, -4, 4, 4);
            for (QPointF p : {QPointF(outer.left(), expected.center().y()), QPointF(outer.right(), expected.center().y()),
                              QPointF(expected.center().x(), outer.top()),
                              QPointF(expected.center().x(), outer.bottom())})
                EXPECT_GT(gray(image, at(p)), 240) << p.x() << "," << p.y();
        }
    }
}

// Once nothing is faded or moved, the view is drawn by itself again, without a graphics effect.
TEST(LayerNestedEffectTest, EffectIsRemovedWhenTheLayerIsBackToPlain)
{
    ShadowedCard stage;
    Layer *layer = stage.child->layer();
    EXPECT_EQ(stage.child->graphicsEffect(), nullptr);
    layer->setOpacity(0.4);
    layer->setTranslation(QPointF(0, 10));
    EXPECT_NE(stage.child->graphicsEffect(), nullptr);
    layer->setOpacity(1);
    EXPECT_NE(stage.child->graphicsEffect(), nullptr); // still moved
    layer->setIdentityTransform();
    EXPECT_EQ(stage.child->graphicsEffect(), nullptr);
    // The card's shadow is drawn by its parent: the card paints without an effect.
    EXPECT_EQ(stage.card->graphicsEffect(), nullptr);
}

// The same holds for a view two levels below the shadowed one, with effects on both levels.
TEST(LayerNestedEffectTest, EffectsOnSeveralNestedLevelsCompose)
{
    ShadowedCard stage;
    // A container inside the card, fading, holding the child (re-parented) at (10, 10).
    auto *side = new LayerView(Rect(100, 50, 150, 120), stage.card);
    side->layer()->setBackgroundColor(QColor(0, 0, 255));
    side->show();
    stage.child->setParent(side);
    setFrame(stage.child, Rect(10, 10, 80, 60));
    stage.child->show();
    side->layer()->setTranslation(QPointF(20, 0));
    stage.child->layer()->setOpacity(0.5);
    // side in the window: x 50+100+20 = 170..319, y 300-40-220 + 220-50-120 = 90..209.
    // child in side: x 10..89, y 120-10-60 = 50..109 → window x 180..259, y 140..199.
    const QImage image = stage.window.grab().toImage();
    const QRgb childPixel = image.pixel(220, 170);
    EXPECT_NEAR(qBlue(childPixel), 128, 10); // half black over blue
    EXPECT_LT(qRed(childPixel), 10);
    const QRgb sidePixel = image.pixel(300, 120);
    EXPECT_GT(qBlue(sidePixel), 245);
    EXPECT_LT(qRed(sidePixel), 10);
    EXPECT_GT(gray(image, QPoint(165, 120)), 240); // left of the moved side: the white card
}
