#pragma once

#include "platform/ui/frame.h"

#include <QSizeF>

#include <optional>

// The flat slider's rectangles, in the control's coordinates, which run top-down as a slider's do.
struct AFSliderValue {
    double value = 0;
    double minValue = 0;
    double maxValue = 1;
    // Where the value lies in the range, 0 ... 1; 0 for an empty or reversed range.
    double fraction() const;
};

struct AFSliderGeometry {
    static constexpr double kKnobSize = 8;

    // Full width, `trackHeight` high, centred vertically in the control's bounds.
    static platform::ui::Rect trackRect(QSizeF controlBounds, double trackHeight);
    // The rounded track drawn inside a bar rectangle: its full width, centred vertically.
    static platform::ui::Rect barTrack(const platform::ui::Rect &bar, double trackHeight);
    // The filled part, from the bar's left edge; none at the minimum or while it is no wider than
    // half the track height.
    static std::optional<platform::ui::Rect> progressRect(const platform::ui::Rect &bar, const AFSliderValue &value,
                                                          double trackHeight);
    // The 8 x 8 knob: its left edge travels from the track's left edge to 8 short of its right end.
    static platform::ui::Rect knobRect(const platform::ui::Rect &track, const AFSliderValue &value);
    // The value whose knob is centred on x (a press or drag at x), clamped to the range.
    static double valueForX(const platform::ui::Rect &track, double x, double minValue, double maxValue);
};
