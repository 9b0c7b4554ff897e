#pragma once

// The holders of the upload engine's shared instances and the settings of the last fresh start;
// not for use outside upload/.

#include "model/AFSharedInstance.h"
#include "upload/AFUploadEngine.h"

class AFVexoUploadAPI;
class AFOSSUploadManager;
class AFUploadTargetManager;
class AFAliyunOSSBridge;
class AFUploadResumeManager;

namespace afupload {
AFSharedInstance<AFVexoUploadAPI> &uploadAPIHolder();
AFSharedInstance<AFOSSUploadManager> &ossUploadManagerHolder();
AFSharedInstance<AFUploadTargetManager> &uploadTargetManagerHolder();
AFSharedInstance<AFAliyunOSSBridge> &ossBridgeHolder();
AFSharedInstance<AFUploadResumeManager> &resumeManagerHolder();

AFUploadEngineSettings engineSettings();
// Now, by the settings' clock (UTC).
QDateTime currentDate();
} // namespace afupload
