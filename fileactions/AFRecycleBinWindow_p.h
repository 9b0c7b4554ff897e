#pragma once

// What the recycle-bin window's source files share.

#include <QLoggingCategory>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcRecycleBinWindow)

namespace recyclebinwindow_detail {

// A proapi-host address.
QString address(const QString &path);
// A push button of the system font at `points` that takes no keyboard focus.
QPushButton *makeButton(const QString &title, qreal points, QWidget *parent);
// A label of the system font at 13 points, not editable, on a clear background.
QLabel *makeLabel(const QString &text, QWidget *parent);

} // namespace recyclebinwindow_detail
