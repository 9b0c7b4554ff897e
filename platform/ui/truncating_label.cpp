/*
 * Both labels replace QLabel's painting with one shared helper and differ only in the elide mode
 * they pass. QLabel's own paintEvent is not called, so a frame, pixmap or rich text would not
 * appear.
 */
#include "platform/ui/truncating_label.h"

#include <QPainter>

namespace platform::ui {
namespace {

void paintTruncated(QLabel &label, Qt::TextElideMode mode)
{
    QPainter painter(&label);
    painter.setPen(label.palette().color(label.foregroundRole()));
    painter.setFont(label.font());
    const QRect area = label.contentsRect();
    painter.drawText(area, int(label.alignment()), label.fontMetrics().elidedText(label.text(), mode, area.width()));
}

} // namespace

QSize TailTruncatingLabel::minimumSizeHint() const
{
    // QLabel's own minimum width could keep a layout from squeezing the label; zero lets it shrink
    // until the text is cut.
    return {0, QLabel::minimumSizeHint().height()};
}

void TailTruncatingLabel::paintEvent(QPaintEvent *)
{
    paintTruncated(*this, Qt::ElideRight);
}

QSize MiddleTruncatingLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void MiddleTruncatingLabel::paintEvent(QPaintEvent *)
{
    paintTruncated(*this, Qt::ElideMiddle);
}

} // namespace platform::ui
