#pragma once

#include "platform/ui/frame.h"

#include <QPainterPath>
#include <QSizeF>

// The star row's arithmetic: where each star sits, which rating a point stands for, how a rating is
// clamped, and the star's outline. All in the control's bottom-left coordinates.
struct AFStarRowMetrics {
    qint64 maxRating = 5;
    double starSize = 20;
    double starSpacing = 4;
};

struct AFStarGeometry {
    // maxRating stars and the gaps between them.
    static double rowWidth(const AFStarRowMetrics &metrics);
    // The row is centred in the bounds: its left edge and the stars' lower edge.
    static double rowOriginX(const AFStarRowMetrics &metrics, double boundsWidth);
    static double rowOriginY(const AFStarRowMetrics &metrics, double boundsHeight);
    // The square of star `index` (0-based).
    static platform::ui::Rect starFrame(const AFStarRowMetrics &metrics, QSizeF bounds, qint64 index);

    // 0 left of the first star, i over star i (edges included), maxRating in a gap or beyond the
    // last star. Only x counts.
    static qint64 ratingForX(const AFStarRowMetrics &metrics, double boundsWidth, double x);
    // Above the maximum gives the maximum, below 1 gives 0.
    static qint64 clampedRating(qint64 value, qint64 maxRating);
    // The rating the stars show: the hover preview while there is one.
    static qint64 effectiveRating(qint64 rating, qint64 hoverRating);

    // The outline in a star's square of side `starSize` (y up): a short open segment, then the
    // closed ten-point star, both scaled from a 16-point design box.
    static QPainterPath starOutline(double starSize);
};
