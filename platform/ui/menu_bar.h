#pragma once

#include <QList>

class QMenu;
class QMenuBar;
class QWidget;

// A menu bar for each top-level window (the desktop has no global menu bar).
//
// installWindowMenuBar() gives `window` a bar showing `menus` (which stay owned by the caller) and
// returns it:
// - a QMainWindow uses its own menuBar();
// - a window with a layout gets the bar as the layout's menu bar; a window of fixed size grows by
//   the bar's height instead of squeezing its content;
// - a window without a layout, whose content is placed by frames, gets the bar along its top edge
//   and grows by the bar's height (its minimum and maximum heights too), so its content keeps its
//   place and size below the bar: children with frames keep their bottom-left frames, and other
//   children move down by the bar's height. Later resizes keep the bar on top. Such a window is
//   best built as one content view filling it (frame at 0, 0, autoresizing width and height):
//   the bar's strip then stays out of the content's autoresizing, whereas a direct child with a
//   flexible top margin would count the strip as part of that margin.
// A window is given a bar once; later calls return the bar it has.

namespace platform::ui {

QMenuBar *installWindowMenuBar(QWidget *window, const QList<QMenu *> &menus);
// The bar that installWindowMenuBar() gave `window`, or nullptr.
QMenuBar *windowMenuBar(const QWidget *window);

} // namespace platform::ui
