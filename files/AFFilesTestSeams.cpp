/*
 * Empties the file engine's instance holders for tests, one after another.
 */
#include "files/AFFilesTestSeams.h"

#include "files/AFFileListManager.h"
#include "files/AFFileOperationManager.h"
#include "files/AFFileServiceImpl.h"
#include "files/AFFileStateManager.h"
#include "files/AFFilesSharedInstances_p.h"
#include "files/AFSearchManager.h"

namespace AFFilesTestSeams {

void resetSharedState()
{
    files_detail::searchManagerHolder().reset();
    files_detail::fileListManagerHolder().reset();
    // The state manager goes before the file operation manager, because its refresh calls that
    // manager.
    files_detail::fileStateManagerHolder().reset();
    files_detail::fileOperationManagerHolder().reset();
    files_detail::fileServiceHolder().reset();
}

} // namespace AFFilesTestSeams
