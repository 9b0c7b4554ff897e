// A layer's shadow is drawn by the view's parent from the layer's shape: the view itself paints
// straight into the window (no graphics effect), and the shadow follows the view when it moves,
// hides, fades or changes parent.

#include "platform/ui/layer.h"

#include "platform/ui/frame.h"
#include "tests/support/main_loop.h"

#include <QImage>
#include <QPaintEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace platform::ui;

namespace {

QImage renderShadow(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int shadowDarkness(const QImage &image, int x, int y) { return 255 - qGray(image.pixel(x, y)); }

void paintWhite(QWidget *widget)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
}

// A white 100 × 50 card with a shadow 6 points below it, blurred over 4.
LayerView *shadowedCard(QWidget *parent, const QPoint &at)
{
    auto *card = new LayerView(parent);
    card->setGeometry(QRect(at, QSize(100, 50)));
    Layer *layer = card->layer();
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(8);
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.8);
    layer->setShadowRadius(4);
    layer->setShadowOffset(QSizeF(0, -6));
    card->show();
    return card;
}

// Records the regions the widget is asked to paint.
struct PaintRecorder : QObject {
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

} // namespace

TEST(LayerShadowTest, TheParentDrawsTheShadowUnderAViewWithoutAnEffect)
{
    // NeverShown: a window rendered for a picture without being shown.
    enum class Parent { Plain, LayerBacked, LayerBackedLater, NeverShown };
    for (Parent kind : {Parent::Plain, Parent::LayerBacked, Parent::LayerBackedLater, Parent::NeverShown}) {
        SCOPED_TRACE(int(kind));
        QWidget window;
        window.resize(300, 200);
        paintWhite(&window);
        auto *container = new QWidget(&window);
        container->setGeometry(0, 0, 300, 200);
        if (kind == Parent::LayerBacked)
            Layer::of(container)->setBackgroundColor(QColor(250, 250, 250));
        LayerView *card = shadowedCard(container, QPoint(100, 75));
        if (kind == Parent::LayerBackedLater)
            Layer::of(container)->setBackgroundColor(QColor(250, 250, 250));
        if (kind != Parent::NeverShown)
            window.show();

        EXPECT_EQ(card->graphicsEffect(), nullptr);
        // Nothing is added to the parent's views.
        EXPECT_EQ(container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly), QList<QWidget *>{card});
        const QImage image = renderShadow(&window);
        // The card covers rows 75..124: the shadow lies below it, not above, and not on the card.
        EXPECT_GT(shadowDarkness(image, 150, 128), 40);
        EXPECT_LT(shadowDarkness(image, 150, 72), 12);
        EXPECT_LT(shadowDarkness(image, 150, 100), 3);
        EXPECT_LT(shadowDarkness(image, 20, 20), 8);
    }
}

TEST(LayerShadowTest, TheShadowFollowsMovesHidingFadesAndAnotherParent)
{
    QWidget window;
    window.resize(400, 200);
    paintWhite(&window);
    auto *left = new QWidget(&window);
    left->setGeometry(0, 0, 200, 200);
    auto *right = new QWidget(&window);
    right->setGeometry(200, 0, 200, 200);
    LayerView *card = shadowedCard(left, QPoint(50, 40));
    window.show();
    const int full = shadowDarkness(renderShadow(&window), 100, 93);
    ASSERT_GT(full, 40);

    struct Step {
        const char *name;
        std::function<void()> apply;
        QPoint shadowAt; // a point just below the card where it should be, in the window
        int expected; // darkness expected there: full, half or none
        QPoint clearAt; // just below where it was before: clean again
    };
    const Step steps[] = {
        {"moved down", [&] { card->move(50, 100); }, {100, 153}, full, {100, 93}},
        {"hidden", [&] { card->hide(); }, {100, 153}, 0, {100, 153}},
        {"shown", [&] { card->show(); }, {100, 153}, full, {100, 93}},
        {"faded to half", [&] { card->layer()->setOpacity(0.5); }, {100, 153}, full / 2, {100, 93}},
        {"opaque again", [&] { card->layer()->setOpacity(1); }, {100, 153}, full, {100, 93}},
        {"into the right half",
         [&] {
             card->setParent(right);
             card->move(50, 40);
             card->show();
         },
         {300, 93},
         full,
         {100, 153}},
        {"shadow off", [&] { card->layer()->setShadowOpacity(0); }, {300, 93}, 0, {100, 153}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        const QImage image = renderShadow(&window);
        EXPECT_NEAR(shadowDarkness(image, step.shadowAt.x(), step.shadowAt.y()), step.expected, 6);
        EXPECT_LT(shadowDarkness(image, step.clearAt.x(), step.clearAt.y()), 3);
    }
}

// What a window repaints after a change: the shadow's place outside the view too, where it was and
// where it goes.
TEST(LayerShadowTest, MovingOrDeletingAViewRepaintsWhereItsShadowWas)
{
    QWidget window;
    window.resize(300, 300);
    paintWhite(&window);
    LayerView *card = shadowedCard(&window, QPoint(50, 50));
    window.show();
    PaintRecorder recorder;
    window.installEventFilter(&recorder);
    tests::spinFor(std::chrono::milliseconds(50));

    // The card covers rows 50..99; its shadow reaches a few rows further down.
    struct Case {
        const char *name;
        std::function<void()> change;
        QRect mustRepaint;
    };
    const Case cases[] = {
        {"moved", [&] { card->move(150, 150); }, QRect(60, 101, 80, 4)},
        {"resized", [&] { card->resize(100, 80); }, QRect(160, 231, 80, 4)},
        {"radius grown", [&] { card->layer()->setShadowRadius(10); }, QRect(160, 245, 80, 5)},
        {"deleted", [&] { delete card; }, QRect(160, 245, 80, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.painted = {};
        c.change();
        ASSERT_TRUE(tests::spinUntil([&] { return recorder.painted.contains(c.mustRepaint); }))
            << "painted: " << recorder.painted.boundingRect().x() << "," << recorder.painted.boundingRect().y() << " "
            << recorder.painted.boundingRect().width() << "x" << recorder.painted.boundingRect().height();
    }
}
