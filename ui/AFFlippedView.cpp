/*
 * Turns on the platform's flipped flag at construction, before subviews can be placed.
 */
#include "ui/AFFlippedView.h"

#include "platform/ui/frame.h"

AFFlippedView::AFFlippedView(QWidget *parent) : QWidget(parent)
{
    platform::ui::setFlipped(this, true);
}
