#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace platform::ui {

// A new top-level window of that title and content size, not shown yet.
QWidget *makeWindow(const QString &objectName, const QString &title, const QSize &contentSize);
// Shows the window, brings it in front of the application's others and makes it the key window.
void makeKeyAndOrderFront(QWidget *window);

} // namespace platform::ui
