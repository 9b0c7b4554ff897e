#pragma once

namespace platform::ui {

// Keeps a top-level window maximised or full screen when Qt replaces its native window, as it
// does when the first GPU-drawn view (a web view) goes into a window already shown: the new native
// window comes up in the normal state under X11 window managers, and Qt then takes the window out
// of its state though it keeps the whole screen. The state the window had is given back at once.
// Needs the QApplication; installing more than once changes nothing.
void installWindowStateKeeper();

} // namespace platform::ui
