/*
 * Shows a content widget in a borderless popup window beside a rectangle of another view. The
 * window takes its size from the content or from setContentSize(), and show() turns that size and
 * the anchor into a screen frame, flips or shifts it to fit the screen, and then shows the window.
 * Whichever way the window is hidden, the event filter sees it and runs the close handler.
 * Coordinates have their origin at the bottom left, so MinY is the lower edge.
 */
#include "platform/ui/popover.h"

#include "platform/ui/animation.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace platform::ui {
namespace {
constexpr double kGap = 4;
constexpr double kFadeInSeconds = 0.2;
}

Popover::Popover(QObject *parent) : QObject(parent)
{
    // Qt::Popup closes on a click outside and on Escape.
    m_window = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_window->setAttribute(Qt::WA_TranslucentBackground, false);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_window->installEventFilter(this);
}

Popover::~Popover()
{
    // The window was made without a parent, so nothing else deletes it; content placed in its
    // layout is its child and goes with it.
    delete m_window.data();
}

void Popover::setContentView(QWidget *content)
{
    // Setting the same content again must stop here, or the delete below would destroy the widget
    // about to be shown.
    if (!m_window || content == m_content)
        return;
    delete m_content.data();
    m_content = content;
    if (content) {
        m_window->layout()->addWidget(content);
        // At least 1 × 1, for content that has no size yet. With null content the window keeps its
        // last size.
        m_window->resize(content->size().expandedTo(QSize(1, 1)));
    }
}

QWidget *Popover::contentView() const
{
    return m_content;
}

void Popover::setContentSize(double width, double height)
{
    if (m_window)
        m_window->resize(int(width + 0.5), int(height + 0.5));
}

namespace {

// The frame of a popover of size w × h on the given edge of the anchor (screen coordinates).
Rect frameOnEdge(const Rect &anchor, double w, double h, RectEdge edge)
{
    // For an anchor with midX 120 and minY 500 and a 200 × 100 popover, MinY gives x = 20 and y =
    // 500 - 4 - 100 = 396, so its top lies at 496.
    switch (edge) {
    case RectEdge::MinY: return Rect(anchor.midX() - w / 2, anchor.minY() - kGap - h, w, h);
    case RectEdge::MaxY: return Rect(anchor.midX() - w / 2, anchor.maxY() + kGap, w, h);
    case RectEdge::MinX: return Rect(anchor.minX() - kGap - w, anchor.midY() - h / 2, w, h);
    case RectEdge::MaxX: return Rect(anchor.maxX() + kGap, anchor.midY() - h / 2, w, h);
    }
    return Rect(0, 0, w, h);
}

RectEdge oppositeEdge(RectEdge edge)
{
    switch (edge) {
    case RectEdge::MinY: return RectEdge::MaxY;
    case RectEdge::MaxY: return RectEdge::MinY;
    case RectEdge::MinX: return RectEdge::MaxX;
    case RectEdge::MaxX: return RectEdge::MinX;
    }
    return edge;
}

// Whether the frame stays on the screen across the edge it was put on.
bool fitsAcross(const Rect &f, const Rect &screen, RectEdge edge)
{
    // Only the axis that flipping can change is tested; an overhang along the edge is left to the
    // clamp in show().
    if (edge == RectEdge::MinY || edge == RectEdge::MaxY)
        return f.minY() >= screen.minY() && f.maxY() <= screen.maxY();
    return f.minX() >= screen.minX() && f.maxX() <= screen.maxX();
}

} // namespace

void Popover::show(const Rect &rect, QWidget *view, RectEdge preferredEdge)
{
    if (!m_window || !view)
        return;
    const Rect anchor = convertRectToScreen(view, rect.isEmpty() ? bounds(view) : rect);
    const double w = m_window->width();
    const double h = m_window->height();
    // As the desktop's popovers do: on the other side when the preferred one has no room, and
    // always inside the screen.
    Rect f = frameOnEdge(anchor, w, h, preferredEdge);
    const Rect screen = visibleFrameOfScreen(view->window());
    if (!screen.isEmpty()) {
        if (!fitsAcross(f, screen, preferredEdge)) {
            const RectEdge other = oppositeEdge(preferredEdge);
            const Rect flipped = frameOnEdge(anchor, w, h, other);
            // When neither side has room the preferred one stays, and the clamp may then push the
            // popover over the anchor.
            if (fitsAcross(flipped, screen, other))
                f = flipped;
        }
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow; a popover wider than the screen starts at its left edge.
        f.x = std::clamp(f.x, screen.minX(), std::max(screen.minX(), screen.maxX() - w));
        f.y = std::clamp(f.y, screen.minY(), std::max(screen.minY(), screen.maxY() - h));
    }
    setFrame(m_window, f);
    // Read before show() makes the window visible: a popover already on screen is moved without
    // fading again.
    const bool fadeIn = m_animates && !m_window->isVisible();
    if (fadeIn)
        m_window->setWindowOpacity(0);
    m_window->show();
    m_window->raise();
    if (fadeIn)
        animateProperty(m_window, "windowOpacity", 1.0, kFadeInSeconds, TimingFunction::EaseOut);
}

void Popover::close()
{
    if (m_window && m_window->isVisible())
        m_window->close();
}

bool Popover::isShown() const
{
    return m_window && m_window->isVisible();
}

bool Popover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Hide && m_didClose)
        m_didClose();
    return false;
}

} // namespace platform::ui
