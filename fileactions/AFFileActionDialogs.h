#pragma once

#include "platform/error.h"
#include "platform/ui/alert.h"

#include <QString>

#include <functional>

class QPushButton;
class QSize;
class QWidget;

// What the file actions' small windows share: their push buttons and their one-button alerts.
namespace AFFileActionDialogs {

// A push button of the given size in the system font of 13 points, found by `objectName`.
QPushButton *makeButton(const QString &title, const QString &objectName, const QSize &size, QWidget *parent);
// Return (and Enter) in `window` run `action` while `button` is enabled.
void onReturnKey(QWidget *window, QPushButton *button, std::function<void()> action);
// Escape does what `button` does (while it is enabled), as a cancel button's key equivalent.
void onEscapeKey(QWidget *window, QPushButton *button, std::function<void()> action);
// An application-modal alert (warning unless `informational`) with one button "确定"; returns when
// it is answered.
void runAlert(const QString &message, const QString &informativeText, bool informational = false);
// The same in the given style (warning, informational or critical).
void runAlert(platform::ui::AlertStyle style, const QString &message, const QString &informativeText);
// The error's description, or `fallback` when there is none.
QString errorText(const platform::OptionalError &error, const QString &fallback);

} // namespace AFFileActionDialogs
