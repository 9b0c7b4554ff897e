/*
 * Takes over the painting and left-button dragging of a QSlider through an event filter, installed
 * by setControlView. Paint events draw the bar, its filled part and the knob from the slider's
 * current size and value, with the rectangles worked out by AFSliderGeometry. A drag runs through
 * startTracking, continueTracking and stopTracking, tied together by m_tracking, and each step
 * turns the pointer's x into a slider position. Events the filter doesn't take go on to the
 * slider.
 */
#include "ui/AFCustomSliderCell.h"

#include "platform/ui/colors.h"
#include "ui/AFSliderGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSlider>

using platform::ui::Rect;

namespace {

QRectF toQRectF(const Rect &r)
{
    return QRectF(r.x, r.y, r.width, r.height);
}

AFSliderValue valueOf(const QSlider *slider)
{
    if (!slider)
        return {};
    return {double(slider->value()), double(slider->minimum()), double(slider->maximum())};
}

} // namespace

AFCustomSliderCell::AFCustomSliderCell(QObject *parent) : QObject(parent)
{
    setupDefaults();
}

AFCustomSliderCell::~AFCustomSliderCell() = default;

void AFCustomSliderCell::setupDefaults()
{
    m_trackColor = platform::ui::colorWithWhite(1.0, 0.3);
    m_progressColor = platform::ui::systemBlueColor();
    m_knobColor = Qt::white;
    m_trackHeight = 6.0;
}

void AFCustomSliderCell::setControlView(QSlider *slider)
{
    if (m_controlView)
        m_controlView->removeEventFilter(this);
    m_controlView = slider;
    if (!slider)
        return;
    // The slider becomes the parent and so destroys the cell along with itself. With null, the
    // return above leaves the earlier parent in place.
    setParent(slider);
    slider->installEventFilter(this);
    // Qt then fills the background before the paint event, which matters because the rounded bar
    // and knob don't cover the whole widget.
    slider->setAttribute(Qt::WA_OpaquePaintEvent, false);
    slider->update();
}

void AFCustomSliderCell::needsDisplay() const
{
    if (m_controlView)
        m_controlView->update();
}

void AFCustomSliderCell::setTrackColor(const QColor &color) { m_trackColor = color; needsDisplay(); }
void AFCustomSliderCell::setProgressColor(const QColor &color) { m_progressColor = color; needsDisplay(); }
void AFCustomSliderCell::setKnobColor(const QColor &color) { m_knobColor = color; needsDisplay(); }
void AFCustomSliderCell::setTrackHeight(double height) { m_trackHeight = height; needsDisplay(); }

Rect AFCustomSliderCell::trackRectFlipped(bool flipped) const
{
    Q_UNUSED(flipped)
    const QSizeF size = m_controlView ? QSizeF(m_controlView->size()) : QSizeF(0, 0);
    return AFSliderGeometry::trackRect(size, m_trackHeight);
}

Rect AFCustomSliderCell::knobRectFlipped(bool flipped) const
{
    return AFSliderGeometry::knobRect(trackRectFlipped(flipped), valueOf(m_controlView));
}

void AFCustomSliderCell::drawBarInside(const Rect &rect, bool flipped, QPainter &painter) const
{
    Q_UNUSED(flipped)
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The slider is not opaque: what lies beneath the bar's rectangle shows through.
    const double radius = m_trackHeight * 0.5;
    QPainterPath track;
    // With a track height of 6 the radius is 3, which makes the ends half circles.
    track.addRoundedRect(toQRectF(AFSliderGeometry::barTrack(rect, m_trackHeight)), radius, radius);
    painter.fillPath(track, m_trackColor);
    if (const auto progress = AFSliderGeometry::progressRect(rect, valueOf(m_controlView), m_trackHeight)) {
        QPainterPath filled;
        filled.addRoundedRect(toQRectF(*progress), radius, radius);
        painter.fillPath(filled, m_progressColor);
    }
    painter.restore();
}

void AFCustomSliderCell::drawKnob(const Rect &knobRect, QPainter &painter) const
{
    constexpr double kSide = AFSliderGeometry::kKnobSize;
    // Centres a kKnobSize square in knobRect, whatever size that rectangle has.
    const QRectF knob(knobRect.x + (knobRect.width - kSide) / 2, knobRect.y + (knobRect.height - kSide) / 2, kSide, kSide);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Shadow: black at 0.5, one point below, blurred over 3 points.
    constexpr double kBlur = 3.0;
    const QPointF centre = knob.center() + QPointF(0, 1);
    const double outer = kSide / 2 + kBlur;
    QRadialGradient shadow(centre, outer);
    shadow.setColorAt(0, QColor(0, 0, 0, 128));
    // Full strength reaches a radius 1.5 points short of the knob's own, then fades to clear 3
    // points beyond it. For a knob 16 wide, outer is 11 and this stop is 6.5 / 11, about 0.59.
    shadow.setColorAt((kSide / 2 - kBlur / 2) / outer, QColor(0, 0, 0, 128));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(centre, outer, outer);
    painter.setBrush(m_knobColor);
    painter.drawEllipse(knob);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(platform::ui::colorWithWhite(0.8, 1.0), 0.5));
    painter.drawEllipse(knob);
    painter.restore();
}

void AFCustomSliderCell::trackTo(QPointF point, QSlider *slider)
{
    const Rect track = trackRectFlipped(true);
    const double value = AFSliderGeometry::valueForX(track, point.x(), slider->minimum(), slider->maximum());
    // lround takes halves away from zero, so 41.5 becomes 42. If the slider's own tracking is off,
    // its value stays behind this position until setSliderDown(false).
    slider->setSliderPosition(int(std::lround(value)));
}

bool AFCustomSliderCell::startTracking(QPointF startPoint, QSlider *controlView)
{
    if (!controlView || !controlView->isEnabled())
        return false;
    // This only schedules a paint, so the repaint shows the position set further down.
    needsDisplay();
    m_tracking = true;
    m_lastPoint = startPoint;
    // Pressed before moved: the slider emits sliderMoved just while it is down, so a jump to the
    // press point is reported too.
    controlView->setSliderDown(true);
    trackTo(startPoint, controlView);
    return true;
}

bool AFCustomSliderCell::continueTracking(QPointF lastPoint, QPointF currentPoint, QSlider *controlView)
{
    Q_UNUSED(lastPoint)
    if (!controlView || !m_tracking)
        return false;
    needsDisplay();
    m_lastPoint = currentPoint;
    trackTo(currentPoint, controlView);
    return true;
}

void AFCustomSliderCell::stopTracking(QPointF lastPoint, QPointF stopPoint, QSlider *controlView, bool mouseIsUp)
{
    Q_UNUSED(lastPoint) Q_UNUSED(mouseIsUp)
    needsDisplay();
    if (!controlView || !m_tracking)
        return;
    m_tracking = false;
    // The final position is set while the slider is still down; letting go afterwards commits it
    // when tracking is off and emits sliderReleased.
    trackTo(stopPoint, controlView);
    controlView->setSliderDown(false);
}

bool AFCustomSliderCell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_controlView)
        return false;
    QSlider *slider = m_controlView;
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(slider);
        drawBarInside(trackRectFlipped(true), true, painter);
        drawKnob(knobRectFlipped(true), painter);
        // True ends the event here, so QSlider doesn't paint its own groove and handle over these.
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        startTracking(press->position(), slider);
        return true;
    }
    case QEvent::MouseMove: {
        auto *move = static_cast<QMouseEvent *>(event);
        // A move outside a drag begun here goes on to QSlider.
        if (!m_tracking)
            return false;
        continueTracking(m_lastPoint, move->position(), slider);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *release = static_cast<QMouseEvent *>(event);
        // Releasing another button during a drag doesn't end it.
        if (release->button() != Qt::LeftButton || !m_tracking)
            return false;
        stopTracking(m_lastPoint, release->position(), slider, true);
        return true;
    }
    default:
        return false;
    }
}
