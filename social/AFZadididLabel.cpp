/*
 * Builds and colours the text labels of the community views and paints the card shape behind them.
 */
#include "social/AFZadididLabel.h"

#include "social/AFZadididKeptText.h"

#include <QLabel>
#include <QPainter>

QLabel *AFZadididMakeLabel(const QFont &font, const QColor &color, QWidget *parent, const QString &objectName)
{
    auto *label = new AFZadididTextLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    // AFZadididTextLabel keeps its laid-out text only for this format, and markup in a post is
    // shown as typed.
    label->setTextFormat(Qt::PlainText);
    AFZadididSetTextColor(label, color);
    return label;
}

void AFZadididSetTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // Labels draw with WindowText by default and buttons with ButtonText, so setting both serves
    // either kind of widget.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void AFZadididPaintCard(QPainter &painter, const QRectF &card, const QColor &border, qreal borderWidth, int shadowAlpha)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, shadowAlpha));
    // Drawn first, so that the white card covers all but the strip below it.
    painter.drawRoundedRect(card.translated(0, 2), 8, 8);
    painter.setPen(borderWidth > 0 ? QPen(border, borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(Qt::white);
    const qreal inset = borderWidth / 2;
    painter.drawRoundedRect(card.adjusted(inset, inset, -inset, -inset), 8, 8);
}
