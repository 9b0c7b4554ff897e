#pragma once

#include "platform/ui/frame.h"

#include <QColor>
#include <QFont>
#include <QString>

class QEvent;
class QLabel;
class QPixmap;
class QPushButton;
class QWidget;

// The pieces the small sharing windows are built from: a titled window with a fixed content size
// in the window background colour, label-style texts, and views placed by bottom-left frames.
namespace AFShareWindowParts {

// A top-level window (titled, closable; `miniaturizable` adds the minimise button) of that content
// size. Nothing shows it.
QWidget *makeWindow(const QString &objectName, const QString &title, int width, int height, bool miniaturizable = false);
// A borderless, non-editable text on a clear background.
QLabel *makeLabel(const QString &objectName, const QString &text, const QFont &font, const QColor &color);
// Adds `child` to `parent` at the frame (origin at the parent's bottom left).
void place(QWidget *parent, QWidget *child, const platform::ui::Rect &frame);
// A rounded push button; `prominent` paints it in the system blue with a white title.
QPushButton *makePushButton(const QString &objectName, const QString &title, bool prominent = false);

// Centres the window on the screen and brings it to the front with the keyboard focus.
void presentWindow(QWidget *window);
// Return (or Enter) without modifiers: a dialog's default button's key equivalent.
bool isReturnKey(const QEvent *event);
// Escape without modifiers: a dialog's cancel button's key equivalent.
bool isEscapeKey(const QEvent *event);
// Ends the modal session of `window` when it is the innermost one, and orders the window out.
void endModal(QWidget *window);

// A system symbol drawn in `tint` at `size` points, drawn once per process and then reused.
QPixmap symbolPixmap(const QString &name, const QColor &tint, int size);

} // namespace AFShareWindowParts
