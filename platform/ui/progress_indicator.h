#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace platform::ui {

// The spinning busy indicator of AppKit: twelve spokes, one of them brightest, going round while
// animated. Its size comes from the control size (large: 32 points, regular: 16, small: 12).
// Spokes are drawn in `color()` (the palette's window text until set).
class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    enum class ControlSize { Regular, Small, Large };

    explicit ProgressIndicator(QWidget *parent = nullptr);
    ~ProgressIndicator() override;

    ControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ControlSize size);
    // The side of the square the control size gives.
    static int sideForControlSize(ControlSize size);

    QColor color() const;
    void setColor(const QColor &color);

    // Shown still when not animating (AppKit's default), or hidden.
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool displayed);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ControlSize m_controlSize = ControlSize::Regular;
    QColor m_color;
    bool m_displayedWhenStopped = true;
    int m_step = 0;
    QTimer *m_timer;
};

} // namespace platform::ui
