#include "upload/AFUploadTestSeams.h"

#include "upload/AFDragUploadHandler_p.h"
#include "upload/AFUploadManager_p.h"

namespace AFUploadTestSeams {

void resetSharedState()
{
    // The managers first: dropping the upload manager cancels its operations.
    afupload::uploadManagerHolder().reset();
    afupload::resetSharedManagerOptions();
    afupload::dragUploadHandlerHolder().reset();
    AFUploadEngineStartFresh({});
}

} // namespace AFUploadTestSeams
