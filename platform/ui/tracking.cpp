/*
 * Turns a widget's pointer events into one entered and one exited call per visit to a rectangle.
 * An event filter on the view feeds update(), which acts only when the inside state changes. When
 * another widget covers the rectangle, a second filter on the application takes over until the
 * pointer leaves the rectangle or returns to the view.
 */
#include "platform/ui/tracking.h"

#include <QApplication>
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

TrackingArea::~TrackingArea()
{
    // Does nothing unless the application filter is still installed.
    watchPointerElsewhere(false);
}

Rect TrackingArea::rect() const
{
    if ((m_options & InVisibleRect) && m_view) {
        const QRect visible = m_view->visibleRegion().boundingRect();
        // With no visible region, the whole widget stands in for it.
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
    // Only entry depends on the window being active; an exit is reported regardless, so an area
    // entered earlier can still be left. A refused entry keeps m_inside false, and the next move
    // tries again.
    if (inside && !isActive())
        return;
    m_inside = inside;
    QPointer<TrackingArea> self(this);
    if (inside) {
        if ((m_options & CursorUpdate) && m_view) {
            // WA_SetCursor tells a cursor set on the view itself from an inherited one. In the
            // inherited case nothing is saved, and the exit calls unsetCursor() so that the view
            // inherits again.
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

QWidget *TrackingArea::widgetUnderPointerInRect() const
{
    if (!m_view || !m_view->isVisible())
        return nullptr;
    const QPoint global = QCursor::pos();
    const QPoint local = m_view->mapFromGlobal(global);
    // Qt counts y from the top and the area from the bottom: in a view 100 high, y = 30 becomes
    // 70.
    if (!rect().contains(local.x(), m_view->height() - local.y()))
        return nullptr;
    QWidget *under = QApplication::widgetAt(global);
    // A widget of another window, such as a popup over the area, counts as outside.
    return under && under->window() == m_view->window() ? under : nullptr;
}

void TrackingArea::watchPointerElsewhere(bool watch)
{
    // Keeps the filter installed at most once, and allows for the application object being gone
    // already when the area is destroyed.
    if (watch == m_watchingElsewhere || !QCoreApplication::instance())
        return;
    m_watchingElsewhere = watch;
    if (watch)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

bool TrackingArea::eventFilter(QObject *watched, QEvent *event)
{
    // The application filter sees events for every object, so those of other widgets are sorted
    // out here. The view's own events can arrive through both filters; the repeat is harmless
    // because update() ignores an unchanged state.
    if (watched != m_view) {
        // The pointer is over another view of the window lying on the area: it leaves the area
        // when it is no longer over the rectangle, wherever that happens.
        if (m_watchingElsewhere && watched->isWidgetType()) {
            switch (event->type()) {
            case QEvent::Enter:
            case QEvent::Leave:
            case QEvent::MouseMove:
                if (!widgetUnderPointerInRect()) {
                    watchPointerElsewhere(false);
                    update(false);
                }
                break;
            default:
                break;
            }
        }
        return false;
    }
    const double height = m_view->height();
    auto contains = [&](const QPointF &p) { return rect().contains(p.x(), height - p.y()); };
    switch (event->type()) {
    case QEvent::Enter:
        watchPointerElsewhere(false);
        update(contains(static_cast<QEnterEvent *>(event)->position()));
        break;
    case QEvent::MouseMove:
        update(contains(static_cast<QMouseEvent *>(event)->position()));
        break;
    case QEvent::Leave:
        // The area is a rectangle of the window: a view laid over it (a bar floating above a
        // list) takes the pointer from this view, not from the area.
        if (m_inside) {
            QWidget *under = widgetUnderPointerInRect();
            // Staying inside needs a covering widget that is neither the view nor one of its
            // descendants. Breaking here skips update(false), and the application filter reports
            // the exit later.
            if (under && under != m_view && !m_view->isAncestorOf(under)) {
                watchPointerElsewhere(true);
                break;
            }
        }
        update(false);
        break;
    // A hidden view ends the visit at once, wherever the pointer is.
    case QEvent::Hide:
        watchPointerElsewhere(false);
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
    // The rectangle is fixed at this call, so a resized view needs a new one. The new area starts
    // as outside, and without InVisibleRect it turns on mouse tracking, so the next move over the
    // view reports an entry even if no Enter event comes.
    area = new TrackingArea(view, bounds(view), TrackingArea::Options(TrackingArea::MouseEnteredAndExited) | TrackingArea::ActiveAlways);
    area->setEnteredHandler([entered = std::move(entered)](TrackingArea &) { entered(); });
    area->setExitedHandler([exited = std::move(exited)](TrackingArea &) { exited(); });
}

} // namespace platform::ui
