#pragma once

#include <QRectF>
#include <QSizeF>

// Where the busy overlay and its parts go, without any widget: the overlay centred in the view,
// at least 120 × 120; the indicator centred, 30 below the overlay's top; the message 15 below the
// indicator, 10 inside either side, at least 20 above the overlay's bottom.
struct AFProgressHUDLayout {
    static constexpr double kMinimumSide = 120;
    static constexpr double kIndicatorTop = 30;
    static constexpr double kLabelSpacing = 15;
    static constexpr double kLabelSideInset = 10;
    static constexpr double kLabelBottomInset = 20;

    QRectF hud;       // in the view (top-left coordinates)
    QRectF indicator; // in the overlay
    QRectF label;     // in the overlay; empty when the message is hidden

    static AFProgressHUDLayout make(const QSizeF &viewSize, const QSizeF &indicatorSize, const QSizeF &labelSize,
                                    bool labelVisible);
};
