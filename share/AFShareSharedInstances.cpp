/*
 * Keeps the one process-wide slot for the notes client, created on first use, and lets tests empty
 * it again.
 */
#include "share/AFShareSharedInstances_p.h"

#include "share/AFNotesManager.h"
#include "share/AFShareTestSeams.h"

namespace afshare {

AFSharedInstance<AFNotesManager> &notesManagerInstance()
{
    static AFSharedInstance<AFNotesManager> instance;
    return instance;
}

} // namespace afshare

namespace AFShareTestSeams {

void resetSharedState() { afshare::notesManagerInstance().reset(); }

} // namespace AFShareTestSeams
