/*
 * Empties the shared audio player manager's holder, then passes the manager an empty back-end
 * factory.
 */
#include "media/AFMediaTestSeams.h"

#include "media/AFAudioPlayerManager.h"
#include "media/AFMediaSharedInstances_p.h"

namespace AFMediaTestSeams {

void resetSharedState()
{
    media_detail::audioPlayerManagerHolder().reset();
    AFAudioPlayerManager::setBackendFactory({});
}

} // namespace AFMediaTestSeams
