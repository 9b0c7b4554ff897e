#include "upload/AFUploadEngine.h"

#include "upload/AFOSSUploadManager.h"
#include "upload/AFUploadEngine_p.h"
#include "upload/AFUploadTargetManager.h"
#include "upload/AFVexoUploadAPI.h"

namespace afupload {

AFSharedInstance<AFVexoUploadAPI> &uploadAPIHolder()
{
    static AFSharedInstance<AFVexoUploadAPI> holder;
    return holder;
}

AFSharedInstance<AFOSSUploadManager> &ossUploadManagerHolder()
{
    static AFSharedInstance<AFOSSUploadManager> holder;
    return holder;
}

AFSharedInstance<AFUploadTargetManager> &uploadTargetManagerHolder()
{
    static AFSharedInstance<AFUploadTargetManager> holder;
    return holder;
}

} // namespace afupload

void AFUploadEngineStartFresh()
{
    afupload::uploadAPIHolder().reset();
    afupload::ossUploadManagerHolder().reset();
    afupload::uploadTargetManagerHolder().reset();
}
