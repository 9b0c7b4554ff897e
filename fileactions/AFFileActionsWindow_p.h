#pragma once

// What the file actions' files of the main window share.
#include <QLoggingCategory>
#include <QString>

class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcFileActions)

namespace AFFileActionsWindow {

// The window's content view, where toasts show (the window itself when it has none).
QWidget *contentView(QWidget *window);
// The cloud folder shown, "0" for the root or when none is.
QString targetFolder(const QString &currentCloudDirectoryID);

} // namespace AFFileActionsWindow
