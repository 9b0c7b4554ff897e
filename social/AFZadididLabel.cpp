#include "social/AFZadididLabel.h"

#include <QLabel>

QLabel *AFZadididMakeLabel(const QFont &font, const QColor &color, QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    AFZadididSetTextColor(label, color);
    return label;
}

void AFZadididSetTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}
