#pragma once

#include <QColor>

// AppKit's fixed greys, the system yellow and the control accent colour (the light appearance,
// the default blue accent), beside the semantic colours of colors.h.

namespace platform::ui {

QColor systemYellowColor();   // 255, 204, 0
QColor systemPurpleColor();   // 175, 82, 222
QColor systemCyanColor();     // 50, 173, 230
QColor systemPinkColor();     // 255, 45, 85
QColor systemGrayColor();     // 142, 142, 147
QColor systemTealColor();     // 48, 176, 199
QColor systemIndigoColor();   // 88, 86, 214
QColor systemBrownColor();    // 162, 132, 94
QColor selectedContentBackgroundColor();   // 0, 99, 225: behind the highlighted row of a key table
QColor alternateSelectedControlTextColor(); // white: text on that highlight
QColor lightGrayColor();      // white 2/3
QColor grayColor();           // white 0.5
QColor darkGrayColor();       // white 1/3
QColor clearColor();          // fully transparent black

} // namespace platform::ui
