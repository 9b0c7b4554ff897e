#include "platform/ui/tracking.h"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace platform::ui {

TrackingArea::TrackingArea(QWidget *view, const Rect &rect, Options options, const QVariantMap &userInfo)
    : QObject(view)
    , m_view(view)
    , m_rect(rect)
    , m_options(options)
    , m_userInfo(userInfo)
{
    if (!view)
        return;
    view->installEventFilter(this);
    // Entry into a part of the view is seen only with move events.
    if (!(options & InVisibleRect))
        view->setMouseTracking(true);
}

TrackingArea::~TrackingArea() = default;

Rect TrackingArea::rect() const
{
    if ((m_options & InVisibleRect) && m_view) {
        const QRect visible = m_view->visibleRegion().boundingRect();
        const QRect r = visible.isEmpty() ? m_view->rect() : visible;
        return fromQtGeometry(r, m_view->height());
    }
    return m_rect;
}

bool TrackingArea::isActive() const
{
    if (!m_view)
        return false;
    if (m_options & ActiveAlways)
        return true;
    return m_view->window() && m_view->window()->isActiveWindow();
}

void TrackingArea::update(bool inside)
{
    if (inside == m_inside)
        return;
    if (inside && !isActive())
        return;
    m_inside = inside;
    QPointer<TrackingArea> self(this);
    if (inside) {
        if ((m_options & CursorUpdate) && m_view) {
            m_savedCursor = m_view->testAttribute(Qt::WA_SetCursor) ? std::optional(m_view->cursor()) : std::nullopt;
            m_view->setCursor(m_cursor);
        }
        if (m_entered)
            m_entered(*this);
    } else {
        if ((m_options & CursorUpdate) && m_view) {
            if (m_savedCursor)
                m_view->setCursor(*m_savedCursor);
            else
                m_view->unsetCursor();
        }
        if (m_exited)
            m_exited(*this);
    }
}

bool TrackingArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view)
        return false;
    const double height = m_view->height();
    auto contains = [&](const QPointF &p) { return rect().contains(p.x(), height - p.y()); };
    switch (event->type()) {
    case QEvent::Enter:
        update(contains(static_cast<QEnterEvent *>(event)->position()));
        break;
    case QEvent::MouseMove:
        update(contains(static_cast<QMouseEvent *>(event)->position()));
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        update(false);
        break;
    default:
        break;
    }
    return false;
}

void setCursor(QWidget *view, Qt::CursorShape shape)
{
    if (!view)
        return;
    if (shape == Qt::ArrowCursor)
        view->unsetCursor();
    else
        view->setCursor(shape);
}

void replaceHoverTrackingArea(QPointer<TrackingArea> &area, QWidget *view, std::function<void()> entered,
                              std::function<void()> exited)
{
    delete area;
    area = new TrackingArea(view, bounds(view), TrackingArea::Options(TrackingArea::MouseEnteredAndExited) | TrackingArea::ActiveAlways);
    area->setEnteredHandler([entered = std::move(entered)](TrackingArea &) { entered(); });
    area->setExitedHandler([exited = std::move(exited)](TrackingArea &) { exited(); });
}

} // namespace platform::ui
