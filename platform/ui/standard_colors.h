#pragma once

#include <QColor>

// AppKit's fixed greys, the system yellow and the control accent colour (the light appearance,
// the default blue accent), beside the semantic colours of colors.h.

namespace platform::ui {

QColor systemYellowColor();   // 255, 204, 0
QColor systemPurpleColor();   // 175, 82, 222
QColor lightGrayColor();      // white 2/3
QColor grayColor();           // white 0.5
QColor darkGrayColor();       // white 1/3
QColor clearColor();          // fully transparent black

} // namespace platform::ui
