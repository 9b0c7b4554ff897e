/*
 * Lays out a centred row of rating stars, turns a pointer position into a rating and supplies the
 * star outline. starFrame and ratingForX share the row origin and the step of one star plus one
 * spacing, so a change to either has to reach both for clicks to land on the stars as placed.
 */
#include "ui/AFStarGeometry.h"

#include <algorithm>
#include <array>

namespace {

constexpr double kDesignBox = 16.0;

struct DesignPoint {
    double x;
    double y;
};

constexpr std::array<DesignPoint, 2> kOpenSegment{{{8, 4.37}, {7.04, 6.304}}};
constexpr std::array<DesignPoint, 10> kStar{{{8, 1.5},
                                             {9.8, 5.8},
                                             {14.5, 6.2},
                                             {11.2, 9.5},
                                             {12.5, 14.2},
                                             {8, 11.5},
                                             {3.5, 14.2},
                                             {4.8, 9.5},
                                             {1.5, 6.2},
                                             {6.2, 5.8}}};

} // namespace

double AFStarGeometry::rowWidth(const AFStarRowMetrics &metrics)
{
    // Five stars of 16 with spacing 4 take 80 + 16 = 96, because the last star has no spacing
    // after it.
    return double(metrics.maxRating) * metrics.starSize + double(metrics.maxRating - 1) * metrics.starSpacing;
}

double AFStarGeometry::rowOriginX(const AFStarRowMetrics &metrics, double boundsWidth)
{
    return (boundsWidth - rowWidth(metrics)) * 0.5;
}

double AFStarGeometry::rowOriginY(const AFStarRowMetrics &metrics, double boundsHeight)
{
    return (boundsHeight - metrics.starSize) * 0.5;
}

platform::ui::Rect AFStarGeometry::starFrame(const AFStarRowMetrics &metrics, QSizeF bounds, qint64 index)
{
    const double x0 = rowOriginX(metrics, bounds.width());
    const double y0 = rowOriginY(metrics, bounds.height());
    // index counts from 0, while ratingForX counts from 1: with five stars of 16, spacing 4 and
    // 120-wide bounds, the row starts at 12 and index 1 at 32, where a rating of 2 begins.
    return {x0 + double(index) * (metrics.starSize + metrics.starSpacing), y0, metrics.starSize, metrics.starSize};
}

qint64 AFStarGeometry::ratingForX(const AFStarRowMetrics &metrics, double boundsWidth, double x)
{
    const qint64 maximum = std::max<qint64>(0, metrics.maxRating);
    const double x0 = rowOriginX(metrics, boundsWidth);
    if (x0 > x)
        return 0;
    for (qint64 i = 1; i <= maximum; ++i) {
        const double left = x0 + double(i - 1) * (metrics.starSize + metrics.starSpacing);
        if (left <= x && x <= left + metrics.starSize)
            return i;
    }
    return maximum;
}

qint64 AFStarGeometry::clampedRating(qint64 value, qint64 maxRating)
{
    // A negative maximum counts as 0, so the result is 0 whatever the value.
    const qint64 maximum = std::max<qint64>(0, maxRating);
    if (value > maximum)
        return maximum;
    if (value < 1)
        return 0;
    return value;
}

qint64 AFStarGeometry::effectiveRating(qint64 rating, qint64 hoverRating)
{
    // A hover rating of 0 or less gives way to the stored rating.
    return hoverRating > 0 ? hoverRating : rating;
}

QPainterPath AFStarGeometry::starOutline(double starSize)
{
    const double scale = starSize / kDesignBox;
    auto at = [scale](DesignPoint p) { return QPointF(p.x * scale, p.y * scale); };
    QPainterPath path;
    path.moveTo(at(kOpenSegment[0]));
    path.lineTo(at(kOpenSegment[1]));
    // Starting a new subpath leaves the two-point segment open; closeSubpath below joins the
    // star's last point to its first.
    path.moveTo(at(kStar[0]));
    for (size_t i = 1; i < kStar.size(); ++i)
        path.lineTo(at(kStar[i]));
    path.closeSubpath();
    return path;
}
