#pragma once

#include <QLoggingCategory>
#include <QString>

class QColor;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QSize;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcRecycleBin)

// The recycle bin's addresses on the proapi host.
QString AFVexoGetRecycleListURL();  // GET  /os_mac/rb
QString AFVexoRestoreRecycleURL();  // POST /os_mac/rb/revert
QString AFVexoDeleteRecycleURL();   // POST /os_mac/rb/secret_del

// View helpers of the recycle-bin and shared-files pages.
namespace recyclebin_detail {

// A page of the file main area: a container on the text background holding, top to bottom, a
// header (its row still without margins or spacing) and what the page adds to `column`.
struct PageFrame {
    QWidget *container = nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *header = nullptr;
    QHBoxLayout *headerRow = nullptr;
};
// Object names "<name>Container" and "<name>Header".
PageFrame makePageFrame(const QString &name, int headerHeight);

// A colour as a style-sheet value.
QString css(const QColor &color);
// A push button of the system font at `points`, of a fixed size, that takes no keyboard focus.
QPushButton *makeButton(const QString &title, const QSize &size, qreal points, QWidget *parent);
// Sets the colour a label's text is drawn in, inside a table or outside.
void setTextColor(QWidget *view, const QColor &color);
// A label of the system font at `points` in the secondary label colour.
QLabel *makeSecondaryLabel(const QString &text, qreal points, QWidget *parent);

} // namespace recyclebin_detail
