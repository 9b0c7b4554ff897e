#pragma once

// The widget-free file actions' shared instance; shared between the folder's source files only.
// AFFileActionsCoreTestSeams::resetSharedState() drops it.

#include "model/AFSharedInstance.h"

class AFSecretFileManager;

namespace affileactionscore {

AFSharedInstance<AFSecretFileManager> &secretFileManagerInstance();

} // namespace affileactionscore
