/*
 * Shows a rating as a row of star shapes and turns pointer positions into ratings. Changes of
 * rating, hover, size, spacing or bounds end in updateStars, which reads the members afresh and
 * lays out and recolours the layers already there; a new maximum rebuilds the layers through
 * setupStars first. Drawing and hit testing hand the same metrics to AFStarGeometry, so a star is
 * found where it is drawn.
 */
#include "ui/AFStarRatingView.h"

#include "platform/ui/shape_layer.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/tracking.h"
#include "ui/AFStarGeometry.h"

#include <QMouseEvent>

using platform::ui::Rect;
using platform::ui::ShapeLayer;
using platform::ui::TrackingArea;

namespace {
constexpr char kStarLayerName[] = "starLayer";
}

AFStarRatingView::AFStarRatingView(const Rect &frame, QWidget *parent) : AFStarRatingView(frame, 5, parent) {}

AFStarRatingView::AFStarRatingView(const Rect &frame, qint64 maxRating, QWidget *parent)
    : QWidget(parent)
    , m_maxRating(maxRating)
{
    setObjectName(QStringLiteral("starRatingView"));
    // The frame comes before the stars, since updateStars places them from the widget's width and
    // height.
    platform::ui::setFrame(this, frame);
    setupStars();
    setupTrackingArea();
}

AFStarRatingView::~AFStarRatingView() = default;

void AFStarRatingView::setupStars()
{
    // The stars of an earlier maximum leave the view before the new set is made.
    for (const QPointer<ShapeLayer> &layer : std::as_const(m_starLayers)) {
        if (layer) {
            // Hiding and unparenting take the layer out of the view at once, while deleteLater
            // frees it only when control is back in the event loop.
            layer->hide();
            layer->setParent(nullptr);
            layer->deleteLater();
        }
    }
    m_starLayers.clear();
    // A maximum of 0 or less makes no layers and leaves the row empty.
    for (qint64 i = 0; i < m_maxRating; ++i) {
        auto *layer = new ShapeLayer(this);
        layer->setObjectName(QLatin1String(kStarLayerName));
        layer->setLineWidth(1);
        layer->show();
        m_starLayers.append(layer);
    }
    updateStars();
}

void AFStarRatingView::setupTrackingArea()
{
    if (!m_interactive)
        return;
    m_trackingArea = new TrackingArea(this, platform::ui::bounds(this),
                                      TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow);
    // The exit handler is what ends a hover preview; mouseMoveEvent only ever replaces it with
    // another value.
    m_trackingArea->setExitedHandler([this](TrackingArea &) { mouseExited(); });
    // Without mouse tracking Qt sends moves only while a button is held, and hovering would
    // preview nothing.
    setMouseTracking(true);
}

void AFStarRatingView::updateStars()
{
    const AFStarRowMetrics metrics{m_maxRating, m_starSize, m_starSpacing};
    const QSizeF size(width(), height());
    const qint64 shown = AFStarGeometry::effectiveRating(m_rating, m_hoverRating);
    const QPainterPath outline = AFStarGeometry::starOutline(m_starSize);
    for (qsizetype i = 0; i < m_starLayers.size(); ++i) {
        ShapeLayer *layer = m_starLayers[i];
        if (!layer)
            continue;
        platform::ui::setFrame(layer, AFStarGeometry::starFrame(metrics, size, i));
        layer->setPath(outline);
        // Indexes start at 0, so a shown rating of 3 fills stars 0, 1 and 2.
        const bool filled = i < shown;
        layer->setFillColor(filled ? platform::ui::systemYellowColor() : platform::ui::lightGrayColor());
        layer->setStrokeColor(filled ? platform::ui::systemYellowColor() : platform::ui::grayColor());
        layer->setLineWidth(1);
    }
}

qint64 AFStarRatingView::ratingForPoint(QPointF point) const
{
    return AFStarGeometry::ratingForX({m_maxRating, m_starSize, m_starSpacing}, width(), point.x());
}

void AFStarRatingView::setMaxRating(qint64 maxRating)
{
    m_maxRating = maxRating;
    // The rating is clamped before the rebuild because setupStars draws it: with a rating of 5, a
    // new maximum of 3 shows three filled stars.
    m_rating = AFStarGeometry::clampedRating(m_rating, maxRating);
    setupStars();
}

void AFStarRatingView::setRating(qint64 rating)
{
    m_rating = AFStarGeometry::clampedRating(rating, m_maxRating);
    updateStars();
}

void AFStarRatingView::setStarSize(double size)
{
    m_starSize = size;
    updateStars();
}

void AFStarRatingView::setStarSpacing(double spacing)
{
    m_starSpacing = spacing;
    updateStars();
}

QPointF AFStarRatingView::locationInView(const QMouseEvent &event) const
{
    // Qt counts y down from the top, the star geometry up from the bottom: in a view 30 high, y 10
    // becomes 20.
    return QPointF(event.position().x(), height() - event.position().y());
}

void AFStarRatingView::mousePressEvent(QMouseEvent *event)
{
    if (!m_interactive) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press left of the first star gives 0 and so clears the rating.
    const qint64 clicked = ratingForPoint(locationInView(*event));
    if (clicked == m_rating)
        return;
    setRating(clicked);
    // The callback runs after the rating and the stars have changed, so rating() already returns
    // the new value inside it.
    if (m_ratingChangedBlock)
        m_ratingChangedBlock(m_rating);
}

void AFStarRatingView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves count only while the tracking area reports them (the window is the active one).
    const bool tracked = m_trackingArea && window() && window()->isActiveWindow();
    if (!m_interactive || !tracked) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    m_hoverRating = ratingForPoint(locationInView(*event));
    updateStars();
}

void AFStarRatingView::mouseExited()
{
    if (!m_interactive)
        return;
    // With the preview at 0 the stars fall back to m_rating.
    m_hoverRating = 0;
    updateStars();
}

void AFStarRatingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The row stays centred in the new bounds, where ratingForPoint looks for it.
    updateStars();
}
