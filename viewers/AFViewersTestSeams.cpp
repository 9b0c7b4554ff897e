#include "viewers/AFViewersTestSeams.h"

#include "viewers/AFSimpleFileOpenManager.h"

namespace AFViewersTestSeams {

void resetSharedState()
{
    AFSimpleFileOpenManager::resetSharedManager();
}

} // namespace AFViewersTestSeams
