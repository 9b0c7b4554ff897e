#pragma once

// The widget-free UI kit's shared instances, one holder each; shared between the folder's source
// files only. AFUIKitCoreTestSeams::resetSharedState() drops them.

#include "model/AFSharedInstance.h"

class AFKeyboardShortcutManager;
class AFNavigationManager;

namespace afuicore {

AFSharedInstance<AFKeyboardShortcutManager> &shortcutManagerInstance();
AFSharedInstance<AFNavigationManager> &navigationManagerInstance();

} // namespace afuicore
