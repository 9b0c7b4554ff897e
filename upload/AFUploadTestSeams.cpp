#include "upload/AFUploadTestSeams.h"

namespace AFUploadTestSeams {

void resetSharedState() { AFUploadEngineStartFresh({}); }

} // namespace AFUploadTestSeams
