#pragma once

// The settings engine's shared instances; shared between the folder's source files only.
// AFSettingsTestSeams::resetSharedState() drops them.

#include "model/AFSharedInstance.h"

class AFUpgradeManager;

namespace settings_detail {

AFSharedInstance<AFUpgradeManager> &upgradeManagerHolder();

} // namespace settings_detail
