/*
 * Sizes the overlay first, then centres it in the view and places the indicator and message
 * relative to the overlay's own corner, so moving the overlay needs no change to its parts.
 */
#include "ui/AFProgressHUDLayout.h"

#include <algorithm>

AFProgressHUDLayout AFProgressHUDLayout::make(const QSizeF &viewSize, const QSizeF &indicatorSize,
                                              const QSizeF &labelSize, bool labelVisible)
{
    double width = kMinimumSide;
    double height = kMinimumSide;
    if (labelVisible) {
        width = std::max(width, labelSize.width() + 2 * kLabelSideInset);
        // A 37-high indicator with a 16-high message needs 30 + 37 + 15 + 16 + 20 = 118, so the
        // minimum of 120 still applies.
        height = std::max(height, kIndicatorTop + indicatorSize.height() + kLabelSpacing + labelSize.height()
                                      + kLabelBottomInset);
    }
    AFProgressHUDLayout layout;
    layout.hud = QRectF((viewSize.width() - width) / 2, (viewSize.height() - height) / 2, width, height);
    layout.indicator = QRectF((width - indicatorSize.width()) / 2, kIndicatorTop, indicatorSize.width(),
                              indicatorSize.height());
    if (labelVisible)
        layout.label = QRectF(kLabelSideInset, layout.indicator.bottom() + kLabelSpacing, width - 2 * kLabelSideInset,
                              labelSize.height());
    return layout;
}
