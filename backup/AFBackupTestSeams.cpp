/*
 * Stops the shared manager's timer and cancels its backup before emptying the holder, because
 * someone else may still hold the manager.
 */
#include "backup/AFBackupTestSeams.h"

#include "backup/AFBackupManager.h"
#include "backup/AFBackupSharedInstances_p.h"

namespace AFBackupTestSeams {

void resetSharedState()
{
    if (auto manager = backup_detail::backupManagerHolder().get([] { return std::shared_ptr<AFBackupManager>(); })) {
        manager->stopAutoBackupTimer();
        manager->cancelBackup();
    }
    backup_detail::backupManagerHolder().reset();
}

} // namespace AFBackupTestSeams
