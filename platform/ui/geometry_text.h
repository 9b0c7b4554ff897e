#pragma once

#include "platform/ui/frame.h"

#include <QString>

namespace platform::ui {

// A frame as log lines state it: "{{x, y}, {width, height}}".
QString stringFromRect(const Rect &rect);

} // namespace platform::ui
