#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// View helpers the main window's page builders share.
namespace mainwindow_detail {

// A grey label of `points` centred in `page` (which gets a layout for it).
QLabel *addCentredLabel(QWidget *page, const QString &text, qreal points, QFont::Weight weight);
// Puts `page` into `container`, pinned to its four edges.
void pinToEdges(QWidget *page, QWidget *container);
// A placeholder page: `text` centred on `background`.
// The background of text pages (the system's text background).
QColor textBackgroundColor();
QWidget *makePlaceholderPage(const QString &objectName, const QString &text, const QColor &background,
                             QFont::Weight weight);

} // namespace mainwindow_detail
