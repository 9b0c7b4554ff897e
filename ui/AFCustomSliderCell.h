#pragma once

#include "platform/ui/frame.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QPainter;
class QSlider;

// A flat slider look: a rounded track, a filled progress part from the left and a small round knob
// with a soft shadow. Installed on a slider (setControlView), the cell draws it and follows presses
// and drags on it: the knob jumps under the pointer and follows it, the slider reporting pressed,
// moved, value changed and released as for its own knob. Horizontal sliders only.
class AFCustomSliderCell : public QObject {
    Q_OBJECT
public:
    explicit AFCustomSliderCell(QObject *parent = nullptr);
    ~AFCustomSliderCell() override;

    // The slider the cell draws; the cell becomes its child.
    QSlider *controlView() const { return m_controlView; }
    void setControlView(QSlider *slider);

    QColor trackColor() const { return m_trackColor; }        // white at 0.3
    void setTrackColor(const QColor &color);
    QColor progressColor() const { return m_progressColor; }  // the system blue
    void setProgressColor(const QColor &color);
    QColor knobColor() const { return m_knobColor; }          // white
    void setKnobColor(const QColor &color);
    double trackHeight() const { return m_trackHeight; }      // 6
    void setTrackHeight(double height);

    // Rectangles in the control's top-down coordinates.
    platform::ui::Rect trackRectFlipped(bool flipped) const;
    platform::ui::Rect knobRectFlipped(bool flipped) const;
    void drawBarInside(const platform::ui::Rect &rect, bool flipped, QPainter &painter) const;
    void drawKnob(const platform::ui::Rect &knobRect, QPainter &painter) const;
    bool isOpaque() const { return false; }

    bool startTracking(QPointF startPoint, QSlider *controlView);
    bool continueTracking(QPointF lastPoint, QPointF currentPoint, QSlider *controlView);
    void stopTracking(QPointF lastPoint, QPointF stopPoint, QSlider *controlView, bool mouseIsUp);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupDefaults();
    void trackTo(QPointF point, QSlider *slider);
    void needsDisplay() const;

    QPointer<QSlider> m_controlView;
    QColor m_trackColor;
    QColor m_progressColor;
    QColor m_knobColor;
    double m_trackHeight = 6;
    QPointF m_lastPoint;
    bool m_tracking = false;
};
