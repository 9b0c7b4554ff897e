/*
 * Keeps one holder per manager in a function-local static, made on the first call and kept until
 * exit. Resetting acts on the holders, so references to them stay valid.
 */
#include "ui/core/AFUIKitCoreSharedInstances_p.h"

#include "ui/core/AFKeyboardShortcutManager.h"
#include "ui/core/AFNavigationManager.h"
#include "ui/core/AFUIKitCoreTestSeams.h"

namespace afuicore {

AFSharedInstance<AFKeyboardShortcutManager> &shortcutManagerInstance()
{
    static AFSharedInstance<AFKeyboardShortcutManager> instance;
    return instance;
}

AFSharedInstance<AFNavigationManager> &navigationManagerInstance()
{
    static AFSharedInstance<AFNavigationManager> instance;
    return instance;
}

} // namespace afuicore

namespace AFUIKitCoreTestSeams {

void resetSharedState()
{
    afuicore::shortcutManagerInstance().reset();
    afuicore::navigationManagerInstance().reset();
}

} // namespace AFUIKitCoreTestSeams
