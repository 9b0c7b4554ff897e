#pragma once

#include "platform/ui/alert.h"

namespace platform::ui {

// A one-button alert ("确定") run application-modal.
void runNoticeAlert(AlertStyle style, const QString &message, const QString &informativeText);

} // namespace platform::ui
