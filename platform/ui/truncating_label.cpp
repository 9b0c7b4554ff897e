#include "platform/ui/truncating_label.h"

#include <QPainter>

namespace platform::ui {

QSize TailTruncatingLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void TailTruncatingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    const QRect area = contentsRect();
    painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

} // namespace platform::ui
