#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPainter;
class QRectF;
class QWidget;

// A plain-text label of the community views: not editable, no border, clear background, in the
// given font and colour, found by its object name.
QLabel *AFZadididMakeLabel(const QFont &font, const QColor &color, QWidget *parent, const QString &objectName);
// Sets a label's or button's text colour.
void AFZadididSetTextColor(QWidget *widget, const QColor &color);
// A white card with rounded corners (radius 8), a border and a soft shadow edge 2 below it:
// painted shapes in place of a blurred layer shadow.
void AFZadididPaintCard(QPainter &painter, const QRectF &card, const QColor &border, qreal borderWidth, int shadowAlpha);
