#pragma once

// The file engine's shared instances, one holder each; shared between the folder's source files
// only. AFFilesTestSeams::resetSharedState() drops them.

#include "model/AFSharedInstance.h"

class AFFileOperationManager;
class AFFileServiceImpl;
class AFFileStateManager;

namespace files_detail {

AFSharedInstance<AFFileServiceImpl> &fileServiceHolder();
AFSharedInstance<AFFileOperationManager> &fileOperationManagerHolder();
AFSharedInstance<AFFileStateManager> &fileStateManagerHolder();

} // namespace files_detail
