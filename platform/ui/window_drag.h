#pragma once

#include <QPointF>

class QMouseEvent;
class QWidget;

// Window moves started by a press inside a view, as performWindowDragWithEvent: does: the window
// system moves the window when it offers that; otherwise the window follows the pointer's moves
// until the button is released. `receiver` is the widget the press was delivered to (it receives
// the moves that follow); the moves and the release of such a drag are consumed.

namespace platform::ui {

void performWindowDrag(QWidget *receiver, const QMouseEvent &press);

// The pointer's location now, outside the event stream, in `view`'s bottom-left coordinates.
QPointF pointerLocationInView(const QWidget *view);

} // namespace platform::ui
