/*
 * Draws LayerView widgets into images and checks chosen pixels for fill, border, gradient, shadow,
 * transform, sublayers and clipping. A test sets properties on the layer of a view, renders either
 * the view or the window around it, then samples points inside and just beyond the expected shape.
 * Frames count y from the bottom left, while image pixels count rows from the top, so expected
 * rows are the parent's height minus the frame's y and height. Shadows and transforms reach
 * outside a view's own rectangle, so those tests render a surrounding white window.
 */
#include "platform/ui/layer.h"

#include "platform/ui/frame.h"
#include "tests/support/main_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

QImage render(QWidget *widget)
{
    // No window background: what lies outside the view's painting stays transparent.
    QImage image(widget->size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents, so without this fill the alpha checks for unpainted
    // corners would read leftovers.
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A white window to hold the views, so that effects drawn outside a view's rectangle show.
struct Stage {
    // Views made with new and given this window as parent are deleted with it, so tests need no
    // clean-up of their own.
    QWidget window;
    Stage(int w = 300, int h = 200)
    {
        window.resize(w, h);
        // Makes the widget fill itself with the palette's Window colour, which is set to white
        // below. Pixels that no view covers then read as white, the baseline for darkness().
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        window.show();
    }
};

// Gives 0 for white and 255 for black. Alpha is ignored, so a fully transparent pixel with zero
// colour would count as 255; use it only on images with an opaque background, such as a Stage.
int darkness(QRgb pixel)
{
    return 255 - qGray(pixel);
}

// Compares the four channels separately, alpha included, so a half-transparent pixel of the right
// colour does not match an opaque one. The tolerance allows for rounding and antialiasing.
bool near(QRgb actual, QColor expected, int tolerance = 8)
{
    return std::abs(qRed(actual) - expected.red()) <= tolerance && std::abs(qGreen(actual) - expected.green()) <= tolerance
        && std::abs(qBlue(actual) - expected.blue()) <= tolerance && std::abs(qAlpha(actual) - expected.alpha()) <= tolerance;
}

} // namespace

TEST(LayerRenderTest, RoundedFillWithBorderInsideTheBounds)
{
    QWidget holder;
    holder.resize(200, 100);
    // Only the view is rendered, so image coordinates start at its own top left wherever the
    // holder places it.
    auto *view = new LayerView(Rect(0, 0, 100, 60), &holder);
    Layer *layer = view->layer();
    layer->setBackgroundColor(QColor(0x26, 0x77, 0xFF));
    layer->setCornerRadius(20);
    layer->setBorderWidth(3);
    layer->setBorderColor(QColor(255, 0, 0));
    const QImage image = render(view);
    ASSERT_EQ(image.size(), QSize(100, 60));

    EXPECT_TRUE(near(image.pixel(50, 30), QColor(0x26, 0x77, 0xFF))) << std::hex << image.pixel(50, 30);
    // With a radius of 20 the arc's centre is (20, 20). The middle of pixel (1, 1) is about 26
    // away from it, hence outside the fill and the border.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);   // outside the rounded corner
    EXPECT_EQ(qAlpha(image.pixel(98, 58)), 0);
    // The border takes up the outermost 3 pixels on each side, for instance rows 0..2 and 57..59.
    // Each sample is the middle one of its three, clear of antialiased edges.
    for (QPoint edge : {QPoint(50, 1), QPoint(50, 58), QPoint(1, 30), QPoint(98, 30)}) {
        SCOPED_TRACE(testing::Message() << edge.x() << "," << edge.y());
        EXPECT_TRUE(near(image.pixel(edge), QColor(255, 0, 0))) << std::hex << image.pixel(edge);
    }
    EXPECT_TRUE(near(image.pixel(50, 5), QColor(0x26, 0x77, 0xFF))); // the border is 3 wide, no more
}

TEST(LayerRenderTest, GradientPointsAreUnitSpaceFromTheBottomLeft)
{
    struct Case {
        const char *name;
        QPointF start, end;
        QPoint firstColourAt, lastColourAt; // Qt pixel positions in a 100 x 100 view
    };
    // Unit y runs upwards, so a point at y 0 lies at the bottom edge and one at y 1 at the top. In
    // the first row the start (0.5, 0) therefore shows its colour near Qt row 98, and the end near
    // row 1.
    const Case cases[] = {
        {"bottom to top", {0.5, 0}, {0.5, 1}, {50, 98}, {50, 1}},
        {"top to bottom", {0.5, 1}, {0.5, 0}, {50, 1}, {50, 98}},
        {"left to right", {0, 0.5}, {1, 0.5}, {1, 50}, {98, 50}},
        {"bottom left to top right", {0, 0}, {1, 1}, {1, 98}, {98, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget holder;
        holder.resize(100, 100);
        auto *view = new LayerView(Rect(0, 0, 100, 100), &holder);
        Gradient gradient;
        // Colours and locations are matched by index: red at 0, blue at 1.
        gradient.colors = {QColor(255, 0, 0), QColor(0, 0, 255)};
        gradient.locations = {0, 1};
        gradient.startPoint = c.start;
        gradient.endPoint = c.end;
        view->layer()->setGradient(gradient);
        const QImage image = render(view);
        const QRgb first = image.pixel(c.firstColourAt);
        const QRgb last = image.pixel(c.lastColourAt);
        // The samples sit a pixel or two inside the edge, where the blend has already moved about
        // 1.5 percent, so the limits stop short of 255 and 0.
        EXPECT_GT(qRed(first), 230);
        EXPECT_LT(qBlue(first), 25);
        EXPECT_GT(qBlue(last), 230);
        EXPECT_LT(qRed(last), 25);
    }
}

TEST(LayerRenderTest, ShadowFallsOnTheSideTheOffsetHeightPointsTo)
{
    struct Case {
        double height;
        bool below;
    };
    // A negative height moves the shadow down and a positive one up, against Qt's direction. With
    // -6 the unblurred shadow covers rows 81..130, which includes row 127; with 6 it covers
    // 69..118, which includes row 72.
    for (const Case &c : {Case{-6, true}, Case{6, false}}) {
        SCOPED_TRACE(c.height);
        Stage stage;
        auto *card = new LayerView(Rect(100, 75, 100, 50), &stage.window);
        // The stage's window is already visible, and Qt keeps a child added to a visible parent
        // hidden until it is shown.
        card->show();
        Layer *layer = card->layer();
        layer->setBackgroundColor(Qt::white);
        layer->setShadowColor(Qt::black);
        layer->setShadowOpacity(0.8);
        layer->setShadowRadius(4);
        layer->setShadowOffset(QSizeF(0, c.height));
        const QImage image = render(&stage.window);
        // The card covers Qt rows 75..124; look 3 pixels beyond each edge, mid-width.
        const int belowDark = darkness(image.pixel(150, 127));
        const int aboveDark = darkness(image.pixel(150, 72));
        if (c.below) {
            EXPECT_GT(belowDark, 30);
            // A relative limit, because the blur may still leave a little darkness on the far
            // side.
            EXPECT_LT(aboveDark, belowDark / 3);
        } else {
            EXPECT_GT(aboveDark, 30);
            EXPECT_LT(belowDark, aboveDark / 3);
        }
        EXPECT_TRUE(near(image.pixel(150, 100), Qt::white)); // the card itself is not darkened
        EXPECT_LT(darkness(image.pixel(20, 20)), 2);           // far away: no shadow
    }
}

TEST(LayerRenderTest, ShadowFollowsTheWholeViewOnAHighDensityTarget)
{
    // The shared render() makes an image of ratio 1, so this test builds its own. The image holds
    // the window size times the ratio in pixels, and setDevicePixelRatio lets the painting go on
    // in points.
    for (qreal ratio : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(ratio);
        Stage stage;
        auto *card = new LayerView(Rect(100, 75, 100, 50), &stage.window);
        card->show();
        Layer *layer = card->layer();
        layer->setBackgroundColor(Qt::white);
        // No shadow colour is set here, so the darkness check also relies on the layer's default
        // being dark.
        layer->setShadowOpacity(0.8);
        layer->setShadowRadius(4);
        layer->setShadowOffset(QSizeF(0, -6));
        QImage image(stage.window.size() * ratio, QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        stage.window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Below the card's left end, middle and right end alike (in points: Qt rows 75..124).
        for (int x : {110, 150, 190}) {
            SCOPED_TRACE(x);
            // pixel() takes device pixels, so points are multiplied: at ratio 2, point (190, 127)
            // is read at (380, 254). Three positions along the edge reveal a shadow drawn for only
            // part of the card.
            EXPECT_GT(darkness(image.pixel(int(x * ratio), int(127 * ratio))), 30);
        }
        EXPECT_TRUE(near(image.pixel(int(150 * ratio), int(100 * ratio)), Qt::white));
    }
}

// A fade redraws the same view many times; whatever the view went through, a frame must look the
// way a view set up directly at that state looks, and a changed shadow must show at once.
TEST(LayerRenderTest, AShadowKeptAcrossFramesFollowsEveryChange)
{
    // Sets every property in which the kept card and its fresh twin may differ, but not opacity or
    // scale of the layer itself; the fade below has to bring those back.
    auto setUp = [](Layer *layer, const QColor &color, qreal opacity, qreal radius) {
        layer->setBackgroundColor(Qt::white);
        layer->setCornerRadius(6);
        layer->setShadowColor(color);
        layer->setShadowOpacity(opacity);
        layer->setShadowRadius(radius);
        layer->setShadowOffset(QSizeF(0, -4));
    };
    Stage stage;
    auto *card = new LayerView(Rect(100, 75, 100, 50), &stage.window);
    card->show();
    Layer *layer = card->layer();
    setUp(layer, Qt::black, 0.6, 6);
    // Frames of a fade and a scale, each drawn.
    for (qreal opacity : {0.2, 0.5, 0.8, 1.0}) {
        // The last frame ends at opacity 1 and scale 0.9 + 0.1 = 1. This matters because the twin
        // never gets either value, and a list ending elsewhere would make every comparison fail.
        layer->setOpacity(opacity);
        layer->setScale(0.9 + opacity / 10);
        // The picture is dropped; drawing is the point, so that anything the view keeps between
        // frames has been through the changes.
        render(&stage.window);
    }
    // Each step changes one property from the step before, so the label of a failing step names
    // the change that did not show. The first repeats the initial values to test the return from
    // the fade alone.
    const struct {
        const char *label;
        QColor color;
        qreal opacity;
        qreal radius;
    } steps[] = {
        {"unchanged", Qt::black, 0.6, 6},
        {"another colour", Qt::blue, 0.6, 6},
        {"another opacity", Qt::blue, 0.3, 6},
        {"another radius", Qt::blue, 0.3, 12},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.label);
        setUp(layer, step.color, step.opacity, step.radius);
        const QImage kept = render(&stage.window);

        // The twin has the same window size and frame but no earlier frames. Both pictures can
        // therefore be compared exactly, without a tolerance.
        Stage fresh;
        auto *twin = new LayerView(Rect(100, 75, 100, 50), &fresh.window);
        twin->show();
        setUp(twin->layer(), step.color, step.opacity, step.radius);
        EXPECT_EQ(kept, render(&fresh.window));
    }
}

TEST(LayerRenderTest, OpacityAndScaleApplyToTheWholeView)
{
    Stage stage;
    auto *view = new LayerView(Rect(100, 50, 100, 100), &stage.window);
    view->show();
    view->layer()->setBackgroundColor(Qt::black);
    view->layer()->setOpacity(0.5);
    QImage image = render(&stage.window);
    // Black at half opacity over the white window gives about 127.5.
    EXPECT_NEAR(qGray(image.pixel(150, 100)), 128, 6);

    // Opacity goes back to 1 first; otherwise the centre would stay grey and the scale check below
    // would fail.
    view->layer()->setOpacity(1);
    view->layer()->setScale(0.5); // about the centre: covers 125..174
    image = render(&stage.window);
    EXPECT_LT(qGray(image.pixel(150, 100)), 10);
    // x 110 lies inside the unscaled view (100..199) but left of the scaled one, so white here
    // proves it shrank.
    EXPECT_GT(qGray(image.pixel(110, 100)), 245);

    // Drops the scale so that the translation is tested alone. At full size the view covers Qt
    // rows 50..149; moved up by 40 it covers 10..109, so row 30 turns black and row 140 white.
    view->layer()->setIdentityTransform();
    view->layer()->setTranslation(QPointF(0, 40)); // positive y moves up
    image = render(&stage.window);
    EXPECT_LT(qGray(image.pixel(150, 30)), 10);
    EXPECT_GT(qGray(image.pixel(150, 140)), 245);
}

TEST(LayerRenderTest, SublayersUseBottomLeftFramesAndFollowTheirSuperlayer)
{
    QWidget holder;
    holder.resize(200, 100);
    auto *view = new LayerView(Rect(0, 0, 100, 100), &holder);
    Layer *corner = view->layer()->addSublayer();
    corner->setFrame(Rect(0, 0, 20, 20));
    corner->setBackgroundColor(QColor(0, 255, 0));
    Layer *fill = view->layer()->insertSublayer(0); // below `corner`
    fill->setBackgroundColor(QColor(0, 0, 255));
    // The fill gets no frame, yet the first picture already expects it across the whole view. The
    // mask makes it follow later size changes.
    fill->setAutoresizingMask(Autoresizing::WidthSizable | Autoresizing::HeightSizable);
    QImage image = render(view);
    // The corner's frame at y 0 with height 20 is Qt rows 80..99 in a view 100 high.
    EXPECT_TRUE(near(image.pixel(5, 95), QColor(0, 255, 0)));   // bottom left
    EXPECT_TRUE(near(image.pixel(5, 5), QColor(0, 0, 255)));
    EXPECT_TRUE(near(image.pixel(95, 95), QColor(0, 0, 255)));

    // At height 60 the same corner frame means rows 40..59: it keeps its size and its distance
    // from the bottom, so row 55 is still green.
    setFrameSize(view, 150, 60);
    image = render(view);
    EXPECT_TRUE(near(image.pixel(145, 5), QColor(0, 0, 255))); // the fill grew with the view
    EXPECT_TRUE(near(image.pixel(5, 55), QColor(0, 255, 0)));  // still at the bottom left
    EXPECT_EQ(fill->frame(), Rect(0, 0, 150, 60));

    // Only the link to the superlayer is cut; the corner layer remains as the single sublayer.
    fill->removeFromSuperlayer();
    EXPECT_EQ(view->layer()->sublayers().size(), 1);
}

TEST(LayerRenderTest, MasksToBoundsClipsChildrenAtTheRoundedCorner)
{
    Stage stage;
    auto *view = new LayerView(Rect(50, 50, 100, 100), &stage.window);
    view->show();
    view->layer()->setCornerRadius(30);
    view->layer()->setMasksToBounds(true);
    // A plain widget, not a sublayer: the mask has to clip child widgets too, which paint
    // themselves after their parent.
    auto *child = new QWidget(view);
    child->setGeometry(view->rect());
    child->setAutoFillBackground(true);
    QPalette palette = child->palette();
    palette.setColor(QPalette::Window, Qt::black);
    child->setPalette(palette);
    child->show();
    const QImage image = render(&stage.window);
    // Window pixel (51, 51) is (1, 1) in the view, about 40 from the arc's centre at (30, 30) and
    // so beyond the radius of 30. The white window must show through there.
    EXPECT_GT(qGray(image.pixel(51, 51)), 245); // corner of the child, outside the rounded mask
    EXPECT_LT(qGray(image.pixel(100, 100)), 10);
}

// Not an assertion of looks: writes the demo picture that the developer inspects by eye.
TEST(LayerRenderTest, DemoCompositionRendersAndIsSaved)
{
    Stage stage(520, 340);
    // In a window 340 high this frame covers Qt rows 40..299 and columns 40..479, the numbers
    // behind the checks at the end.
    auto *card = new LayerView(Rect(40, 40, 440, 260), &stage.window);
    card->show();
    Layer *cardLayer = card->layer();
    cardLayer->setBackgroundColor(Qt::white);
    cardLayer->setCornerRadius(12);
    cardLayer->setShadowColor(Qt::black);
    cardLayer->setShadowOpacity(0.15);
    cardLayer->setShadowRadius(20);
    cardLayer->setShadowOffset(QSizeF(0, -4));

    auto *side = new LayerView(Rect(0, 0, 220, 260), card);
    side->show();
    Gradient gradient;
    // Alpha 217 and 178 are about 85 and 70 percent, so the white card shows through and lightens
    // those stops.
    gradient.colors = {QColor(0x26, 0x77, 0xFF), QColor(0x26, 0x77, 0xFF, 217), QColor(0x4A, 0x8B, 0xFF),
                       QColor(0x4A, 0x8B, 0xFF, 178)};
    gradient.locations = {0, 0.3, 0.7, 1.0};
    gradient.startPoint = {0, 0};
    gradient.endPoint = {1, 1};
    side->layer()->setGradient(gradient);
    side->layer()->setCornerRadius(12);
    auto *circle = new LayerView(Rect(50, 110, 120, 120), side);
    circle->show();
    circle->layer()->setBackgroundColor(QColor(255, 255, 255, 64));
    // Half of the side length of 120, which turns the rounded square into a circle.
    circle->layer()->setCornerRadius(60);
    circle->layer()->setBorderWidth(1);
    circle->layer()->setBorderColor(QColor(255, 255, 255, 77));
    circle->layer()->setShadowOpacity(0.1);
    circle->layer()->setShadowOffset(QSizeF(0, 2));
    circle->layer()->setShadowRadius(8);

    auto *button = new LayerView(Rect(250, 40, 170, 44), card);
    button->show();
    button->layer()->setBackgroundColor(QColor(0x26, 0x77, 0xFF));
    button->layer()->setCornerRadius(12);
    // Start and end points are left at the defaults of Gradient, unlike in the panel above.
    Gradient buttonGradient;
    buttonGradient.colors = {QColor(0x26, 0x77, 0xFF), QColor(0x26, 0x77, 0xFF, 230), QColor(0x1A, 0x5C, 0xCC)};
    buttonGradient.locations = {0, 0.5, 1};
    button->layer()->setGradient(buttonGradient);
    button->layer()->setShadowColor(QColor(0x26, 0x77, 0xFF));
    button->layer()->setShadowOpacity(0.25);
    button->layer()->setShadowOffset(QSizeF(0, 4));
    button->layer()->setShadowRadius(12);
    auto *title = new QLabel(QStringLiteral("登录"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    title->setAlignment(Qt::AlignCenter);
    // Uses the button's own bounds, so the centred text is centred on the button.
    setFrame(title, bounds(button));
    addSubview(button, title);
    auto *slogan = new QLabel(QStringLiteral("安全存储，多重加固"));
    slogan->setStyleSheet(QStringLiteral("color: rgba(255,255,255,230); font-size: 14px;"));
    slogan->setAlignment(Qt::AlignCenter);
    setFrame(slogan, Rect(20, 40, 180, 20));
    addSubview(side, slogan);

    auto *field = new LayerView(Rect(250, 150, 170, 44), card);
    field->show();
    field->layer()->setBackgroundColor(Qt::white);
    field->layer()->setCornerRadius(6);
    field->layer()->setBorderWidth(2.5);
    field->layer()->setBorderColor(QColor(0x26, 0x77, 0xFF));
    field->layer()->setShadowColor(QColor(0x26, 0x77, 0xFF));
    field->layer()->setShadowOpacity(0.2);
    field->layer()->setShadowOffset(QSizeF(0, 3));
    field->layer()->setShadowRadius(12);
    // With y 8 and height 28 in a field 44 high, 8 remain above as well, so the outline sits in
    // the middle.
    Layer *outline = field->layer()->addSublayer();
    outline->setFrame(Rect(8, 8, 28, 28));
    outline->setBorderWidth(1);
    outline->setBorderColor(QColor(0x26, 0x77, 0xFF, 100));
    outline->setCornerRadius(8);

    // The whole window is drawn because the checks need pixels outside the card: row 304 is just
    // below its last row 299 and row 36 just above its first row 40. Column 300 is clear of the
    // side panel, which ends at 259.
    const QImage image = render(&stage.window);
    // Saved beside the test program, so the place does not depend on the working directory. Each
    // run overwrites the picture before.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("layer_demo.png"));
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // The card's shadow lies below the card (offset height -4), darker than above it.
    EXPECT_GT(darkness(image.pixel(300, 304)), darkness(image.pixel(300, 36)));
    // The branding side runs from the primary blue at the bottom left to the lighter blue.
    EXPECT_LT(qRed(image.pixel(45, 295)), qRed(image.pixel(255, 45)) + 1);
}
