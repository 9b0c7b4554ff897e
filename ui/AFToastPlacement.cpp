/*
 * Turns styles, positions and text sizes into colours, times and frames; each result depends only
 * on the arguments and the header's constants. Banner frames count y down from the parent's top
 * and window frames count it up from the bottom, so the two cannot be exchanged.
 */
#include "ui/AFToastPlacement.h"

#include <algorithm>

AFToastAppearance AFToastPlacement::appearanceForStyle(int style)
{
    switch (style) {
    case AFToastStyleInfo: return {QColor::fromRgbF(0, 0.47f, 0.84f, 0.9f), Qt::white};
    case AFToastStyleSuccess: return {QColor::fromRgbF(0, 0.69f, 0.31f, 0.9f), Qt::white};
    case AFToastStyleWarning: return {QColor::fromRgbF(1.0f, 0.75f, 0, 0.9f), Qt::black};
    case AFToastStyleError: return {QColor::fromRgbF(0.85f, 0.33f, 0.31f, 0.9f), Qt::white};
    default: return {QColor(), Qt::white};
    }
}

double AFToastPlacement::durationForStyle(int style)
{
    return style == AFToastStyleWarning || style == AFToastStyleError ? 3 : 2;
}

QRectF AFToastPlacement::bannerFrame(const QSizeF &parentSize, double textWidth)
{
    // A text 100 wide needs 132 and gets the minimum of 200; 300 gives 332; 500 needs 532 and is
    // held to 400.
    const double width = std::clamp(textWidth + 2 * kBannerSidePadding, kBannerMinimumWidth, kBannerMaximumWidth);
    return QRectF((parentSize.width() - width) / 2, kBannerTop, width, kBannerHeight);
}

QSizeF AFToastPlacement::windowSize(const QSizeF &measuredText)
{
    return QSizeF(std::min(measuredText.width() + 2 * kWindowPadding, kWindowMaximumWidth),
                  measuredText.height() + 2 * kWindowPadding);
}

platform::ui::Rect AFToastPlacement::windowFrame(const platform::ui::Rect &visibleFrame, const QSizeF &size, int position)
{
    const double x = visibleFrame.x + visibleFrame.width / 2 - size.width() / 2;
    double y = 0;
    switch (position) {
    // On an area 1000 high starting at 0, a toast 80 high gets y 820, which puts its top edge at
    // 900.
    case AFToastPositionTop: y = visibleFrame.y + visibleFrame.height - size.height() - kWindowEdgeDistance; break;
    case AFToastPositionBottom: y = visibleFrame.y + kWindowEdgeDistance; break;
    default: y = visibleFrame.y + visibleFrame.height / 2 - size.height() / 2; break;
    }
    return platform::ui::Rect(x, y, size.width(), size.height());
}
