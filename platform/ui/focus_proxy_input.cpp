/*
 * Passes the events of a view's current focus proxy, or of the view itself while it has none, to a
 * handler. The view stays filtered throughout, and follow() moves a second filter from proxy to
 * proxy when eventFilter() sees the view's children, visibility or layout change.
 */
#include "platform/ui/focus_proxy_input.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace platform::ui {

FocusProxyInput::FocusProxyInput(QWidget *view, Handler handler)
    : QObject(view)
    , m_view(view)
    , m_handler(std::move(handler))
{
    if (!view)
        return;
    view->installEventFilter(this);
    follow();
}

FocusProxyInput::~FocusProxyInput()
{
    if (m_receiver && m_receiver != m_view)
        m_receiver->removeEventFilter(this);
}

void FocusProxyInput::follow()
{
    if (!m_view)
        return;
    QWidget *next = m_view->focusProxy() ? m_view->focusProxy() : m_view.data();
    if (next == m_receiver)
        return;
    // The filter on the view itself must stay, as its child events are what lead follow() to a new
    // proxy.
    if (m_receiver && m_receiver != m_view)
        m_receiver->removeEventFilter(this);
    m_receiver = next;
    if (next != m_view)
        next->installEventFilter(this);
}

bool FocusProxyInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // The proxy is set after the child is added; look again once that is done.
            QTimer::singleShot(0, this, [this] { follow(); });
            follow();
            break;
        case QEvent::ChildPolished:
        case QEvent::ChildRemoved:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            follow();
            break;
        default:
            break;
        }
    }
    if (watched == m_receiver && m_handler)
        return m_handler(m_receiver, event);
    return false;
}

} // namespace platform::ui
