#pragma once

// What the two extraction windows share: the window frame and the two button styles.
#include <QString>

class QPushButton;
class QWidget;

namespace AFExtractWindowParts {

// A fixed-size, titled and closable window (no resize, no minimise) with a white background.
QWidget *makeWindow(const QString &objectName, const QString &title, int width, int height);
// "取消": white with a grey border; "确定"/"后台解压": blue with a white title. 90 × 32.
QPushButton *makeButton(QWidget *parent, const QString &objectName, const QString &title, bool primary);

} // namespace AFExtractWindowParts
