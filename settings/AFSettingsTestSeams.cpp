/*
 * Clears the shared upgrade manager together with the file opener and termination handler, which
 * are static and would otherwise outlive it.
 */
#include "settings/AFSettingsTestSeams.h"

#include "settings/AFSettingsSharedInstances_p.h"
#include "settings/AFUpgradeManager.h"

namespace AFSettingsTestSeams {

void resetSharedState()
{
    settings_detail::upgradeManagerHolder().reset();
    AFUpgradeManager::setFileOpener({});
    AFUpgradeManager::setTerminationHandler({});
}

} // namespace AFSettingsTestSeams
