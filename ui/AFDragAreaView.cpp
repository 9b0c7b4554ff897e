/*
 * Passes a left press, with its event, to the platform's window drag; other buttons get QWidget's
 * default handling.
 */
#include "ui/AFDragAreaView.h"

#include "platform/ui/window_drag.h"

#include <QMouseEvent>

AFDragAreaView::AFDragAreaView(QWidget *parent) : QWidget(parent) {}

void AFDragAreaView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    platform::ui::performWindowDrag(this, *event);
    event->accept();
}
