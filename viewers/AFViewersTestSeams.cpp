/*
 * Lets tests reset the viewers' shared state by dropping both file open managers, and replace the
 * clock used for signing image addresses.
 */
#include "viewers/AFViewersTestSeams.h"

#include "viewers/AFFileOpenManager.h"
#include "viewers/AFSimpleFileOpenManager.h"
#include "viewers/AFSimpleImageViewerController_p.h"

namespace AFViewersTestSeams {

void resetSharedState()
{
    AFSimpleFileOpenManager::resetSharedManager();
    AFFileOpenManager::resetSharedManager();
}

void setSigningClock(std::function<qint64()> clock)
{
    simpleimageviewer::signingClock() = std::move(clock);
}

} // namespace AFViewersTestSeams
