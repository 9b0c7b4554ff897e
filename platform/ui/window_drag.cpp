/*
 * Starts a window move from a mouse press, asking the window system first and falling back on an
 * event filter that moves the window itself. It also reads the pointer's position in coordinates
 * that count upwards from a view's bottom edge.
 */
#include "platform/ui/window_drag.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace platform::ui {
namespace {

// Moves the window by the pointer's travel since the press, until the release; then goes away.
class WindowFollower : public QObject {
public:
    // Both start positions stay fixed, so rounding does not add up over many moves: with the press
    // at (500, 300) and the window at (100, 100), a pointer at (530, 310) puts the window at (130,
    // 110).
    WindowFollower(QWidget *receiver, QPointF pressGlobal)
        : QObject(receiver)
        , m_receiver(receiver)
        , m_window(receiver->window())
        , m_pressGlobal(pressGlobal)
        , m_startPosition(receiver->window()->pos())
    {
        receiver->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_receiver)
            return false;
        if (event->type() == QEvent::MouseMove) {
            const auto *move = static_cast<QMouseEvent *>(event);
            // A release that never arrived (the grab was lost) ends the drag too.
            if (!(move->buttons() & Qt::LeftButton)) {
                finish();
                // This move is no longer part of the drag, so the receiver gets it.
                return false;
            }
            if (m_window)
                m_window->move(m_startPosition + (move->globalPosition() - m_pressGlobal).toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            finish();
            return true;
        }
        return false;
    }

    void finish()
    {
        if (m_receiver)
            m_receiver->removeEventFilter(this);
        // Deletion waits for the event loop because finish() runs inside this object's own
        // eventFilter().
        deleteLater();
    }

private:
    QPointer<QWidget> m_receiver;
    QPointer<QWidget> m_window;
    QPointF m_pressGlobal;
    QPoint m_startPosition;
};

} // namespace

void performWindowDrag(QWidget *receiver, const QMouseEvent &press)
{
    if (!receiver || !receiver->window())
        return;
    QWidget *window = receiver->window();
    if (QWindow *handle = window->windowHandle(); handle && handle->startSystemMove())
        return;
    // The receiver owns the follower as its parent, so it goes with the receiver if no release
    // comes.
    new WindowFollower(receiver, press.globalPosition());
}

QPointF pointerLocationInView(const QWidget *view)
{
    if (!view)
        return {};
    const QPointF local = view->mapFromGlobal(QCursor::pos());
    // Qt counts y downwards: in a view 200 high, a local y of 30 becomes 170.
    return QPointF(local.x(), view->height() - local.y());
}

} // namespace platform::ui
