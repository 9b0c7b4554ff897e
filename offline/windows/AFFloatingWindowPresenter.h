#pragma once

class QWidget;

// Shows a window the way the extraction windows come up: centred on its screen, above other
// windows (the floating level), key and in front.
void AFPresentFloatingWindow(QWidget *window);
