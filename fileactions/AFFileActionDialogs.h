#pragma once

#include <QString>

class QPushButton;
class QSize;
class QWidget;

// What the file actions' small windows share: their push buttons and their one-button alerts.
namespace AFFileActionDialogs {

// A push button of the given size in the system font of 13 points, found by `objectName`.
QPushButton *makeButton(const QString &title, const QString &objectName, const QSize &size, QWidget *parent);
// An application-modal warning alert with one button "确定"; returns when it is answered.
void runAlert(const QString &message, const QString &informativeText);

} // namespace AFFileActionDialogs
