/*
 * Converts between a slider value and positions along its track. Both knobRect and valueForX treat
 * the knob's travel as the track width less the knob size, and they have to stay inverse to one
 * another or the knob would jump under the pointer.
 */
#include "ui/AFSliderGeometry.h"

#include <algorithm>

using platform::ui::Rect;

double AFSliderValue::fraction() const
{
    // An empty range would divide by zero.
    if (!(maxValue > minValue))
        return 0;
    return std::clamp((value - minValue) / (maxValue - minValue), 0.0, 1.0);
}

Rect AFSliderGeometry::trackRect(QSizeF controlBounds, double trackHeight)
{
    return {0, (controlBounds.height() - trackHeight) * 0.5, controlBounds.width(), trackHeight};
}

Rect AFSliderGeometry::barTrack(const Rect &bar, double trackHeight)
{
    return {bar.minX(), bar.minY() + (bar.height - trackHeight) * 0.5, bar.width, trackHeight};
}

std::optional<Rect> AFSliderGeometry::progressRect(const Rect &bar, const AFSliderValue &value, double trackHeight)
{
    if (!(value.value > value.minValue))
        return std::nullopt;
    const double progress = value.fraction() * bar.width;
    // On a 100-wide bar with a 4-high track, a fraction of 0.02 fills 2, which is not above 2, so
    // there is no filled part.
    if (!(progress > trackHeight * 0.5))
        return std::nullopt;
    const Rect track = barTrack(bar, trackHeight);
    return Rect(track.x, track.y, progress, trackHeight);
}

Rect AFSliderGeometry::knobRect(const Rect &track, const AFSliderValue &value)
{
    return {track.minX() + (track.width - kKnobSize) * value.fraction(), track.minY() - 2, kKnobSize, kKnobSize};
}

double AFSliderGeometry::valueForX(const Rect &track, double x, double minValue, double maxValue)
{
    const double travel = track.width - kKnobSize;
    if (!(travel > 0) || !(maxValue > minValue))
        return minValue;
    // On a 108-wide track starting at 0, x = 54 gives (54 - 4) / 100 = 0.5, and knobRect puts that
    // knob at 50 to 58.
    const double fraction = std::clamp((x - track.minX() - kKnobSize / 2) / travel, 0.0, 1.0);
    return minValue + fraction * (maxValue - minValue);
}
