#include "files/AFFilesTestSeams.h"

#include "files/AFFileOperationManager.h"
#include "files/AFFileServiceImpl.h"
#include "files/AFFileStateManager.h"
#include "files/AFFilesSharedInstances_p.h"

namespace AFFilesTestSeams {

void resetSharedState()
{
    files_detail::fileStateManagerHolder().reset();
    files_detail::fileOperationManagerHolder().reset();
    files_detail::fileServiceHolder().reset();
}

} // namespace AFFilesTestSeams
