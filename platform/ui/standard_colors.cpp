/*
 * Builds each colour from constants on every call and keeps no state, so none of them follows the
 * widget palette or a dark appearance.
 */
#include "platform/ui/standard_colors.h"

#include "platform/ui/colors.h"

namespace platform::ui {

QColor systemYellowColor() { return QColor(0xFF, 0xCC, 0x00); }
QColor systemPurpleColor() { return QColor(175, 82, 222); }
QColor systemCyanColor() { return QColor(50, 173, 230); }
QColor systemPinkColor() { return QColor(255, 45, 85); }
QColor systemGrayColor() { return QColor(142, 142, 147); }
QColor systemTealColor() { return QColor(48, 176, 199); }
QColor systemIndigoColor() { return QColor(88, 86, 214); }
QColor systemBrownColor() { return QColor(162, 132, 94); }
QColor selectedContentBackgroundColor() { return QColor(0, 99, 225); }
QColor alternateSelectedControlTextColor() { return QColor(255, 255, 255); }
QColor lightGrayColor() { return colorWithWhite(2.0 / 3.0); }
QColor grayColor() { return colorWithWhite(0.5); }
QColor darkGrayColor() { return colorWithWhite(1.0 / 3.0); }
// Unlike a default-constructed QColor this one is valid, so a caller testing isValid() sees a
// colour that was set, and must check alpha to learn that nothing shows.
QColor clearColor() { return QColor(0, 0, 0, 0); }

} // namespace platform::ui
