#pragma once

#include "platform/ui/frame.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

// Styles of an in-view toast; any other number has no background.
enum AFToastStyle : int { AFToastStyleInfo = 0, AFToastStyleSuccess = 1, AFToastStyleWarning = 2, AFToastStyleError = 3 };
// Where a screen toast stands; any other number centres it.
enum AFToastPosition : int { AFToastPositionTop = 0, AFToastPositionCenter = 1, AFToastPositionBottom = 2 };

struct AFToastAppearance {
    QColor background; // invalid: none (transparent)
    QColor text;
};

// Looks, times and places of toasts, without any widget.
class AFToastPlacement {
public:
    static constexpr double kFadeSeconds = 0.3;
    static constexpr double kFontSize = 14;
    static constexpr double kCornerRadius = 8;

    // The in-view banner: centred, its top 60 below the parent's top, 44 high, 200 to 400 wide,
    // the text at least 16 from the sides and 12 from the top and bottom.
    static constexpr double kBannerTop = 60;
    static constexpr double kBannerHeight = 44;
    static constexpr double kBannerMinimumWidth = 200;
    static constexpr double kBannerMaximumWidth = 400;
    static constexpr double kBannerSidePadding = 16;
    static constexpr double kBannerEndPadding = 12;

    // The screen toast: the text measured in a 300 × 1000 box, 20 around it, at most 400 wide,
    // 100 from the top or bottom of the visible screen area.
    static constexpr double kWindowTextBoxWidth = 300;
    static constexpr double kWindowTextBoxHeight = 1000;
    static constexpr double kWindowPadding = 20;
    static constexpr double kWindowMaximumWidth = 400;
    static constexpr double kWindowEdgeDistance = 100;
    static constexpr double kWindowDefaultDuration = 2;

    static AFToastAppearance appearanceForStyle(int style);
    // 2 s for info and success, 3 s for warning and error.
    static double durationForStyle(int style);

    // The banner's frame in the parent (top-left coordinates) for a text of that width.
    static QRectF bannerFrame(const QSizeF &parentSize, double textWidth);
    // The width left for the text inside a banner of that width.
    static double bannerTextWidth(double bannerWidth) { return bannerWidth - 2 * kBannerSidePadding; }

    // Window size for the measured text.
    static QSizeF windowSize(const QSizeF &measuredText);
    // The window's frame on the visible screen area, both with the origin at the bottom left.
    static platform::ui::Rect windowFrame(const platform::ui::Rect &visibleFrame, const QSizeF &size, int position);
};
