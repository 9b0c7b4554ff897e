#pragma once

// The holders of the upload engine's shared instances; not for use outside upload/.

#include "model/AFSharedInstance.h"

class AFVexoUploadAPI;
class AFOSSUploadManager;
class AFUploadTargetManager;

namespace afupload {
AFSharedInstance<AFVexoUploadAPI> &uploadAPIHolder();
AFSharedInstance<AFOSSUploadManager> &ossUploadManagerHolder();
AFSharedInstance<AFUploadTargetManager> &uploadTargetManagerHolder();
} // namespace afupload
