#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;
namespace platform::ui {
class ProgressIndicator;
class TableView;
class TableViewDataSource;
} // namespace platform::ui

// What the social page's tabs share: the grey page background, the borderless, clear table of
// cards under an optional top margin, and the spinner centred in the page.
namespace AFSocialPageViews {

QColor pageBackgroundColor(); // 0.95, 0.95, 0.97

// Styles `root` as a tab page of `width` × `height` points.
void setupPageRoot(QWidget *root, int width, int height);
// A one-column table filling `root` below `topMargin`, without header, grid or background; the
// data source gives the row height (card and gap).
platform::ui::TableView *addCardTable(QWidget *root, platform::ui::TableViewDataSource *dataSource,
                                      const QString &columnIdentifier, int topMargin);
// A spinning indicator centred in `root`, hidden while stopped.
platform::ui::ProgressIndicator *addCentredSpinner(QWidget *root);

// Sets the text colour of a label or field, also where it sits in a table's rows (whose texts
// take the palette's Text role rather than WindowText).
void setTextColor(QWidget *widget, const QColor &color);

// A system font of `pixelSize` and `weight`.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// `text` as at most `lines` lines of `width` pixels in `font`, the last one cut with "…".
QString elidedLines(const QString &text, const QFont &font, int width, int lines);

} // namespace AFSocialPageViews
