#pragma once

// The backup engine's shared instance; shared between the folder's source files only.
// AFBackupTestSeams::resetSharedState() drops it.

#include "model/AFSharedInstance.h"

class AFBackupManager;

namespace backup_detail {

AFSharedInstance<AFBackupManager> &backupManagerHolder();

} // namespace backup_detail
