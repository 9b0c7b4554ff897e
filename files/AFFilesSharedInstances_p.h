#pragma once

// The file engine's shared instances, one holder each; shared between the folder's source files
// only. AFFilesTestSeams::resetSharedState() drops them.

#include "model/AFSharedInstance.h"

class AFFileListManager;
class AFFileOperationManager;
class AFFileServiceImpl;
class AFFileStateManager;
class AFSearchManager;

namespace files_detail {

AFSharedInstance<AFFileServiceImpl> &fileServiceHolder();
AFSharedInstance<AFFileOperationManager> &fileOperationManagerHolder();
AFSharedInstance<AFFileStateManager> &fileStateManagerHolder();
AFSharedInstance<AFFileListManager> &fileListManagerHolder();
AFSharedInstance<AFSearchManager> &searchManagerHolder();

} // namespace files_detail
