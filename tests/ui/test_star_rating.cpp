/*
 * Checks a row of rating stars at two levels: first the plain arithmetic that maps an x to a
 * rating, places the stars and builds their outline, then the widget that draws the row and reacts
 * to the mouse. The widget tests read the result from its child layers, whose colours are turned
 * into a count of filled stars. A rating goes in through a setter or a synthetic mouse event and
 * comes back as colours, as rating() or through the callback.
 */
#include "ui/AFStarGeometry.h"
#include "ui/AFStarRatingView.h"

#include "platform/ui/shape_layer.h"
#include "platform/ui/standard_colors.h"
#include "tests/support/main_loop.h"
#include "tests/ui/ui_test_support.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <algorithm>

using platform::ui::Rect;
using platform::ui::ShapeLayer;

namespace {

// The star layers the view shows, left to right.
QList<ShapeLayer *> starLayers(QWidget *view)
{
    // Layers given up with deleteLater() stay children until their deferred delete runs. Flushing
    // those events first keeps the stars of an earlier maximum out of the list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<ShapeLayer *> layers = view->findChildren<ShapeLayer *>(QStringLiteral("starLayer"), Qt::FindDirectChildrenOnly);
    // findChildren() gives the layers in child order, which need not match their places on screen,
    // so index 0 is made the leftmost star here.
    std::sort(layers.begin(), layers.end(), [](ShapeLayer *a, ShapeLayer *b) { return a->x() < b->x(); });
    return layers;
}

// How many stars are filled, checking that the filled ones come first and look filled.
int filledStars(QWidget *view)
{
    int filled = 0;
    // Turns true at the first empty star. A yellow one after that, as in yellow, grey, yellow,
    // fails the check, though the count still goes on to 2 because EXPECT does not leave the
    // function.
    bool emptySeen = false;
    for (ShapeLayer *layer : starLayers(view)) {
        const bool yellow = layer->fillColor() == platform::ui::systemYellowColor();
        if (yellow) {
            EXPECT_FALSE(emptySeen) << "a filled star right of an empty one";
            EXPECT_EQ(layer->strokeColor(), platform::ui::systemYellowColor());
            ++filled;
        } else {
            EXPECT_EQ(layer->fillColor(), platform::ui::lightGrayColor());
            EXPECT_EQ(layer->strokeColor(), platform::ui::grayColor());
            emptySeen = true;
        }
    }
    return filled;
}

// Qt coordinates of the middle of star `index` (1-based) of a view.
QPointF starCentre(QWidget *view, int index)
{
    const QList<ShapeLayer *> layers = starLayers(view);
    // The layers are direct children, so their geometry is already in the view's coordinates. An
    // index of 0 would ask the list for element -1.
    return QRectF(layers.at(index - 1)->geometry()).center();
}

} // namespace

TEST(StarGeometryTest, PointToRatingTable)
{
    // 200 wide, five stars of 20 with gaps of 4: the row is 116 wide and starts at x 42.
    const AFStarRowMetrics metrics;
    EXPECT_DOUBLE_EQ(AFStarGeometry::rowOriginX(metrics, 200), 42);
    // Star n covers 42 + 24(n - 1) to 20 further on, both edges included: 42 and 62 give 1, 66
    // gives 2 and 110 gives 3. Left of 42 is 0. 113.5 lies in the gap from 110 to 114 and 64 in
    // the one from 62 to 66, so both give 5.
    const struct {
        double x;
        qint64 rating;
    } cases[] = {{10, 0}, {41.9, 0}, {42, 1}, {50, 1}, {62, 1}, {64, 5}, {66, 2}, {110, 3},
                 {134, 4}, {136, 5}, {157, 5}, {158, 5}, {170, 5}, {113.5, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(AFStarGeometry::ratingForX(metrics, 200, c.x), c.rating);
    }
    // The gap between star 1 and 2 and beyond the end fall to the maximum, also for other rows.
    EXPECT_EQ(AFStarGeometry::ratingForX({3, 10, 10}, 100, 40), 3);
    EXPECT_EQ(AFStarGeometry::ratingForX({0, 20, 4}, 200, 150), 0);
}

TEST(StarGeometryTest, FramesClampingAndPreview)
{
    // The rating dialog's control: 160 x 32, stars of 28 with gaps of 6.
    const AFStarRowMetrics dialog{5, 28, 6};
    // The row is 5 x 28 + 4 x 6 = 164 wide, 4 more than the control, so it starts at (160 - 164) /
    // 2 = -2 and overhangs by 2 at both ends. Indexes count from 0 here with a step of 34: index 4
    // starts at -2 + 4 x 34 = 134. The y is (32 - 28) / 2 = 2.
    const struct {
        qint64 index;
        Rect frame;
    } frames[] = {{0, {-2, 2, 28, 28}}, {1, {32, 2, 28, 28}}, {4, {134, 2, 28, 28}}};
    for (const auto &f : frames) {
        SCOPED_TRACE(f.index);
        EXPECT_EQ(AFStarGeometry::starFrame(dialog, QSizeF(160, 32), f.index), f.frame);
    }
    const struct {
        qint64 value;
        qint64 clamped;
    } clamps[] = {{7, 5}, {5, 5}, {3, 3}, {1, 1}, {0, 0}, {-2, 0}};
    for (const auto &c : clamps) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(AFStarGeometry::clampedRating(c.value, 5), c.clamped);
    }
    // The second argument is the previewed rating. It wins while it is not 0; at 0 the set rating,
    // here 4, counts.
    EXPECT_EQ(AFStarGeometry::effectiveRating(1, 3), 3);
    EXPECT_EQ(AFStarGeometry::effectiveRating(4, 0), 4);
}

TEST(StarGeometryTest, OutlineStartsWithTheOpenSegmentThenTheStar)
{
    const QPainterPath path = AFStarGeometry::starOutline(28);
    ASSERT_EQ(path.elementCount(), 2 + 10 + 1); // segment, ten points, back to the first
    // The outline is scaled by 28 / 16 = 1.75, so the tip at design y 1.5 comes to 2.625. Elements
    // 3 and 11 are the tip's two neighbours and mirror each other about x 14, at 14 + 3.15 and 14
    // - 3.15. Element 12 repeats element 2, which closes the star.
    const struct {
        int element;
        QPointF point;
        bool moveTo;
    } expected[] = {{0, {14, 7.6475}, true}, {1, {12.32, 11.032}, false}, {2, {14, 2.625}, true},
                    {3, {17.15, 10.15}, false}, {11, {10.85, 10.15}, false}, {12, {14, 2.625}, false}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.element);
        const QPainterPath::Element element = path.elementAt(e.element);
        EXPECT_NEAR(element.x, e.point.x(), 1e-9);
        EXPECT_NEAR(element.y, e.point.y(), 1e-9);
        EXPECT_EQ(element.isMoveTo(), e.moveTo);
    }
}

TEST(StarRatingViewTest, RatingForPointUsesTheViewsWidth)
{
    AFStarRatingView view(Rect(0, 0, 200, 32));
    const struct {
        double x;
        qint64 rating;
    } cases[] = {{10, 0}, {50, 1}, {64, 5}, {170, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(view.ratingForPoint(QPointF(c.x, 3)), c.rating);
        EXPECT_EQ(view.ratingForPoint(QPointF(c.x, 30)), c.rating); // y does not count
    }
}

TEST(StarRatingViewTest, SetRatingClampsAndShowsWithoutCallingBack)
{
    AFStarRatingView view(Rect(0, 0, 160, 32));
    int calls = 0;
    view.setRatingChangedBlock([&](qint64) { ++calls; });
    const struct {
        qint64 value;
        int shown;
    } cases[] = {{3, 3}, {7, 5}, {-2, 0}, {5, 5}, {0, 0}, {1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        view.setRating(c.value);
        EXPECT_EQ(view.rating(), c.shown);
        EXPECT_EQ(filledStars(&view), c.shown);
    }
    EXPECT_EQ(calls, 0);
}

TEST(StarRatingViewTest, ClicksSetTheRatingAndReportOnlyChanges)
{
    QWidget window;
    window.resize(200, 60);
    auto *view = new AFStarRatingView(Rect(0, 14, 200, 32), &window);
    window.show();
    QList<qint64> reported;
    view->setRatingChangedBlock([&](qint64 rating) { reported << rating; });

    // Star 4 covers x 114 to 134, so the press lands at 124. The list at the end holds three
    // entries for four presses, because the second press on star 4 changes nothing.
    uitest::sendPress(view, starCentre(view, 4));
    EXPECT_EQ(filledStars(view), 4);
    uitest::sendPress(view, starCentre(view, 4)); // the current rating: nothing
    uitest::sendPress(view, QPointF(64, 16));       // the gap after the first star: the maximum
    EXPECT_EQ(filledStars(view), 5);
    uitest::sendPress(view, QPointF(5, 16));        // left of the row: 0
    EXPECT_EQ(filledStars(view), 0);
    EXPECT_EQ(reported, QList<qint64>({4, 5, 0}));
}

TEST(StarRatingViewTest, HoverPreviewsAndLeavingRestoresTheRating)
{
    QWidget window;
    window.resize(200, 60);
    auto *view = new AFStarRatingView(Rect(0, 14, 200, 32), &window);
    ASSERT_TRUE(uitest::showActive(&window));
    view->setRating(1);

    uitest::sendEnter(view, starCentre(view, 3));
    uitest::sendMove(view, starCentre(view, 3));
    EXPECT_EQ(view->hoverRating(), 3);
    EXPECT_EQ(filledStars(view), 3);
    EXPECT_EQ(view->rating(), 1);
    uitest::sendLeave(view);
    EXPECT_EQ(view->hoverRating(), 0);
    EXPECT_EQ(filledStars(view), 1);
}

TEST(StarRatingViewTest, NotInteractivePassesEventsOn)
{
    // Counts the presses that reach the parent. Qt hands a mouse press on to the parent widget
    // when the child ignores it, so a count of 1 shows that the view did not accept it.
    class Recorder : public QWidget {
    public:
        int presses = 0;
        void mousePressEvent(QMouseEvent *) override { ++presses; }
    } window;
    window.resize(200, 60);
    auto *view = new AFStarRatingView(Rect(0, 14, 200, 32), &window);
    ASSERT_TRUE(uitest::showActive(&window));
    view->setRating(2);
    view->setInteractive(false);
    int calls = 0;
    view->setRatingChangedBlock([&](qint64) { ++calls; });

    uitest::sendPress(view, starCentre(view, 5));
    uitest::sendEnter(view, starCentre(view, 4));
    uitest::sendMove(view, starCentre(view, 4));
    uitest::sendLeave(view);
    EXPECT_EQ(filledStars(view), 2);
    EXPECT_EQ(view->hoverRating(), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(window.presses, 1);
}

TEST(StarRatingViewTest, StarsAreTheOutlineInYUpSquaresAndPaintTheirColours)
{
    QWidget window;
    window.resize(160, 32);
    window.setStyleSheet(QStringLiteral("background: white"));
    auto *view = new AFStarRatingView(Rect(0, 0, 160, 32), &window);
    view->setStarSize(28);
    view->setStarSpacing(6);
    view->setRating(2);
    window.show();

    const QList<ShapeLayer *> layers = starLayers(view);
    ASSERT_EQ(layers.size(), 5);
    // Star squares: x0 = (160 - 164) / 2 = -2, y0 = 2, in the view's bottom-left coordinates.
    EXPECT_EQ(platform::ui::frame(layers[1]), Rect(32, 2, 28, 28));
    const QPainterPath outline = layers[0]->path();
    ASSERT_GE(outline.elementCount(), 3);
    EXPECT_NEAR(outline.elementAt(2).x, 14, 1e-9); // the design box's top point, y up
    EXPECT_NEAR(outline.elementAt(2).y, 2.625, 1e-9);
    EXPECT_DOUBLE_EQ(layers[0]->lineWidth(), 1);

    // What is painted: the middle of a filled star is yellow, of an empty one light grey; the
    // star's tip at design y 1.5 lies near the bottom edge of its square (y runs up).
    const QImage image = uitest::snapshot(&window);
    // Reads the pixel at a point given in a star's own square with y counted from the bottom.
    // Images count rows from the top, so in a square at Qt y 2 a yUp of 7 is read from row 2 + 28
    // - 7 = 23.
    const auto pixel = [&](ShapeLayer *layer, double x, double yUp) {
        const QRect g = layer->geometry();
        return image.pixelColor(int(g.x() + x), int(g.y() + g.height() - yUp));
    };
    EXPECT_TRUE(uitest::near(pixel(layers[0], 14, 14), platform::ui::systemYellowColor()));
    EXPECT_TRUE(uitest::near(pixel(layers[3], 14, 14), platform::ui::lightGrayColor()));
    EXPECT_TRUE(uitest::near(pixel(layers[0], 14, 7), platform::ui::systemYellowColor()));
    EXPECT_TRUE(uitest::near(pixel(layers[0], 14, 26), Qt::white)); // between the two upper points
    uitest::saveScreenshot(&window, QStringLiteral("star_rating"));
}

TEST(StarRatingViewTest, NewMaximumLeavesExactlyItsStars)
{
    QWidget window;
    window.resize(200, 40);
    auto *view = new AFStarRatingView(Rect(0, 0, 200, 40), &window);
    window.show();
    view->setRating(4);
    view->setMaxRating(3);
    // starLayers() must come first: it flushes the deferred deletes, without which the count over
    // all descendants below could still include stars that were given up.
    const QList<ShapeLayer *> layers = starLayers(view);
    EXPECT_EQ(layers.size(), 3);
    EXPECT_EQ(view->findChildren<ShapeLayer *>().size(), 3);
    for (ShapeLayer *layer : layers)
        EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(filledStars(view), 3);
    view->setMaxRating(7);
    EXPECT_EQ(starLayers(view).size(), 7);
}
