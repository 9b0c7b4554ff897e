#include "platform/ui/popover.h"

#include "platform/ui/animation.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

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
    delete m_window.data();
}

void Popover::setContentView(QWidget *content)
{
    if (!m_window || content == m_content)
        return;
    delete m_content.data();
    m_content = content;
    if (content) {
        m_window->layout()->addWidget(content);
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

void Popover::show(const Rect &rect, QWidget *view, RectEdge preferredEdge)
{
    if (!m_window || !view)
        return;
    const Rect anchor = convertRectToScreen(view, rect.isEmpty() ? bounds(view) : rect);
    const double w = m_window->width();
    const double h = m_window->height();
    Rect f(0, 0, w, h);
    switch (preferredEdge) {
    case RectEdge::MinY: f.x = anchor.midX() - w / 2; f.y = anchor.minY() - kGap - h; break;
    case RectEdge::MaxY: f.x = anchor.midX() - w / 2; f.y = anchor.maxY() + kGap; break;
    case RectEdge::MinX: f.x = anchor.minX() - kGap - w; f.y = anchor.midY() - h / 2; break;
    case RectEdge::MaxX: f.x = anchor.maxX() + kGap; f.y = anchor.midY() - h / 2; break;
    }
    setFrame(m_window, f);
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
