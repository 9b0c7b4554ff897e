#include "viewers/AFViewersTestSeams.h"

#include "viewers/AFFileOpenManager.h"
#include "viewers/AFSimpleFileOpenManager.h"

namespace AFViewersTestSeams {

void resetSharedState()
{
    AFSimpleFileOpenManager::resetSharedManager();
    AFFileOpenManager::resetSharedManager();
}

} // namespace AFViewersTestSeams
