/*
 * Draws a ring of twelve spokes whose brightest one moves on at each timer tick. The timer is the
 * only record of whether the indicator is animating: the tick advances the step and asks for a
 * repaint, and painting derives each spoke's opacity from its distance behind that step. Stopping
 * keeps the step, so the next start goes on from there.
 */
#include "platform/ui/progress_indicator.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace platform::ui {

namespace {

constexpr int kSpokes = 12;
// Integer division gives 83 ms, so a turn takes 996 ms.
constexpr int kStepMilliseconds = 1000 / kSpokes; // one turn a second

} // namespace

ProgressIndicator::ProgressIndicator(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(kStepMilliseconds);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

ProgressIndicator::~ProgressIndicator() = default;

int ProgressIndicator::sideForControlSize(ControlSize size)
{
    switch (size) {
    case ControlSize::Large: return 32;
    case ControlSize::Small: return 12;
    case ControlSize::Regular: return 16;
    }
    return 16;
}

void ProgressIndicator::setControlSize(ControlSize size)
{
    m_controlSize = size;
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

QColor ProgressIndicator::color() const
{
    // Looked up at each call, so an unset colour follows palette changes; setting an invalid
    // QColor returns to the palette.
    return m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
}

void ProgressIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ProgressIndicator::setDisplayedWhenStopped(bool displayed)
{
    m_displayedWhenStopped = displayed;
    update();
}

void ProgressIndicator::startAnimation()
{
    // Starting an active QTimer restarts its interval, so frequent calls would hold back the next
    // step.
    if (!m_timer->isActive())
        m_timer->start();
    update();
}

void ProgressIndicator::stopAnimation()
{
    m_timer->stop();
    // No tick follows, so this repaint is what brings the still or blank look.
    update();
}

bool ProgressIndicator::isAnimating() const { return m_timer->isActive(); }

QSize ProgressIndicator::sizeHint() const
{
    const int side = sideForControlSize(m_controlSize);
    return {side, side};
}

void ProgressIndicator::paintEvent(QPaintEvent *)
{
    // Nothing is drawn, but the widget stays visible and keeps its place in the layout.
    if (!isAnimating() && !m_displayedWhenStopped)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    const qreal thickness = std::max<qreal>(1.5, side / 11);
    painter.translate(width() / 2.0, height() / 2.0);
    QColor base = color();
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is brightest; those behind it fade out.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor spoke = base;
        spoke.setAlphaF(float(base.alphaF() * (isAnimating() ? std::max(0.2, 1.0 - age / double(kSpokes)) : 0.35)));
        QPen pen(spoke, thickness, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // The quarter turn back puts spoke 0 at the top; as y grows downwards, the rest follow
        // clockwise.
        const qreal angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        const qreal c = std::cos(angle), s = std::sin(angle);
        // The round cap adds half the thickness, so the line stops that much short: at side 16 it
        // runs from 3.6 to 7.25.
        painter.drawLine(QPointF(c * inner, s * inner), QPointF(c * (outer - thickness / 2), s * (outer - thickness / 2)));
    }
}

} // namespace platform::ui
