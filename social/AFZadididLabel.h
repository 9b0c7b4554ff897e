#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// A plain-text label of the community views: not editable, no border, clear background, in the
// given font and colour, found by its object name.
QLabel *AFZadididMakeLabel(const QFont &font, const QColor &color, QWidget *parent, const QString &objectName);
// Sets a label's or button's text colour.
void AFZadididSetTextColor(QWidget *widget, const QColor &color);
