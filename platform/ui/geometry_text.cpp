/*
 * Writes a rectangle's doubles with QString::arg, which keeps six significant digits.
 */
#include "platform/ui/geometry_text.h"

namespace platform::ui {

QString stringFromRect(const Rect &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x).arg(rect.y).arg(rect.width).arg(rect.height);
}

} // namespace platform::ui
